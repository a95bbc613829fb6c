#!/usr/bin/env python3
"""Writes the processor fuzzer's seeds (tests/fuzz/corpus/processor): one input per host call order,
in the input format described at the top of ProcessorFuzzer.cpp. Run it again after changing that
format; every file in the folder is rewritten.

    python3 tests/fuzz/make-processor-seeds.py
"""

import pathlib

# Start configuration tables and operation codes, as in ProcessorFuzzer.cpp.
RATES = {8000: 0, 22050: 1, 44100: 2, 48000: 3, 88200: 4, 96000: 5, 192000: 6, 384000: 7}
START_BLOCKS = {None: 0, 1: 1, 2: 2, 7: 3, 16: 4, 32: 5, 64: 6, 100: 7}
LARGE_BLOCKS = [200, 255, 256, 257, 300, 384, 480, 500, 511, 512, 513, 640, 768, 1000, 1023, 1024]
BLOCK, PARAMETER, RESET, STATE, LAYOUT, PREPARE, RELEASE = 0, 14, 23, 24, 25, 26, 27
MONO, STEREO, QUAD = range(3)
SILENCE, NOISE, SINE, LEVEL, NOISE_WITH_SPECIAL, SAMPLES = range(6)
AS_SAVED, BYTE_OVERWRITTEN, CUT_SHORT, VALUE_REPLACED = range(4)

# Parameters in host order.
WARM, CHARACTER, OUTPUT, BYPASS, PUNCH, AIR, DENSE, MIX, OVERSAMPLING = range(9)


class Seed:
    def __init__(self, stereo=True, rate=48000, block=64):
        self.data = bytearray([1 if stereo else 0, RATES[rate], START_BLOCKS[block]])

    def block(self, length, signal=NOISE, argument=40, bypassed=False, extra_channel=False, samples=b""):
        flags = (1 if bypassed else 0) | ((1 if extra_channel else 0) << 1)
        self.data += bytes([BLOCK, length & 0xFF, length >> 8, flags, signal, argument]) + samples
        return self

    def parameter(self, index, normalised):
        self.data += bytes([PARAMETER, index, round(normalised * 255)])
        return self

    def choice(self, index, choice):
        return self.parameter(index, choice / 3)

    def reset(self):
        self.data += bytes([RESET])
        return self

    def prepare(self, rate, block):
        rate_code = RATES[rate]
        block_code = block - 1 if block <= 160 else 240 + LARGE_BLOCKS.index(block)
        self.data += bytes([PREPARE, rate_code, block_code])
        return self

    def release(self):
        self.data += bytes([RELEASE])
        return self

    def layout(self, layout):
        self.data += bytes([LAYOUT, layout])
        return self

    def state(self, mode=AS_SAVED, position=0, value=0):
        self.data += bytes([STATE, mode, position & 0xFF, position >> 8, value])
        return self


def seeds():
    # Each fits the fuzzer's frame budget of 192, a frame costing 1 at Off, 4 at 4x (the default), 16
    # at 8x and 40 at 16x, or the previous block's cost when that is more; one prepare and one state.
    yield "playing", Seed().block(12).block(12, SINE, 30).parameter(WARM, 0.9).block(12).parameter(MIX, 0.2).block(11)
    yield "prepare-release-other-rate", (
        Seed(rate=44100, block=100).block(15).release().prepare(96000, 128).block(15).block(17)
    )
    yield "prepare-large-block", (
        Seed(rate=44100, block=7).block(17).release().prepare(8000, 1000).choice(OVERSAMPLING, 0).block(1)
        .block(120)
    )
    yield "layout-mono-stereo", (
        Seed(stereo=True, rate=48000, block=32).block(8).layout(MONO).block(8).prepare(48000, 32).block(8)
        .layout(STEREO).block(8).block(8, extra_channel=True).layout(QUAD).block(7)
    )
    yield "layout-without-prepare", (
        Seed(stereo=False, rate=44100, block=32).block(16).layout(STEREO).block(16).block(16, extra_channel=True)
    )
    yield "state-between-blocks", (
        Seed(rate=8000, block=100).choice(OVERSAMPLING, 0).parameter(WARM, 1).block(1).block(60).state().block(120)
    )
    yield "state-out-of-range-value", (
        Seed(rate=8000, block=100).choice(OVERSAMPLING, 0).block(1).block(60).state(VALUE_REPLACED, OVERSAMPLING, 3)
        .block(3)
    )
    yield "state-cut-short", Seed(rate=8000, block=100).block(20).state(CUT_SHORT, 200).block(20)
    yield "state-byte-overwritten", (
        Seed(rate=48000, block=32).block(16).state(BYTE_OVERWRITTEN, 60, ord("9")).block(16)
    )
    yield "state-not-a-number", Seed(rate=48000, block=32).block(16).state(VALUE_REPLACED, MIX, 5).block(16)
    yield "zero-and-one-frame-blocks", (
        Seed(rate=48000, block=1).block(0).block(1).block(0).block(5).block(1, NOISE_WITH_SPECIAL, 0)
        .block(1).block(0, bypassed=True).block(1, bypassed=True)
    )
    yield "blocks-longer-than-prepared", (
        Seed(rate=44100, block=7).choice(OVERSAMPLING, 0).block(1).block(17).block(8).block(14)
        .prepare(44100, 60).block(123).block(20).choice(OVERSAMPLING, 3).block(0)
    )
    yield "host-bypass", (
        Seed(rate=8000, block=32).choice(OVERSAMPLING, 0).block(1).block(32, bypassed=True)
        .block(67, bypassed=True).block(32).parameter(BYPASS, 1).block(30, bypassed=True).parameter(BYPASS, 0)
        .block(20)
    )
    yield "path-change-to-off", (
        Seed(rate=8000, block=100).block(1).choice(OVERSAMPLING, 0).block(1).block(150).choice(OVERSAMPLING, 1)
        .block(8)
    )
    yield "parameter-automation", (
        Seed(rate=8000, block=32).choice(OVERSAMPLING, 0).block(1).block(32).choice(CHARACTER, 1).block(16)
        .choice(CHARACTER, 3).block(16).parameter(PUNCH, 1).parameter(AIR, 0).parameter(DENSE, 1)
        .parameter(OUTPUT, 1).block(16).parameter(MIX, 0).block(16).choice(OVERSAMPLING, 3).block(1)
        .choice(OVERSAMPLING, 2).block(1).choice(OVERSAMPLING, 1).block(0)
    )
    yield "reset-while-playing", (
        Seed(rate=22050, block=100).block(12, LEVEL, 4).reset().block(12).choice(OVERSAMPLING, 0).reset()
        .block(23)
    )
    yield "before-first-prepare", (
        Seed(block=None).block(24, NOISE_WITH_SPECIAL, 3).parameter(WARM, 1).block(0).reset().release()
        .prepare(48000, 32).block(22)
    )
    yield "extreme-samples", (
        Seed(rate=96000, block=7).block(10, SAMPLES, samples=bytes(range(10)) * 2).block(7, LEVEL, 5)
        .block(7, LEVEL, 6).block(7, LEVEL, 7).choice(OVERSAMPLING, 3).block(1, NOISE_WITH_SPECIAL, 1)
    )


def main():
    folder = pathlib.Path(__file__).resolve().parent / "corpus" / "processor"
    folder.mkdir(parents=True, exist_ok=True)

    for old in folder.iterdir():
        old.unlink()

    for name, seed in seeds():
        (folder / name).write_bytes(bytes(seed.data))


if __name__ == "__main__":
    main()
