#!/usr/bin/env python3
"""Turns one run of torvex_bench (JSON, with repetitions) into the CPU tables of the README and docs/performance.md.

Every figure is a ratio of cases timed in the same run, each case's fastest repetition: on a
shared machine other tenants only ever add time. Usage:

    torvex_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \\
                 --benchmark_min_time=0.2 --benchmark_out=bench.json --benchmark_out_format=json
    python3 bench/cpu_table.py bench.json [--before BASE.json] [--memory MEMORY.json]

--before takes the same benchmark built from an earlier tree and run back to back with this one,
for the 64-instance session before and after; --memory a run of the instanceMemory case alone
(--benchmark_filter=instanceMemory), whose figures another case's freed memory would spoil.
"""

import argparse
import json

SET_NAMES = {0: "SSE2", 1: "AVX2", 2: "AVX-512", 3: "NEON", 4: "Portable C++"}
FACTOR_NAMES = {0: "Off", 1: "4x", 2: "8x", 3: "16x"}


BLOCK_SECONDS = 512 / 48000


def resident_bytes(path):
    """The residentBytes counter of each instanceMemory case."""
    with open(path, encoding="utf-8") as file:
        run = json.load(file)
    return {entry["run_name"]: entry["residentBytes"] for entry in run["benchmarks"] if "residentBytes" in entry}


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
    parser = argparse.ArgumentParser(description="Turns a torvex_bench JSON run into the CPU tables.")
    parser.add_argument("bench")
    parser.add_argument("--before", help="the same benchmark of an earlier tree, run back to back")
    parser.add_argument("--memory", help="a run of the instanceMemory case alone")
    args = parser.parse_args()

    context, loads = fastest_loads(args.bench)

    def load(name, run=None):
        run = loads if run is None else run
        if name not in run:
            raise SystemExit(f"cpu_table.py: the run has no case {name}")
        return run[name]

    kernels = context.get("kernels")
    own = next((index for index, name in SET_NAMES.items() if name == kernels), None)
    if own is None:
        raise SystemExit(f"cpu_table.py: the run does not name the kernels the plug-in ran on ({kernels!r})")

    def plugin_on(set_index, choice):
        """The plug-in's load on a set's kernels: its own figure on this CPU's kernels, times how much
        the signal path alone costs on that set against this CPU's, both in this run."""
        ratio = load(f"instructionSet/set:{set_index}/shape:{choice}") / load(f"instructionSet/set:{own}/shape:{choice}")
        return load(f"oversamplingChoice/choice:{choice}/literal:0") * ratio

    print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz (nominal), "
          f"{context.get('date', '')}, the plug-in on the {kernels} kernels")
    print()
    print(f"| Oversampling | Realtime factor | CPU, % of one core | AVX2 kernels: realtime factor | AVX2: CPU, % of one core "
          f"| Literal form, realtime factor | Speed-up |")
    print("|---|---|---|---|---|---|---|")
    for choice, label in FACTOR_NAMES.items():
        fast = load(f"oversamplingChoice/choice:{choice}/literal:0")
        avx2 = plugin_on(1, choice)
        literal = load(f"oversamplingChoice/choice:{choice}/literal:1")
        print(f"| {label} | {realtime_factor(fast):.0f} | {100 * fast:.2f} % | {realtime_factor(avx2):.0f} | "
              f"{100 * avx2:.2f} % | {realtime_factor(literal):.1f} | {literal / fast:.1f}x |")

    steady = load("oversamplingChoice/choice:1/literal:0")
    fade = load("characterFadeBetweenTwo/literal:0")
    crossfade = load("factorCrossfade/literal:0")
    both = load("oversamplingChoice/choice:1/literal:0") + load("oversamplingChoice/choice:3/literal:0")
    apart = load("factorPathsApart/literal:0")
    print()
    print(f"- two-character crossfade at 4x: {fade / steady:.2f}x the steady state")
    print(f"- 4x/16x factor crossfade: {crossfade / both:.3f}x the sum of the two steady paths, "
          f"{crossfade / apart:.3f}x the two paths run side by side")

    print()
    print("| Oversampling | Busy block | Resting block | Resting / busy | Waking block / busy block |")
    print("|---|---|---|---|---|")
    for choice, label in FACTOR_NAMES.items():
        busy = load(f"restingBlock/choice:{choice}/resting:0")
        resting = load(f"restingBlock/choice:{choice}/resting:1")
        waking = load(f"wakingBlock/choice:{choice}/waking:1") / load(f"wakingBlock/choice:{choice}/waking:0")
        print(f"| {label} | {1e6 * busy * BLOCK_SECONDS:.2f} us | {1e9 * resting * BLOCK_SECONDS:.0f} ns | "
              f"{100 * resting / busy:.2f} % | {waking:.3f}x |")

    before = fastest_loads(args.before)[1] if args.before else None
    print()
    if before is None:
        print("| Session of 64 (16 playing) | Realtime factor | CPU, % of one core |")
        print("|---|---|---|")
    else:
        print("| Session of 64 (16 playing) | Realtime factor, before | after | CPU, % of one core, before "
              "| after | After / before |")
        print("|---|---|---|---|---|---|")
    for choice in (1, 3):
        after = load(f"sessionOf64/choice:{choice}")
        if before is None:
            print(f"| {FACTOR_NAMES[choice]} | {realtime_factor(after):.1f} | {100 * after:.1f} % |")
        else:
            earlier = load(f"sessionOf64/choice:{choice}", before)
            print(f"| {FACTOR_NAMES[choice]} | {realtime_factor(earlier):.1f} | {realtime_factor(after):.1f} | "
                  f"{100 * earlier:.1f} % | {100 * after:.1f} % | {after / earlier:.3f}x |")

    if args.memory:
        memory = resident_bytes(args.memory)
        print()
        print("| Oversampling | Resident memory per instance |")
        print("|---|---|")
        for choice, label in FACTOR_NAMES.items():
            name = f"instanceMemory/choice:{choice}/iterations:1"
            if name in memory:
                print(f"| {label} | {memory[name] / 1024:.0f} KiB |")

    rows = []
    for set_index, set_name in SET_NAMES.items():
        names = [f"instructionSet/set:{set_index}/shape:{shape}" for shape in range(5)]
        if not all(name in loads for name in names):
            continue
        factors = " | ".join(f"{realtime_factor(plugin_on(set_index, choice)):.0f}" for choice in FACTOR_NAMES)
        fading = loads[names[4]] / loads[names[1]]
        rows.append(f"| {set_name} | {factors} | {fading:.2f}x |")

    if rows:
        print()
        print("| Kernels | Off | 4x | 8x | 16x | Character crossfade at 4x |")
        print("|---|---|---|---|---|---|")
        print("\n".join(rows))


if __name__ == "__main__":
    main()
