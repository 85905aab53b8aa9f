#!/usr/bin/env bash
# Builds and runs every test: a plain build, then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer in a second build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build
build build-sanitize -DVANTOR_SANITIZE=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
echo "== tests (sanitized build)"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 300 || status=1
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300 || status=1
exit $status
