#!/usr/bin/env bash
# Builds and runs every test from the start, one stage after another: the
# normal build, clang-tidy over the project's code, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build of the
# concurrency tests, the Windows DLLs cross-built with mingw-w64 for x86_64
# and i686 with their tests run under Wine, the release builds with the
# install and the Windows ZIPs, and last a short run of every fuzz target.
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

# clang-tidy over the project's own code, from the default build's database.
stage_tidy() {
  local start=$SECONDS
  echo "=== tidy ==="
  bash scripts/tidy.sh build/default
  echo "=== tidy stage: $((SECONDS - start)) s ==="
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
  cmake --build --preset tsan -j "$jobs" --target plugin_concurrency_test plugin_stress_test core_test \
    session_player_test json_ownership_test plugin_unload_playing_test
  ctest --preset tsan -j "$jobs"
}

# Stops the Wine server of a build folder's prefix, if one runs, so that it
# neither outlives the tests nor serves a prefix made afresh in its place.
stop_wine() {
  WINEPREFIX=$PWD/build/$1/wineprefix wineserver -k 2>/dev/null || true
}

# Each architecture's tests run in a Wine prefix of their own, made afresh
# under its build folder by the first test that needs it; its Wine server is
# stopped once the tests are done.
stage_windows() {
  local start=$SECONDS preset
  for preset in mingw64 mingw32; do
    stop_wine "$preset"
    build_and_test "$preset"
    stop_wine "$preset"
  done
  echo "=== Windows stage: $((SECONDS - start)) s ==="
}

# The builds that a host maker tries and what a release hands them: a Release
# build and a clang build with every test; an install, with a consumer project
# built against it (CMake package and pkg-config) and the same project taking
# the sources with add_subdirectory; a plain cross build, configured only; the
# two Windows releases, each a ZIP and a try kit checked file by file, with
# the example host run from them under Wine on the kit's stand-in core; and
# a second build of the 64-bit archives in another folder, which must give
# the same bytes.
stage_release() {
  local start=$SECONDS install=$PWD/build/release/install
  echo "=== release ==="
  stop_wine zip64
  stop_wine zip32
  rm -rf build/release build/clang build/cross build/consumer build/subproject \
    build/zip64 build/zip32 build/zip64-again

  cmake --preset release
  cmake --build --preset release -j "$jobs"
  ctest --preset release -j "$jobs"
  cmake --install build/release --prefix "$install"
  cmake -S tests/consumer/project -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH="$install"
  cmake --build build/consumer
  ctest --test-dir build/consumer --output-on-failure
  local pc_dir
  pc_dir=$(dirname "$(find "$install" -name tskelvar.pc)")
  # shellcheck disable=SC2046 # pkg-config's flags are separate words
  cc -Werror tests/consumer/project/consumer.c -o build/consumer/consumer-pkg-config \
    $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs tskelvar) -Wl,-rpath,"$pc_dir/.."
  build/consumer/consumer-pkg-config
  cmake -S tests/consumer/project -B build/subproject -G Ninja -DTSKELVAR_SOURCE_DIR="$PWD"
  cmake --build build/subproject -j "$jobs"
  ctest --test-dir build/subproject --output-on-failure
  if [ -e build/subproject/bin ]; then
    echo "the tskelvar subproject wrote into its parent's bin/" >&2
    return 1
  fi

  cmake --preset clang
  cmake --build --preset clang -j "$jobs"
  ctest --preset clang -j "$jobs"

  # No build type, no option: optimised with debug info, and no benchmarks.
  cmake -S . -B build/cross -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake
  grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' build/cross/CMakeCache.txt
  grep -qx 'TSKELVAR_BUILD_BENCHMARKS:BOOL=OFF' build/cross/CMakeCache.txt

  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
  local preset arch triple name
  for preset in zip64 zip32; do
    if [ "$preset" = zip64 ]; then arch=win64 triple=x86_64-w64-mingw32; else arch=win32 triple=i686-w64-mingw32; fi
    name=tskelvar-$version-$arch
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    cmake --build --preset "$preset" --target zips
    cmake -DZIP="$PWD/build/$preset/$name.zip" -DKIT="$PWD/build/$preset/$name-trykit.zip" \
      -DNAME="$name" -DSESSIONS="$PWD/tests/scenarios/sessions" -DOBJDUMP="$triple-objdump" \
      -DHOST="$PWD/build/$preset/bin/tskelvar-example-host.exe" \
      -DEMULATOR="$PWD/cmake/toolchains/wine-run.sh|$arch|$PWD/build/$preset/wineprefix" \
      -DVERSION="$version" -DWORK="$PWD/build/$preset/check" -P tests/consumer/check_zip.cmake
    stop_wine "$preset"
  done

  # The whole archives and their checksums, made again in another folder,
  # are the same bytes.
  cmake --preset zip64 -B build/zip64-again -DTSKELVAR_BUILD_EXAMPLES=OFF
  cmake --build build/zip64-again -j "$jobs" --target zips
  local file
  for file in "tskelvar-$version-win64.zip" "tskelvar-$version-win64-trykit.zip"; do
    cmp "build/zip64-again/$file" "build/zip64/$file"
    cmp "build/zip64-again/$file.sha256" "build/zip64/$file.sha256"
  done
  echo "=== release stage: $((SECONDS - start)) s ==="
}

# Every fuzz target for 30 s, two at a time; any finding fails the stage.
stage_fuzz() {
  local start=$SECONDS
  rm -rf build/fuzz
  bash scripts/fuzz.sh -j 2 30
  echo "=== fuzz stage: $((SECONDS - start)) s ==="
}

bash scripts/install-deps.sh
stage_default
stage_tidy
stage_asan
stage_tsan
stage_windows
stage_release
stage_fuzz
