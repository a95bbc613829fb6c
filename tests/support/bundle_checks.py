"""The checks both cross builds make of their module against the native one, for the Windows stage
(under Wine) and the ARM stage (under qemu-aarch64): what torvex-host reports of each module, their
renders of the same input and their saved states restored on the other side. Each stage names its
two sides, how its emulator is called and its own render length and tolerance; the checks are the
same."""

import json
import subprocess
import time
from pathlib import Path

from wav_files import read_wav_float

# Off, 4x and 16x, each with another character, so every oversampling path and the band split run.
RENDER_CASES = [
    ("Warm at 60 %, no oversampling", ["mode=Warm", "amount=60", "oversampling=Off"]),
    ("Punch at 80 %, 4x, half wet", ["mode=Punch", "amountPunch=80", "oversampling=4x", "mix=50"]),
    ("Dense at 100 %, 16x, +3 dB out", ["mode=Dense", "amountDense=100", "oversampling=16x", "output=3"]),
]

# Every parameter away from its default, so a state that restores only some of them shows.
STATE_SETTINGS = ["mode=Air", "amountAir=73", "amount=12", "mix=64", "output=-4.5",
                  "oversampling=8x", "bypass=On"]


class Side:
    """One module and the torvex-host that loads it. A cross-built host runs through its emulator
    (`emulator`, e.g. ["wine"]) and may need paths in its own form (`host_path`: Wine's Z: drive);
    `class_id` gives a class ID it reports in the form the other platform writes."""

    def __init__(self, name, tag, host, bundle, timeout, emulator=(), host_path=str, class_id=lambda raw: raw):
        self.name = name
        self.tag = tag  # in the names of the files it writes
        self.host = host
        self.bundle = bundle
        self.timeout = timeout
        self.emulator = list(emulator)
        self.path = host_path
        self.class_id = class_id

    def run(self, *arguments):
        command = [str(part) for part in (*self.emulator, self.host, *arguments)]
        result = subprocess.run(command, capture_output=True, text=True, timeout=self.timeout)
        if result.returncode != 0:
            raise AssertionError(f"{self.name} torvex-host {' '.join(map(str, arguments[:2]))} exited "
                                 f"{result.returncode}:\n{result.stdout}\n{result.stderr}")
        return result.stdout

    def info(self):
        return json.loads(self.run("info", self.path(self.bundle), "--json"))

    def render(self, source, out, set_arguments):
        self.run("render", self.path(self.bundle), self.path(source), self.path(out), *set_arguments)

    def save_state(self, blob, set_arguments):
        return json.loads(self.run("state", "save", self.path(self.bundle), self.path(blob), *set_arguments, "--json"))

    def load_state(self, blob):
        return json.loads(self.run("state", "load", self.path(self.bundle), self.path(blob), "--json"))


class CrossBuild:
    """What a stage compares: the native side, the cross-built side, the folder for the files the
    checks write, how many seconds of the demo signal the renders take and how far they may differ
    (in linear full-scale units)."""

    def __init__(self, native, cross, work_dir, render_seconds, render_tolerance):
        self.native = native
        self.cross = cross
        self.work = Path(work_dir)
        self.work.mkdir(parents=True, exist_ok=True)
        self.render_seconds = render_seconds
        self.render_tolerance = render_tolerance


def set_arguments(settings):
    return [part for setting in settings for part in ("--set", setting)]


def check_info_matches(build):
    native, cross = build.native, build.cross
    reports = []
    for side in (native, cross):
        report = side.info()
        report.pop("bundle")
        for entry in report["factory"]["classes"]:
            entry["classId"] = side.class_id(entry["classId"])
        reports.append(report)
    expected, actual = reports
    print(f"    {actual['name']} by {actual['vendor']} {actual['version']}, "
          f"{len(actual['factory']['classes'])} classes, {len(actual['parameters'])} parameters, "
          f"latency {actual['latencyAt48kHz512']}, layouts {actual['layouts']}")
    differences = [key for key in sorted(set(expected) | set(actual)) if expected.get(key) != actual.get(key)]
    assert not differences, f"differs from the {native.name} module in " + ", ".join(
        f"{key}: {native.name} {expected.get(key)!r} / {cross.name} {actual.get(key)!r}" for key in differences)


def check_render_matches(build):
    native, cross = build.native, build.cross
    source = build.work / "demo-input.wav"
    native.run("demo", source, "--seconds", build.render_seconds)
    largest = 0.0
    for index, (label, settings) in enumerate(RENDER_CASES):
        native_out = build.work / f"render-{index}-{native.tag}.wav"
        cross_out = build.work / f"render-{index}-{cross.tag}.wav"
        native.render(source, native_out, set_arguments(settings))
        started = time.monotonic()
        cross.render(source, cross_out, set_arguments(settings))
        cross_seconds = time.monotonic() - started

        native_audio, native_rate = read_wav_float(native_out)
        cross_audio, cross_rate = read_wav_float(cross_out)
        assert (len(native_audio), native_rate) == (len(cross_audio), cross_rate), label
        assert len(native_audio[0]) == len(cross_audio[0]), \
            f"{label}: {len(native_audio[0])} frames on {native.name}, {len(cross_audio[0])} on {cross.name}"

        difference = max(abs(a - b) for nc, cc in zip(native_audio, cross_audio) for a, b in zip(nc, cc))
        peak = max(abs(a) for channel in native_audio for a in channel)
        largest = max(largest, difference)
        print(f"    {label}: largest difference {difference:.3g} (output peak {peak:.3f}; "
              f"{cross_seconds:.0f} s for the {cross.name} render)")
        assert peak > 0.05, f"{label}: the render is nearly silent, so it compares nothing"
        assert difference <= build.render_tolerance, \
            f"{label}: difference {difference:.3g} > {build.render_tolerance}"
    print(f"    largest difference over all cases: {largest:.3g}")


def parameter_values(report):
    return {p["name"]: p["current"] for p in report["parameters"]}


def check_state_cross_restore(build):
    native, cross = build.native, build.cross
    cross_blob = build.work / f"state-{cross.tag}.bin"
    native_blob = build.work / f"state-{native.tag}.bin"

    saved_on_cross = cross.save_state(cross_blob, set_arguments(STATE_SETTINGS))
    saved_on_native = native.save_state(native_blob, set_arguments(STATE_SETTINGS))
    expected = parameter_values(saved_on_native)
    assert parameter_values(saved_on_cross) == expected, "the two modules took the settings differently"
    defaults = {p["name"]: p["default"] for p in saved_on_native["parameters"]}
    assert expected != defaults, "the settings left every parameter at its default"

    assert cross_blob.read_bytes() == native_blob.read_bytes(), \
        f"the {cross.name} and {native.name} modules write different blobs for the same settings"

    loaded_on_native = native.load_state(cross_blob)
    loaded_on_cross = cross.load_state(native_blob)
    assert parameter_values(loaded_on_native) == expected, \
        f"the {native.name} module restored the {cross.name} state wrongly"
    assert parameter_values(loaded_on_cross) == expected, \
        f"the {cross.name} module restored the {native.name} state wrongly"
    print(f"    {cross_blob.stat().st_size}-byte blob, identical on both; restored both ways: {expected}")
