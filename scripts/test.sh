#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
# scripts/test.sh tsan: the same with ThreadSanitizer (by hand; CI runs the first form).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-asan}
scripts/setup.sh
scripts/build.sh "$kind"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
ctest --test-dir "build/$kind" --output-on-failure -j "$(nproc)" --timeout 300
