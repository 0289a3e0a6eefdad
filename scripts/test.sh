#!/usr/bin/env bash
# Sets up, builds and runs every test: the AddressSanitizer + UndefinedBehaviorSanitizer build
# (all tests, the benchmarks built, each fuzz target over its corpus), then the threaded
# subsystems' tests under ThreadSanitizer.
# scripts/test.sh asan | tsan: only one of the two.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
case "$what" in all|asan|tsan) ;; *) echo "test.sh: unknown run '$what' (all, asan, tsan)" >&2; exit 2 ;; esac
scripts/setup.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
if [ "$what" != tsan ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer" >&2
  scripts/build.sh asan
  ctest --test-dir build/asan --output-on-failure -j "$(nproc)" --timeout 300
fi
if [ "$what" != asan ]; then
  echo "== ThreadSanitizer (threaded subsystems)" >&2
  scripts/build.sh tsan all_tests
  ctest --test-dir build/tsan --output-on-failure -j "$(nproc)" --timeout 600 -LE gl
  # The GL tests with calls from Mesa's uninstrumented libraries ignored (their own locking reads
  # as races). Not the window under a virtual X server: GLX unloads the driver when the window
  # goes, and ThreadSanitizer stops when an ignored library is unloaded.
  TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/tests/render/gl/tsan_gl.supp" \
    ctest --test-dir build/tsan --output-on-failure -j "$(nproc)" --timeout 600 -L gl -E gl_window_under_xvfb
fi
