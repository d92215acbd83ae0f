#!/usr/bin/env bash
# Builds the fuzz preset and runs its libFuzzer targets side by side.
#
#   bash scripts/fuzz.sh [-j JOBS] [SECONDS] [TARGET...]
#
# Each target runs for SECONDS (default 60), at most JOBS at a time (default:
# all at once), from its seed corpus fuzz/corpus/TARGET and a working corpus
# under build/fuzz/corpus/TARGET that keeps what it learns between runs. An
# input that crashes, leaks, trips a sanitizer or a check, or runs longer than
# 10 s is saved under build/fuzz/findings/TARGET/; the script then fails.
# Logs: build/fuzz/logs/TARGET.log. Add a finding to fuzz/corpus/TARGET and to
# a unit test once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(json_fuzzer text_fuzzer exports_fuzzer scenario_fuzzer)

jobs=0
if [ "${1:-}" = "-j" ]; then
  jobs=$2
  shift 2
fi
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")
((jobs > 0)) || jobs=${#targets[@]}

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

build=build/fuzz
# A finding stops the target with a report; leaks count as findings.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one target for the time asked, in place of the subshell it is given.
run_target() {
  local target=$1
  local corpus=$build/corpus/$target findings=$build/findings/$target
  mkdir -p "$corpus" "$findings" "$build/logs"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$findings/")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  exec "$build/bin/$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" \
    >"$build/logs/$target.log" 2>&1
}

# Runs every target, `jobs` at a time, and remembers which ones failed.
failed=()
declare -A running=()
# Stopping the script stops the targets it started.
trap '((${#running[@]} == 0)) || kill "${!running[@]}" 2>/dev/null; exit 1' INT TERM
finish_one() {
  local pid status=0
  wait -n -p pid || status=$?
  local target=${running[$pid]}
  unset "running[$pid]"
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$' || true)
  if ((status == 0)); then
    echo "$target: ${runs:-?} runs in $seconds s, no finding"
  else
    echo "$target: FINDING (status $status), see $build/logs/$target.log and $build/findings/$target/"
    grep -m 3 -E 'fuzz finding|ERROR: |runtime error|Test unit written' "$build/logs/$target.log" || true
    failed+=("$target")
  fi
}

echo "=== fuzzing ${targets[*]} for $seconds s each, $jobs at a time ==="
for target in "${targets[@]}"; do
  ((${#running[@]} < jobs)) || finish_one
  run_target "$target" &
  running[$!]=$target
done
while ((${#running[@]})); do finish_one; done

if ((${#failed[@]})); then
  echo "findings in: ${failed[*]}"
  exit 1
fi
