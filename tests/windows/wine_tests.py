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
from checks import run_checks  # noqa: E402
from wav_files import read_wav_float  # noqa: E402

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

RENDER_CASES = [
    ("Punch at 80 %, 4x, half wet", ["mode=Punch", "amountPunch=80", "oversampling=4x", "mix=50"]),
    ("Dense at 100 %, 16x, +3 dB out", ["mode=Dense", "amountDense=100", "oversampling=16x", "output=3"]),
    ("Warm at 60 %, no oversampling", ["mode=Warm", "amount=60", "oversampling=Off"]),
]

STATE_SETTINGS = ["mode=Air", "amountAir=73", "amount=12", "mix=64", "output=-4.5",
                  "oversampling=8x", "bypass=On"]

EDITOR_SIZE = (560, 655)

# A plug-in scanner's load, use and unload cycles in one process (tests/scan/ScanHost.cpp).
SCAN_ITERATIONS = 50
SCAN_TIMEOUT_SECONDS = 900

# moduleinfo.json's factory flags (PFactoryInfo::FactoryFlags).
FACTORY_FLAGS = {"Classes Discardable": 1, "Component Non Discardable": 8, "Unicode": 16}


class Hosts:
    def __init__(self, args):
        self.linux_host = args.linux_host
        self.linux_bundle = args.linux_bundle
        self.windows_host = args.windows_host
        self.windows_bundle = args.windows_bundle
        self.scan_host = args.scan_host
        self.work = Path(args.work_dir)
        self.work.mkdir(parents=True, exist_ok=True)

    @staticmethod
    def windows_path(path):
        # Wine maps drive Z: to the Unix root.
        return "Z:" + str(Path(path).resolve()).replace("/", "\\")

    def run_linux(self, *arguments):
        return self._run([self.linux_host, *arguments])

    def run_windows(self, *arguments):
        return self._run(["wine", self.windows_host, *arguments])

    @staticmethod
    def _run(command):
        result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                                timeout=300)
        if result.returncode != 0:
            raise AssertionError(f"{command[0]} {command[1:3]} exited {result.returncode}:\n"
                                 f"{result.stdout}\n{result.stderr}")
        return result.stdout

    def info(self, windows):
        if windows:
            return json.loads(self.run_windows("info", self.windows_path(self.windows_bundle), "--json"))
        return json.loads(self.run_linux("info", self.linux_bundle, "--json"))


def png_size(path):
    header = Path(path).read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file"
    return struct.unpack(">II", header[16:24])


def check_module_file(hosts):
    module = Path(hosts.windows_bundle) / "Contents" / "x86_64-win" / BUNDLE_NAME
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
    module = Path(hosts.windows_bundle) / "Contents" / "x86_64-win" / BUNDLE_NAME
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


def canonical_class_id(raw_hex):
    """The class ID as VST 3 prints it, from the raw TUID bytes of a Windows module.

    On Windows the VST 3 SDK stores a class ID in COM's GUID layout: the first 32-bit field and
    the two 16-bit fields that follow are little-endian. Elsewhere the 16 bytes are the ID's plain
    big-endian form. The same ID therefore has different raw bytes on the two platforms.
    """
    raw = bytes.fromhex(raw_hex)
    return (raw[3::-1] + raw[5:3:-1] + raw[7:5:-1] + raw[8:]).hex().upper()


def check_info_matches_linux(hosts):
    linux = hosts.info(windows=False)
    windows = hosts.info(windows=True)
    for report in (linux, windows):
        report.pop("bundle")
    for entry in windows["factory"]["classes"]:
        entry["classId"] = canonical_class_id(entry["classId"])
    print(f"    {windows['name']} by {windows['vendor']} {windows['version']}, "
          f"{len(windows['factory']['classes'])} classes, {len(windows['parameters'])} parameters, "
          f"latency {windows['latencyAt48kHz512']}, layouts {windows['layouts']}")
    differences = [key for key in sorted(set(linux) | set(windows)) if linux.get(key) != windows.get(key)]
    assert not differences, "differs from the Linux module in " + ", ".join(
        f"{key}: Linux {linux.get(key)!r} / Windows {windows.get(key)!r}" for key in differences)


def check_render_matches_linux(hosts):
    source = hosts.work / "demo-input.wav"
    hosts.run_linux("demo", source, "--seconds", "3")
    largest = 0.0
    for index, (label, settings) in enumerate(RENDER_CASES):
        linux_out = hosts.work / f"render-{index}-linux.wav"
        windows_out = hosts.work / f"render-{index}-windows.wav"
        set_arguments = [part for setting in settings for part in ("--set", setting)]
        hosts.run_linux("render", hosts.linux_bundle, source, linux_out, *set_arguments)
        hosts.run_windows("render", hosts.windows_path(hosts.windows_bundle), hosts.windows_path(source),
                          hosts.windows_path(windows_out), *set_arguments)

        linux_audio, linux_rate = read_wav_float(linux_out)
        windows_audio, windows_rate = read_wav_float(windows_out)
        assert (len(linux_audio), linux_rate) == (len(windows_audio), windows_rate), label
        assert len(linux_audio[0]) == len(windows_audio[0]), \
            f"{label}: {len(linux_audio[0])} frames on Linux, {len(windows_audio[0])} on Windows"

        difference = max(abs(a - b) for lc, wc in zip(linux_audio, windows_audio) for a, b in zip(lc, wc))
        peak = max(abs(a) for channel in linux_audio for a in channel)
        largest = max(largest, difference)
        print(f"    {label}: largest difference {difference:.3g} (output peak {peak:.3f})")
        assert peak > 0.05, f"{label}: the render is nearly silent, so it compares nothing"
        assert difference <= RENDER_TOLERANCE, f"{label}: difference {difference:.3g} > {RENDER_TOLERANCE}"
    print(f"    largest difference over all cases: {largest:.3g}")


def parameter_values(report):
    return {p["name"]: p["current"] for p in report["parameters"]}


def check_state_cross_restore(hosts):
    set_arguments = [part for setting in STATE_SETTINGS for part in ("--set", setting)]
    windows_blob = hosts.work / "state-windows.bin"
    linux_blob = hosts.work / "state-linux.bin"

    saved_on_windows = json.loads(hosts.run_windows(
        "state", "save", hosts.windows_path(hosts.windows_bundle), hosts.windows_path(windows_blob),
        *set_arguments, "--json"))
    saved_on_linux = json.loads(hosts.run_linux(
        "state", "save", hosts.linux_bundle, linux_blob, *set_arguments, "--json"))
    expected = parameter_values(saved_on_linux)
    assert parameter_values(saved_on_windows) == expected, "the two modules took the settings differently"
    defaults = {p["name"]: p["default"] for p in saved_on_linux["parameters"]}
    assert expected != defaults, "the settings left every parameter at its default"

    assert windows_blob.read_bytes() == linux_blob.read_bytes(), \
        "the Windows and Linux modules write different blobs for the same settings"

    loaded_on_linux = json.loads(hosts.run_linux("state", "load", hosts.linux_bundle, windows_blob, "--json"))
    loaded_on_windows = json.loads(hosts.run_windows(
        "state", "load", hosts.windows_path(hosts.windows_bundle), hosts.windows_path(linux_blob), "--json"))
    assert parameter_values(loaded_on_linux) == expected, "the Linux module restored the Windows state wrongly"
    assert parameter_values(loaded_on_windows) == expected, "the Windows module restored the Linux state wrongly"
    print(f"    {windows_blob.stat().st_size}-byte blob, identical on both; restored both ways: {expected}")


def check_editor(hosts):
    screenshot = hosts.work / "editor-windows.png"
    report = json.loads(hosts.run_windows("editor", hosts.windows_path(hosts.windows_bundle),
                                          hosts.windows_path(screenshot), "--json"))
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
    windows_report = hosts.info(windows=True)
    info, path = check_module_info_matches(hosts.windows_bundle, windows_report)
    module = Path(hosts.windows_bundle) / "Contents" / "x86_64-win" / BUNDLE_NAME
    # A module rebuilt without its moduleinfo.json would leave hosts listing stale classes.
    assert path.stat().st_mtime >= module.stat().st_mtime, "moduleinfo.json is older than the module"

    # The same description as the Linux module's, class IDs aside: on Windows they are written in
    # COM's GUID byte order, as the SDK's own moduleinfo tool writes them there.
    linux_info, _ = module_info_file(hosts.linux_bundle)
    for entry in info["Classes"]:
        entry["CID"] = canonical_class_id(entry["CID"])
    assert info == linux_info, f"differs from the Linux module's:\n{info}\n{linux_info}"
    print(f"    {path}: {len(info['Classes'])} classes, version {info['Version']}, "
          f"the same as the Linux module's and as the loaded module reports")


def check_scan_cycles(hosts):
    """Loads, uses (audio, editor in a window) and unloads the Windows module 50 times in one
    process, as a scanner does; after every unload GetModuleHandle finds no module and the process's
    threads and windows are as before the first load."""
    started = time.monotonic()
    result = subprocess.run(["wine", str(hosts.scan_host), hosts.windows_path(hosts.windows_bundle),
                             "--iterations", str(SCAN_ITERATIONS)],
                            capture_output=True, text=True, timeout=SCAN_TIMEOUT_SECONDS)
    lines = result.stdout.splitlines()
    for line in lines:
        print(f"    {line}")
    print(f"    {time.monotonic() - started:.0f} s including Wine's start-up")
    assert result.returncode == 0, f"torvex-scan-host exited {result.returncode}:\n{result.stderr[-2000:]}"
    assert f"scan: {SCAN_ITERATIONS} of {SCAN_ITERATIONS} iterations clean" in result.stdout


def check_call_orders(hosts):
    """The call orders real hosts make (tests/scan/CallOrders.cpp) on the Windows module: every row
    passes. Allocations and locks on the audio thread are counted on Linux only; here each row
    checks the output, the latency and that nothing crashes."""
    started = time.monotonic()
    result = subprocess.run(["wine", str(hosts.scan_host), hosts.windows_path(hosts.windows_bundle),
                             "--call-orders"],
                            capture_output=True, text=True, timeout=SCAN_TIMEOUT_SECONDS)
    for line in result.stdout.splitlines():
        print(f"    {line}")
    print(f"    {time.monotonic() - started:.0f} s including Wine's start-up")
    assert result.returncode == 0, f"torvex-scan-host exited {result.returncode}:\n{result.stderr[-2000:]}"
    assert re.search(r"^\d+ passed, 0 failed$", result.stdout, re.MULTILINE), "no closing count of the rows"


CHECKS = [
    ("module file: PE32+ DLL, exports, system-only imports", check_module_file),
    ("version resource", check_version_resource),
    ("info under Wine matches the Linux module", check_info_matches_linux),
    ("render under Wine matches the Linux module", check_render_matches_linux),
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
    args = parser.parse_args()
    hosts = Hosts(args)

    started = time.monotonic()
    passed, failed, _ = run_checks(CHECKS, hosts)

    print(f"Wine tests took {time.monotonic() - started:.0f} s (including Wine's start-up)")
    print(f"windows: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
