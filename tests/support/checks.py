"""Running a table of checks, for the Python test stages (Windows under Wine, ARM under emulation,
the DAW): each check reports on its own line, a failed one does not stop the others."""

import traceback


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
