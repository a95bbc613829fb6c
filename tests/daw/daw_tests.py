#!/usr/bin/env python3
"""Loads the built modules in a real DAW, Debian's Ardour 7, run headless through ardour7-lua.

Ardour records its Dummy backend's test signal into a stereo track once; every later run loads that
session, inserts the plug-in as a user would, and exports the master bus. The export without any
plug-in is the input that torvex-host renders with the same settings, so the two outputs must agree
sample for sample once Ardour has compensated the plug-in's latency. The same run with no plug-in
also tells Ardour's own failures (Debian's 7.3 has been seen to abort while closing a session after
its export was written) from the plug-in's.
"""

import argparse
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from checks import Skip, run_checks  # noqa: E402
from wav_files import read_wav_float  # noqa: E402

PLUGIN_NAME = "Brannoway Torvex"

# Largest sample difference allowed between Ardour's export and torvex-host's render of the same
# input with the same settings, in linear full-scale units (1e-5 is -100 dBFS). Both run the same
# module binary on the same CPU, so they pick the same kernels; what differs is how the audio is cut
# into blocks (Ardour's 1024-sample cycles, split again at region and export boundaries, against
# torvex-host's 512) and how each host hands parameter values over (Ardour through the VST 3
# controller's normalised values, torvex-host through JUCE's hosted parameters). The plug-in's
# block-size invariance keeps the first within float rounding (a few 1e-7); a value that lands one
# step apart shows as 1e-3 or more, a misaligned latency as 1e-2 or more.
RENDER_TOLERANCE = 1.0e-5

# Ardour exports with 32-bit float samples and no dither, so a bypassed plug-in must give back the
# input bit for bit; anything but exact equality is a fault of the bypass path or the alignment.
BYPASS_TOLERANCE = 0.0

# Settings for the comparison, as (VST 3 parameter index, Ardour's value, torvex-host --set value).
# Ardour shows a VST 3 parameter by its normalised value; these are ones that land exactly on the
# plug-in's steps: Punch is the second of four characters, 4x the second of four factors, and the
# continuous parameters are linear over their ranges (0 to 100 %, -18 to +6 dB).
VST3_SETTINGS = [
    (1, 1.0 / 3.0, "mode=Punch"),
    (4, 0.8, "amountPunch=80"),
    (7, 0.75, "mix=75"),
    (2, 0.875, "output=3"),
    (8, 1.0 / 3.0, "oversampling=4x"),
]

# The same settings by parameter name, as torvex-host shows them: a preset applied on top of the
# snapshot that holds them must differ in each, so that one that did not arrive whole cannot pass.
VST3_SNAPSHOT_SETTINGS = {"Character": "Punch", "Oversampling": "4x", "Dry/Wet": "75.0", "Output": "3.0"}

EXPORT_FORMAT_ID = "6c1c4b5e-1b7f-4d63-9a43-7ba5d2f2a001"
EXPORT_PRESET_ID = "6c1c4b5e-1b7f-4d63-9a43-7ba5d2f2a002"

EXPORT_FORMAT = f"""<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Torvex test WAV float" id="{EXPORT_FORMAT_ID}" with-cue="false" with-toc="false"
    with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0"
          seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0"
          seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
"""

EXPORT_PRESET = f"""<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{EXPORT_PRESET_ID}" name="Torvex test WAV float">
  <ExportFormat id="{EXPORT_FORMAT_ID}"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
"""

ARDOUR_TIMEOUT = 180  # seconds for one Ardour run; a normal one takes a few

# Debian's Ardour 7.3 also aborts now and then in the middle of an export (glibc: "munmap_chunk():
# invalid pointer"), seen with no plug-in in the session as well, and more often when another
# process competes for the CPU; so, rarely, does the recording of the take (seen on two busy
# cores). An export or a take that Ardour's own abort cut short is run again, up to this many runs
# in all, and every such run is named in the output; the same abort every time fails.
EXPORT_ATTEMPTS = 3

# Where VST 3 hosts on Linux look for a vendor's presets (per user), under the private home.
VST3_PRESET_FOLDER = Path(".vst3/presets/Brannoway/Brannoway Torvex")

# Ardour 7.3's VST3Plugin::load_preset (its preset menu, and Lua's load_preset) holds the plug-in's
# process lock while it hands the preset to the plug-in's setComponentState, and its
# VST3PI::restartComponent takes the same lock again. JUCE 7.0.5's client asks for that restart
# (kParamValuesChanged) from inside setComponentState, so Ardour froze; our patch to the client
# (patches/juce/21-ardour-load-preset.patch) posts it in Ardour. A hang fails the check within
# PRESET_MENU_TIMEOUT.
PRESET_MENU_TIMEOUT = 60

# The plain plug-in without JUCE (tests/daw/plain): its class id, where Ardour finds its preset, and
# how long its Ardour run may take before it counts as frozen (a normal one takes a few seconds).
PLAIN_PLUGIN_NAME = "Plain Restart"
PLAIN_CLASS_ID = b"5A1B2C3D4E5F60718293A4B5C6D7E8F9"
PLAIN_PRESET_FOLDER = Path(".vst3/presets/PlainVendor/Plain Restart")
PLAIN_FREEZE_SECONDS = 20


class ArdourRun:
    def __init__(self, returncode, stdout, stderr, seconds):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.seconds = seconds
        self.lines = [line[len("TORVEX "):].split(" ") for line in stdout.splitlines()
                      if line.startswith("TORVEX ")]

    def has(self, *words):
        return any(line[:len(words)] == list(words) for line in self.lines)

    def values(self, key):
        return [line[1:] for line in self.lines if line[0] == key]

    def describe(self):
        tail = "\n".join((self.stdout + self.stderr).splitlines()[-25:])
        return f"exit {self.returncode} after {self.seconds:.1f} s; last output:\n{tail}"


class Daw:
    def __init__(self, args):
        self.host = args.host
        self.vst3_bundle = Path(args.vst3_bundle)
        self.lv2_bundle = Path(args.lv2_bundle) if args.lv2_bundle else None
        self.plain_bundle = Path(args.plain_vst3) if args.plain_vst3 else None
        self.scripts = Path(args.scripts)
        self.vst3_presets = sorted(Path(args.vst3_presets).glob("*.vstpreset")) if args.vst3_presets else []
        self.work = Path(args.work_dir)
        shutil.rmtree(self.work, ignore_errors=True)
        self.session_dir = self.work / "session"
        self.exports = self.work / "exports"
        self.exports.mkdir(parents=True, exist_ok=True)
        self.aborts = []
        self.retries = []
        self.runs = 0
        home = self.work / "home"
        # A private home: Ardour sees only the modules under test, never a user's installed ones,
        # and keeps its configuration, plug-in cache and export presets there.
        self.env = dict(os.environ)
        self.env.update({
            "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "VST3_PATH": str(home / ".vst3"),
            "LV2_PATH": str(home / ".lv2"),
        })
        # JUCE's VST 3 wrapper on Linux runs a message thread of its own when the host offers no run
        # loop, and that thread opens an X display: with DISPLAY unset it falls back to ":0.0" and,
        # when anyone's X server happens to be there, Xlib ends the whole process once that server
        # goes away ("X connection to :0.0 broken"). A display name that cannot be parsed makes the
        # connection fail at once, so a run never depends on another process's X server.
        self.env["DISPLAY"] = "none"
        (home / ".vst3").mkdir(parents=True, exist_ok=True)
        (home / ".lv2").mkdir(parents=True, exist_ok=True)
        shutil.copytree(self.vst3_bundle, home / ".vst3" / self.vst3_bundle.name, symlinks=True)
        # The factory presets where the README's install puts them, so Ardour lists them as it would for a user.
        (home / VST3_PRESET_FOLDER).mkdir(parents=True, exist_ok=True)
        for preset in self.vst3_presets:
            shutil.copy2(preset, home / VST3_PRESET_FOLDER / preset.name)
        if self.lv2_bundle:
            shutil.copytree(self.lv2_bundle, home / ".lv2" / self.lv2_bundle.name, symlinks=True)
        # Ardour lists a VST 3 module only once its scanner has indexed it into the plug-in cache,
        # which the GUI does on start and the headless interpreter does not.
        scanner_env = dict(self.env, LD_LIBRARY_PATH="/usr/lib/ardour7")
        bundles = [str(home / ".vst3" / self.vst3_bundle.name)]
        if self.plain_bundle:
            shutil.copytree(self.plain_bundle, home / ".vst3" / self.plain_bundle.name, symlinks=True)
            (home / PLAIN_PRESET_FOLDER).mkdir(parents=True, exist_ok=True)
            preset = vstpreset(PLAIN_CLASS_ID, struct.pack("<d", 0.25))
            (home / PLAIN_PRESET_FOLDER / "Quarter.vstpreset").write_bytes(preset)
            bundles.append(str(home / ".vst3" / self.plain_bundle.name))
        scan = subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", "-f", *bundles], env=scanner_env,
                              capture_output=True, text=True, timeout=120)
        self.scan_output = scan.stdout + scan.stderr
        export_config = home / ".config" / "ardour7" / "export"
        export_config.mkdir(parents=True, exist_ok=True)
        (export_config / "torvex-test.format").write_text(EXPORT_FORMAT)
        (export_config / "torvex-test.preset").write_text(EXPORT_PRESET)

    def ardour(self, step, timeout=ARDOUR_TIMEOUT, freeze_expected=False, **settings):
        env = dict(self.env)
        env.update({"TORVEX_STEP": step, "TORVEX_SESSION_DIR": str(self.session_dir),
                    "TORVEX_SESSION_NAME": "torvex", "TORVEX_EXPORT_DIR": str(self.exports),
                    "TORVEX_EXPORT_PRESET": EXPORT_PRESET_ID})
        env.update({f"TORVEX_{key.upper()}": str(value) for key, value in settings.items()})
        started = time.monotonic()
        try:
            result = subprocess.run(["ardour7-lua", str(self.scripts / "session.lua")], env=env,
                                    capture_output=True, text=True, timeout=timeout,
                                    stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired as expired:
            if freeze_expected:
                return ArdourRun(None, as_text(expired.stdout), as_text(expired.stderr), time.monotonic() - started)
            raise AssertionError(f"Ardour ({step}) did not finish within {timeout} s:\n"
                                 f"{(expired.stdout or b'')[-2000:]!r}") from None
        run = ArdourRun(result.returncode, result.stdout, result.stderr, time.monotonic() - started)
        self.runs += 1
        name = settings.get("snapshot", settings.get("load", ""))
        (self.work / f"ardour-{self.runs:02d}-{step}-{name}.log").write_text(
            run.stdout + "\n--- stderr ---\n" + run.stderr)
        return run

    def check_run(self, run, label, work_done):
        """Fails on the script's own errors. Debian's Ardour 7.3 now and then aborts (heap corruption
        reported by glibc, or a segmentation fault) after an export, on its way out, with or without
        a plug-in: an abort by signal once the work the run reported is done (work_done) is noted
        and counted, one before that fails."""
        errors = run.values("error")
        assert not errors, f"Ardour ({label}): {' '.join(errors[0])}\n{run.describe()}"
        if run.returncode != 0:
            assert run.returncode < 0 and work_done, f"Ardour ({label}) failed\n{run.describe()}"
            self.aborts.append((label, run.returncode))

    def export(self, label, plugin_type="none", timeout=ARDOUR_TIMEOUT, **settings):
        """Sets the plug-in up in the recorded session, saves that as the snapshot `label` and
        exports the master bus to exports/`label`.wav. Returns (the run, the WAV file)."""
        wav = self.exports / f"{label}.wav"
        for attempt in range(1, EXPORT_ATTEMPTS + 1):
            wav.unlink(missing_ok=True)
            run = self.ardour("insert", timeout=timeout, plugin_type=plugin_type, snapshot=label, **settings)
            # The exporter writes the file whole; its frame count is checked against the session's.
            complete = wav.is_file() and (not hasattr(self, "frames") or wav_frames(wav) == self.frames)
            work_done = complete and (self.session_dir / f"{label}.ardour").is_file()
            if run.returncode >= 0 or work_done or run.values("error") or attempt == EXPORT_ATTEMPTS:
                break
            self.retries.append((label, run.returncode))
            print(f"    Ardour ({label}) aborted (exit {run.returncode}) before its export was complete; "
                  f"running it again", flush=True)
        self.check_run(run, label, work_done)
        if plugin_type != "none":
            assert run.has("inserted", plugin_type), run.describe()
        assert complete, f"Ardour ({label}) wrote no complete export\n{run.describe()}"
        return run, wav

    def preset_settings(self, preset):
        """{parameter name: value as the plug-in shows it} of a .vstpreset, as the module loads it."""
        result = subprocess.run([self.host, "state", "load", str(self.vst3_bundle), str(preset), "--json"],
                                check=True, capture_output=True, text=True, timeout=120)
        return {parameter["name"]: parameter["current"] for parameter in json.loads(result.stdout)["parameters"]}

    def render(self, source, target, settings, preset=None):
        arguments = [part for setting in settings for part in ("--set", setting)]
        if preset is not None:
            arguments += ["--preset", str(preset)]
        subprocess.run([self.host, "render", str(self.vst3_bundle), str(source), str(target), *arguments],
                       check=True, capture_output=True, timeout=300)


def as_text(output):
    """What a timed-out subprocess had written, which Python hands over as bytes."""
    if isinstance(output, bytes):
        return output.decode(errors="replace")
    return output or ""


def vstpreset(class_id, component):
    """A .vstpreset holding one component state (a "Comp" chunk), as the plug-in writes its own."""
    header = b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", 48 + len(component))
    return header + component + b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 48, len(component))


def wav_frames(path):
    audio, _ = read_wav_float(path)
    return len(audio[0])


def compare(expected, actual, frames):
    """Largest difference over the first frames of every channel, and where it is."""
    largest, where = 0.0, 0
    for e, a in zip(expected, actual):
        for n in range(frames):
            difference = abs(e[n] - a[n])
            if difference > largest:
                largest, where = difference, n
    return largest, where


def peak(channels, frames):
    return max(abs(x) for channel in channels for x in channel[:frames])


JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
CHOICES = {"mode": ["Warm", "Punch", "Air", "Dense"], "oversampling": ["Off", "4x", "8x", "16x"],
           "bypass": ["Off", "On"]}


def juce_base64_decode(text):
    """JUCE's MemoryBlock::toBase64Encoding form: "<size>.<characters>", six bits a character,
    least significant first."""
    size, characters = text.split(".", 1)
    value = 0
    for position, character in enumerate(characters):
        value |= JUCE_BASE64.index(character) << (6 * position)
    size = int(size)
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def lv2_state_settings(text, where):
    """torvex-host settings of the plug-in state in an LV2 state or preset file's text, or None
    where it holds none. JUCE's LV2 state is the plug-in's whole state (the same blob as the VST 3
    state), from which the parameter values are read."""
    state = re.search(r'StateString>\s+"([^"]+)"', text)
    if state is None:
        return None
    blob = juce_base64_decode(state.group(1))
    assert blob[:4] == b"VC2!", f"{where}: not JUCE's binary state"
    settings = []
    for name, value in re.findall(rb'<PARAM id="(\w+)" value="([^"]+)"/>', blob):
        name, value = name.decode(), float(value)
        text_value = CHOICES[name][int(value)] if name in CHOICES else repr(value)
        settings.append(f"{name}={text_value}")
    return settings


def lv2_factory_preset(bundle):
    """(label, torvex-host settings) of the first factory preset in the LV2 bundle, or None."""
    for ttl in sorted(Path(bundle).glob("*.ttl")):
        text = ttl.read_text()
        label = re.search(r'rdfs:label\s+"([^"]+)"', text)
        settings = lv2_state_settings(text, ttl.name)
        if label and settings and "pset:Preset" in text:
            return label.group(1), settings
    return None


def lv2_saved_settings(session_dir, snapshot):
    """torvex-host settings of the LV2 plug-in's state as Ardour saved it with `snapshot`: Ardour
    keeps it in plugins/<processor id>/<state-dir>/state.ttl beside the session, the snapshot naming
    both (a state equal to the one before is not written again, and the older folder is named)."""
    text = (session_dir / f"{snapshot}.ardour").read_text()
    processor = re.search(r'<Processor id="(\d+)"[^>]* type="lv2"', text)
    folder = re.search(r'<lv2 [^>]*state-dir="([^"]+)"', text)
    assert processor and folder, f"{snapshot}.ardour holds no LV2 plug-in state"
    state = session_dir / "plugins" / processor.group(1) / folder.group(1) / "state.ttl"
    assert state.is_file(), f"{state} is missing"
    settings = lv2_state_settings(state.read_text(), state.name)
    assert settings, f"{state}: no plug-in state"
    return settings


def check_record(daw):
    # Ardour's own abort by signal (no plug-in is in the session yet) before the take was saved is
    # treated as in an export: the take is recorded again into a new session, up to EXPORT_ATTEMPTS
    # runs in all, and each such run is named.
    for attempt in range(1, EXPORT_ATTEMPTS + 1):
        shutil.rmtree(daw.session_dir, ignore_errors=True)
        run = daw.ardour("record", seconds=3)
        if run.returncode >= 0 or run.has("saved", "torvex") or run.values("error") or attempt == EXPORT_ATTEMPTS:
            break
        daw.retries.append(("record", run.returncode))
        print(f"    Ardour (record) aborted (exit {run.returncode}) before the take was saved; recording it again",
              flush=True)
    assert run.has("regions", "1"), f"the take left no region\n{run.describe()}"
    assert run.has("saved", "torvex"), run.describe()
    daw.check_run(run, "record", (daw.session_dir / "torvex.ardour").is_file())
    session_range = [int(value) for value in run.values("session")[0]]
    daw.frames = session_range[1] - session_range[0]
    print(f"    recorded the Dummy backend's sweep into a stereo track: region (start, length) "
          f"{run.values('region')} ({run.seconds:.1f} s)")


def check_dry_control(daw):
    # Three runs: the input for the comparisons must not change from one Ardour run to the next, and
    # how often Ardour aborts on its way out without any plug-in is the yardstick for the runs with.
    takes = [daw.export(label)[1] for label in ("dry", "dry-2", "dry-3")]
    audio, rate = read_wav_float(takes[0])
    frames = len(audio[0])
    print(f"    no plug-in: {len(audio)} channels, {frames} frames at {rate} Hz, peak {peak(audio, frames):.3f}; "
          f"aborts on the way out in {len(daw.aborts)} of {daw.runs} Ardour runs so far")
    assert len(audio) == 2 and rate == 48000, (len(audio), rate)
    assert frames >= 2 * rate and peak(audio, frames) > 0.05, "the take is too short or silent to compare"
    for take in takes[1:]:
        other, _ = read_wav_float(take)
        assert compare(audio, other, frames)[0] == 0.0, f"{take.name} differs from {takes[0].name}"
    daw.dry = takes[0]


def expect_render(daw, wav, settings, name, unchanged_message, preset=None):
    """The export `wav` against torvex-host's render of the dry take with the same settings (or
    preset file): equal within RENDER_TOLERANCE over every frame of the export, and audibly
    different from the dry take."""
    expected_file = daw.exports / f"{name}-expected.wav"
    daw.render(daw.dry, expected_file, settings, preset)
    actual, _ = read_wav_float(wav)
    expected, _ = read_wav_float(expected_file)
    dry, _ = read_wav_float(daw.dry)
    frames = len(actual[0])
    assert frames == len(dry[0]), f"the export has {frames} frames, the dry one {len(dry[0])}"
    # The render runs on past the input for the plug-in's tail; Ardour's export stops at the session's end.
    difference, where = compare(expected, actual, frames)
    change, _ = compare(dry, actual, frames)
    print(f"    {frames} frames: largest difference from torvex-host {difference:.3g} at frame {where}; "
          f"from the dry take {change:.3g}")
    assert change > 0.05, unchanged_message
    assert difference <= RENDER_TOLERANCE, f"difference {difference:.3g} at frame {where} > {RENDER_TOLERANCE}"


def check_vst3_render(daw):
    params = ",".join(f"{index}={value!r}" for index, value, _ in VST3_SETTINGS)
    run, wav = daw.export("vst3", "VST3", params=params)
    daw.vst3_parameters = {line[0]: line[1] for line in run.values("param")}
    print(f"    Ardour reports latency {run.values('latency')}; parameters {daw.vst3_parameters}")
    expect_render(daw, wav, [setting for _, _, setting in VST3_SETTINGS], "vst3",
                  "the plug-in did not change the signal: the settings did not reach it")


def check_vst3_bypass(daw):
    params = ",".join(f"{index}={value!r}" for index, value, _ in VST3_SETTINGS)
    run, wav = daw.export("vst3-bypass", "VST3", params=params, bypass=1)
    assert run.has("bypassed", "true"), run.describe()
    actual, _ = read_wav_float(wav)
    dry, _ = read_wav_float(daw.dry)
    frames = len(dry[0])
    assert len(actual[0]) == frames
    difference, where = compare(dry, actual, frames)
    print(f"    bypassed from Ardour: largest difference from the dry take {difference:.3g} at frame {where}, "
          f"latency {run.values('latency')}")
    assert difference <= BYPASS_TOLERANCE, f"bypassed output differs from the input by {difference:.3g}"


def check_vst3_reopen(daw):
    run = daw.ardour("inspect", load="vst3")
    errors = run.values("error")
    assert not errors, " ".join(errors[0]) + "\n" + run.describe()
    restored = {line[0]: line[1] for line in run.values("param")}
    print(f"    reopened snapshot: {restored}")
    assert restored, "no parameters read back"
    assert restored == daw.vst3_parameters, f"saved {daw.vst3_parameters}, reopened {restored}"
    daw.check_run(run, "inspect vst3", bool(restored))


def need_vst3_preset(daw):
    """(file, settings) of the factory preset the VST 3 checks apply: from the end of the list, so
    that it is not the LV2 check's (the first), and one that differs from the snapshot's settings."""
    if not daw.vst3_presets:
        raise Skip("no .vstpreset files were given (scripts/run-daw-tests.sh passes the build's presets/VST3)")
    for preset in reversed(daw.vst3_presets):
        settings = daw.preset_settings(preset)
        if all(settings[name] != value for name, value in VST3_SNAPSHOT_SETTINGS.items()):
            return preset, settings
    raise AssertionError(f"no factory preset differs from {VST3_SNAPSHOT_SETTINGS} in every one of those")


def ardour_version():
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "ardour"], capture_output=True, text=True)
    return result.stdout.strip()


def check_vst3_preset_menu(daw):
    preset, settings = need_vst3_preset(daw)
    version = ardour_version()
    label = preset.stem
    run, wav = daw.export("vst3-preset-menu", "VST3", timeout=PRESET_MENU_TIMEOUT, preset=label)
    assert run.has("preset", *label.split(" ")), run.describe()
    shown = {line[0]: line[1] for line in run.values("param")}
    print(f"    factory preset {label!r} ({settings}) through Ardour's load_preset (Ardour {version}); Ardour's "
          f"controls show {shown} after {run.values('preset-values-after-ms')} ms")
    # The preset differs from the snapshot in each of these, so each of Ardour's controls must move.
    names = {line[0]: " ".join(line[2:]) for line in run.values("param")}
    kept = [names[index] for index, value in shown.items()
            if names[index] in VST3_SNAPSHOT_SETTINGS and value == daw.vst3_parameters.get(index)]
    assert not kept, f"Ardour's controls kept the snapshot's {kept}, not the preset's"
    expect_render(daw, wav, [], "vst3-preset-menu", "the preset did not change the signal", preset)


def check_plain_plugin_preset_menu(daw):
    """Whose the freeze was: a plug-in without JUCE that asks for restartComponent from inside
    setComponentState, as JUCE 7.0.5's client does, freezes Ardour 7.3's load_preset the same way."""
    if daw.plain_bundle is None:
        raise Skip("the plain plug-in was not built (scripts/run-daw-tests.sh passes it)")
    version = ardour_version()
    if not version.startswith("1:7.3."):
        raise Skip(f"Ardour {version}: the freeze is Ardour 7.3's, the version it was found in")
    run = daw.ardour("insert", timeout=PLAIN_FREEZE_SECONDS, freeze_expected=True, plugin_type="VST3",
                     plugin_name=PLAIN_PLUGIN_NAME, preset="Quarter", snapshot="plain-preset-menu")
    asked = run.stderr.count("PlainRestart: setComponentState asks for restartComponent")
    returned = run.stderr.count("PlainRestart: restartComponent returned")
    print(f"    {PLAIN_PLUGIN_NAME} (no JUCE) in Ardour {version}: restartComponent asked for {asked} times from "
          f"setComponentState, returned {returned} times; Ardour "
          f"{'froze' if run.returncode is None else f'exited ({run.returncode})'} after {run.seconds:.0f} s")
    assert run.has("inserted", "VST3"), run.describe()
    assert run.returncode is None and not run.has("preset", "Quarter"), \
        f"Ardour applied the plain plug-in's preset: its load_preset no longer freezes\n{run.describe()}"
    assert asked == returned + 1, f"the freeze is not in restartComponent\n{run.describe()}"


def write_snapshot_with_state(daw, base, state, label):
    """Saves the snapshot `base` as `label` with the plug-in's state replaced by `state` (.vstpreset
    bytes) and its saved parameter values taken out, so that only the state decides."""
    text = base.read_text()
    text, chunks = re.subn(r"<chunk>[^<]*</chunk>", f"<chunk>{base64.b64encode(state).decode()}</chunk>", text)
    assert chunks == 1, f"{base.name} holds {chunks} plug-in states, expected one"
    text, ports = re.subn(r"\s*<Port id=\"\d+\" value=\"[^\"]*\"/>", "", text)
    assert ports > 0, f"{base.name}: no saved parameter values found"
    (daw.session_dir / f"{label}.ardour").write_text(text)


def check_vst3_preset_state(daw):
    preset, settings = need_vst3_preset(daw)
    base = daw.session_dir / "vst3.ardour"
    assert base.is_file(), "the VST 3 render check left no snapshot holding the plug-in"
    # Ardour keeps a VST 3 plug-in's state in the session as its own preset container (the
    # .vstpreset layout: the component's and the controller's state), base64 in <chunk>, and restores
    # it through the plug-in's setState and setComponentState when the session loads, without the
    # lock its preset menu holds. The factory preset's bytes go there in place of the saved ones; the
    # saved parameter values (<Port>) go, so that only the preset decides.
    label = "vst3-preset-state"
    write_snapshot_with_state(daw, base, preset.read_bytes(), label)
    run, wav = daw.export(label, load=label)
    assert run.has("plugin", *PLUGIN_NAME.split(" ")), run.describe()
    restored = {line[0]: line[1] for line in run.values("param")}
    print(f"    factory preset {preset.stem!r} ({settings}) restored as the plug-in's state; Ardour reports "
          f"latency {run.values('latency')}, parameters {restored}")
    assert restored != daw.vst3_parameters, "Ardour kept the snapshot's saved parameters, not the preset's"
    expect_render(daw, wav, [], "vst3-preset-state", "the preset did not change the signal", preset)


def vstpreset_component(data):
    """The component state (the "Comp" chunk) of a .vstpreset's bytes."""
    assert data[:4] == b"VST3", "not a .vstpreset"
    list_offset = struct.unpack_from("<q", data, 40)[0]
    assert data[list_offset:list_offset + 4] == b"List", "the .vstpreset has no chunk list"
    for entry in range(struct.unpack_from("<i", data, list_offset + 4)[0]):
        chunk_id, offset, size = struct.unpack_from("<4sqq", data, list_offset + 8 + 20 * entry)
        if chunk_id == b"Comp":
            return data[offset:offset + size]
    raise AssertionError("the .vstpreset has no component state")


def state_text(component):
    """The XML text of the plug-in's state in JUCE's binary wrapping: magic, length, text."""
    length = struct.unpack_from("<i", component, 4)[0]
    return component[8:8 + length].decode()


def check_vst3_comparison_state(daw):
    heard, settings = need_vst3_preset(daw)
    other = next(preset for preset in daw.vst3_presets if preset != heard)
    base = daw.session_dir / "vst3.ardour"
    assert base.is_file(), "the VST 3 render check left no snapshot holding the plug-in"
    # A project saved with slot B active on one factory preset and A holding another: what the
    # editor's A/B saves. The other slot's parameters sit inside an element of their own.
    other_parameters = "".join(re.findall(r"<PARAM [^>]*/>", state_text(vstpreset_component(other.read_bytes()))))
    comparison = (f'<COMPARISON preset="{heard.stem}" edited="0" active="B"><SLOT preset="{other.stem}" edited="0">'
                  f"{other_parameters}</SLOT></COMPARISON></BrannowayTorvexState>")
    text = state_text(vstpreset_component(heard.read_bytes())).replace("</BrannowayTorvexState>", comparison)
    encoded = text.encode()
    component = struct.pack("<Ii", 0x21324356, len(encoded)) + encoded + b"\0"
    header = heard.read_bytes()[:40]
    project_state = (header + struct.pack("<q", 48 + len(component)) + component + b"List" + struct.pack("<i", 1)
                     + struct.pack("<4sqq", b"Comp", 48, len(component)))
    state_file = daw.work / "comparison.vstpreset"
    state_file.write_bytes(project_state)

    label = "vst3-comparison"
    write_snapshot_with_state(daw, base, project_state, label)
    run, wav = daw.export(label, load=label)
    assert run.has("plugin", *PLUGIN_NAME.split(" ")), run.describe()
    print(f"    slot B on {heard.stem!r} ({settings}), slot A on {other.stem!r}, restored as the plug-in's state")
    expect_render(daw, wav, [], label, "the active slot did not change the signal", state_file)

    # Ardour saved the snapshot again with the state the reopened plug-in gave it: both slots.
    saved = re.search(r"<chunk>([^<]*)</chunk>", (daw.session_dir / f"{label}.ardour").read_text())
    assert saved, f"{label}.ardour holds no plug-in state"
    saved_text = state_text(vstpreset_component(base64.b64decode(saved.group(1))))
    assert comparison.replace("</BrannowayTorvexState>", "") in saved_text, f"the slots did not come back: {saved_text}"


def need_lv2(daw):
    if daw.lv2_bundle is None:
        raise Skip("no LV2 bundle was built (scripts/run-daw-tests.sh passes it when it exists)")


def check_lv2_preset_render(daw):
    need_lv2(daw)
    preset = lv2_factory_preset(daw.lv2_bundle)
    if preset is None:
        raise Skip(f"{daw.lv2_bundle.name} carries no factory preset yet")
    label, settings = preset
    # JUCE 7.0.5's LV2 client publishes the parameters as LV2 patch properties, not control ports,
    # and Ardour's Lua reaches only control ports: the parameters are set through the preset, which
    # carries the plug-in's state.
    run, wav = daw.export("lv2", "LV2", preset=label)
    assert run.has("preset", *label.split(" ")), run.describe()
    print(f"    factory preset {label!r} ({', '.join(settings)}); Ardour reports latency {run.values('latency')}; "
          f"torvex-host renders with the VST 3 module")
    expect_render(daw, wav, settings, "lv2", "the preset did not change the signal")
    daw.lv2_settings = settings


def check_lv2_reopen(daw):
    """Ardour's Lua cannot read LV2 patch properties, so the parameters are read from the state the
    reopened plug-in gives Ardour when the session is saved again, and heard in its export."""
    if not hasattr(daw, "lv2_settings"):
        raise Skip("the LV2 preset check left no snapshot to reopen")
    saved = lv2_saved_settings(daw.session_dir, "lv2")
    assert saved == daw.lv2_settings, f"the preset gave {daw.lv2_settings}, Ardour saved {saved}"
    run, wav = daw.export("lv2-reopened", load="lv2")
    assert run.has("plugin", *PLUGIN_NAME.split(" ")), run.describe()
    reopened = lv2_saved_settings(daw.session_dir, "lv2-reopened")
    print(f"    saved again after reopening: {', '.join(reopened)}")
    assert reopened == daw.lv2_settings, f"saved {daw.lv2_settings}, reopened {reopened}"
    expect_render(daw, wav, daw.lv2_settings, "lv2-reopened", "the reopened plug-in did not change the signal")


def check_lv2_bypass(daw):
    need_lv2(daw)
    run, wav = daw.export("lv2-bypass", "LV2", bypass=1)
    assert run.has("bypassed", "true"), run.describe()
    actual, _ = read_wav_float(wav)
    dry, _ = read_wav_float(daw.dry)
    difference, where = compare(dry, actual, len(dry[0]))
    print(f"    bypassed from Ardour (the LV2 enabled port): largest difference from the dry take {difference:.3g} "
          f"at frame {where}, latency {run.values('latency')}")
    assert difference <= BYPASS_TOLERANCE, f"bypassed output differs from the input by {difference:.3g}"


CHECKS = [
    ("Ardour records a stereo take (Dummy backend)", check_record),
    ("export without a plug-in (the input, and the control for Ardour's own failures)", check_dry_control),
    ("VST 3 in Ardour: export equals torvex-host's render", check_vst3_render),
    ("VST 3 in Ardour: the DAW's bypass gives the input back, aligned", check_vst3_bypass),
    ("VST 3 in Ardour: every parameter comes back after saving and reopening", check_vst3_reopen),
    ("VST 3 in Ardour: a factory preset applied from its preset list, export equals torvex-host's render",
     check_vst3_preset_menu),
    ("Ardour 7.3 itself: its preset list freezes with a plug-in without JUCE that asks for a restart from "
     "setComponentState", check_plain_plugin_preset_menu),
    ("VST 3 in Ardour: a factory preset restored as the plug-in's saved state, export equals torvex-host's render",
     check_vst3_preset_state),
    ("VST 3 in Ardour: a project with both A/B slots reopens with the active one heard and both saved again",
     check_vst3_comparison_state),
    ("LV2 in Ardour: a factory preset applied, export equals torvex-host's render", check_lv2_preset_render),
    ("LV2 in Ardour: every parameter comes back after saving and reopening, and is heard", check_lv2_reopen),
    ("LV2 in Ardour: the DAW's bypass gives the input back, aligned", check_lv2_bypass),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True)
    parser.add_argument("--vst3-bundle", required=True)
    parser.add_argument("--lv2-bundle")
    parser.add_argument("--vst3-presets", help="folder of the factory .vstpreset files")
    parser.add_argument("--plain-vst3", help="the plain VST 3 plug-in's bundle (tests/daw/plain)")
    parser.add_argument("--scripts", required=True)
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()

    started = time.monotonic()
    daw = Daw(args)
    passed, failed, skipped = run_checks(CHECKS, daw)

    if daw.aborts:
        print(f"Ardour aborted on its way out, after its work was done, in {len(daw.aborts)} of "
              f"{daw.runs} runs: {daw.aborts}")
    if daw.retries:
        print(f"Ardour aborted before its take or export was complete, and the run was repeated, {len(daw.retries)} "
              f"times: {daw.retries}")
    print(f"DAW tests took {time.monotonic() - started:.0f} s; files in {daw.work}")
    print(f"daw: {passed} passed, {failed} failed, {skipped} skipped")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
