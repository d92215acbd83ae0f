#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy holds the checks) over the project's own
# sources in a build folder's compilation database, and the project's headers
# they include; any finding fails.
#
#   bash scripts/tidy.sh [BUILD_DIR]    (default: build/default, which must be built)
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

# The project's folders are those of docs/layers.txt: their sources are
# checked, and so are the headers they include.
folders=$(sed -n 's/^\([a-z_/]*\):.*/\1/p' docs/layers.txt | paste -sd '|')
root=$PWD log=$build/clang-tidy.log
status=0
run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" \
  -extra-arg=-Wno-unknown-warning-option -header-filter="^$root/($folders)/" \
  "^$root/($folders)/" >"$log" 2>&1 ||
  status=$?
# The findings alone, without the tool's progress lines and colours.
sed 's/\x1b\[[0-9;]*m//g' "$log" |
  grep -Ev '^(clang-tidy|Enabled checks|run-clang-tidy|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed|Use -header-filter| *$)' ||
  true
exit "$status"
