#!/usr/bin/env python3
"""The preset library as a user of an installed package sees it (the package tests call it).

menu: what `torvex-host presets --json` printed, against the install. Every factory preset once,
under its character; "Your presets" exactly the user's own files, none of them a factory file of the
install; each factory file of the install found in the user's folder named once as such.

host: the preset files a VST 3 host's own preset browser lists for the plug-in, scanned as the VST 3
preset locations say a host scans them: each location's folder for the vendor and the plug-in with
its subfolders, every .vstpreset whose header names the plug-in's class. Prints what it found;
checks each factory preset is there the given number of times (one fewer where the user changed the
installed file, which is the user's from then on) and every other file is one of the user's.
"""

import argparse
import json
import os
import sys
from pathlib import Path

PRESET_EXTENSION = ".vstpreset"
# A .vstpreset starts with "VST3", a 32-bit version and the class ID as 32 ASCII hex digits.
HEADER_SIZE = 40
CLASS_ID_OFFSET = 8


def factory_presets(folder):
    """The install's factory presets: name to bytes. Each name starts with its character."""
    return {path.name[: -len(PRESET_EXTENSION)]: path.read_bytes() for path in sorted(Path(folder).glob("*" + PRESET_EXTENSION))}


def character_of(name):
    return name.split(" ")[0]


class Checks:
    def __init__(self):
        self.problems = []

    def expect(self, condition, problem):
        if not condition:
            self.problems.append(problem)

    def finish(self, what):
        for problem in self.problems:
            print(f"{what}: {problem}", file=sys.stderr)
        return 1 if self.problems else 0


def real_path(shown, shown_folder, real_folder):
    """A path as the host tool printed it (a Windows path under Wine, a path inside a chroot) on disk."""
    if not shown.startswith(shown_folder):
        return None
    rest = shown[len(shown_folder) :].replace("\\", "/").lstrip("/")
    return Path(real_folder) / rest


def check_menu(arguments):
    listing = json.loads(Path(arguments.json).read_text(encoding="utf-8"))
    factory = factory_presets(arguments.factory)
    checks = Checks()

    shown_folder, real_folder = arguments.folder
    checks.expect(listing["folder"] == shown_folder, f"your presets are read from {listing['folder']}, not {shown_folder}")
    checks.expect(listing["folderProblem"] == "", f"the folder of your presets: {listing['folderProblem']}")

    listed_factory = sorted((entry["name"], entry["character"]) for entry in listing["factory"])
    expected_factory = sorted((name, character_of(name)) for name in factory)
    checks.expect(listed_factory == expected_factory, f"factory presets {listed_factory}, expected {expected_factory} once each")

    yours = listing["yours"]
    checks.expect(sorted(entry["name"] for entry in yours) == sorted(arguments.yours),
                  f"Your presets lists {sorted(entry['name'] for entry in yours)}, the user saved {sorted(arguments.yours)}")
    for entry in yours:
        checks.expect(entry["readable"], f"{entry['name']} is unreadable: {entry.get('reason')}")
        path = real_path(entry["file"], shown_folder, real_folder)
        checks.expect(path is not None and path.is_file(), f"{entry['file']} is not in the user's folder")
        if path is not None and path.is_file():
            contents = path.read_bytes()
            copies = [name for name, data in factory.items() if data == contents]
            checks.expect(not copies, f"Your presets lists {entry['file']}, the install's factory file of {copies}")

    # Every factory file of the install in the user's folder, found on disk, is named once as such.
    in_folder = sorted(name for name, data in factory.items()
                       if (Path(real_folder) / (name + PRESET_EXTENSION)).is_file()
                       and (Path(real_folder) / (name + PRESET_EXTENSION)).read_bytes() == data)
    copies = sorted(entry["name"] for entry in listing["factoryFilesInFolder"])
    checks.expect(copies == in_folder, f"factory files in the folder listed as {copies}, on disk {in_folder}")
    print(f"  the menu: {len(listing['factory'])} factory presets by character; your presets: "
          f"{', '.join(sorted(entry['name'] for entry in yours)) or 'none'}; "
          f"{len(copies)} factory files in your folder, each listed once as the factory preset")
    return checks.finish("torvex-host presets")


def presets_in(folder, class_id):
    """Every preset file of the plug-in below folder, as a host lists them (no links followed)."""
    found = []
    for directory, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(files):
            path = Path(directory) / name
            if not name.lower().endswith(PRESET_EXTENSION) or not path.is_file() or path.is_symlink():
                continue
            with open(path, "rb") as file:
                header = file.read(HEADER_SIZE)
            if header[:4] == b"VST3" and header[CLASS_ID_OFFSET:HEADER_SIZE].decode("ascii", "replace") == class_id:
                found.append(path)
    return found


def preset_class_id(moduleinfo):
    """The class ID a .vstpreset of the bundle's plug-in carries. moduleinfo.json gives the class ID's
    bytes in memory order; a preset file gives it as the SDK's FUID prints it, which on Windows reads
    the bytes as COM's GUID (a 32-bit, two 16-bit little-endian numbers, then 8 bytes), so a preset
    names the class alike on every platform."""
    module_info = json.loads(Path(moduleinfo).read_text(encoding="utf-8"))
    memory = bytes.fromhex(next(entry["CID"] for entry in module_info["Classes"] if entry["Category"] == "Audio Module Class"))
    if not (Path(moduleinfo).parent.parent / "x86_64-win").is_dir():
        return memory.hex().upper()
    return (memory[3::-1] + memory[5:3:-1] + memory[7:5:-1] + memory[8:]).hex().upper()


def check_host(arguments):
    class_id = preset_class_id(arguments.moduleinfo)
    factory = factory_presets(arguments.factory)
    users = {Path(path).resolve() for path in arguments.user_file}
    checks = Checks()

    factory_copies = {name: 0 for name in factory}
    users_found = set()
    for label, folder in (location.split("=", 1) for location in arguments.location):
        for path in presets_in(folder, class_id):
            name = path.name[: -len(PRESET_EXTENSION)]
            separator = "\\" if "\\" in label else "/"
            shown = separator.join((label,) + path.relative_to(folder).parts)
            if path.resolve() in users:
                kind = "the user's"
                users_found.add(path.resolve())
            elif factory.get(name) == path.read_bytes():
                kind = "factory"
                factory_copies[name] += 1
            else:
                kind = "neither a factory preset nor the user's"
                checks.expect(False, f"a host lists {shown}, {kind}")
            print(f"  {shown}: {kind}")

    for name, count in factory_copies.items():
        expected = arguments.copies - arguments.changed.count(name)
        checks.expect(count == expected, f"a host lists the factory preset {name} {count} times, expected {expected}")
    for path in sorted(users - users_found):
        checks.expect(False, f"a host does not list the user's {path}")
    return checks.finish("a VST 3 host's preset browser")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)

    menu = commands.add_parser("menu", help="check torvex-host presets --json against the install")
    menu.add_argument("json", help="what torvex-host presets --json printed")
    menu.add_argument("factory", help="the folder of the install's factory presets")
    menu.add_argument("--folder", nargs=2, metavar=("SHOWN", "REAL"), required=True,
                      help="the user's preset folder as the tool names it, and where it is here")
    menu.add_argument("--yours", action="append", default=[], help="a preset the user saved (by name)")

    host = commands.add_parser("host", help="list and check what a VST 3 host's preset browser finds")
    host.add_argument("moduleinfo", help="the installed bundle's moduleinfo.json (the plug-in's class)")
    host.add_argument("factory", help="the folder of the install's factory presets")
    host.add_argument("--location", action="append", default=[], metavar="LABEL=FOLDER",
                      help="a preset location's folder for the vendor and the plug-in")
    host.add_argument("--user-file", action="append", default=[], help="a preset file of the user's")
    host.add_argument("--changed", action="append", default=[],
                      help="a factory preset whose installed file the user changed (one copy fewer)")
    host.add_argument("--copies", type=int, default=1, help="how often a host should list each factory preset")

    arguments = parser.parse_args()
    return check_menu(arguments) if arguments.command == "menu" else check_host(arguments)


if __name__ == "__main__":
    sys.exit(main())
