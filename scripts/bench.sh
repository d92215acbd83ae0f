#!/usr/bin/env bash
# The bench command: installs what the benchmarks need, builds them in the
# default preset (RelWithDebInfo), runs side_by_side_bench, json_bench and
# plugin_bench with five repetitions each, and writes their results as JSON
# under bench/results/. From those it draws bench/results/throughput.svg
# and rewrites the tables of BENCHMARKS.md.
#
# Arguments go to every benchmark program, e.g. --benchmark_filter=validate
# (the tables then hold only what ran).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-bench-deps.sh

jobs=$(nproc)
results=bench/results
cmake --preset default
cmake --build --preset default -j "$jobs" --target side_by_side_bench json_bench plugin_bench
mkdir -p "$results"

for program in side_by_side_bench json_bench plugin_bench; do
  echo "=== $program ==="
  "build/default/bin/$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/$program.json" --benchmark_out_format=json "$@"
done

python3 bench/tables.py "$results" BENCHMARKS.md
gnuplot -e "results='$results'" bench/throughput.gp
echo "results in $results/, tables in BENCHMARKS.md"
