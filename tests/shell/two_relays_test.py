#!/usr/bin/python3
"""Two copies of the real sonvire.exe from one folder, each on a settings
file of its own (-config a.ini, -config b.ini), relaying at once on two
buses of their own (relay-session.sh --bus), each judged sample for sample
as relay_audio_test.py judges one relay. While both relay, a second start
on a.ini ("-start -config a.ini") must end with 0 and leave one window on
that file, and both relays go on. Each copy is stopped as a script stops
it, with "-exit" on its file: a's first, which must end with 0 and save a.ini,
while b relays on (its relay lasts longer, is still exact after a has gone,
and is still relaying when it is stopped).

  two_relays_test.py SOURCE_DIR BUILD_DIR PULSE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from relay_audio_test import Copy, check, run_config, run_options
from reliability_probe import fields, windows_path

COUNT, SIZE = 60, 512
# b relays on for this much longer than a, after a's -exit.
SECONDS = {"a": 12, "b": 22}
# A second start is made once both relay; a window that never relays is a failure.
RELAYING_TIMEOUT_S = 60
COMMAND_TIMEOUT_S = 60  # a Wine program's start is slow on a busy machine, not this slow


def probe(build, program, title, *arguments):
    """sonvire-probe's output for the copy titled `title` from `program`."""
    environment = dict(os.environ, SONVIRE_PROBE_PROGRAM=windows_path(os.path.join(program, "sonvire.exe")),
                       SONVIRE_PROBE_TITLE=title)
    # A file, not a pipe: Wine's explorer.exe may inherit the handle and outlive the probe.
    with tempfile.TemporaryFile() as output:
        subprocess.run([os.path.join(build, "wine-run.sh"), os.path.join(build, "tests", "support", "sonvire-probe.exe"),
                        *arguments], stdout=output, stderr=subprocess.DEVNULL, env=environment, timeout=90)
        output.seek(0)
        return output.read().decode(errors="replace").strip()


def wait_until_relaying(build, program, title):
    deadline = time.monotonic() + RELAYING_TIMEOUT_S
    while time.monotonic() < deadline:
        if fields(probe(build, program, title, "status")).get("start") == "Stop":
            return True
        time.sleep(0.5)
    return False


def second_start(build, program, elsewhere):
    """The exit code of "sonvire.exe -start -config a.ini", started from another folder."""
    with tempfile.TemporaryFile() as output:
        return subprocess.run([os.path.join(build, "wine-run.sh"), os.path.join(program, "sonvire.exe"),
                               "-start", "-config", "a.ini"], cwd=elsewhere, stdout=output, stderr=output,
                              timeout=COMMAND_TIMEOUT_S).returncode


def saved_lines(path):
    with open(path, encoding="latin-1") as ini:
        return [line.strip() for line in ini if line.strip()]


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, build, pulse = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="sonvire two relays ")
    program = os.path.join(work, "program")
    os.makedirs(program)
    shutil.copy(os.path.join(build, "bin", "sonvire.exe"), program)
    options = run_options()
    results = {}

    def relay(name):
        results[name] = run_config(source, build, pulse, COUNT, SIZE, SECONDS[name], options,
                                   work=os.path.join(work, name), copy=Copy(program, f"{name}.ini", f"bus_{name}"))

    relays = [threading.Thread(target=relay, args=(name,)) for name in SECONDS]
    for thread in relays:
        thread.start()
    failures = []
    both_relaying = all(wait_until_relaying(build, program, f"Sonvire - {name}") for name in SECONDS)
    if not both_relaying:
        failures.append("the two copies were not both relaying")
    else:
        code = second_start(build, program, work)
        if code != 0:
            failures.append(f"a second start on a.ini ended with {code}, not 0")
        windows = fields(probe(build, program, "Sonvire - a", "windows")).get("windows")
        if windows != "1":
            failures.append(f"{windows} windows on a.ini after the second start")
    for thread in relays:
        thread.join()

    for name in SECONDS:
        result = results.get(name)
        if result is None:
            failures.append(f"{name}: the relay's session did not run")
            continue
        relay_failures, facts = check(result, COUNT, SIZE, options)
        failures += [f"{name}: {failure}" for failure in relay_failures]
        print(name, facts)
    a_records, b_records = (os.path.join(work, name, "program") for name in SECONDS)
    saved = saved_lines(os.path.join(program, "a.ini"))
    if "indevicename=bus_a_in" not in saved or "buffercount=60" not in saved:
        failures.append(f"a.ini was not saved at a's -exit: {saved}")
    if "indevicename=bus_b_in" not in saved_lines(os.path.join(program, "b.ini")):
        failures.append("b.ini was not saved at b's -exit")
    # b's state was read as it was stopped, after a's -exit had ended a.
    a_ended = os.path.getmtime(os.path.join(a_records, "exit.txt")) if os.path.exists(
        os.path.join(a_records, "exit.txt")) else None
    b_read = os.path.getmtime(os.path.join(b_records, "status.txt")) if os.path.exists(
        os.path.join(b_records, "status.txt")) else None
    if a_ended is None or b_read is None or b_read <= a_ended + 3:
        failures.append(f"b was not seen relaying seconds after a had ended (a ended {a_ended}, b read {b_read})")
    for failure in failures:
        print(f"FAIL {failure}")
    if failures:
        print(f"kept in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("two relays checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
