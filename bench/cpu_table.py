#!/usr/bin/env python3
"""Turns one run of torvex_bench (JSON, with repetitions) into the README's CPU tables.

Every figure is a ratio of cases timed in the same run, each case's fastest repetition: on a
shared machine other tenants only ever add time. Usage:

    torvex_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \\
                 --benchmark_min_time=0.2 --benchmark_out=bench.json --benchmark_out_format=json
    python3 bench/cpu_table.py bench.json
"""

import json
import sys

SET_NAMES = {0: "SSE2", 1: "AVX2", 2: "AVX-512", 3: "NEON", 4: "Portable C++"}
FACTOR_NAMES = {0: "Off", 1: "4x", 2: "8x", 3: "16x"}


def fastest_loads(path):
    """Each case's smallest "load" (CPU seconds per second of audio) over its repetitions."""
    with open(path, encoding="utf-8") as file:
        run = json.load(file)

    # Every repetition when the run kept them, else the "min" aggregate the benchmark adds.
    loads = {}
    for entry in run["benchmarks"]:
        if "load" not in entry or entry.get("error_occurred"):
            continue
        if entry.get("run_type") == "iteration" or entry.get("aggregate_name") == "min":
            name = entry["run_name"]
            loads[name] = min(loads.get(name, float("inf")), entry["load"])
    return run.get("context", {}), loads


def realtime_factor(load):
    return 1.0 / load


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: cpu_table.py BENCH_JSON")

    context, loads = fastest_loads(sys.argv[1])

    def load(name):
        if name not in loads:
            sys.exit(f"cpu_table.py: the run has no case {name}")
        return loads[name]

    print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz (nominal), "
          f"{context.get('date', '')}")
    print()
    print("| Oversampling | Realtime factor | CPU, % of one core | Literal form, realtime factor | Speed-up |")
    print("|---|---|---|---|---|")
    for choice, label in FACTOR_NAMES.items():
        fast = load(f"oversamplingChoice/choice:{choice}/literal:0")
        literal = load(f"oversamplingChoice/choice:{choice}/literal:1")
        print(f"| {label} | {realtime_factor(fast):.0f} | {100 * fast:.2f} % | "
              f"{realtime_factor(literal):.1f} | {literal / fast:.1f}x |")

    steady = load("oversamplingChoice/choice:1/literal:0")
    fade = load("characterFadeBetweenTwo/literal:0")
    crossfade = load("factorCrossfade/literal:0")
    both = load("oversamplingChoice/choice:1/literal:0") + load("oversamplingChoice/choice:3/literal:0")
    apart = load("factorPathsApart/literal:0")
    print()
    print(f"- two-character crossfade at 4x: {fade / steady:.2f}x the steady state")
    print(f"- 4x/16x factor crossfade: {crossfade / both:.3f}x the sum of the two steady paths, "
          f"{crossfade / apart:.3f}x the two paths run side by side")

    rows = []
    for set_index, set_name in SET_NAMES.items():
        names = [f"instructionSet/set:{set_index}/shape:{shape}" for shape in range(3)]
        if not all(name in loads for name in names):
            continue
        off, four, fading = (loads[name] for name in names)
        rows.append(f"| {set_name} | {realtime_factor(off):.0f} | {realtime_factor(four):.0f} | {fading / four:.2f}x |")

    if rows:
        print()
        print("| Kernels | Off, realtime factor | 4x, realtime factor | Character crossfade at 4x |")
        print("|---|---|---|---|")
        print("\n".join(rows))


if __name__ == "__main__":
    main()
