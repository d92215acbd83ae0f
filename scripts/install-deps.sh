#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Safe to run again: with everything present it installs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ binutils
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
