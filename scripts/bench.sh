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
# The repetitions of a program's rows run interleaved in random order, so
# that a quiet or a busy spell of the machine falls on every row alike; the
# side-by-side rows also report their fastest repetition ("min").
#
# The validation rows run a second time with both sides capped at AVX2
# ("side_by_side_avx2"): side_by_side_bench built in build/bench-avx2 with
# TSKELVAR_BLOCKS_MAX_AVX2, run with SIMDJSON_FORCE_IMPLEMENTATION=haswell,
# so that the AVX2 figures are measured on a processor with AVX-512 too. Each
# side_by_side result records the kernels that ran (ours_blocks,
# simdjson_kernel).
#
# Arguments go to every Google Benchmark program, e.g. --benchmark_filter=validate
# (the tables then hold only what ran). TSKELVAR_BENCH_PROGRAMS names the
# programs to run, e.g. TSKELVAR_BENCH_PROGRAMS=host_timing (default: all
# five); the tables of the others are then made from their last results.
# TSKELVAR_BENCH_CPU pins the Google Benchmark programs to that CPU.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --bench

jobs=$(nproc)
results=bench/results
all_programs="side_by_side_bench side_by_side_avx2 json_bench plugin_bench host_timing"
read -r -a programs <<<"${TSKELVAR_BENCH_PROGRAMS:-$all_programs}"
pin=()
[ -n "${TSKELVAR_BENCH_CPU:-}" ] && pin=(taskset -c "$TSKELVAR_BENCH_CPU")

# The machine every figure comes from, recorded in each result's context:
# the processor's model and the SIMD extensions the code may choose from,
# and the system. Commas separate the pairs, so none is left in a value.
pair() { printf '%s=%s' "$1" "${2//,/}"; }
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
features=$(grep -m 1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -E '^(sse2|avx2|avx512.*)$' |
  paste -sd ' ' || true)
context="$(pair cpu_model "$model"),$(pair cpu_features "$features"),$(pair system "$(uname -sr)")"

has() { [[ " ${programs[*]} " == *" $1 "* ]]; }
cmake --preset default
targets=()
for program in "${programs[@]}"; do
  [ "$program" = side_by_side_avx2 ] || targets+=("$program")
done
[ ${#targets[@]} -eq 0 ] || cmake --build --preset default -j "$jobs" --target "${targets[@]}"
if has side_by_side_avx2; then
  if [[ " $features " != *" avx2 "* ]]; then
    echo "no AVX2 on this processor: side_by_side_avx2 left out" >&2
    programs=("${programs[@]/side_by_side_avx2/}")
  else
    cmake --preset default -B build/bench-avx2 -DTSKELVAR_BUILD_TESTS=OFF \
      -DTSKELVAR_BUILD_EXAMPLES=OFF -DCMAKE_CXX_FLAGS=-DTSKELVAR_BLOCKS_MAX_AVX2 >/dev/null
    cmake --build build/bench-avx2 -j "$jobs" --target side_by_side_bench
  fi
fi
mkdir -p "$results"

for program in "${programs[@]}"; do
  binary=build/default/bin/$program
  environment=()
  extra=()
  case $program in
    host_timing | "") continue ;;
    side_by_side_avx2)
      binary=build/bench-avx2/bin/side_by_side_bench
      environment=(SIMDJSON_FORCE_IMPLEMENTATION=haswell)
      extra=(--benchmark_filter='^validate/')
      ;;
  esac
  echo "=== $program ==="
  env "${environment[@]}" "${pin[@]}" "$binary" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_context="$context,$(pair compiler "$(c++ --version | head -n 1)")" \
    --benchmark_out="$results/$program.json" --benchmark_out_format=json "${extra[@]}" "$@"
done

# host_timing on each platform, in rounds of one process per platform in
# turn: a process's figures can differ from the next one's by up to twice on
# a shared machine, so each platform gets several, run side by side in time.
host_rounds=5
load_average() { cut -d ' ' -f 1 /proc/loadavg; }
if has host_timing; then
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
