#!/usr/bin/env bash
# scripts/build.sh [release|asan|tsan|fuzz] [ninja targets...]: configures and builds into build/<kind>.
# asan also builds the benchmarks and the fuzz targets' corpus replays (built and replayed, not timed).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$kind" in
  release) args+=(-DCMAKE_BUILD_TYPE=Release -DVIX_BENCH=ON) ;;
  asan)    args+=(-DVIX_SANITIZE=address,undefined -DVIX_BENCH=ON) ;;
  # The threaded subsystems' tests only; `scripts/build.sh tsan all_tests` builds just those.
  tsan)    args+=(-DVIX_SANITIZE=thread -DVIX_FUZZ_REPLAY=OFF
                  "-DVIX_TEST_FOLDERS=${VIX_TSAN_FOLDERS:-base;tasks;package;render;text;audio;video;engine;shell}") ;;
  fuzz)    args+=(-DVIX_FUZZ=ON -DVIX_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build.sh: unknown build kind '$kind' (release, asan, tsan, fuzz)" >&2; exit 2 ;;
esac
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Paths relative to the checkout, so clones and worktrees elsewhere (CI's among them) share hits.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
cmake -S . -B "build/$kind" "${args[@]}" >/dev/null
cmake --build "build/$kind" -j "$(nproc)" ${1:+--target "$@"}
