#!/usr/bin/env python3
"""What the open editor costs the host: CPU of the whole host process plus the X server it draws to.

Runs `torvex-host editor` with audio running, with the editor open (at each size) and closed, for
each bundle given. Every case of a round runs at the same time, each host with an X server of its
own, so that all of them meet the same machine: on a shared or virtual machine the cost of a thread
switch drifts by more from one minute to the next than the whole editor costs, and cases measured
one after the other differ by that drift. The editor's cost is the open case minus the closed one of
the same round, the median over the rounds. CPU time is read from /proc for each host and its X
server over a steady window that starts after the editors have opened, so loading the plug-in and
saving the screenshot are not counted.

    python3 bench/editor_cpu.py --host build/release/tools/torvex-host \\
        --bundle now="build/release/source/Torvex_artefacts/Release/VST3/Brannoway Torvex.vst3" \\
        [--bundle before=OTHER.vst3 [--bundle-host before=OTHER/torvex-host]] \\
        [--native-host build/release/tests/scan/torvex-scan-host] [--empty-window] \\
        [--seconds 20] [--scales 1,2] [--repetitions 3]

--native-host adds each bundle played by `torvex-scan-host --play`: a host with a plain X11 window
and a poll() run loop, as Linux DAWs have, whose own window polls for nothing. torvex-host shows the
editor in a JUCE window, which polls for the screen's refresh 60 to 100 times a second by itself;
there the open editor's figure includes that window's cost, here it is the editor's own.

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


def free_displays(count):
    numbers = []
    for number in range(90, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            numbers.append(number)
            if len(numbers) == count:
                return numbers
    sys.exit(f"no {count} free X display numbers between :90 and :399")


def start_xvfb(number):
    if shutil.which("Xvfb") is None:
        sys.exit("Xvfb is not installed (apt-get install xvfb)")
    server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "2560x1600x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(f"/tmp/.X11-unix/X{number}"):
        if server.poll() is not None or time.monotonic() > deadline:
            sys.exit("Xvfb did not start")
        time.sleep(0.05)
    return server, f":{number}"


def host_command(kind, host, bundle, case, png, seconds):
    """torvex-host's editor command, or torvex-scan-host playing with a window and a run loop of its
    own (kind "native")."""
    if kind == "native":
        return [host, bundle, "--play", str(seconds)] + (["--closed"] if case == "closed" else ["--scale", str(case)])
    command = [host, "editor", bundle, png, "--seconds", str(seconds)]
    return command + {"closed": ["--closed"], "empty window": ["--empty-window"]}.get(case, ["--scale", str(case)])


def run_round(runs, config_home, work, warmup, seconds):
    """Runs every (host, bundle, case) of `runs` at the same time, each with an X server of its own,
    and returns the CPU seconds of each host plus its X server over the same `seconds`."""
    servers = [start_xvfb(number) for number in free_displays(len(runs))]
    processes = []
    try:
        for index, ((kind, host, bundle, case), (_, display)) in enumerate(zip(runs, servers)):
            png = os.path.join(work, f"editor-{index}.png")
            env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config_home)
            processes.append(subprocess.Popen(host_command(kind, host, bundle, case, png, warmup + seconds + 3),
                                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
        time.sleep(warmup)
        pairs = list(zip(processes, servers))
        start = [cpu_seconds(p.pid) + cpu_seconds(x.pid) for p, (x, _) in pairs]
        started = time.monotonic()
        time.sleep(seconds)
        end = [cpu_seconds(p.pid) + cpu_seconds(x.pid) for p, (x, _) in pairs]
        elapsed = time.monotonic() - started
        for process, run in zip(processes, runs):
            _, err = process.communicate(timeout=120)
            if process.returncode != 0:
                sys.exit(f"{' '.join(host_command(*run, 'editor.png', 0))} failed ({process.returncode}): "
                         f"{err.strip()}")
        return [(e - s) * seconds / elapsed for s, e in zip(start, end)]
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
        for server, _ in servers:
            server.terminate()
            server.wait()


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
    parser.add_argument("--native-host",
                        help="torvex-scan-host: also measure each bundle in its --play mode, a host whose own "
                             "window and run loop poll for nothing")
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
    cases = baselines + scales
    runs = [("torvex-host", hosts[label], path, case) for label, path in bundles for case in cases]
    keys = [(label, case) for label, _ in bundles for case in cases]
    native_labels = []
    if args.native_host:
        for label, path in bundles:
            native = f"{label}, native loop"
            native_labels.append(native)
            runs += [("native", args.native_host, path, case) for case in ["closed"] + scales]
            keys += [(native, case) for case in ["closed"] + scales]
    results = {}

    with tempfile.TemporaryDirectory() as work:
        # An empty configuration folder: every instance opens at the default size of 100 %.
        config_home = os.path.join(work, "config")
        os.makedirs(config_home)
        for repetition in range(args.repetitions):
            used = run_round(runs, config_home, work, args.warmup, args.seconds)
            for key, value in zip(keys, used):
                results.setdefault(key, []).append(value)
            print(f"  round {repetition + 1}: " + ", ".join(
                f"{label} {case if isinstance(case, str) else f'{case:.0%}'} {value:.3f} s"
                for (label, case), value in zip(keys, used)), file=sys.stderr, flush=True)

    window = args.seconds

    def paired_cost(label, case, baseline):
        """The editor's cost in % of one core: the median over the rounds of open minus the baseline
        measured at the same time, with the smallest and largest of those differences."""
        differences = sorted(100 * (o - b) / window
                             for o, b in zip(results[(label, case)], results[(label, baseline)]))
        return statistics.median(differences), differences[0], differences[-1]

    print(f"CPU of the host process plus its Xvfb over {window:g} s, audio running (48 kHz, 512-sample blocks);"
          f" every case of a round at the same time; {args.repetitions} rounds")
    header = "| bundle | editor | CPU seconds (median) | % of one core | editor's cost, % of one core (range) |"
    rule = "|---|---|---|---|---|"
    if args.empty_window:
        header += " against the empty window (range) |"
        rule += "---|"
    print(header)
    print(rule)
    costs = {}
    for label in [label for label, _ in bundles] + native_labels:
        for case in (["closed"] if label in native_labels else baselines) + scales:
            used = statistics.median(results[(label, case)])
            name = case if isinstance(case, str) else f"open, {case:.0%}"
            row = f"| {label} | {name} | {used:.3f} | {100 * used / window:.2f} % |"
            if case in baselines:
                print(row + " |" + (" |" if args.empty_window else ""))
                continue
            cost, low, high = paired_cost(label, case, "closed")
            costs[(label, case)] = cost
            row += f" {cost:.2f} % ({low:.2f} to {high:.2f}) |"
            if args.empty_window and label in native_labels:
                row += " |"
            elif args.empty_window:
                cost, low, high = paired_cost(label, case, "empty window")
                row += f" {cost:.2f} % ({low:.2f} to {high:.2f}) |"
            print(row)
    for group in ([label for label, _ in bundles], native_labels):
        for label in group[1:]:
            for scale in scales:
                base = costs[(group[0], scale)]
                ratio = costs[(label, scale)] / base if base > 0 else float("nan")
                print(f"editor's cost at {scale:.0%}: {label} / {group[0]} = {ratio:.3f}")


if __name__ == "__main__":
    main()
