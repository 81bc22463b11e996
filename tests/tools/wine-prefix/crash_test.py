#!/usr/bin/python3
"""A program that crashes in the build's Wine prefix ends at once with its
exception code (an access violation, 0xC0000005), run the way ctest runs
every test program: through the build's wine-run.sh. No debugger and no
crash dialog may wait for somebody to close them.

  crash_test.py WINE_RUN CRASHING_PROGRAM
"""
import subprocess
import sys
import tempfile
import time

ACCESS_VIOLATION = 0xC0000005
# Far below ctest's limit of 300 s; a waiting debugger never ends by itself.
LIMIT_S = 60


def main():
    wine_run, program = sys.argv[1:3]
    # Files, not pipes: a debugger left waiting would hold a pipe open.
    with tempfile.TemporaryFile("w+") as output:
        started = time.monotonic()
        try:
            status = subprocess.run([wine_run, program], stdout=output, stderr=output,
                                    stdin=subprocess.DEVNULL, timeout=LIMIT_S).returncode
        except subprocess.TimeoutExpired:
            print(f"FAIL: the crashed program had not ended after {LIMIT_S} s (a debugger waits)")
            return 1
        elapsed = time.monotonic() - started
        output.seek(0)
        text = output.read()
    print(text)
    print(f"exit status {status} after {elapsed:.1f} s")
    # Wine ends the process with the exception code; a Linux parent sees its low byte.
    if status != ACCESS_VIOLATION & 0xFF:
        print(f"FAIL: exit status {status}, not {ACCESS_VIOLATION & 0xFF} (0x{ACCESS_VIOLATION:08X})")
        return 1
    if "page fault" not in text:
        print("FAIL: the output does not tell of the page fault")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
