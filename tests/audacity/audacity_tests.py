#!/usr/bin/env python3
"""Loads the built LV2 module in Debian's Audacity 3.2, headless, as a user's Audacity meets it.

Audacity runs on an X server of its own, from a home of its own that already holds a user's
settings, with only the built bundle on its LV2 path; it is driven through its scripting pipe
(mod-script-pipe, enabled in those settings): its plug-in scan must accept the module, and effects
applied to a whole track and to part of one are exported and compared with torvex-host's render
of the same audio with the same settings (the VST 3 module). Audacity hosts LV2 and not VST 3.
"""

import math
import os
import re
import select
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from checks import Skip, lv2_host_arguments, run_stage  # noqa: E402
from wav_files import read_wav_float, write_wav_float  # noqa: E402

PLUGIN_URI = "urn:brannoway:torvex"
# Audacity's scripting name for the effect: its name without spaces.
EFFECT_COMMAND = "BrannowayTorvex"
RATE = 44100  # a new Audacity project's rate
INPUT_SECONDS = 2.0
# Audacity hands the module 32-bit float blocks and exports 32-bit float samples; both hosts run the
# same plug-in code on the same CPU. What may differ is only how the audio is cut into blocks, which
# the plug-in's output does not depend on beyond float rounding (measured: equal bit for bit).
RENDER_TOLERANCE = 1.0e-6
COMMAND_SECONDS = 60
START_SECONDS = 30
WINDOW_SECONDS = 10
# The module's editor, as its X11 window in the host (source/editor/TorvexEditor.cpp).
EDITOR_SIZE = (560, 655)
# Where a user clicks in the project window (this X server's screen, Audacity's default layout and
# fonts), relative to its top left corner: the menu bar's Effect menu, and the track's Effects button
# (the realtime effect list) while that list is closed; then its Add effect button once it is open.
EFFECT_MENU = (418, 12)
TRACK_EFFECTS_BUTTON = (52, 166)
ADD_REALTIME_EFFECT = (127, 145)
# The effect dialog's Apply button, the last of its top row, from the dialog's top right corner.
APPLY_BUTTON = (-49, 21)
# The realtime Add effect menu has a submenu per vendor, sorted: Ardour's plug-ins come first, then ours.
VENDOR_ITEM = 1
MENU_ITEM_HEIGHT = 24
# suil's module that embeds an X11 editor in Audacity's GTK 3 dialog.
SUIL_X11_IN_GTK3 = "libsuil_x11_in_gtk3.so"
WINDOW_LINE = re.compile(r'^\s*(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)).*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s')

# A user's settings as Audacity 3.2.4 writes them, with the scripting module enabled (with the
# module file's time, or Audacity takes it for a new module and asks first), no welcome dialog (it
# would hold the pipe's commands until closed) and float WAV export.
SETTINGS = """PrefsVersion=1.1.1r1
[GUI]
ShowSplashScreen=0
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe={module}
[ModuleDateTime]
mod-script-pipe={module_time}
[Directories]
TempDir={temp}
[Version]
Major=3
Minor=2
Micro=4
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
"""
SCRIPT_MODULE = "/usr/lib/audacity/modules/mod-script-pipe.so"


def test_signal():
    """Two seconds of stereo at 44.1 kHz: a swelling sweep, louder on the left, with a burst."""
    frames = int(RATE * INPUT_SECONDS)
    left, right = [], []
    for n in range(frames):
        t = n / RATE
        level = min(1.0, 2.0 * t) * 0.5 * (2.0 if 1.2 < t < 1.3 else 1.0)
        left.append(level * math.sin(2.0 * math.pi * (110.0 + 400.0 * t) * t))
        right.append(0.7 * level * math.sin(2.0 * math.pi * (220.0 + 200.0 * t) * t + 0.3))
    return [left, right]


def max_difference(expected, actual, start, end):
    return max(abs(e[n] - a[n]) for e, a in zip(expected, actual) for n in range(start, end))


class Audacity:
    """One Audacity process with its X server, home and scripting pipe."""

    def __init__(self, args):
        self.args = args
        self.work = Path(args.work_dir)
        self.home = self.work / "home"
        self.log = open(self.work / "audacity.log", "w")
        self.xvfb = self.process = None
        uid = os.getuid()
        self.to_pipe = Path(f"/tmp/audacity_script_pipe.to.{uid}")
        self.from_pipe = Path(f"/tmp/audacity_script_pipe.from.{uid}")

    def start(self):
        # The pipes' names are the user's, so a second Audacity of the same user cannot be driven.
        others = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "audacity"], capture_output=True, text=True)
        if others.stdout.strip():
            raise RuntimeError(f"another Audacity of this user is running (pid {others.stdout.split()[0]}): "
                               "its scripting pipe would take these commands")
        for pipe in (self.to_pipe, self.from_pipe):
            pipe.unlink(missing_ok=True)
        config = self.home / ".config" / "audacity"
        config.mkdir(parents=True)
        (self.home / "tmp").mkdir()
        (config / "audacity.cfg").write_text(SETTINGS.format(
            module=SCRIPT_MODULE, temp=self.home / "tmp",
            module_time=time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.stat(SCRIPT_MODULE).st_mtime))))

        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,), stdout=self.log,
                                     stderr=subprocess.STDOUT)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()  # once the server accepts clients
        if not display:
            raise RuntimeError("Xvfb gave no display")
        self.display = f":{display}"

        env = dict(os.environ, HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / ".config"), DISPLAY=self.display,
                   LV2_PATH=str(Path(self.args.lv2_bundle).resolve().parent))
        self.process = subprocess.Popen(["audacity"], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        # The pipe opens before Audacity has scanned its plug-ins and shown its project window, and a
        # command sent before the window is up is never answered.
        deadline = time.monotonic() + START_SECONDS
        while not (self.to_pipe.exists() and self.from_pipe.exists() and self.window_is_up()):
            if self.process.poll() is not None:
                raise RuntimeError(f"Audacity exited ({self.process.returncode}) before its scripting pipe opened")
            if time.monotonic() > deadline:
                self.screenshot("start")
                raise RuntimeError(f"Audacity opened no scripting pipe in {START_SECONDS} s")
            time.sleep(0.2)
        # Each end is opened on a thread of its own, as the order in which Audacity opens them (each
        # open waits for the other side) is its own.
        opened = {}

        def open_end(name, path, flags):
            opened[name] = os.open(path, flags)

        openers = [threading.Thread(target=open_end, args=("to", self.to_pipe, os.O_WRONLY), daemon=True),
                   threading.Thread(target=open_end, args=("from", self.from_pipe, os.O_RDONLY), daemon=True)]
        for opener in openers:
            opener.start()
        for opener in openers:
            opener.join(max(0.0, deadline - time.monotonic()))
        if len(opened) != 2:
            self.screenshot("start")
            raise RuntimeError(f"Audacity did not open its scripting pipe's ends in {START_SECONDS} s")
        self.to_fd, self.from_fd = opened["to"], opened["from"]
        self.pending = b""
        # A command that arrives while Audacity is still starting is dropped: numbered messages until
        # one comes back.
        for attempt in range(START_SECONDS):
            os.write(self.to_fd, f"Message: Text=ready{attempt}\n".encode())
            if self.read_until(f"ready{attempt}\n".encode(), time.monotonic() + 1.0):
                self.read_until(b"BatchCommand finished: OK\n\n", time.monotonic() + COMMAND_SECONDS)
                self.pending = b""
                return self
        self.screenshot("start")
        raise RuntimeError(f"Audacity answered no scripting command in {START_SECONDS} s")

    def read_until(self, ending, deadline):
        """Reads replies until the pending text holds ending; False when the deadline passes first."""
        while ending not in self.pending:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or self.process.poll() is not None:
                return False
            if select.select([self.from_fd], [], [], remaining)[0]:
                self.pending += os.read(self.from_fd, 65536)
        return True

    def screenshot(self, label):
        """The X server's screen as a picture in the work folder, to show what Audacity is waiting for."""
        picture = self.work / f"{label}.png"
        subprocess.run(["import", "-window", "root", str(picture)], env=dict(os.environ, DISPLAY=self.display),
                       capture_output=True, timeout=30)
        print(f"Audacity's screen: {picture}", flush=True)

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=self.display), check=True,
                              capture_output=True, text=True, timeout=30).stdout

    def click(self, x, y):
        """A press and release of the first button at (x, y) on the screen, as the pointer brings them."""
        self.xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.3)  # a menu opened by the press ignores a release that comes with it
        self.xdotool("click", "1")

    def windows(self, under=None):
        """The windows under a window (the screen's, by default), as (id, name, x, y, width, height)
        with their positions on the screen."""
        listing = subprocess.run(["xwininfo", *(["-id", under] if under else ["-root"]), "-tree"],
                                 env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True,
                                 timeout=30).stdout
        found = []
        for line in listing.splitlines():
            match = WINDOW_LINE.match(line + " ")
            if match:
                window, name, width, height = match.group(1), match.group(2) or "", match.group(3), match.group(4)
                absolute = line.split()[-1].lstrip("+").split("+")
                found.append((window, name, int(absolute[0]), int(absolute[1]), int(width), int(height)))
        return found

    def visible_windows(self):
        shown = set(self.xdotool("search", "--onlyvisible", "--name", ".*").split())
        return [w for w in self.windows() if str(int(w[0], 16)) in shown and w[3] >= 0]

    def wait_for_window(self, what, found):
        """The first visible top-level window that found(window) accepts, waiting for it to appear."""
        deadline = time.monotonic() + WINDOW_SECONDS
        while True:
            for window in self.visible_windows():
                if found(window):
                    return window
            if time.monotonic() > deadline:
                self.screenshot(what.replace(" ", "-"))
                raise AssertionError(f"Audacity showed no {what} in {WINDOW_SECONDS} s")
            time.sleep(0.2)

    def project_window(self):
        return self.wait_for_window("project window", lambda w: w[4] > 800 and w[5] > 500)

    def open_popup(self, what, x, y, hover=False):
        """Clicks (or only points) at (x, y) and returns the menu that opens there."""
        before = {w[0] for w in self.visible_windows()}
        if hover:
            self.xdotool("mousemove", "--sync", str(x), str(y))
        else:
            self.click(x, y)
        return self.wait_for_window(what, lambda w: w[0] not in before and w[4] > 50 and w[5] > 20)

    def maps(self, library):
        return library in Path(f"/proc/{self.process.pid}/maps").read_text()

    def window_is_up(self):
        windows = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=self.display),
                                 capture_output=True, text=True, timeout=30).stdout
        return '"Audacity"' in windows

    def registry(self):
        return self.home / ".config" / "audacity" / "pluginregistry.cfg"

    def command(self, text):
        """Sends one scripting command; returns its reply, or raises when it does not finish OK."""
        os.write(self.to_fd, (text + "\n").encode())
        if not self.read_until(b"BatchCommand finished: ", time.monotonic() + COMMAND_SECONDS) or \
                not self.read_until(b"\n\n", time.monotonic() + COMMAND_SECONDS):
            raise RuntimeError(f"Audacity did not finish '{text}' in {COMMAND_SECONDS} s "
                               f"(exit status {self.process.poll()}); it said: {self.pending.decode()!r}")
        reply, self.pending = self.pending.decode(), b""
        if "BatchCommand finished: OK" not in reply:
            raise AssertionError(f"Audacity: '{text}' failed: {reply.strip()}")
        return reply

    def stop(self):
        """Audacity asked to quit (it then writes its plug-in registry) and its X server stopped."""
        for process in (self.process, self.xvfb):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if not self.log.closed:
            self.log.close()


class Session:
    def __init__(self, args, audacity):
        self.args = args
        self.audacity = audacity
        self.work = Path(args.work_dir)
        self.input = self.work / "input.wav"
        write_wav_float(self.input, test_signal(), RATE)
        self.input_audio, _ = read_wav_float(self.input)

    def render(self, source, target, *options):
        run = subprocess.run([self.args.host, "render", self.args.vst3_bundle, str(source), str(target),
                              "--format", "f32", *options], capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, f"torvex-host render failed: {run.stdout}{run.stderr}"
        return read_wav_float(target)[0]

    def apply(self, label, effect, selection=None):
        """A fresh track of the input, the effect (a scripting command, or a function that applies it
        as a user does) applied to all of it or to (start, end) seconds, exported; returns the
        export's channels."""
        exported = self.work / f"{label}.wav"
        commands = ["SelectAll:", "RemoveTracks:", f"Import2: Filename={self.input}"]
        if selection is None:
            commands.append("SelectAll:")
        else:
            commands.append(f"Select: Start={selection[0]} End={selection[1]} Mode=Set")
        for command in commands:
            self.audacity.command(command)
        if callable(effect):
            effect()
        else:
            self.audacity.command(effect)
        for command in ["SelectAll:", f"Export2: Filename={exported} NumChannels=2"]:
            self.audacity.command(command)
        audio, rate = read_wav_float(exported)
        assert rate == RATE, f"{exported}: {rate} Hz"
        assert len(audio) == 2 and len(audio[0]) == len(self.input_audio[0]), \
            f"{exported}: {len(audio)} channels of {len(audio[0])} frames, expected 2 of {len(self.input_audio[0])}"
        return audio


def registry_entry(audacity):
    """The lines of Audacity's plug-in registry about the module, as its scan left them."""
    registry = audacity.registry()
    sections = registry.read_text().split("\n[")
    found = [s for s in sections if f"Path={PLUGIN_URI}" in s.splitlines()]
    assert found, f"Audacity's scan did not list {PLUGIN_URI} in {registry}"
    return dict(line.split("=", 1) for line in found[0].splitlines()[1:] if "=" in line)


def check_offered(session):
    # (Audacity 3.2.4 never finishes the Brief form of this list.)
    commands = session.audacity.command("GetInfo: Type=Commands Format=JSON")
    assert f'"id":"{EFFECT_COMMAND}"' in commands, f"Audacity offers no {EFFECT_COMMAND} command"


def check_registry(session):
    session.audacity.stop()
    entry = registry_entry(session.audacity)
    # Before the module read 8-byte block lengths, Audacity's scan marked it Valid=0, Enabled=0 and
    # said "Incompatible plugin(s) found: urn:brannoway:torvex".
    assert entry.get("Valid") == "1" and entry.get("Enabled") == "1", f"Audacity's scan refused the module: {entry}"


def check_whole_track(session):
    expect_whole_track_render(session, "whole track", session.apply("whole-track", f"{EFFECT_COMMAND}:"))


def expect_whole_track_render(session, label, audacity_output):
    rendered = session.render(session.input, session.work / f"{label.replace(' ', '-')}-render.wav")
    frames = len(session.input_audio[0])
    difference = max_difference(rendered, audacity_output, 0, frames)
    print(f"{label}: largest difference from torvex-host's render {difference:.3g}", flush=True)
    # Were the latency left in, the output would lag by 67 frames: far above the tolerance.
    assert difference <= RENDER_TOLERANCE, f"Audacity's export differs from the render by {difference}"
    assert max_difference(session.input_audio, audacity_output, 0, frames) > 0.05, "the effect did nothing"


SELECTION = (0.5, 1.5)


def check_selection(session):
    expect_selection_render(session, "selection", session.apply("selection", f"{EFFECT_COMMAND}:", SELECTION))


def expect_selection_render(session, label, audacity_output):
    start, end = SELECTION
    first, last = round(start * RATE), round(end * RATE)
    excerpt = session.work / f"{label}-input.wav"
    write_wav_float(excerpt, [channel[first:last] for channel in session.input_audio], RATE)
    rendered = session.render(excerpt, session.work / f"{label}-render.wav")
    inside = max(abs(r[n] - a[first + n]) for r, a in zip(rendered, audacity_output) for n in range(last - first))
    outside = max(max_difference(session.input_audio, audacity_output, 0, first),
                  max_difference(session.input_audio, audacity_output, last, len(audacity_output[0])))
    print(f"{label}: inside {inside:.3g} from the render of the excerpt, outside {outside:.3g} from the input",
          flush=True)
    assert inside <= RENDER_TOLERANCE, f"the processed selection differs from the render by {inside}"
    assert outside == 0.0, f"audio outside the selection changed by {outside}"


def open_effect_dialog(audacity):
    """The effect's dialog, opened from the Effect menu as a user opens it: its plug-ins come last."""
    project = audacity.project_window()
    menu = audacity.open_popup("Effect menu", project[2] + EFFECT_MENU[0], project[3] + EFFECT_MENU[1])
    audacity.click(menu[2] + menu[4] // 2, menu[3] + menu[5] - MENU_ITEM_HEIGHT // 2 - 3)
    return audacity.wait_for_window("effect dialog", lambda w: w[1] == "Brannoway Torvex")


def editor_in(audacity, dialog, label):
    """What the dialog holds where the plug-in's editor goes: (the editor's window or None, and
    the screen's picture and the editor's distinct colours and mean level when it is there)."""
    picture = audacity.work / f"{label}.png"
    subprocess.run(["import", "-window", "root", str(picture)], env=dict(os.environ, DISPLAY=audacity.display),
                   check=True, capture_output=True, timeout=30)
    editors = [w for w in audacity.windows(dialog[0]) if (w[4], w[5]) == EDITOR_SIZE]
    if not editors:
        return None, picture, None
    editor = editors[0]
    crop = f"{editor[4]}x{editor[5]}+{editor[2]}+{editor[3]}"
    colours, level = subprocess.run(["convert", str(picture), "-crop", crop, "+repage", "-format", "%k %[fx:mean]",
                                     "info:"], check=True, capture_output=True, text=True, timeout=30).stdout.split()
    return editor, picture, (int(colours), float(level))


def check_dialog_applies(session):
    audacity = session.audacity
    seen = {}

    def through_the_dialog():
        dialog = open_effect_dialog(audacity)
        seen["editor"] = editor_in(audacity, dialog, "effect-dialog")
        seen["suil module loaded"] = audacity.maps(SUIL_X11_IN_GTK3)
        audacity.click(dialog[2] + dialog[4] + APPLY_BUTTON[0], dialog[3] + APPLY_BUTTON[1])
        deadline = time.monotonic() + WINDOW_SECONDS
        while any(w[0] == dialog[0] for w in audacity.visible_windows()):
            assert time.monotonic() < deadline, f"the effect dialog stayed open {WINDOW_SECONDS} s after Apply"
            time.sleep(0.2)

    session.dialog = seen
    expect_selection_render(session, "dialog", session.apply("dialog", through_the_dialog, SELECTION))


def check_dialog_editor(session):
    seen = getattr(session, "dialog", {})
    assert "editor" in seen, "the effect dialog did not open"
    editor, picture, pixels = seen["editor"]
    print(f"effect dialog: {picture}", flush=True)
    if editor is None and not seen["suil module loaded"]:
        # Debian's Audacity 3.2.4 sets SUIL_MODULE_DIR to its empty PKGLIBDIR before it loads any
        # plug-in, so suil looks for /libsuil_x11_in_gtk3.so, finds nothing, and Audacity quietly
        # shows its plain controls: the LV2 control ports (latency, freewheel, enabled) and none of
        # the module's parameters. No X11 editor of any plug-in can be embedded there.
        raise Skip("Audacity 3.2.4 showed its plain controls, not the module's editor: it points suil at an "
                   f"empty module folder, so suil could not load {SUIL_X11_IN_GTK3} to embed any X11 editor "
                   f"(screen: {picture})")
    assert editor is not None, f"the effect dialog holds no {EDITOR_SIZE[0]}x{EDITOR_SIZE[1]} editor window ({picture})"
    colours, level = pixels
    print(f"effect dialog: editor {editor[0]} at +{editor[2]}+{editor[3]}, {colours} colours, mean level {level:.3f}",
          flush=True)
    assert colours > 16 and level > 0.05, f"the editor in the effect dialog is not painted ({picture})"


def check_realtime_list(session):
    audacity = session.audacity

    def in_the_realtime_list():
        project = audacity.project_window()
        audacity.click(project[2] + TRACK_EFFECTS_BUTTON[0], project[3] + TRACK_EFFECTS_BUTTON[1])
        time.sleep(1.0)  # the list slides in beside the track
        add = audacity.open_popup("Add effect menu", project[2] + ADD_REALTIME_EFFECT[0],
                                  project[3] + ADD_REALTIME_EFFECT[1])
        vendor = audacity.open_popup("Brannoway submenu", add[2] + add[4] // 3,
                                     add[3] + MENU_ITEM_HEIGHT * VENDOR_ITEM + MENU_ITEM_HEIGHT // 2 + 5, hover=True)
        audacity.click(vendor[2] + vendor[4] // 2, vendor[3] + vendor[5] // 2)
        time.sleep(1.0)
        audacity.screenshot("realtime-list")

    # A realtime effect is the track's, whatever is selected; the export renders it.
    audacity_output = session.apply("realtime", in_the_realtime_list)
    expect_whole_track_render(session, "realtime list", audacity_output)


def check_factory_preset(session):
    preset = "Warm Vocal"
    preset_file = Path(session.args.vst3_presets) / f"{preset}.vstpreset"
    if not preset_file.is_file():
        raise Skip(f"{preset_file} is missing")
    audacity_output = session.apply("preset", f'{EFFECT_COMMAND}: Use_Preset="FactoryPreset:{preset}"')
    rendered = session.render(session.input, session.work / "preset-render.wav", "--preset", str(preset_file))
    defaults = session.render(session.input, session.work / "defaults-render.wav")
    frames = len(session.input_audio[0])
    difference = max_difference(rendered, audacity_output, 0, frames)
    if max_difference(defaults, audacity_output, 0, frames) <= RENDER_TOLERANCE < difference:
        raise Skip(f"Audacity applied the defaults, not the factory preset \"{preset}\" it was given through "
                   "Use_Preset (Audacity 3.2 sets an LV2 preset's control ports; the module's parameters are "
                   "LV2 patch properties)")
    assert difference <= RENDER_TOLERANCE, f"Audacity's export with the preset differs from the render by {difference}"


CHECKS = [
    ("Audacity offers the LV2 module as an effect", check_offered),
    ("applied to a whole track, the export equals torvex-host's render, latency removed", check_whole_track),
    ("applied to a selection, it changes only the selection, as torvex-host renders it", check_selection),
    ("a factory preset given through the scripting pipe", check_factory_preset),
    ("applied to a selection from the Effect menu's dialog, as torvex-host renders it", check_dialog_applies),
    ("the effect dialog shows the module's editor, painted", check_dialog_editor),
    ("added to the track's realtime effect list, the export equals torvex-host's render", check_realtime_list),
    ("Audacity's plug-in registry keeps the module valid and enabled after it quits", check_registry),
]


def main():
    args, _ = lv2_host_arguments(__doc__)

    audacity = Audacity(args)
    try:
        audacity.start()
        return run_stage(CHECKS, Session(args, audacity), "audacity", "Audacity")
    finally:
        audacity.stop()


if __name__ == "__main__":
    sys.exit(main())
