#!/usr/bin/python3
"""The real sonvire.exe beside a settings file it cannot write.

Wine running as root writes through FILE_ATTRIBUTE_READONLY (root may write
any file, and Wine does not refuse on the attribute itself), so a read-only
file or folder is made the Linux way: immutable (chattr +i), which root
cannot write either. Without that (no CAP_LINUX_IMMUTABLE, or a file system
without the flag) the test is skipped, with exit code 77.

Cases: the settings file immutable (the file stays as it was); the folder
immutable without a settings file (none is made); the folder immutable with
a settings file that is itself writable (the save writes a new file beside
it and puts that in its place, so a folder that takes no new file keeps the
old one as it was). In each, Sonvire comes up without a message; a close
whose save fails shows one box naming the file, and the close ends Sonvire
with exit code 0.

  reliability_unwritable_settings_test.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys

from reliability_probe import Sonvire, program_folder

SKIPPED = 77
# A buffer count the save writes differently (clamped to 10), so a save that
# got through would show.
SETTINGS = b"[sonvire]\r\nbuffercount=5\r\nbuffersize=1024\r\n"


def immutable(path, on):
    return subprocess.run(["chattr", "+i" if on else "-i", path], capture_output=True).returncode == 0


def run_sonvire(build, folder):
    """Starts it from another folder, looks for a message box, closes it,
    answering the box the failed save shows: its exit code, or what went
    wrong instead. It waits for each of these as long as Sonvire runs: a
    busy machine may hold it up for any time."""
    sonvire = Sonvire(build, folder, working_folder="/")
    try:
        if not sonvire.wait_for_window():
            return "no window"
        code, box = sonvire.probe("message-box", "1")
        if code == 0:
            return f"a message box: {box}"
        sonvire.probe("close")
        # The close's box, however long a busy machine takes to show it; or
        # the end, without one.
        while True:
            if not sonvire.alive():
                return "no message box at the close"
            code, box = sonvire.probe("message-box", "1")
            if code == 0:
                break
        if not (box.startswith("caption=Error;text=Cannot save settings to ") and box.endswith("\\config.ini!")):
            return f"the close showed {box}"
        return sonvire.process.wait()
    finally:
        sonvire.end()


def case(build, name, settings, lock):
    """`lock` names what is made immutable: "file" or "folder"; the settings
    file after the close must be as it was (None: no file)."""
    folder = program_folder(build, f"sonvire unwritable {name} ", settings)
    config = os.path.join(folder, "config.ini")
    locked = config if lock == "file" else folder
    try:
        if not immutable(locked, True):
            return None
        outcome = run_sonvire(build, folder)
        after = open(config, "rb").read() if os.path.exists(config) else None
        print(f"{name}: exit {outcome}; file after: {after!r}")
        failures = [] if outcome == 0 else [f"{name}: {outcome}"]
        if after != settings:
            failures.append(f"{name}: the file after the close is {after!r}, expected {settings!r}")
        return failures
    finally:
        immutable(locked, False)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    build = sys.argv[1]
    cases = [("file", SETTINGS, "file"), ("folder-without-file", None, "folder"),
             ("folder-with-file", SETTINGS, "folder")]
    failures = []
    for name, settings, lock in cases:
        found = case(build, name, settings, lock)
        if found is None:
            print("SKIPPED: chattr +i was refused here: no way to make a path unwritable for root")
            return SKIPPED
        failures += found
    for failure in failures:
        print(f"FAIL {failure}")
    failed = len({f.split(':')[0] for f in failures})
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
