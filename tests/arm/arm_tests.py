#!/usr/bin/env python3
"""Checks the cross-built aarch64 Linux module against the x86-64 one.

The aarch64 module is loaded by the aarch64 torvex-host under user-mode emulation (qemu-aarch64,
called explicitly), through JUCE's VST 3 hosting as a DAW on an ARM machine would load it; the
x86-64 module by the x86-64 torvex-host. Both hosts come from the same sources, so any difference
in what they report is the modules'.
"""

import argparse
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from bundle_checks import (CrossBuild, Side, check_info_matches, check_render_matches,  # noqa: E402
                           check_state_cross_restore)
from checks import run_stage  # noqa: E402

ELF_MACHINE_AARCH64 = 183

# Largest sample difference allowed between the x86-64 and the aarch64 render of the same input, in
# linear full-scale units: the engine's equivalence budget. Both modules are the same code built by
# GCC 12 with no implicit fused multiply-adds, and their kernels use fused steps in the same places
# (AVX2/AVX-512 and NEON alike), so what may differ is the last bit of glibc's exp, pow and log on
# each CPU, carried by the envelope followers and the dB-domain gain computer.
RENDER_TOLERANCE = 1.0e-5

# Emulation runs the module tens of times slower than the CPU would: half a second of the demo
# signal holds its transients and sustained tones, enough for the envelopes and every filter to
# settle and to show a wrong coefficient or latency.
RENDER_SECONDS = "0.5"

# A torvex-host run's limit under emulation.
RUN_TIMEOUT_SECONDS = 600


class Hosts(CrossBuild):
    def __init__(self, args):
        super().__init__(
            native=Side("x86-64", "x86_64", args.x86_host, args.x86_bundle, RUN_TIMEOUT_SECONDS),
            cross=Side("aarch64", "aarch64", args.arm_host, args.arm_bundle, RUN_TIMEOUT_SECONDS,
                       emulator=args.emulator.split()),
            work_dir=args.work_dir, render_seconds=RENDER_SECONDS, render_tolerance=RENDER_TOLERANCE)
        self.x86_presets = Path(args.x86_presets)
        self.arm_presets = Path(args.arm_presets)
        self.x86_lv2 = Path(args.x86_lv2)
        self.arm_lv2 = Path(args.arm_lv2)


def expect_aarch64_shared_object(path):
    assert path.is_file(), f"{path} is missing"
    header = path.read_bytes()[:20]
    assert header[:4] == b"\x7fELF" and header[4] == 2, f"{path.name}: not a 64-bit ELF file"
    kind, machine = struct.unpack_from("<HH", header, 16)
    assert kind == 3, f"{path.name}: ELF type {kind}, not a shared object"
    assert machine == ELF_MACHINE_AARCH64, f"{path.name}: ELF machine {machine}, not aarch64"


def check_module_file(hosts):
    module = Path(hosts.cross.bundle) / "Contents" / "aarch64-linux" / "Brannoway Torvex.so"
    expect_aarch64_shared_object(module)
    print(f"    {module.stat().st_size} bytes, aarch64 shared object")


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
    check_files_equal({moduleinfo: (Path(hosts.native.bundle) / moduleinfo).read_bytes()},
                      {moduleinfo: (Path(hosts.cross.bundle) / moduleinfo).read_bytes()}, "moduleinfo.json")
    x86_presets = files_under(hosts.x86_presets, ".so")
    check_files_equal(x86_presets, files_under(hosts.arm_presets, ".so"), ".vstpreset files")
    x86_turtle = files_under(hosts.x86_lv2, ".so")
    check_files_equal(x86_turtle, files_under(hosts.arm_lv2, ".so"), "LV2 Turtle files")

    expect_aarch64_shared_object(hosts.arm_lv2 / "libBrannoway Torvex.so")
    print(f"    moduleinfo.json, {len(x86_presets)} .vstpreset files and {len(x86_turtle)} Turtle files "
          "equal byte for byte; the LV2 module is an aarch64 shared object")


CHECKS = [
    ("module file: aarch64 ELF shared object in Contents/aarch64-linux", check_module_file),
    ("info under emulation matches the x86-64 module", check_info_matches),
    ("renders at Off, 4x and 16x match the x86-64 module", check_render_matches),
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
    return run_stage(CHECKS, Hosts(parser.parse_args()), "arm bundle", "emulated bundle tests")


if __name__ == "__main__":
    sys.exit(main())
