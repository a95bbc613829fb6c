#!/usr/bin/python3
"""Draws the user guide's pictures (docs/guide/*.png) from the built plug-in.

Every figure is measured: test signals are written as WAV files, rendered by the built bundle
through torvex-host (the project's VST 3 host, loading the bundle as a DAW does) and analysed
here. Nothing is computed from a model of the engine, so the pictures follow the sound of
whatever build they are drawn from.

scripts/make-guide-pictures.sh installs what this needs, builds the bundle and runs this script;
run it directly with --host and --bundle to draw from another build. --quick draws every
picture from much shorter signals and fewer levels, for the test that checks the script runs.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError as error:
    sys.exit(
        "make_pictures: FAILED: numpy and matplotlib are needed (Debian: python3-numpy, "
        f"python3-matplotlib; scripts/make-guide-pictures.sh installs them): {error}"
    )

RATE = 48000
CHARACTERS = ["Warm", "Punch", "Air", "Dense"]
AMOUNT_IDS = {"Warm": "amount", "Punch": "amountPunch", "Air": "amountAir", "Dense": "amountDense"}
# One steady sine in the middle of each of the engine's bands (split at 180 Hz and 3200 Hz).
BAND_SINES = [(80.0, "80 Hz (low band)"), (1000.0, "1 kHz (mid band)"), (8000.0, "8 kHz (high band)")]
# Every measurement runs the wet signal alone at unity output, at the default oversampling.
MEASURING = ["mix=100", "output=0", "oversampling=4x"]
SWEEP_LEVEL_DB = -40.0
DEMO_AMOUNT = 70
ALIAS_TONE_HZ = 15000.0
ALIAS_LEVEL_DB = -3.0
FACTORS = ["Off", "4x", "8x", "16x"]

AMOUNT_COLOURS = {0: "#9a9a9a", 25: "#8fbce6", 50: "#3b7dd8", 100: "#0b2d6b"}
CHARACTER_COLOURS = {"Dry": "#7a7a7a", "Warm": "#d9822b", "Punch": "#c23b3b", "Air": "#2f9e9e", "Dense": "#6b3fa0"}
FIGURE_WIDTH_IN = 9.0  # at 100 dpi: 900 pixels, the width of a README column
DPI = 100


class Plan:
    """How long and how finely to measure; the quick plan only proves that every picture is drawn."""

    def __init__(self, quick):
        self.quick = quick
        self.amounts = [0, 100] if quick else [0, 25, 50, 100]
        step_db = 15 if quick else 3
        self.levels_db = list(range(-60, 1, step_db))
        # Each level is held until the slowest attack (35 ms) has settled; the level is read over
        # the second half of the hold, a whole number of periods of every test sine.
        self.hold_s = 0.2 if quick else 0.4
        self.read_s = 0.1 if quick else 0.2
        # Silence between runs lets the slowest release (170 ms) fall back to rest.
        self.gap_s = 0.6 if quick else 2.0
        self.sweep_s = 1.0 if quick else 4.0
        self.demo_s = 1.0 if quick else 8.0
        self.alias_s = 0.3 if quick else 1.0


def picture_names():
    return [f"{c.lower()}.png" for c in CHARACTERS] + [
        "demo-waveforms.png",
        "demo-spectra.png",
        "oversampling-aliasing.png",
    ]


# --- WAV files -------------------------------------------------------------------------------

def write_wav(path, samples):
    """Writes 32-bit float WAV (mono for a 1-D array, else one column per channel)."""
    data = np.asarray(samples, dtype="<f4")
    channels = 1 if data.ndim == 1 else data.shape[1]
    payload = data.tobytes()
    header = struct.pack(
        "<4sI4s4sIHHIIHH4sI",
        b"RIFF", 36 + len(payload), b"WAVE", b"fmt ", 16, 3, channels, RATE,
        RATE * channels * 4, channels * 4, 32, b"data", len(payload),
    )
    with open(path, "wb") as file:
        file.write(header + payload)


def read_wav(path):
    """Reads 16/24-bit integer or 32-bit float WAV as floats, shape (frames, channels)."""
    with open(path, "rb") as file:
        blob = file.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise RuntimeError(f"not a WAV file: {path}")
    position, fmt, data = 12, None, None
    while position + 8 <= len(blob):
        tag, size = struct.unpack_from("<4sI", blob, position)
        body = blob[position + 8 : position + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
            if fmt[0] == 0xFFFE:  # extensible: the real format is the sub-format's first two bytes
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif tag == b"data":
            data = body
        position += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise RuntimeError(f"WAV file without fmt or data: {path}")
    kind, channels, rate, _, _, bits = fmt
    if rate != RATE:
        raise RuntimeError(f"{path}: {rate} Hz, expected {RATE}")
    if kind == 3 and bits == 32:
        values = np.frombuffer(data, dtype="<f4").astype(np.float64)
    elif kind == 1 and bits == 16:
        values = np.frombuffer(data, dtype="<i2") / 32768.0
    elif kind == 1 and bits == 24:
        raw = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        values = ((raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)) << 8 >> 8) / 8388608.0
    else:
        raise RuntimeError(f"{path}: unsupported WAV format {kind}, {bits} bits")
    return values[: len(values) - len(values) % channels].reshape(-1, channels)


# --- torvex-host ---------------------------------------------------------------------------------

class Host:
    def __init__(self, host, bundle, work):
        self.host, self.bundle, self.work = host, bundle, work
        self.renders = 0

    def run(self, *arguments):
        result = subprocess.run([self.host, *arguments], capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"torvex-host {' '.join(arguments)} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def render(self, signal, settings):
        """The signal through the bundle with the given --set values; the output lines up with the input."""
        self.renders += 1
        source = os.path.join(self.work, f"in-{self.renders}.wav")
        target = os.path.join(self.work, f"out-{self.renders}.wav")
        write_wav(source, signal)
        arguments = ["render", self.bundle, source, target]
        for setting in settings:
            arguments += ["--set", setting]
        self.run(*arguments)
        rendered = read_wav(target)
        os.remove(source)
        os.remove(target)
        return rendered[:, 0] if np.ndim(signal) == 1 else rendered

    def demo(self, seconds):
        target = os.path.join(self.work, "demo.wav")
        self.run("demo", target, "--seconds", f"{seconds:g}", "--format", "f32")
        return read_wav(target)


def character_settings(character, amount):
    return MEASURING + [f"mode={character}", f"{AMOUNT_IDS[character]}={amount:g}"]


# --- Measurements --------------------------------------------------------------------------------

def db(value):
    return 20.0 * np.log10(np.maximum(value, 1e-12))


def sine_level_db(samples):
    """The RMS level of a steady sine in dBFS, 0 dBFS being a full-scale sine (harmonics included)."""
    return db(np.sqrt(2.0 * np.mean(np.square(samples))))


def static_signal(plan):
    """For each band's sine: the levels held one after another, rising, then silence; last a sweep."""
    hold = int(plan.hold_s * RATE)
    gap = np.zeros(int(plan.gap_s * RATE))
    pieces, reads, start = [], {}, 0
    for frequency, _ in BAND_SINES:
        amplitude = np.repeat([10.0 ** (level / 20.0) for level in plan.levels_db], hold)
        phase = 2.0 * np.pi * frequency * np.arange(len(amplitude)) / RATE
        pieces += [amplitude * np.sin(phase), gap]
        reads[frequency] = [start + (i + 1) * hold - int(plan.read_s * RATE) for i in range(len(plan.levels_db))]
        start += len(amplitude) + len(gap)
    sweep = log_sweep(plan.sweep_s)
    pieces += [sweep, np.zeros(int(0.1 * RATE))]  # room for the filters' ringing after the sweep
    sweep_at = (start, start + len(sweep))
    return np.concatenate(pieces), reads, sweep_at


def log_sweep(seconds):
    """An exponential sine sweep from 10 Hz to 23 kHz at the low test level, faded in and out."""
    frames = int(seconds * RATE)
    t = np.arange(frames) / RATE
    low, high = 10.0, 23000.0
    rate_of_rise = np.log(high / low)
    phase = 2.0 * np.pi * low * seconds / rate_of_rise * (np.exp(t / seconds * rate_of_rise) - 1.0)
    fade = np.ones(frames)
    ramp = int(0.01 * RATE)
    fade[:ramp] = np.linspace(0.0, 1.0, ramp)
    fade[-ramp:] = np.linspace(1.0, 0.0, ramp)
    return 10.0 ** (SWEEP_LEVEL_DB / 20.0) * np.sin(phase) * fade


def fractional_octaves(low, high, per_octave):
    count = int(np.floor(np.log2(high / low) * per_octave)) + 1
    return low * 2.0 ** (np.arange(count) / per_octave)


def band_ratio_db(frequencies, numerator_power, denominator_power, centres, per_octave):
    """The ratio of two power spectra summed over fractional-octave bands around each centre, in dB."""
    half = 2.0 ** (0.5 / per_octave)
    ratios = []
    for centre in centres:
        inside = (frequencies >= centre / half) & (frequencies < centre * half)
        if not np.any(inside):  # narrower than the analysis' frequency resolution: left out
            ratios.append(np.nan)
            continue
        numerator = max(np.sum(numerator_power[inside]), 1e-30)
        ratios.append(10.0 * np.log10(numerator / max(np.sum(denominator_power[inside]), 1e-30)))
    return np.array(ratios)


def measure_character(host, plan, character):
    """Static curves, level changes against Amount 0 and the low-level response, at each Amount."""
    signal, reads, (sweep_start, sweep_end) = static_signal(plan)
    read = int(plan.read_s * RATE)
    centres = fractional_octaves(20.0, 20000.0, 6)
    # The sweep's segment with a little of what follows, so the output's last filter ringing is in.
    segment = slice(sweep_start, sweep_end + int(0.05 * RATE))
    window = np.fft.rfft(signal[segment])
    frequencies = np.fft.rfftfreq(segment.stop - segment.start, 1.0 / RATE)
    result = {"static": {}, "response": {}}
    for amount in plan.amounts:
        out = host.render(signal, character_settings(character, amount))
        result["static"][amount] = {
            frequency: np.array([sine_level_db(out[at : at + read]) for at in starts])
            for frequency, starts in reads.items()
        }
        spectrum = np.fft.rfft(out[segment])
        result["response"][amount] = band_ratio_db(
            frequencies, np.abs(spectrum) ** 2, np.abs(window) ** 2, centres, 6
        )
    result["centres"] = centres
    return result


def average_spectrum(samples, size=32768):
    """Welch's average power spectrum of the mid signal, in dB relative to a full-scale sine."""
    mono = samples.mean(axis=1) if samples.ndim == 2 else samples
    window = np.hanning(size)
    hops = range(0, max(len(mono) - size, 0) + 1, size // 2)
    power = np.zeros(size // 2 + 1)
    for start in hops:
        chunk = mono[start : start + size]
        if len(chunk) < size:
            chunk = np.pad(chunk, (0, size - len(chunk)))
        power += np.abs(np.fft.rfft(chunk * window)) ** 2
    power /= len(hops) * (np.sum(window) / 2.0) ** 2
    return np.fft.rfftfreq(size, 1.0 / RATE), power


def tone_spectrum(samples):
    """A Blackman-Harris spectrum scaled so that a full-scale sine reads 0 dBFS."""
    size = len(samples)
    n = np.arange(size)
    window = (0.35875 - 0.48829 * np.cos(2 * np.pi * n / size) + 0.14128 * np.cos(4 * np.pi * n / size)
              - 0.01168 * np.cos(6 * np.pi * n / size))
    spectrum = np.abs(np.fft.rfft(samples * window)) / (np.sum(window) / 2.0)
    return np.fft.rfftfreq(size, 1.0 / RATE), spectrum ** 2


def measure_aliasing(host, plan):
    """A loud 15 kHz sine into Dense at full Amount at each factor; every other line is an alias,
    since all of the tone's harmonics lie above 24 kHz."""
    frames = int(plan.alias_s * RATE)
    tone = 10.0 ** (ALIAS_LEVEL_DB / 20.0) * np.sin(2 * np.pi * ALIAS_TONE_HZ * np.arange(frames) / RATE)
    result = {}
    for factor in FACTORS:
        settings = ["mix=100", "output=0", f"oversampling={factor}", "mode=Dense", "amountDense=100"]
        out = host.render(tone, settings)
        steady = out[frames // 2 : frames]  # after the attack has settled
        frequencies, power = tone_spectrum(steady)
        near_tone = np.abs(frequencies - ALIAS_TONE_HZ) < 60.0
        audible = (frequencies >= 20.0) & ~near_tone
        result[factor] = {
            "frequencies": frequencies,
            "power": power,
            "alias_db": 10.0 * np.log10(np.sum(power[audible]) / np.sum(power[near_tone])),
        }
    return result


def readme_cpu_table(readme):
    """The share of one core per factor from the README's CPU table, as the README gives it."""
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    section = text.split("\n## CPU", 1)
    if len(section) != 2:
        raise RuntimeError(f"no '## CPU' section in {readme}")
    shares = {}
    for factor in FACTORS:
        match = re.search(r"^\|\s*" + re.escape(factor) + r"\s*\|[^|]*\|\s*([0-9.]+)\s*%\s*\|", section[1], re.M)
        if match is None:
            raise RuntimeError(f"the CPU table in {readme} has no row for {factor} with a share of one core")
        shares[factor] = float(match.group(1))
    return shares


# --- Pictures ------------------------------------------------------------------------------------

def style():
    plt.rcParams.update({
        "font.size": 9, "axes.titlesize": 10, "axes.labelsize": 9, "legend.fontsize": 8,
        "axes.grid": True, "grid.alpha": 0.3, "figure.dpi": DPI, "savefig.dpi": DPI,
    })


def rounded_range(values, step, least_low, least_high):
    low = min(least_low, np.floor(np.nanmin(values) / step) * step)
    high = max(least_high, np.ceil(np.nanmax(values) / step) * step)
    return low, high


def frequency_axis(axis, low=20.0, high=20000.0):
    axis.set_xscale("log")
    axis.set_xlim(low, high)
    ticks = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]
    axis.set_xticks(ticks)
    axis.set_xticklabels(["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"])
    axis.set_xlabel("frequency (Hz)")


def draw_characters(measured, plan, out_dir):
    """One picture per character, every character on the same scales."""
    levels = np.array(plan.levels_db, dtype=float)
    outputs = [curve for m in measured.values() for per in m["static"].values() for curve in per.values()]
    changes = [per[f] - m["static"][0][f] for m in measured.values() for per in m["static"].values() for f in per]
    responses = [r for m in measured.values() for r in m["response"].values()]
    out_range = rounded_range(outputs, 6, -60, 6)
    change_range = rounded_range(changes, 3, -6, 3)
    response_range = rounded_range(responses, 3, -3, 3)
    for character, m in measured.items():
        figure = plt.figure(figsize=(FIGURE_WIDTH_IN, 9.0), layout="constrained")
        grid = figure.add_gridspec(3, 3, height_ratios=[1.15, 1.0, 1.0])
        figure.suptitle(
            f"{character}: measured through the built plug-in (Dry/Wet 100 %, Output 0 dB, oversampling 4x)",
            fontsize=11,
        )
        curve_axes = [figure.add_subplot(grid[0, c]) for c in range(3)]
        change_axes = [figure.add_subplot(grid[1, c]) for c in range(3)]
        for column, (frequency, label) in enumerate(BAND_SINES):
            curve_axis, change_axis = curve_axes[column], change_axes[column]
            curve_axis.plot(levels, levels, color="#cccccc", linewidth=1, linestyle=":", label="unchanged")
            for amount in plan.amounts:
                style_of = dict(color=AMOUNT_COLOURS[amount], linewidth=1.8 if amount else 1.2,
                                linestyle="--" if amount == 0 else "-", marker="." if plan.quick else None)
                curve_axis.plot(levels, m["static"][amount][frequency], label=f"Amount {amount} %", **style_of)
                if amount:
                    change = m["static"][amount][frequency] - m["static"][0][frequency]
                    change_axis.plot(levels, change, label=f"Amount {amount} %", **style_of)
            curve_axis.set_title(f"sine at {label}")
            change_axis.axhline(0.0, color="#999999", linewidth=1)
            for axis in (curve_axis, change_axis):
                axis.set_xlim(-60, 0)
                axis.set_xticks(range(-60, 1, 12))
                axis.set_xlabel("input level (dBFS)")
            curve_axis.set_ylim(*out_range)
            change_axis.set_ylim(*change_range)
            if column == 0:
                curve_axis.set_ylabel("static curve:\noutput level (dBFS)")
                change_axis.set_ylabel("level change:\noutput − output at Amount 0 (dB)")
                curve_axis.legend(loc="upper left")
                change_axis.legend(loc="lower left")
            else:
                curve_axis.tick_params(labelleft=False)
                change_axis.tick_params(labelleft=False)
        response_axis = figure.add_subplot(grid[2, :])
        response_axis.axhline(0.0, color="#999999", linewidth=1)
        for amount in plan.amounts:
            response_axis.plot(m["centres"], m["response"][amount], color=AMOUNT_COLOURS[amount],
                               linewidth=1.8 if amount else 1.2, linestyle="--" if amount == 0 else "-",
                               label=f"Amount {amount} %")
        for edge in (180.0, 3200.0):
            response_axis.axvline(edge, color="#bbbbbb", linewidth=1, linestyle=":")
        frequency_axis(response_axis)
        response_axis.set_ylim(*response_range)
        response_axis.set_ylabel("output / input (dB)")
        response_axis.set_title(
            f"frequency response at low level (sine sweep at {SWEEP_LEVEL_DB:.0f} dBFS, 1/6-octave bands; "
            "dotted: band edges 180 Hz and 3.2 kHz)"
        )
        response_axis.legend(loc="lower right", ncol=len(plan.amounts))
        figure.savefig(os.path.join(out_dir, f"{character.lower()}.png"))
        plt.close(figure)


def draw_demo(dry, rendered, out_dir):
    """The demo loop dry and through each character: waveforms and average spectra."""
    names = ["Dry"] + CHARACTERS
    signals = {"Dry": dry, **rendered}
    seconds = len(dry) / RATE
    figure, axes = plt.subplots(len(names), 1, figsize=(FIGURE_WIDTH_IN, 8.0), sharex=True, layout="constrained")
    figure.suptitle(
        f"The demo loop before and after each character (Amount {DEMO_AMOUNT} %, Dry/Wet 100 %, Output 0 dB, 4x): "
        "left channel", fontsize=11,
    )
    columns = 900
    for axis, name in zip(axes, names):
        left = signals[name][: len(dry), 0]
        frames_per_column = max(1, len(left) // columns)
        usable = left[: frames_per_column * (len(left) // frames_per_column)].reshape(-1, frames_per_column)
        times = (np.arange(usable.shape[0]) + 0.5) * frames_per_column / RATE
        axis.fill_between(times, usable.min(axis=1), usable.max(axis=1), color=CHARACTER_COLOURS[name],
                          linewidth=0, label=name)
        rms = np.sqrt(np.mean(np.square(usable), axis=1))
        axis.plot(times, rms, color="black", linewidth=0.6, label="RMS")
        axis.plot(times, -rms, color="black", linewidth=0.6)
        peak = np.max(np.abs(left))
        loudness = sine_level_db(left) - 3.01  # RMS of the whole loop in dBFS (full-scale square = 0)
        axis.set_title(f"{name}: peak {db(peak):.1f} dBFS, RMS {loudness:.1f} dBFS", loc="left")
        axis.set_ylim(-1.05, 1.05)
        axis.set_xlim(0, seconds)
        axis.set_ylabel("sample value")
        axis.legend(loc="upper right", ncol=2)
    axes[-1].set_xlabel("time (s)")
    figure.savefig(os.path.join(out_dir, "demo-waveforms.png"))
    plt.close(figure)

    figure, (spectrum_axis, change_axis) = plt.subplots(
        2, 1, figsize=(FIGURE_WIDTH_IN, 7.0), sharex=True, layout="constrained"
    )
    figure.suptitle(
        f"The demo loop's average spectrum before and after each character (Amount {DEMO_AMOUNT} %, "
        "Dry/Wet 100 %, Output 0 dB, 4x)", fontsize=11,
    )
    frequencies, dry_power = average_spectrum(dry)
    centres = fractional_octaves(20.0, 20000.0, 6)
    for name in names:
        _, power = average_spectrum(signals[name][: len(dry)])
        smoothed = band_ratio_db(frequencies, power, np.ones_like(power), centres, 6)
        spectrum_axis.plot(centres, smoothed, color=CHARACTER_COLOURS[name],
                           linewidth=2.0 if name == "Dry" else 1.4, linestyle="--" if name == "Dry" else "-",
                           label=name)
        if name != "Dry":
            change_axis.plot(centres, band_ratio_db(frequencies, power, dry_power, centres, 3),
                             color=CHARACTER_COLOURS[name], linewidth=1.6, label=name)
    spectrum_axis.set_ylabel("power per 1/6 octave (dBFS)")
    spectrum_axis.set_title("average spectrum (mid signal, Hann-windowed, 1/6-octave bands)")
    spectrum_axis.legend(loc="lower left", ncol=5)
    spectrum_axis.set_ylim(-90, 0)
    change_axis.axhline(0.0, color="#999999", linewidth=1)
    change_axis.set_ylabel("character − dry (dB)")
    change_axis.set_title("what each character changes (1/3-octave bands)")
    change_axis.set_ylim(-12, 12)
    change_axis.legend(loc="lower left", ncol=4)
    frequency_axis(change_axis)
    figure.savefig(os.path.join(out_dir, "demo-spectra.png"))
    plt.close(figure)


def draw_aliasing(measured, cpu, out_dir):
    figure = plt.figure(figsize=(FIGURE_WIDTH_IN, 8.0), layout="constrained")
    grid = figure.add_gridspec(len(FACTORS), 2, width_ratios=[3.2, 1.0])
    figure.suptitle(
        f"What oversampling buys: a {ALIAS_TONE_HZ / 1000:.0f} kHz sine at {ALIAS_LEVEL_DB:.0f} dBFS into Dense at "
        "100 % (Dry/Wet 100 %, Output 0 dB)", fontsize=11,
    )
    first = None
    for row, factor in enumerate(FACTORS):
        axis = figure.add_subplot(grid[row, 0], sharex=first)
        first = first or axis
        m = measured[factor]
        level = 10.0 * np.log10(np.maximum(m["power"], 1e-16))
        axis.plot(m["frequencies"], level, color="#0b2d6b", linewidth=0.8, label="output spectrum")
        axis.axvline(ALIAS_TONE_HZ, color="#d9822b", linewidth=1, linestyle=":", label="the tone")
        axis.set_xlim(0, RATE / 2)
        axis.set_ylim(-160, 0)
        axis.set_ylabel("level (dBFS)")
        axis.set_title(f"{factor}: aliases and noise {m['alias_db']:.1f} dB below the tone", loc="left")
        if row == 0:
            axis.legend(loc="upper left", ncol=2)
        if row == len(FACTORS) - 1:
            axis.set_xlabel("frequency (Hz); every line but the tone's is an alias, its harmonics lie above 24 kHz")
            axis.set_xticks(range(0, 24001, 4000))
            axis.set_xticklabels([f"{f // 1000}k" if f else "0" for f in range(0, 24001, 4000)])
        else:
            axis.tick_params(labelbottom=False)
    cpu_axis = figure.add_subplot(grid[:, 1])
    positions = np.arange(len(FACTORS))
    bars = cpu_axis.barh(positions, [cpu[f] for f in FACTORS], color="#3b7dd8", label="CPU, % of one core")
    for bar, factor in zip(bars, FACTORS):
        cpu_axis.text(bar.get_width(), bar.get_y() + bar.get_height() / 2, f" {cpu[factor]:g} %", va="center")
    cpu_axis.set_yticks(positions)
    cpu_axis.set_yticklabels(FACTORS)
    cpu_axis.invert_yaxis()
    cpu_axis.set_xlim(0, max(cpu.values()) * 1.45)
    cpu_axis.set_xlabel("% of one core")
    cpu_axis.set_title("CPU each costs\n(README's CPU table:\nstereo 48 kHz, Warm 50 %)")
    cpu_axis.legend(loc="lower right")
    figure.savefig(os.path.join(out_dir, "oversampling-aliasing.png"))
    plt.close(figure)


# --- Main ----------------------------------------------------------------------------------------

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", help="the torvex-host executable")
    parser.add_argument("--bundle", help="the built Brannoway Torvex.vst3 bundle")
    parser.add_argument("--out", default=os.path.join(repo, "docs", "guide"), help="where the PNG files go")
    parser.add_argument("--readme", default=os.path.join(repo, "README.md"), help="the README with the CPU table")
    parser.add_argument("--quick", action="store_true", help="short signals and few levels, for the test")
    parser.add_argument("--list", action="store_true", help="print the names of the pictures and stop")
    args = parser.parse_args()

    if args.list:
        print("\n".join(picture_names()))
        return 0
    if not args.host or not args.bundle:
        parser.error("--host and --bundle are needed")

    plan = Plan(args.quick)
    cpu = readme_cpu_table(args.readme)
    os.makedirs(args.out, exist_ok=True)
    style()
    with tempfile.TemporaryDirectory(prefix="torvex-guide-") as work:
        host = Host(args.host, args.bundle, work)
        measured = {}
        for character in CHARACTERS:
            print(f"measuring {character}", flush=True)
            measured[character] = measure_character(host, plan, character)
        draw_characters(measured, plan, args.out)

        print("rendering the demo loop", flush=True)
        dry = host.demo(plan.demo_s)
        rendered = {c: host.render(dry, character_settings(c, DEMO_AMOUNT)) for c in CHARACTERS}
        draw_demo(dry, rendered, args.out)

        print("measuring aliasing", flush=True)
        aliasing = measure_aliasing(host, plan)
        draw_aliasing(aliasing, cpu, args.out)

    for name in picture_names():
        print(f"wrote {os.path.join(args.out, name)}")
    for factor in FACTORS:
        print(f"aliasing at {factor}: {aliasing[factor]['alias_db']:.1f} dB below the tone")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as error:
        sys.exit(f"make_pictures: FAILED: {error}")
