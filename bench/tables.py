#!/usr/bin/env python3
"""Turns the benchmark results under RESULTS into tables and plot data.

usage: tables.py RESULTS BENCHMARKS.md

Reads RESULTS/side_by_side_bench.json (rows "<workload>/<library>/<input>"),
RESULTS/json_bench.json and RESULTS/plugin_bench.json, all written with
--benchmark_repetitions and aggregates. Writes:
- the text between the markers "<!-- results:begin -->" and
  "<!-- results:end -->" of BENCHMARKS.md: the machine, then one table per
  workload of medians (CPU time) and the ratio of ours to each peer, then the
  other programs' medians;
- RESULTS/<workload>.dat for validate and parse: one gnuplot data block per
  library, input bytes against MB/s.
"""

import json
import os
import platform
import re
import subprocess
import sys

BEGIN = "<!-- results:begin -->"
END = "<!-- results:end -->"
PLOTTED = ("validate", "parse")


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


def machine(context):
    model = ""
    if os.path.exists("/proc/cpuinfo"):
        with open("/proc/cpuinfo") as f:
            found = re.search(r"^model name\s*:\s*(.*)$", f.read(), re.M)
            model = found.group(1) if found else ""
    try:
        compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True,
                                  check=False).stdout.splitlines()[0]
    except (OSError, IndexError):
        compiler = "unknown"
    return (f"- Machine: {model or 'unknown CPU'}, {context['num_cpus']} CPUs at "
            f"{context['mhz_per_cpu']} MHz, {platform.system()} {platform.release()}; "
            f"load average {context['load_avg'][0]:.1f} when the run began\n"
            f"- Compiler: {compiler}; build type RelWithDebInfo (the default preset)\n"
            f"- Run: {context['date']}, medians of the repetitions, CPU time\n")


def workload_tables(data):
    """Markdown tables, one per workload, and the plotted series."""
    rows = {}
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
                cells.append(f"{nanoseconds(ours) / nanoseconds(case):.2f}×"
                             if ours and case else "")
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


def main():
    results, document = sys.argv[1], sys.argv[2]
    side = load(os.path.join(results, "side_by_side_bench.json"))
    if side is None:
        sys.exit(f"no {results}/side_by_side_bench.json: run scripts/bench.sh")
    lines = ["", machine(side["context"])]
    tables, series = workload_tables(side)
    lines += tables
    for program in ("json_bench", "plugin_bench"):
        data = load(os.path.join(results, f"{program}.json"))
        if data is not None:
            lines += program_table(program, data)
    for workload in PLOTTED:
        with open(os.path.join(results, f"{workload}.dat"), "w") as f:
            for library, points in series.get(workload, {}).items():
                if library == "floor":
                    continue  # far above the others; it is in the tables
                f.write(f'"{library}"\n')
                for size, rate in sorted(points):
                    f.write(f"{size:.0f} {rate:.1f}\n")
                f.write("\n\n")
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
