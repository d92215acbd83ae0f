#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need,
# when missing. Safe to run again: with everything present it installs
# nothing.
#
#   install-deps.sh           everything the test command needs
#   install-deps.sh --native  only the native build (scripts/demo.sh): no
#                             cross compilers, no Wine
#   install-deps.sh --bench   the test command's packages and what the
#                             benchmarks need beyond them (scripts/bench.sh)
set -euo pipefail

# The native build of the default preset, which configures with its tests.
packages=(
  cmake ninja-build g++ binutils
  libgtest-dev libgmock-dev googletest
)
case "${1-}" in
  --native) ;;
  "" | --bench)
    packages+=(
      libbenchmark-dev
      # The plug-in's and the reader's tests under Valgrind's Memcheck.
      valgrind
      # clang-tidy over the project's code (its run-clang-tidy-14 script).
      clang-tidy
      # The release stage: a clang build, and pkg-config for the installed package.
      clang pkgconf
      # The Windows build: mingw-w64 cross compilers for x86_64 and i686, and
      # Wine's 64-bit and 32-bit runtimes to run its tests.
      g++-mingw-w64-x86-64 g++-mingw-w64-i686
      # clang and lld 16, which build the shipped DLLs with their PDBs, and
      # llvm-pdbutil and llvm-symbolizer, which the release stage checks them with.
      clang-16 lld-16 llvm-16
      wine wine64 wine32:i386
      # The Windows release archives are written by Python's zipfile.
      python3
      # The fuzz targets: clang, its libFuzzer and sanitizer runtimes, and
      # llvm-symbolizer for readable reports.
      clang libclang-rt-dev llvm
    )
    ;;
  *) echo "usage: install-deps.sh [--native | --bench]" >&2; exit 2 ;;
esac
if [ "${1-}" = --bench ]; then
  packages+=(
    # The peer libraries that side_by_side_bench runs beside ours.
    rapidjson-dev libsimdjson-dev libboost-json1.81-dev nlohmann-json3-dev libutfcpp-dev
    # The picture of bench/results and the tables of BENCHMARKS.md.
    gnuplot-nox python3
  )
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # 32-bit Wine needs the i386 architecture before the package lists are read.
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
