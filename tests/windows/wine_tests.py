#!/usr/bin/env python3
"""Checks the cross-built Windows module against the Linux one.

The Windows module is loaded by the Windows torvex-host running under Wine (JUCE's VST 3 hosting,
as a DAW on Windows would load it); the Linux module by the Linux torvex-host. Both hosts come
from the same sources, so any difference in what they report is the modules'.
"""

import argparse
import json
import re
import struct
import subprocess
import sys
import time
from pathlib import Path

import pefile

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from bundle_checks import (CrossBuild, Side, check_info_matches, check_render_matches,  # noqa: E402
                           check_state_cross_restore)
from checks import run_stage  # noqa: E402

BUNDLE_NAME = "Brannoway Torvex.vst3"

# What a Windows installation provides; anything else (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll, zlib1.dll, ...) would have to ship beside the module and break loading.
WINDOWS_SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "dwrite.dll",
    "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
    "oleaut32.dll", "opengl32.dll", "rpcrt4.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "uxtheme.dll", "version.dll", "winhttp.dll", "wininet.dll", "winmm.dll", "ws2_32.dll",
    "wsock32.dll",
}


def project_version():
    """The product's version as the CMake project defines it, the one place it is written."""
    cmake_lists = Path(__file__).resolve().parents[2] / "CMakeLists.txt"
    found = re.search(r"^project\(\S+ VERSION (\d+)\.(\d+)\.(\d+)",
                      cmake_lists.read_text(encoding="utf-8"), re.M)
    assert found, "no project version in CMakeLists.txt"
    return tuple(int(part) for part in found.groups())


VERSION = project_version()
EXPECTED_VERSION_STRINGS = {
    "CompanyName": "Brannoway",
    "FileDescription": "Brannoway Torvex",
    "FileVersion": ".".join(map(str, VERSION)),
    "ProductName": "Brannoway Torvex",
    "ProductVersion": ".".join(map(str, VERSION)),
}

# Largest sample difference allowed between the Linux and the Windows render of the same input,
# in linear full-scale units (1e-4 is -80 dBFS). Both modules are the same single-precision code
# built by the same GCC 12, and on one machine both pick the same vector kernels, whose exp10, log10
# and tanh are the project's own. What differs is the C runtime: glibc's and the Windows CRT's exp
# (filter and envelope coefficients) and powf (gains) may round the last bit differently, and the
# literal engine form calls tanhf and log10f per sample. A one-ulp change (6e-8 relative) in a
# coefficient is carried by the recursive envelope followers and crossover filters and scaled by
# about 20/ln(10) where the gain computer works in dB, so drift up to about 1e-5 at full scale is
# legitimate; a real fault (a wrong coefficient, a missed ramp, a misaligned latency) shows as 1e-2
# or more. 1e-4 sits between the two with a margin of ten on either side.
RENDER_TOLERANCE = 1.0e-4

# The demo signal's length for the renders: Wine runs the module at the CPU's own speed.
RENDER_SECONDS = "3"

# A torvex-host run's limit under Wine.
RUN_TIMEOUT_SECONDS = 300

EDITOR_SIZE = (560, 655)

# A plug-in scanner's load, use and unload cycles in one process (tests/scan/ScanHost.cpp).
SCAN_ITERATIONS = 50
SCAN_TIMEOUT_SECONDS = 900

# moduleinfo.json's factory flags (PFactoryInfo::FactoryFlags).
FACTORY_FLAGS = {"Classes Discardable": 1, "Component Non Discardable": 8, "Unicode": 16}


def canonical_class_id(raw_hex):
    """The class ID as VST 3 prints it, from the raw TUID bytes of a Windows module.

    On Windows the VST 3 SDK stores a class ID in COM's GUID layout: the first 32-bit field and
    the two 16-bit fields that follow are little-endian. Elsewhere the 16 bytes are the ID's plain
    big-endian form. The same ID therefore has different raw bytes on the two platforms.
    """
    raw = bytes.fromhex(raw_hex)
    return (raw[3::-1] + raw[5:3:-1] + raw[7:5:-1] + raw[8:]).hex().upper()


def windows_path(path):
    # Wine maps drive Z: to the Unix root.
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class Hosts(CrossBuild):
    def __init__(self, args):
        super().__init__(
            native=Side("Linux", "linux", args.linux_host, args.linux_bundle, RUN_TIMEOUT_SECONDS),
            cross=Side("Windows", "windows", args.windows_host, args.windows_bundle, RUN_TIMEOUT_SECONDS,
                       emulator=["wine"], host_path=windows_path, class_id=canonical_class_id),
            work_dir=args.work_dir, render_seconds=RENDER_SECONDS, render_tolerance=RENDER_TOLERANCE)
        self.scan_host = args.scan_host


def png_size(path):
    header = Path(path).read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file"
    return struct.unpack(">II", header[16:24])


def check_module_file(hosts):
    module = Path(hosts.cross.bundle) / "Contents" / "x86_64-win" / BUNDLE_NAME
    pe = pefile.PE(str(module))
    assert pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], "not x86-64"
    assert pe.OPTIONAL_HEADER.Magic == 0x20B, "not PE32+"
    assert pe.is_dll(), "not a DLL"

    export_name = pe.get_string_at_rva(pe.DIRECTORY_ENTRY_EXPORT.struct.Name).decode()
    exports = {symbol.name.decode() for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols if symbol.name}
    imports = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    print(f"    module {module.stat().st_size} bytes; exports {sorted(exports)} as {export_name!r}")
    print(f"    imports {', '.join(imports)}")

    assert export_name == BUNDLE_NAME, f"export table names {export_name!r}"
    assert {"GetPluginFactory", "InitDll", "ExitDll"} <= exports, f"exports {sorted(exports)}"
    foreign = [dll for dll in imports if dll not in WINDOWS_SYSTEM_DLLS]
    assert not foreign, f"imports DLLs that Windows does not provide: {foreign}"


def check_version_resource(hosts):
    module = Path(hosts.cross.bundle) / "Contents" / "x86_64-win" / BUNDLE_NAME
    pe = pefile.PE(str(module))
    strings = {}
    for file_info in getattr(pe, "FileInfo", []):
        for entry in file_info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0]
    file_version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                    fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    product_version = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
                       fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    print(f"    strings {strings}")
    print(f"    fixed file version {'.'.join(map(str, file_version))}, "
          f"fixed product version {'.'.join(map(str, product_version))}")

    for key, value in EXPECTED_VERSION_STRINGS.items():
        assert strings.get(key) == value, f"{key} is {strings.get(key)!r}, expected {value!r}"
    assert file_version == VERSION + (0,), f"fixed file version {file_version}"
    assert product_version == (0, 0, 0, 0), f"fixed product version {product_version}"


def check_editor(hosts):
    screenshot = hosts.work / "editor-windows.png"
    report = json.loads(hosts.cross.run("editor", windows_path(hosts.cross.bundle), windows_path(screenshot),
                                        "--json"))
    size = png_size(screenshot)
    print(f"    editor {report['width']} x {report['height']}, screenshot {size[0]} x {size[1]} at {screenshot}")
    assert (report["width"], report["height"]) == EDITOR_SIZE, f"editor is {report['width']} x {report['height']}"
    assert size == EDITOR_SIZE, f"screenshot is {size[0]} x {size[1]}"
    # A plug-in view that never painted reads back as one flat colour.
    colours = subprocess.run(["convert", str(screenshot), "-format", "%k", "info:"],
                             capture_output=True, text=True, check=True).stdout.strip()
    assert int(colours) > 16, f"the screenshot has only {colours} colours: the editor did not paint"


def module_info_file(bundle):
    path = Path(bundle) / "Contents" / "Resources" / "moduleinfo.json"
    assert path.is_file(), f"the bundle has no {path.relative_to(bundle)}"
    return json.loads(path.read_text(encoding="utf-8")), path


def check_module_info_matches(bundle, report):
    """The VST 3 SDK's module description against what the loaded module reported (the `info`
    command's factory section): every class with the same fields, the same factory information.
    The field-by-field comparison the Linux host tests make (tests/host/HostModuleInfoTests.cpp)."""
    info, path = module_info_file(bundle)
    factory = report["factory"]
    classes = {entry["CID"]: entry for entry in info["Classes"]}
    assert len(info["Classes"]) == len(factory["classes"]), \
        f"{len(info['Classes'])} classes listed, the module registers {len(factory['classes'])}"
    for loaded in factory["classes"]:
        listed = classes.get(loaded["classId"])
        assert listed is not None, f"{loaded['category']} {loaded['classId']} is not listed"
        expected = {"Category": loaded["category"], "Name": loaded["name"], "Vendor": loaded["vendor"],
                    "Version": loaded["version"], "SDKVersion": loaded["sdkVersion"],
                    "Class Flags": loaded["classFlags"], "Cardinality": loaded["cardinality"],
                    "Sub Categories": loaded["subCategories"]}
        actual = {key: listed.get(key) for key in expected}
        actual["Sub Categories"] = "|".join(listed.get("Sub Categories", []))
        assert actual == expected, f"{loaded['category']}: listed {actual}, loaded {expected}"
        assert listed["Snapshots"] == [], f"{loaded['category']}: snapshots {listed['Snapshots']}"

    factory_info = info["Factory Info"]
    assert (factory_info["Vendor"], factory_info["URL"], factory_info["E-Mail"]) == \
        (factory["vendor"], factory["url"], factory["email"]), f"factory info {factory_info}"
    flags = {name: bool(factory["flags"] & bit) for name, bit in FACTORY_FLAGS.items()}
    assert factory_info["Flags"] == flags, f"factory flags {factory_info['Flags']}, loaded {flags}"

    effect = next(c for c in factory["classes"] if c["category"] == "Audio Module Class")
    assert info["Name"] == Path(bundle).stem, f"module name {info['Name']!r}"
    assert info["Version"] == effect["version"] == report["version"], f"module version {info['Version']!r}"
    assert info["Compatibility"] == [], f"compatibility {info['Compatibility']}"
    return info, path


def check_windows_module_info(hosts):
    info, path = check_module_info_matches(hosts.cross.bundle, hosts.cross.info())
    module = Path(hosts.cross.bundle) / "Contents" / "x86_64-win" / BUNDLE_NAME
    # A module rebuilt without its moduleinfo.json would leave hosts listing stale classes.
    assert path.stat().st_mtime >= module.stat().st_mtime, "moduleinfo.json is older than the module"

    # The same description as the Linux module's, class IDs aside: on Windows they are written in
    # COM's GUID byte order, as the SDK's own moduleinfo tool writes them there.
    linux_info, _ = module_info_file(hosts.native.bundle)
    for entry in info["Classes"]:
        entry["CID"] = canonical_class_id(entry["CID"])
    assert info == linux_info, f"differs from the Linux module's:\n{info}\n{linux_info}"
    print(f"    {path}: {len(info['Classes'])} classes, version {info['Version']}, "
          f"the same as the Linux module's and as the loaded module reports")


def run_scan_host(hosts, *arguments):
    """torvex-scan-host.exe on the Windows module under Wine; prints its lines and gives its output."""
    started = time.monotonic()
    result = subprocess.run(["wine", str(hosts.scan_host), windows_path(hosts.cross.bundle), *arguments],
                            capture_output=True, text=True, timeout=SCAN_TIMEOUT_SECONDS)
    for line in result.stdout.splitlines():
        print(f"    {line}")
    print(f"    {time.monotonic() - started:.0f} s including Wine's start-up")
    assert result.returncode == 0, f"torvex-scan-host exited {result.returncode}:\n{result.stderr[-2000:]}"
    return result.stdout


def check_scan_cycles(hosts):
    """Loads, uses (audio, editor in a window) and unloads the Windows module 50 times in one
    process, as a scanner does; after every unload GetModuleHandle finds no module and the process's
    threads and windows are as before the first load."""
    output = run_scan_host(hosts, "--iterations", str(SCAN_ITERATIONS))
    assert f"scan: {SCAN_ITERATIONS} of {SCAN_ITERATIONS} iterations clean" in output


def check_call_orders(hosts):
    """The call orders real hosts make (tests/scan/CallOrders.cpp) on the Windows module: every row
    passes. Allocations and locks on the audio thread are counted on Linux only; here each row
    checks the output, the latency and that nothing crashes."""
    output = run_scan_host(hosts, "--call-orders")
    assert re.search(r"^\d+ passed, 0 failed$", output, re.MULTILINE), "no closing count of the rows"


CHECKS = [
    ("module file: PE32+ DLL, exports, system-only imports", check_module_file),
    ("version resource", check_version_resource),
    ("info under Wine matches the Linux module", check_info_matches),
    ("render under Wine matches the Linux module", check_render_matches),
    ("state saved on one platform restores on the other", check_state_cross_restore),
    ("editor opens at 560 x 655 under Wine", check_editor),
    ("moduleinfo.json lists what the loaded Windows module reports", check_windows_module_info),
    (f"load, use and unload the module {SCAN_ITERATIONS} times in one process", check_scan_cycles),
    ("the call orders real hosts make", check_call_orders),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--linux-host", required=True)
    parser.add_argument("--linux-bundle", required=True)
    parser.add_argument("--windows-host", required=True)
    parser.add_argument("--windows-bundle", required=True)
    parser.add_argument("--scan-host", required=True)
    parser.add_argument("--work-dir", required=True)
    return run_stage(CHECKS, Hosts(parser.parse_args()), "windows", "Wine tests (including Wine's start-up)")


if __name__ == "__main__":
    sys.exit(main())
