#!/usr/bin/env python3
"""What the open editor costs the host: CPU of the whole host process plus the X server it draws to.

Starts its own Xvfb, then runs `torvex-host editor` with audio running, once with the editor open
(at each size) and once with it closed, for each bundle given, interleaved and repeated. CPU time
is read from /proc for the host and the X server over a steady window that starts after the
editor has opened, so loading the plug-in and saving the screenshot are not counted.

    python3 bench/editor_cpu.py --host build/release/tools/torvex-host \\
        --bundle now="build/release/source/Torvex_artefacts/Release/VST3/Brannoway Torvex.vst3" \\
        [--bundle before=OTHER.vst3 [--bundle-host before=OTHER/torvex-host]] \\
        [--seconds 20] [--scales 1,2] [--repetitions 3]

--bundle-host runs one bundle through another build's torvex-host (an older host's own message
loop is part of what it measured), so that a before-and-after comparison stays in one run.

--empty-window adds a second baseline: the host's own window shown with nothing in it
(`torvex-host editor --empty-window`), so that what the host's window costs by itself (JUCE's
window on Linux polls for the screen's refresh 60 to 100 times a second) is told apart from what
the plug-in's editor costs. Every host given must know that option.

Prints, per bundle and size, the CPU seconds over the window and the editor's share of one core
(open minus closed, each the median of the repetitions), and the ratio of each bundle's cost to
the first one's.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User plus system time of a whole process (every thread), in seconds."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def free_display():
    for number in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return number
    sys.exit("no free X display number between :90 and :199")


def start_xvfb():
    if shutil.which("Xvfb") is None:
        sys.exit("Xvfb is not installed (apt-get install xvfb)")
    number = free_display()
    server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "2560x1600x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(f"/tmp/.X11-unix/X{number}"):
        if server.poll() is not None or time.monotonic() > deadline:
            sys.exit("Xvfb did not start")
        time.sleep(0.05)
    return server, f":{number}"


def measure(host, bundle, case, server, config_home, out_dir, warmup, seconds):
    """CPU seconds of host plus X server over `seconds`, starting `warmup` seconds into the run."""
    process, display = server
    command = [host, "editor", bundle, os.path.join(out_dir, "editor.png"), "--seconds", str(warmup + seconds + 1.5)]
    command += {"closed": ["--closed"], "empty window": ["--empty-window"]}.get(case, ["--scale", str(case)])
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config_home)
    return run_window(command, env, process.pid, warmup, seconds)


def run_window(command, env, display_pid, warmup, seconds):
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(warmup)
    start = cpu_seconds(process.pid) + cpu_seconds(display_pid)
    started = time.monotonic()
    time.sleep(seconds)
    used = cpu_seconds(process.pid) + cpu_seconds(display_pid) - start
    elapsed = time.monotonic() - started
    out, err = process.communicate(timeout=120)
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({process.returncode}): {err.strip()}")
    return used * seconds / elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True, help="the torvex-host binary")
    parser.add_argument("--bundle", action="append", required=True, help="LABEL=PATH of a built bundle")
    parser.add_argument("--bundle-host", action="append", default=[],
                        help="LABEL=PATH of the torvex-host to run that bundle with (default --host)")
    parser.add_argument("--seconds", type=float, default=20.0, help="measured window per run (at least 20)")
    parser.add_argument("--warmup", type=float, default=4.0, help="seconds before the window starts")
    parser.add_argument("--scales", default="1,2", help="editor sizes as the host's content scale")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--empty-window", action="store_true",
                        help="also measure the host's window shown empty, as a second baseline")
    args = parser.parse_args()

    bundles = [item.split("=", 1) for item in args.bundle]
    hosts = {label: args.host for label, _ in bundles}
    for item in args.bundle_host:
        label, path = item.split("=", 1)
        if label not in hosts:
            sys.exit(f"--bundle-host {label}: no --bundle with that label")
        hosts[label] = path
    scales = [float(s) for s in args.scales.split(",")]
    baselines = ["closed"] + (["empty window"] if args.empty_window else [])
    server = start_xvfb()
    results = {}

    try:
        with tempfile.TemporaryDirectory() as work:
            # An empty configuration folder: every instance opens at the default size of 100 %.
            config_home = os.path.join(work, "config")
            os.makedirs(config_home)
            for repetition in range(args.repetitions):
                for label, path in bundles:
                    for case in baselines + scales:
                        used = measure(hosts[label], path, case, server, config_home, work, args.warmup,
                                       args.seconds)
                        results.setdefault((label, case), []).append(used)
                        name = case if isinstance(case, str) else f"{case:.0%}"
                        print(f"  run {repetition + 1}: {label:>8} {name:>12} {used:7.3f} s CPU", file=sys.stderr,
                              flush=True)
    finally:
        server[0].terminate()
        server[0].wait()

    window = args.seconds
    print(f"CPU of torvex-host plus Xvfb over {window:g} s, audio running (48 kHz, 512-sample blocks),"
          f" median of {args.repetitions}")
    header = "| bundle | editor | CPU seconds | % of one core | editor's cost, % of one core |"
    rule = "|---|---|---|---|---|"
    if args.empty_window:
        header += " against the empty window |"
        rule += "---|"
    print(header)
    print(rule)
    costs = {}
    for label, _ in bundles:
        base = {case: statistics.median(results[(label, case)]) for case in baselines}
        for case in baselines:
            print(f"| {label} | {case} | {base[case]:.3f} | {100 * base[case] / window:.2f} % | |"
                  + (" |" if args.empty_window else ""))
        for scale in scales:
            used = statistics.median(results[(label, scale)])
            cost = 100 * (used - base["closed"]) / window
            costs[(label, scale)] = cost
            row = f"| {label} | open, {scale:.0%} | {used:.3f} | {100 * used / window:.2f} % | {cost:.2f} % |"
            if args.empty_window:
                row += f" {100 * (used - base['empty window']) / window:.2f} % |"
            print(row)
    if len(bundles) > 1:
        first = bundles[0][0]
        for label, _ in bundles[1:]:
            for scale in scales:
                base = costs[(first, scale)]
                ratio = costs[(label, scale)] / base if base > 0 else float("nan")
                print(f"editor's cost at {scale:.0%}: {label} / {first} = {ratio:.3f}")


if __name__ == "__main__":
    main()
