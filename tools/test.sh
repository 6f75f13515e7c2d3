#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build, the address and undefined-behaviour
# sanitizer build, and the threading tests under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
# HV_JOBS limits the parallel build and test jobs (all cores when unset).
jobs=${HV_JOBS:-$(nproc)}

run_ctest() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --timeout 300 "$@"
}

echo "== format"
# One format holds for every source file (.clang-format at the root).
git ls-files -z '*.cpp' '*.h' '*.inl' | xargs -0 clang-format --dry-run -Werror

echo "== release build"
tools/build.sh release -j "$jobs"
run_ctest build/release

echo "== address and undefined-behaviour sanitizers"
tools/build.sh asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan

echo "== thread sanitizer (threading tests)"
tools/build.sh tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$PWD/tools/tsan.supp" run_ctest build/tsan -L threads
