"""Running a table of checks, for the Python test stages (Windows under Wine, ARM under emulation,
the DAW): each check reports on its own line, a failed one does not stop the others."""

import argparse
import shutil
import time
import traceback
from pathlib import Path


class Skip(Exception):
    """A check that cannot run here; reported as a loud SKIP line, never as a pass."""


def run_checks(checks, subject):
    """Runs every (label, check) with check(subject); returns (passed, failed, skipped)."""
    passed = failed = skipped = 0
    for label, check in checks:
        print(f"[ RUN  ] {label}", flush=True)
        try:
            check(subject)
        except Skip as reason:
            skipped += 1
            print(f"[ SKIP ] {label}: SKIPPED, {reason}", flush=True)
        except Exception:  # a failed check reports and the others still run
            failed += 1
            print(f"[FAILED] {label}\n" + traceback.format_exc(), flush=True)
        else:
            passed += 1
            print(f"[  OK  ] {label}", flush=True)
    return passed, failed, skipped


def run_stage(checks, subject, stage, what_ran):
    """Runs the checks, then prints how long `what_ran` took and the stage's closing count,
    "STAGE: N passed, N failed"; returns the exit status."""
    started = time.monotonic()
    passed, failed, _ = run_checks(checks, subject)
    print(f"{what_ran} took {time.monotonic() - started:.0f} s")
    print(f"{stage}: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


def lv2_host_arguments(description):
    """The arguments of a stage that runs the LV2 module in a host and compares it with torvex-host's
    renders of the VST 3 module; its work folder is emptied."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--host", required=True, help="torvex-host")
    parser.add_argument("--vst3-bundle", required=True)
    parser.add_argument("--lv2-bundle", required=True)
    parser.add_argument("--vst3-presets", required=True, help="the factory .vstpreset files")
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()
    work = Path(args.work_dir)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    return args, work
