#!/usr/bin/env python3
"""Turns the benchmark results under RESULTS into tables and plot data.

usage: tables.py RESULTS BENCHMARKS.md

Reads RESULTS/side_by_side_bench.json (rows "<workload>/<library>/<input>"),
RESULTS/side_by_side_avx2.json (its validate rows with both sides capped at
AVX2, tabled as the workload validate_avx2), RESULTS/json_bench.json and RESULTS/plugin_bench.json, all written with
--benchmark_repetitions and aggregates, and RESULTS/host_timing/PLATFORM-ROUND.json
(linux, win64, win32; one file per process) from bench/host_timing. Writes:
- the text between the markers "<!-- results:begin -->" and
  "<!-- results:end -->" of BENCHMARKS.md: the machine, then one table per
  workload of medians (CPU time) and the ratio of ours to each peer, then the
  other programs' medians, then the host timing of each platform beside the
  native one;
- RESULTS/<workload>.dat for validate and parse: one gnuplot data block per
  library, input bytes against MB/s.
"""

import json
import os
import platform
import re
import statistics
import subprocess
import sys

BEGIN = "<!-- results:begin -->"
END = "<!-- results:end -->"
PLOTTED = ("validate", "parse")
HOST_PLATFORMS = ("linux", "win64", "win32")


def load(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def medians(data):
    """(run name, row) for each median aggregate, in the order they ran."""
    for row in data["benchmarks"]:
        if row.get("aggregate_name") == "median":
            yield row["run_name"], row
        elif row.get("run_type") == "iteration" and row.get("repetitions", 1) <= 1:
            yield row["run_name"], row  # a run without repetitions


def minima(data):
    """Run name to its "min" aggregate, for the rows that compute one (the
    side-by-side rows)."""
    return {row["run_name"]: row for row in data["benchmarks"]
            if row.get("aggregate_name") == "min"}


def nanoseconds(row):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[row["time_unit"]]
    return row["cpu_time"] * scale


def time_text(ns):
    for unit, size in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= size:
            return f"{ns / size:.3g} {unit}"
    return f"{ns:.3g} ns"


def size_text(count):
    for unit, size in (("MB", 1 << 20), ("KB", 1 << 10)):
        if count >= size:
            return f"{count / size:.3g} {unit}"
    return f"{count:.0f} B"


def rate_text(bytes_per_second):
    return f"{bytes_per_second / 1e6:,.0f} MB/s"


def input_key(label):
    return (0, int(label)) if label.isdigit() else (1, label)


def input_text(label):
    return size_text(int(label)) if label.isdigit() else label


def recorded(context, key, now=None):
    """What scripts/bench.sh recorded about the machine of a run. Results
    from before it did so get what `now` reads on this machine, marked."""
    if context.get(key):
        return context[key]
    current = now() if now else ""
    return f"{current} (read when the tables were made)" if current else "not recorded"


def model_now():
    if not os.path.exists("/proc/cpuinfo"):
        return ""
    with open("/proc/cpuinfo") as f:
        found = re.search(r"^model name\s*:\s*(.*)$", f.read(), re.M)
    return found.group(1) if found else ""


def system_now():
    return f"{platform.system()} {platform.release()}"


def compiler_now():
    try:
        return subprocess.run(["c++", "--version"], capture_output=True, text=True,
                              check=False).stdout.splitlines()[0]
    except (OSError, IndexError):
        return ""


def processor(context):
    return (f"{recorded(context, 'cpu_model', model_now)}; "
            f"features: {recorded(context, 'cpu_features')}")


def kernels(context):
    """The kernels a side_by_side run records: the block our reader chose and
    simdjson's implementation."""
    return (f"ours {recorded(context, 'ours_blocks')}, "
            f"simdjson {recorded(context, 'simdjson_kernel')}")


def machine(context):
    return (f"- Machine: {processor(context)}; {context['num_cpus']} CPUs at "
            f"{context['mhz_per_cpu']} MHz, {recorded(context, 'system', system_now)}; "
            f"load average {context['load_avg'][0]:.1f} when the run began\n"
            f"- Compiler: {recorded(context, 'compiler', compiler_now)}; build type "
            "RelWithDebInfo (the default preset)\n"
            f"- Run: {context['date']}, medians of the repetitions (run interleaved), CPU time; "
            "a side-by-side ratio also gives the ratio of the minima\n")


def workload_tables(data):
    """Markdown tables, one per workload, and the plotted series."""
    rows = {}
    lowest = minima(data)
    for name, row in medians(data):
        parts = name.split("/")
        if len(parts) != 3:
            continue
        workload, library, label = parts
        rows.setdefault(workload, {}).setdefault(label, {})[library] = row
    out = []
    series = {}
    for workload, by_input in rows.items():
        libraries = []
        for cases in by_input.values():
            for library in cases:
                if library not in libraries:
                    libraries.append(library)
        libraries.sort(key=lambda name: (name != "ours", name == "floor"))
        peers = [name for name in libraries if name not in ("ours", "floor")]
        header = ["input"] + libraries + [f"ours / {peer}" for peer in peers]
        out.append(f"### {workload}\n")
        out.append("| " + " | ".join(header) + " |")
        out.append("|" + "---|" * len(header))
        memory = []
        for label in sorted(by_input, key=input_key):
            cases = by_input[label]
            size = next((c["input_bytes"] for c in cases.values() if "input_bytes" in c), None)
            cells = [input_text(label) if size is None else f"{size_text(size)}"]
            for library in libraries:
                case = cases.get(library)
                if case is None:
                    cells.append("")
                    continue
                text = time_text(nanoseconds(case))
                if "bytes_per_second" in case:
                    text += f" ({rate_text(case['bytes_per_second'])})"
                    series.setdefault(workload, {}).setdefault(library, []).append(
                        (case["input_bytes"], case["bytes_per_second"] / 1e6))
                cells.append(text)
            ours = cases.get("ours")
            for peer in peers:
                case = cases.get(peer)
                cells.append(ratio_text(ours, case, lowest) if ours and case else "")
            out.append("| " + " | ".join(cells) + " |")
            if ours and "tree_bytes" in ours:
                memory.append((cells[0], cases))
        out.append("")
        if memory:
            held = [name for name in libraries if any("tree_bytes" in c.get(name, {})
                                                      for _, c in memory)]
            header = ["input"] + held + [f"ours / {peer}" for peer in held if peer != "ours"]
            out.append(f"Heap held by the tree ({workload}):\n")
            out.append("| " + " | ".join(header) + " |")
            out.append("|" + "---|" * len(header))
            for size, cases in memory:
                cells = [size]
                cells += [size_text(cases[name]["tree_bytes"]) if name in cases else ""
                          for name in held]
                cells += [f"{cases['ours']['tree_bytes'] / cases[name]['tree_bytes']:.2f}×"
                          for name in held if name != "ours"]
                out.append("| " + " | ".join(cells) + " |")
            out.append("")
    return out, series


def ratio_text(ours, peer, lowest):
    """Ours over the peer: the ratio of the medians, and of the minima where
    both rows have one."""
    text = f"{nanoseconds(ours) / nanoseconds(peer):.2f}×"
    ours_min, peer_min = lowest.get(ours["run_name"]), lowest.get(peer["run_name"])
    if ours_min and peer_min:
        text += f" (min {nanoseconds(ours_min) / nanoseconds(peer_min):.2f}×)"
    return text


def program_table(title, data):
    out = [f"### {title}\n", "| benchmark | median | throughput |", "|---|---|---|"]
    for name, row in medians(data):
        rate = ""
        if "bytes_per_second" in row:
            rate = rate_text(row["bytes_per_second"])
        elif "items_per_second" in row:
            rate = f"{row['items_per_second'] / 1e6:.3g} M items/s"
        out.append(f"| {name} | {time_text(nanoseconds(row))} | {rate} |")
    out.append("")
    return out


def host_timing_runs(folder):
    """(platform, [results of each round]) in HOST_PLATFORMS order, for those that ran."""
    runs = {}
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            found = re.fullmatch(r"(\w+)-(\d+)\.json", name)
            if found and found.group(1) in HOST_PLATFORMS:
                runs.setdefault(found.group(1), []).append(load(os.path.join(folder, name)))
    return [(name, runs[name]) for name in HOST_PLATFORMS if name in runs]


def host_timing_table(runs):
    """Each platform's host timing beside the first platform's: per figure the
    median over the rounds (processes) of each round's median, and the range
    of those medians."""
    base, base_rounds = runs[0]
    first = base_rounds[0]["context"]
    out = ["### host_timing\n",
           f"- Run: {first['date']}, {len(base_rounds)} rounds of one process per platform, "
           f"each the median of {first['repetitions']} repetitions; wall-clock time per call, "
           "the median of the rounds [the fastest and slowest round]",
           f"- Processor: {processor(first)}; {recorded(first, 'system')}"]
    figures = {}
    for platform_name, rounds in runs:
        context = rounds[0]["context"]
        runner = f", under {context['runner']}" if "runner" in context else ""
        loads = [r["context"]["load_average"] for r in rounds if "load_average" in r["context"]]
        load = f"; load average {min(loads)} to {max(loads)}" if loads else ""
        out.append(f"- {platform_name}: {context['compiler']}, {context['build_type']}{runner}"
                   f"{load}")
        for data in rounds:
            for row in data["results"]:
                figures.setdefault(row["name"], {}).setdefault(platform_name, []).append(row)
    others = [name for name, _ in runs[1:]]
    header = ["path"] + [name for name, _ in runs] + [f"{name} / {base}" for name in others]
    out += ["", "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for name, by_platform in figures.items():
        medians_ns = {p: statistics.median(r["median_ns"] for r in rows)
                      for p, rows in by_platform.items()}
        size = next(iter(by_platform.values()))[0]["input_bytes"]
        cells = ["event" if size == 0 else f"policy check, 3 × {size_text(size / 3)}"]
        for platform_name, _ in runs:
            rows = by_platform.get(platform_name)
            if not rows:
                cells.append("")
                continue
            spread = [r["median_ns"] for r in rows]
            text = (f"{time_text(medians_ns[platform_name])} "
                    f"[{time_text(min(spread))} to {time_text(max(spread))}]")
            if size:
                text += f" ({rate_text(size / medians_ns[platform_name] * 1e9)})"
            cells.append(text)
        for platform_name in others:
            cells.append(f"{medians_ns[platform_name] / medians_ns[base]:.2f}×"
                         if platform_name in medians_ns and base in medians_ns else "")
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    return out


def main():
    results, document = sys.argv[1], sys.argv[2]
    side = load(os.path.join(results, "side_by_side_bench.json"))
    if side is None:
        sys.exit(f"no {results}/side_by_side_bench.json: run scripts/bench.sh")
    lines = ["", machine(side["context"]) + f"- Kernels: {kernels(side['context'])}\n"]
    tables, series = workload_tables(side)
    lines += tables
    capped = load(os.path.join(results, "side_by_side_avx2.json"))
    if capped is not None:
        for row in capped["benchmarks"]:
            row["run_name"] = row["run_name"].replace("validate/", "validate_avx2/", 1)
        lines.append(f"Both capped at AVX2 ({capped['context']['date']}; kernels: "
                     f"{kernels(capped['context'])}):\n")
        lines += workload_tables(capped)[0]
    for program in ("json_bench", "plugin_bench"):
        data = load(os.path.join(results, f"{program}.json"))
        if data is not None:
            lines += program_table(program, data)
    hosts = host_timing_runs(os.path.join(results, "host_timing"))
    if hosts:
        lines += host_timing_table(hosts)
    for workload in PLOTTED:
        with open(os.path.join(results, f"{workload}.dat"), "w") as f:
            for library, points in series.get(workload, {}).items():
                if library == "floor":
                    continue  # far above the others; it is in the tables
                f.write(f'"{library}"\n')
                for size, rate in sorted(points):
                    f.write(f"{size:.0f} {rate:.1f}\n")
                f.write("\n\n")  # the next index
    with open(document) as f:
        text = f.read()
    if BEGIN not in text or END not in text:
        sys.exit(f"{document} lacks the markers {BEGIN} and {END}")
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(document, "w") as f:
        f.write(head + BEGIN + "\n".join(lines) + END + tail)


if __name__ == "__main__":
    main()
