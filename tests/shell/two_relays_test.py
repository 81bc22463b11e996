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
# How long each relays; b begins once a relays (below) and goes on for
# several seconds after a's -exit.
SECONDS = {"a": 20, "b": 22}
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


# The latency label before any start: a window whose start was refused
# still shows it, under the box that says why.
UNSTARTED_LATENCY = "Latency   0 ms"


def wait_until_relaying(build, program, title):
    """None once the copy relays; else what it shows instead (its box, if one is up)."""
    deadline = time.monotonic() + RELAYING_TIMEOUT_S
    while time.monotonic() < deadline:
        status = fields(probe(build, program, title, "status"))
        if status.get("start") == "Stop" and status.get("latency", UNSTARTED_LATENCY) != UNSTARTED_LATENCY:
            return None
        time.sleep(0.5)
    return f"{status}, box: {probe(build, program, title, 'message-box', '1') or 'none'}"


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

    # b's session begins once a relays. Started at one moment, the two copies
    # meet the devices of two new buses at once, and a copy's start was seen
    # refused now and then on a busy machine ("Cannot open input device!",
    # twice in about fifteen runs). Wine's winepulse gives a device it has
    # not met before a GUID it makes and stores in the registry without a lock
    # (get_device_guid), so two processes meeting it together may each keep
    # their own, and one whose GUID is not the stored one cannot open it: the
    # likely cause, though a minimal program opening new devices from two and
    # twelve processes at once never failed here. A user's devices are long
    # known; the test bed's are new at every run.
    relays = {name: threading.Thread(target=relay, args=(name,)) for name in SECONDS}
    begun = time.monotonic()
    failures = []
    for name, thread in relays.items():
        thread.start()
        shown = wait_until_relaying(build, program, f"Sonvire - {name}")
        if shown:
            failures.append(f"{name} was not relaying: {shown}")
            break
    print(f"both relaying {time.monotonic() - begun:.1f} s after the sessions began")
    if not failures:
        code = second_start(build, program, work)
        print(f"the second start ended {time.monotonic() - begun:.1f} s after the sessions began")
        if code != 0:
            failures.append(f"a second start on a.ini ended with {code}, not 0")
        windows = fields(probe(build, program, "Sonvire - a", "windows")).get("windows")
        if windows != "1":
            failures.append(f"{windows} windows on a.ini after the second start")
    for thread in relays.values():
        if thread.ident:  # started
            thread.join()
    print(f"both sessions ended {time.monotonic() - begun:.1f} s after they began")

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
