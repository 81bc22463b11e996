#!/usr/bin/python3
"""What a test sees of its sandbox (tools/test-sandbox.py), registered the
way tests were before sandboxes: a plain add_test naming the shared sound
server's folder, with the lock on it. The folder it is given must be its
sandbox's own, with a sound server answering there (the one-clock bus); the
display, the temporary folder and the Wine prefix (through the build's
wine-run.sh) must be its sandbox's too.

  sandboxed.py PULSE_DIR        (environment: SONVIRE_TEST_RUNTIME)
"""
import os
import subprocess
import sys


def main():
    pulse = sys.argv[1]
    runtime = os.environ["SONVIRE_TEST_RUNTIME"]
    wine_run = os.path.join(os.path.dirname(runtime), "wine-run.sh")
    sandbox = os.path.dirname(os.environ.get("SONVIRE_WINEPREFIX", ""))
    failures = []

    def check(condition, text):
        if not condition:
            failures.append(text)

    check(pulse != os.path.join(runtime, "pulse"), f"given the shared sound server's folder {pulse}")
    check(os.path.dirname(sandbox) == os.path.join(runtime, "tests"), f"the Wine prefix is not a sandbox's")
    sinks = subprocess.run(["pactl", "list", "short", "sinks"], capture_output=True, text=True,
                           env=dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native"))
    check(sinks.returncode == 0 and "\tbus\t" in sinks.stdout, f"no sound server with the bus at {pulse}")
    display = os.environ.get("DISPLAY", "")
    check(display and subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0,
          f"no display answers at {display!r}")
    check(os.environ.get("TMPDIR", "").startswith(sandbox + os.sep), f"temporary folder {os.environ.get('TMPDIR')}")
    for option, expected in (("--pulse-dir", pulse), ("--prefix-dir", os.path.join(sandbox, "wineprefix"))):
        told = subprocess.run([wine_run, option], capture_output=True, text=True).stdout.strip()
        check(told == expected, f"wine-run.sh {option} gives {told}, not {expected}")
    check(os.path.isfile(os.path.join(sandbox, "wineprefix", "system.reg")), "no copy of the booted prefix")
    print(f"sandbox {sandbox}: display {display}")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
