#!/usr/bin/env python3
"""Checks the cross-built aarch64 Linux module against the x86-64 one.

The aarch64 module is loaded by the aarch64 torvex-host under user-mode emulation (qemu-aarch64,
called explicitly), through JUCE's VST 3 hosting as a DAW on an ARM machine would load it; the
x86-64 module by the x86-64 torvex-host. Both hosts come from the same sources, so any difference
in what they report is the modules'.
"""

import argparse
import json
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from checks import run_checks  # noqa: E402
from wav_files import read_wav_float  # noqa: E402

BUNDLE_NAME = "Brannoway Torvex.vst3"
ELF_MACHINE_AARCH64 = 183

# Largest sample difference allowed between the x86-64 and the aarch64 render of the same input, in
# linear full-scale units: the engine's equivalence budget. Both modules are the same code built by
# GCC 12 with no implicit fused multiply-adds, and their kernels use fused steps in the same places
# (AVX2/AVX-512 and NEON alike), so what may differ is the last bit of glibc's exp, pow and log on
# each CPU, carried by the envelope followers and the dB-domain gain computer.
RENDER_TOLERANCE = 1.0e-5

# Off, 4x and 16x, each with another character, so every oversampling path and the band split run.
RENDER_CASES = [
    ("Warm at 60 %, no oversampling", ["mode=Warm", "amount=60", "oversampling=Off"]),
    ("Punch at 80 %, 4x, half wet", ["mode=Punch", "amountPunch=80", "oversampling=4x", "mix=50"]),
    ("Dense at 100 %, 16x, +3 dB out", ["mode=Dense", "amountDense=100", "oversampling=16x", "output=3"]),
]

# Emulation runs the module tens of times slower than the CPU would: half a second of the demo
# signal holds its transients and sustained tones, enough for the envelopes and every filter to
# settle and to show a wrong coefficient or latency.
RENDER_SECONDS = "0.5"

STATE_SETTINGS = ["mode=Air", "amountAir=73", "amount=12", "mix=64", "output=-4.5",
                  "oversampling=8x", "bypass=On"]


class Hosts:
    def __init__(self, args):
        self.x86_host = args.x86_host
        self.x86_bundle = args.x86_bundle
        self.arm_host = args.arm_host
        self.arm_bundle = args.arm_bundle
        self.x86_presets = Path(args.x86_presets)
        self.arm_presets = Path(args.arm_presets)
        self.x86_lv2 = Path(args.x86_lv2)
        self.arm_lv2 = Path(args.arm_lv2)
        self.emulator = args.emulator.split()
        self.work = Path(args.work_dir)
        self.work.mkdir(parents=True, exist_ok=True)

    def run_x86(self, *arguments):
        return self._run([self.x86_host, *arguments])

    def run_arm(self, *arguments):
        return self._run([*self.emulator, self.arm_host, *arguments])

    @staticmethod
    def _run(command):
        result = subprocess.run([str(part) for part in command], capture_output=True, text=True, timeout=600)
        if result.returncode != 0:
            raise AssertionError(f"{command[:4]} exited {result.returncode}:\n{result.stdout}\n{result.stderr}")
        return result.stdout

    def info(self, arm):
        if arm:
            return json.loads(self.run_arm("info", self.arm_bundle, "--json"))
        return json.loads(self.run_x86("info", self.x86_bundle, "--json"))


def expect_aarch64_shared_object(path):
    assert path.is_file(), f"{path} is missing"
    header = path.read_bytes()[:20]
    assert header[:4] == b"\x7fELF" and header[4] == 2, f"{path.name}: not a 64-bit ELF file"
    kind, machine = struct.unpack_from("<HH", header, 16)
    assert kind == 3, f"{path.name}: ELF type {kind}, not a shared object"
    assert machine == ELF_MACHINE_AARCH64, f"{path.name}: ELF machine {machine}, not aarch64"


def check_module_file(hosts):
    module = Path(hosts.arm_bundle) / "Contents" / "aarch64-linux" / "Brannoway Torvex.so"
    expect_aarch64_shared_object(module)
    print(f"    {module.stat().st_size} bytes, aarch64 shared object")


def check_info_matches_x86(hosts):
    x86 = hosts.info(arm=False)
    arm = hosts.info(arm=True)
    for report in (x86, arm):
        report.pop("bundle")
    print(f"    {arm['name']} by {arm['vendor']} {arm['version']}, {len(arm['factory']['classes'])} classes, "
          f"{len(arm['parameters'])} parameters, latency {arm['latencyAt48kHz512']}, layouts {arm['layouts']}")
    differences = [key for key in sorted(set(x86) | set(arm)) if x86.get(key) != arm.get(key)]
    assert not differences, "differs from the x86-64 module in " + ", ".join(
        f"{key}: x86-64 {x86.get(key)!r} / aarch64 {arm.get(key)!r}" for key in differences)


def check_render_matches_x86(hosts):
    source = hosts.work / "demo-input.wav"
    hosts.run_x86("demo", source, "--seconds", RENDER_SECONDS)
    largest = 0.0
    for index, (label, settings) in enumerate(RENDER_CASES):
        x86_out = hosts.work / f"render-{index}-x86_64.wav"
        arm_out = hosts.work / f"render-{index}-aarch64.wav"
        set_arguments = [part for setting in settings for part in ("--set", setting)]
        hosts.run_x86("render", hosts.x86_bundle, source, x86_out, *set_arguments)
        started = time.monotonic()
        hosts.run_arm("render", hosts.arm_bundle, source, arm_out, *set_arguments)
        emulated_seconds = time.monotonic() - started

        x86_audio, x86_rate = read_wav_float(x86_out)
        arm_audio, arm_rate = read_wav_float(arm_out)
        assert (len(x86_audio), x86_rate) == (len(arm_audio), arm_rate), label
        assert len(x86_audio[0]) == len(arm_audio[0]), \
            f"{label}: {len(x86_audio[0])} frames on x86-64, {len(arm_audio[0])} on aarch64"

        difference = max(abs(a - b) for xc, ac in zip(x86_audio, arm_audio) for a, b in zip(xc, ac))
        peak = max(abs(a) for channel in x86_audio for a in channel)
        largest = max(largest, difference)
        print(f"    {label}: largest difference {difference:.3g} (output peak {peak:.3f}; "
              f"{emulated_seconds:.0f} s under emulation)")
        assert peak > 0.05, f"{label}: the render is nearly silent, so it compares nothing"
        assert difference <= RENDER_TOLERANCE, f"{label}: difference {difference:.3g} > {RENDER_TOLERANCE}"
    print(f"    largest difference over all cases: {largest:.3g}")


def parameter_values(report):
    return {p["name"]: p["current"] for p in report["parameters"]}


def check_state_cross_restore(hosts):
    set_arguments = [part for setting in STATE_SETTINGS for part in ("--set", setting)]
    arm_blob = hosts.work / "state-aarch64.bin"
    x86_blob = hosts.work / "state-x86_64.bin"

    saved_on_arm = json.loads(hosts.run_arm("state", "save", hosts.arm_bundle, arm_blob, *set_arguments, "--json"))
    saved_on_x86 = json.loads(hosts.run_x86("state", "save", hosts.x86_bundle, x86_blob, *set_arguments, "--json"))
    expected = parameter_values(saved_on_x86)
    assert parameter_values(saved_on_arm) == expected, "the two modules took the settings differently"
    defaults = {p["name"]: p["default"] for p in saved_on_x86["parameters"]}
    assert expected != defaults, "the settings left every parameter at its default"

    assert arm_blob.read_bytes() == x86_blob.read_bytes(), \
        "the aarch64 and x86-64 modules write different blobs for the same settings"

    loaded_on_x86 = json.loads(hosts.run_x86("state", "load", hosts.x86_bundle, arm_blob, "--json"))
    loaded_on_arm = json.loads(hosts.run_arm("state", "load", hosts.arm_bundle, x86_blob, "--json"))
    assert parameter_values(loaded_on_x86) == expected, "the x86-64 module restored the aarch64 state wrongly"
    assert parameter_values(loaded_on_arm) == expected, "the aarch64 module restored the x86-64 state wrongly"
    print(f"    {arm_blob.stat().st_size}-byte blob, identical on both; restored both ways")


def files_under(folder, skip_suffix):
    return {path.relative_to(folder): path.read_bytes()
            for path in sorted(folder.rglob("*")) if path.is_file() and not path.name.endswith(skip_suffix)}


def check_files_equal(x86_files, arm_files, what):
    assert x86_files, f"no {what} on x86-64"
    missing = sorted(str(name) for name in set(x86_files) ^ set(arm_files))
    assert not missing, f"{what} present on one side only: {missing}"
    differing = sorted(str(name) for name in x86_files if x86_files[name] != arm_files[name])
    assert not differing, f"{what} differing between x86-64 and aarch64: {differing}"


def check_build_time_files_match_x86(hosts):
    """The build writes moduleinfo.json, the .vstpreset files and the LV2 bundle's Turtle through the
    module it has just built (under emulation here), so each is what that module reports."""
    moduleinfo = Path("Contents") / "Resources" / "moduleinfo.json"
    check_files_equal({moduleinfo: (Path(hosts.x86_bundle) / moduleinfo).read_bytes()},
                      {moduleinfo: (Path(hosts.arm_bundle) / moduleinfo).read_bytes()}, "moduleinfo.json")
    x86_presets = files_under(hosts.x86_presets, ".so")
    check_files_equal(x86_presets, files_under(hosts.arm_presets, ".so"), ".vstpreset files")
    x86_turtle = files_under(hosts.x86_lv2, ".so")
    check_files_equal(x86_turtle, files_under(hosts.arm_lv2, ".so"), "LV2 Turtle files")

    expect_aarch64_shared_object(hosts.arm_lv2 / "libBrannoway Torvex.so")
    print(f"    moduleinfo.json, {len(x86_presets)} .vstpreset files and {len(x86_turtle)} Turtle files "
          "equal byte for byte; the LV2 module is an aarch64 shared object")


CHECKS = [
    ("module file: aarch64 ELF shared object in Contents/aarch64-linux", check_module_file),
    ("info under emulation matches the x86-64 module", check_info_matches_x86),
    ("renders at Off, 4x and 16x match the x86-64 module", check_render_matches_x86),
    ("state saved on one CPU restores on the other", check_state_cross_restore),
    ("moduleinfo.json, factory presets and LV2 Turtle match the x86-64 build", check_build_time_files_match_x86),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--x86-host", required=True)
    parser.add_argument("--x86-bundle", required=True)
    parser.add_argument("--arm-host", required=True)
    parser.add_argument("--arm-bundle", required=True)
    parser.add_argument("--x86-presets", required=True, help="the x86-64 build's .vstpreset folder")
    parser.add_argument("--arm-presets", required=True)
    parser.add_argument("--x86-lv2", required=True, help="the x86-64 build's LV2 bundle")
    parser.add_argument("--arm-lv2", required=True)
    parser.add_argument("--emulator", required=True, help="the emulator command, e.g. 'qemu-aarch64 -L /'")
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()
    hosts = Hosts(args)

    started = time.monotonic()
    passed, failed, _ = run_checks(CHECKS, hosts)

    print(f"emulated bundle tests took {time.monotonic() - started:.0f} s")
    print(f"arm bundle: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
