#!/usr/bin/env bash
# Installs, when missing, what the benchmarks need beyond the build: the peer
# libraries that side_by_side_bench runs beside ours, gnuplot for the
# picture and Python for the tables. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

packages=(
  rapidjson-dev libsimdjson-dev libboost-json1.81-dev nlohmann-json3-dev libutfcpp-dev
  gnuplot-nox python3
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
