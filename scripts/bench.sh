#!/usr/bin/env bash
# The bench command: installs what the benchmarks need, builds them in the
# default preset (RelWithDebInfo), runs side_by_side_bench, json_bench and
# plugin_bench with five repetitions each, and host_timing natively and, built
# for 64- and 32-bit Windows with the mingw64 and mingw32 presets (in
# build/bench-win64 and build/bench-win32, without tests), under Wine, in
# five rounds. It writes their results as JSON under bench/results/ (host
# timing: bench/results/host_timing/PLATFORM-ROUND.json), each with the
# processor's model and SIMD features from /proc/cpuinfo. From those it draws
# bench/results/throughput.svg and rewrites the tables of BENCHMARKS.md.
#
# Arguments go to every Google Benchmark program, e.g. --benchmark_filter=validate
# (the tables then hold only what ran). TSKELVAR_BENCH_PROGRAMS names the
# programs to run, e.g. TSKELVAR_BENCH_PROGRAMS=host_timing (default: all
# four); the tables of the others are then made from their last results.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --bench

jobs=$(nproc)
results=bench/results
read -r -a programs <<<"${TSKELVAR_BENCH_PROGRAMS:-side_by_side_bench json_bench plugin_bench host_timing}"

# The machine every figure comes from, recorded in each result's context:
# the processor's model and the SIMD extensions the code may choose from,
# and the system. Commas separate the pairs, so none is left in a value.
pair() { printf '%s=%s' "$1" "${2//,/}"; }
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
features=$(grep -m 1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -E '^(sse2|avx2|avx512.*)$' |
  paste -sd ' ' || true)
context="$(pair cpu_model "$model"),$(pair cpu_features "$features"),$(pair system "$(uname -sr)")"

cmake --preset default
cmake --build --preset default -j "$jobs" --target "${programs[@]}"
mkdir -p "$results"

for program in "${programs[@]}"; do
  [ "$program" = host_timing ] && continue
  echo "=== $program ==="
  "build/default/bin/$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_context="$context,$(pair compiler "$(c++ --version | head -n 1)")" \
    --benchmark_out="$results/$program.json" --benchmark_out_format=json "$@"
done

# host_timing on each platform, in rounds of one process per platform in
# turn: a process's figures can differ from the next one's by up to twice on
# a shared machine, so each platform gets several, run side by side in time.
host_rounds=5
load_average() { cut -d ' ' -f 1 /proc/loadavg; }
if [[ " ${programs[*]} " == *" host_timing "* ]]; then
  runner=$(wine --version)
  for arch in win64 win32; do
    cmake --preset "mingw${arch#win}" -B "build/bench-$arch" -DTSKELVAR_BUILD_TESTS=OFF \
      -DTSKELVAR_BUILD_EXAMPLES=OFF -DTSKELVAR_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build "build/bench-$arch" -j "$jobs" --target host_timing
  done
  rm -rf "$results/host_timing"
  mkdir -p "$results/host_timing"
  for round in $(seq "$host_rounds"); do
    for platform in linux win64 win32; do
      echo "=== host_timing ($platform, round $round of $host_rounds) ==="
      out=(--out "$results/host_timing/$platform-$round.json")
      if [ "$platform" = linux ]; then
        build/default/bin/host_timing --context "$context,load_average=$(load_average)" "${out[@]}"
      else
        cmake/toolchains/wine-run.sh "$platform" "$PWD/build/bench-$platform/wineprefix" \
          "build/bench-$platform/bin/host_timing.exe" "${out[@]}" \
          --context "$context,$(pair runner "$runner"),load_average=$(load_average)"
      fi
    done
  done
  for arch in win64 win32; do
    WINEPREFIX=$PWD/build/bench-$arch/wineprefix wineserver -k || true
  done
fi

python3 bench/tables.py "$results" BENCHMARKS.md
gnuplot -e "results='$results'" bench/throughput.gp
echo "results in $results/, tables in BENCHMARKS.md"
