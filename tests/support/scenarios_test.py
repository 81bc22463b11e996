#!/usr/bin/python3
"""Runs each test of a GoogleTest program in a process of its own under
Wine, for scenarios whose fault is a crash: a crash would end the process,
and with it every test after it. A scenario passes only when its process
ended with exit code 0 after GoogleTest's "[  PASSED  ] 1 test." line, and
Wine printed no "Unhandled" line (a crash: with a debugger named in the
prefix a crashed program may still end with 0).

  scenarios_test.py WINE_RUN PROGRAM

The output goes through a file, not a pipe: the first Wine program that
needs the desktop starts Wine's explorer.exe, which inherits its standard
handles and lives on; a pipe held by it would never reach its end.
"""
import subprocess
import sys
import tempfile

SCENARIO_LIMIT_S = 120  # a Wine process start and a few windows; a hang is a failure
PASSED = "[  PASSED  ] 1 test."


def run(command):
    """(exit code or None after the time limit, the output)."""
    with tempfile.TemporaryFile("w+") as output:
        try:
            code = subprocess.run(command, stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                  timeout=SCENARIO_LIMIT_S).returncode
        except subprocess.TimeoutExpired:
            code = None
        output.seek(0)
        return code, output.read()


def scenarios(listing):
    """The full names in --gtest_list_tests' output: suites unindented, their tests indented."""
    names, suite = [], ""
    for line in listing.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.strip()
        else:
            names.append(suite + line.split("#")[0].strip())
    return names


def main():
    wine_run, program = sys.argv[1:3]
    code, listing = run([wine_run, program, "--gtest_list_tests"])
    names = scenarios(listing) if code == 0 else []
    if not names:
        print(listing)
        print("FAIL: no scenarios listed")
        return 1
    failed = 0
    for name in names:
        code, output = run([wine_run, program, f"--gtest_filter={name}", "--gtest_color=no"])
        faults = []
        if code != 0:
            faults.append("it did not end in time" if code is None else f"exit code {code}")
        if PASSED not in output:
            faults.append("GoogleTest did not report it passed")
        if "Unhandled" in output:
            faults.append("Wine reported a crash")
        print(output)
        print(f"{'FAIL' if faults else 'PASS'} {name}{': ' + '; '.join(faults) if faults else ''}")
        failed += bool(faults)
    print(f"{len(names) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
