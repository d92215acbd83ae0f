#!/usr/bin/env bash
# Builds and runs every test from the start, one stage after another: the
# normal build, the AddressSanitizer + UndefinedBehaviorSanitizer build, the
# ThreadSanitizer build of the concurrency tests, then the Windows DLLs
# cross-built with mingw-w64 for x86_64 and i686, their tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

# Configures, builds and tests one preset in a fresh build folder.
build_and_test() {
  local preset=$1
  echo "=== $preset ==="
  rm -rf "build/$preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

stage_default() {
  build_and_test default
}

stage_asan() {
  build_and_test asan
}

# Only the concurrency tests need the thread sanitizer; the rest of the
# suite has run twice already.
stage_tsan() {
  echo "=== tsan ==="
  rm -rf build/tsan
  cmake --preset tsan
  cmake --build --preset tsan -j "$jobs" --target plugin_concurrency_test plugin_stress_test core_test
  ctest --preset tsan -j "$jobs"
}

# Each architecture's tests run in a Wine prefix of their own, made afresh
# under its build folder by the first test that needs it.
stage_windows() {
  local start=$SECONDS
  build_and_test mingw64
  build_and_test mingw32
  echo "=== Windows stage: $((SECONDS - start)) s ==="
}

bash scripts/install-deps.sh
stage_default
stage_asan
stage_tsan
stage_windows
