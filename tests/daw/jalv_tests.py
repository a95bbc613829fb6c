#!/usr/bin/env python3
"""Runs the built LV2 module in Debian's Jalv, the console LV2 host, on JACK's dummy backend.

A JACK server of its own (a private server name, so it meets no one else's) runs in real time at
48 kHz in 512-frame blocks. Jalv loads the module from a home of its own, with only the built
bundle on its LV2 path, once from a state a user saved there (the factory preset "Warm Vocal") and
once with the defaults; jack_metro's clicks are fed in, and jack_rec records the clicks and Jalv's
output in the same process cycles. Each recording is compared with torvex-host's render of the
recorded clicks at the preset's settings and at the defaults (the VST 3 module): its first click,
the first 30 ms, must sound as the settings Jalv restored do, not as the defaults.

JACK connects no port of a client before it is active, so the blocks Jalv runs first after the
restore have nothing connected: the first click is the first sound that can reach the module.
"""

import math
import os
import subprocess
import sys
import time
import wave
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from checks import Skip, lv2_host_arguments, run_stage  # noqa: E402
from wav_files import read_wav_float, write_wav_float  # noqa: E402

PLUGIN_URI = "urn:brannoway:torvex"
PRESET = "Warm Vocal"
PRESET_URI = "urn:brannoway:torvex:preset:warm-vocal"
RATE = 48000
BLOCK = 512
CLIENT = "torvex"
METRO = "click"
# Four clicks a second, each a 20 ms tone burst at 880 Hz: the module's character and level show in
# the first 30 ms after the first onset.
METRO_ARGUMENTS = ["-b", "240", "-f", "880", "-A", "0.5", "-D", "20"]
METRO_PORT = f"{METRO}:240_bpm"
RECORD_SECONDS = 1
WINDOW_SECONDS = 0.030
ONSET_LEVEL = 1.0e-3
QUIET_SECONDS = 0.100
# Jalv's module and torvex-host's run the same code from the same recorded click (jack_rec writes
# 32-bit integer samples, 2^-31 steps), aligned by its onset; what tells them apart is that Jalv's
# module heard the clicks before it (its level detection remembers them through the silence between),
# while torvex-host's render starts at the click: measured 0.12 to 0.15 dB, the same in every run. 0.5
# dB holds that and is a quarter of what separates the preset from the defaults here (2.1 dB; at
# least 1 dB is asserted, so the comparison can tell them apart).
LEVEL_TOLERANCE_DB = 0.5
DISTINCT_DB = 1.0
START_SECONDS = 10

# A state as Jalv saves one (a folder with its manifest and state.ttl, subject <>): the factory
# preset's state, as a user who saved the preset in Jalv holds it.
STATE_MANIFEST = """@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<state.ttl>
    a pset:Preset ;
    lv2:appliesTo <{plugin}> ;
    rdfs:seeAlso <state.ttl> .
"""


def read_wav_pcm(path):
    """The channels of a WAV file of integer samples, as lists of floats in [-1, 1)."""
    with wave.open(str(path)) as recording:
        channels, width, frames = recording.getnchannels(), recording.getsampwidth(), recording.getnframes()
        assert recording.getframerate() == RATE, f"{path} is at {recording.getframerate()} Hz"
        data = recording.readframes(frames)
    scale = float(1 << (8 * width - 1))
    step = channels * width
    return [[int.from_bytes(data[n * step + c * width:n * step + (c + 1) * width], "little", signed=True) / scale
             for n in range(frames)] for c in range(channels)]


def level_db(channels, start, end):
    energy = sum(x * x for channel in channels for x in channel[start:end]) / (len(channels) * (end - start))
    return 10.0 * math.log10(energy) if energy > 0 else -math.inf


class Jack:
    """A JACK server on the dummy backend under a private name, and the clients started on it."""

    def __init__(self, work):
        self.work = work
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=f"torvex-jalv-{os.getpid()}", JACK_NO_AUDIO_RESERVATION="1")
        self.log = open(work / "jack.log", "w")
        self.server = None
        self.clients = []

    def start(self):
        self.server = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", str(BLOCK)],
                                       env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL)
        waited = subprocess.run(["jack_wait", "-w", "-t", str(START_SECONDS)], env=self.env, capture_output=True,
                                text=True, timeout=START_SECONDS + 5)
        if waited.returncode != 0 or self.server.poll() is not None:
            self.stop()
            raise Skip(f"jackd could not start on the dummy backend here (exit status {self.server.returncode}): "
                       + (self.work / "jack.log").read_text()[-400:])

    def tool(self, *arguments, timeout=10):
        return subprocess.run(arguments, env=self.env, capture_output=True, text=True, timeout=timeout)

    def client(self, arguments, env=None, name=None):
        """A client process, kept running with its standard input open."""
        log = open(self.work / f"{name or arguments[0]}.log", "w")
        process = subprocess.Popen(arguments, env=dict(self.env, **(env or {})), stdin=subprocess.PIPE,
                                   stdout=log, stderr=subprocess.STDOUT)
        self.clients.append((process, log))
        return process

    def wait_for_ports(self, ports, process, what):
        deadline = time.monotonic() + START_SECONDS
        while True:
            listed = set(self.tool("jack_lsp").stdout.split())
            if set(ports) <= listed:
                return
            if process.poll() is not None:
                raise AssertionError(f"{what} exited ({process.returncode}) before its ports appeared")
            assert time.monotonic() < deadline, f"{what} registered no {ports} in {START_SECONDS} s"
            time.sleep(0.05)

    def stop_clients(self):
        for process, log in self.clients:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            log.close()
        statuses = [process.returncode for process, _ in self.clients]
        self.clients = []
        return statuses

    def stop(self):
        self.stop_clients()
        if self.server is not None and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        if not self.log.closed:
            self.log.close()


class Session:
    def __init__(self, args, jack, work):
        self.args = args
        self.jack = jack
        self.work = work
        self.home = work / "home"
        self.state_dir = self.home / "jalv-states" / "warm-vocal"
        self.recordings = {}
        self.jack_missing = None

    def require_jack(self):
        if self.jack_missing is not None:
            raise Skip(self.jack_missing)

    def save_user_state(self):
        preset_file = Path(self.args.lv2_bundle) / "Warm-Vocal.ttl"
        text = preset_file.read_text()
        assert f"<{PRESET_URI}>" in text, f"{preset_file} does not describe {PRESET_URI}"
        self.state_dir.mkdir(parents=True)
        (self.state_dir / "state.ttl").write_text(text.replace(f"<{PRESET_URI}>", "<>"))
        (self.state_dir / "manifest.ttl").write_text(STATE_MANIFEST.format(plugin=PLUGIN_URI))

    def record(self, label, jalv_arguments):
        """Jalv run with the arguments, the clicks fed in and a second of both recorded; returns the
        recording's channels (clicks, left, right)."""
        jack = self.jack
        env = {"HOME": str(self.home), "LV2_PATH": str(Path(self.args.lv2_bundle).resolve().parent)}
        jalv = jack.client(["jalv", "-n", CLIENT, "-x", *jalv_arguments], env=env, name=f"jalv-{label}")
        outputs = [f"{CLIENT}:audio_out_1", f"{CLIENT}:audio_out_2"]
        jack.wait_for_ports([f"{CLIENT}:audio_in_1", f"{CLIENT}:audio_in_2", *outputs], jalv, "Jalv")
        metro = jack.client(["jack_metro", "-n", METRO, *METRO_ARGUMENTS], name=f"metro-{label}")
        jack.wait_for_ports([METRO_PORT], metro, "jack_metro")
        for port in (1, 2):
            connected = jack.tool("jack_connect", METRO_PORT, f"{CLIENT}:audio_in_{port}")
            assert connected.returncode == 0, f"jack_connect failed: {connected.stdout}{connected.stderr}"
        recording = self.work / f"jalv-{label}.wav"
        recorder = jack.client(["jack_rec", "-f", str(recording), "-d", str(RECORD_SECONDS), "-b", "32",
                                METRO_PORT, *outputs], name=f"jack_rec-{label}")
        recorder.wait(timeout=RECORD_SECONDS + START_SECONDS)
        assert jalv.poll() is None, f"Jalv exited ({jalv.returncode}) while running the module"
        jack.stop_clients()
        log = (self.work / f"jalv-{label}.log").read_text()
        assert recorder.returncode == 0, f"jack_rec exited {recorder.returncode}"
        channels = read_wav_pcm(recording)
        assert len(channels) == 3 and len(channels[0]) >= RATE * RECORD_SECONDS // 2, \
            f"{recording}: {len(channels)} channels of {len(channels[0])} frames"
        self.recordings[label] = (channels, log)
        return channels

    def render(self, label, clicks, options):
        source = self.work / f"clicks-{label}.wav"
        target = self.work / f"render-{label}.wav"
        write_wav_float(source, [clicks, clicks], RATE)
        run = subprocess.run([self.args.host, "render", self.args.vst3_bundle, str(source), str(target),
                              "--format", "f32", *options], capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, f"torvex-host render failed: {run.stdout}{run.stderr}"
        return read_wav_float(target)[0]


def first_window(clicks, output):
    """The first click in the recording that follows silence in the clicks and in Jalv's output, and
    the end of the window after it."""
    quiet = int(QUIET_SECONDS * RATE)
    for onset in range(quiet, len(clicks)):
        if abs(clicks[onset]) > ONSET_LEVEL:
            break
    else:
        raise AssertionError("the recording holds no click from jack_metro after silence")
    before = max(abs(x) for channel in output for x in channel[onset - quiet:onset])
    assert before < ONSET_LEVEL, f"Jalv's output is not silent before the click at frame {onset} ({before:.2g})"
    end = onset + int(WINDOW_SECONDS * RATE)
    assert end <= len(clicks), f"the first click, at frame {onset}, leaves no {WINDOW_SECONDS * 1000:.0f} ms"
    return onset, end


def check_runs_state(session):
    session.require_jack()
    session.save_user_state()
    clicks, left, right = session.record("state", ["-l", str(session.state_dir)])
    log = session.recordings["state"][1]
    assert "Failed to load state" not in log, f"Jalv refused the saved state:\n{log}"
    for name, channel in (("left", left), ("right", right)):
        assert all(math.isfinite(x) for x in channel), f"Jalv's {name} output is not finite"
        peak = max(abs(x) for x in channel)
        assert peak > 0.01, f"Jalv's {name} output is silent (peak {peak:.2g})"
    print(f"    Jalv ran the module from the saved state: {len(clicks)} frames, "
          f"output peak {max(abs(x) for x in left + right):.3f}", flush=True)


def check_first_click_level(session):
    session.require_jack()
    if "state" not in session.recordings:
        raise AssertionError("Jalv did not run the module from the saved state")
    preset_file = Path(session.args.vst3_presets) / f"{PRESET}.vstpreset"
    if not preset_file.is_file():
        raise Skip(f"{preset_file} is missing")
    session.record("defaults", [PLUGIN_URI])
    levels = {}
    for label in ("state", "defaults"):
        channels = session.recordings[label][0]
        clicks, output = channels[0], channels[1:]
        onset, end = first_window(clicks, output)
        from_onset = [0.0] * onset + list(clicks[onset:])
        at_preset = session.render(f"{label}-preset", from_onset, ["--preset", str(preset_file)])
        at_defaults = session.render(f"{label}-defaults", from_onset, [])
        levels[label] = (level_db(output, onset, end), level_db(at_preset, onset, end),
                         level_db(at_defaults, onset, end))
        print(f"    Jalv {label}: first click at frame {onset}; first {WINDOW_SECONDS * 1000:.0f} ms "
              f"at {levels[label][0]:.3f} dB, torvex-host at the preset {levels[label][1]:.3f} dB, "
              f"at the defaults {levels[label][2]:.3f} dB", flush=True)
        assert abs(levels[label][1] - levels[label][2]) >= DISTINCT_DB, \
            f"the preset and the defaults sound alike ({levels[label][1]:.2f} / {levels[label][2]:.2f} dB)"
    jalv, preset, defaults = levels["state"]
    assert abs(jalv - preset) <= LEVEL_TOLERANCE_DB, \
        f"Jalv's first click from the saved state is at {jalv:.3f} dB, the preset's render at {preset:.3f} dB " \
        f"(the defaults' at {defaults:.3f} dB)"
    jalv, preset, defaults = levels["defaults"]
    assert abs(jalv - defaults) <= LEVEL_TOLERANCE_DB, \
        f"Jalv's first click with the defaults is at {jalv:.3f} dB, the defaults' render at {defaults:.3f} dB"


CHECKS = [
    ("Jalv runs the module from a user's saved state: finite output, not silent", check_runs_state),
    ("Jalv's first click after the restore is at the preset's level, not the defaults'", check_first_click_level),
]


def main():
    args, work = lv2_host_arguments(__doc__)

    jack = Jack(work)
    session = Session(args, jack, work)
    try:
        try:
            jack.start()
        except Skip as reason:
            session.jack_missing = str(reason)
        return run_stage(CHECKS, session, "jalv", "Jalv")
    finally:
        jack.stop()


if __name__ == "__main__":
    sys.exit(main())
