#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy holds the checks) over the project's own
# sources in a build folder's compilation database; any finding fails.
#
#   bash scripts/tidy.sh [BUILD_DIR]    (default: build/default, built first)
#
# The database is the one the GCC build writes, so the GCC-only warning
# options in it are waved through. Sources for Windows alone are left out:
# their headers are not on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure and build that folder first" >&2
  exit 2
fi

root=$PWD
run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" \
  -extra-arg=-Wno-unknown-warning-option \
  "^$root/(plugin|callback|platform|core|tools|tests|bench|examples)/" |
  sed 's/\x1b\[[0-9;]*m//g' | grep -Ev '^(clang-tidy|[0-9]+ warnings? generated| *$)' || true
# run-clang-tidy's own status says whether any file had a finding.
exit "${PIPESTATUS[0]}"
