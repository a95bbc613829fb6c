#!/usr/bin/env python3
"""Writes the preset folder fuzzer's seeds (tests/fuzz/corpus/presets) from a built factory preset.

    python3 tests/fuzz/make-preset-folder-seeds.py build/release/presets/VST3

An input is a count of entries, then each entry: its kind (0 raw file, 1 a state wrapped in a
.vstpreset, 2 folder, 3 link, 4 a preset the plug-in writes), its name's length and bytes, whether
".vstpreset" follows (any value but a multiple of 4), then for a file its length (low byte, then
high bits) and bytes, for a link the index of the entry it points to, for a written preset nine
bytes, each parameter's normalised value times 255.
"""
import pathlib
import struct
import sys

RAW, WRAPPED, FOLDER, LINK, WRITTEN = range(5)


def name(text):
    data = text.encode("utf-8")
    return bytes([len(data)]) + data + b"\x01"


def contents(data):
    assert len(data) < 4096
    return bytes([len(data) & 0xFF, len(data) >> 8]) + data


def component_of(preset):
    list_offset = struct.unpack_from("<q", preset, 40)[0]
    offset, size = struct.unpack_from("<qq", preset, list_offset + 12)
    return preset[offset:offset + size]


def main():
    folder = pathlib.Path(sys.argv[1])
    factory = (folder / "Warm Vocal.vstpreset").read_bytes()
    out = pathlib.Path(__file__).parent / "corpus" / "presets"
    out.mkdir(parents=True, exist_ok=True)
    seeds = {
        "written": bytes([1, WRITTEN]) + name("Vocal") + bytes([128, 0, 200, 0, 90, 30, 60, 255, 85]),
        "factory-file-link-folder": bytes([4, RAW]) + name("Warm Vocal") + contents(factory)
        + bytes([LINK]) + name("Loop") + bytes([9]) + bytes([FOLDER]) + name("x")
        + bytes([LINK]) + name("To Warm Vocal") + bytes([0]),
        "wrapped-state": bytes([2, WRAPPED]) + name("Ворог") + contents(component_of(factory))
        + bytes([RAW]) + name("Cut") + contents(factory[: len(factory) // 2]),
    }
    for seed, data in seeds.items():
        (out / seed).write_bytes(data)


if __name__ == "__main__":
    main()
