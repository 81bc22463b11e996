"""The real sonvire.exe under Wine, run and read from the reliability test
scripts through sonvire-probe.

The probe's output goes through a file, not a pipe: the first Wine program
that needs the desktop starts Wine's explorer.exe, which inherits its
standard handles and lives on; a pipe held by it would never reach its end.
"""
import os
import re
import shutil
import subprocess
import tempfile


def program_folder(build, prefix, settings=None):
    """A new folder holding sonvire.exe and, unless None, config.ini with these bytes."""
    folder = tempfile.mkdtemp(prefix=prefix)
    shutil.copy(os.path.join(build, "bin", "sonvire.exe"), folder)
    if settings is not None:
        with open(os.path.join(folder, "config.ini"), "wb") as ini:
            ini.write(settings)
    return folder


def bus_fact(source, pulse, fact):
    """What tools/audio/pulse-bus.sh tells of the sound server's test bus: its
    rate, its sample format or its input."""
    return subprocess.run([os.path.join(source, "tools", "audio", "pulse-bus.sh"), fact, pulse],
                          capture_output=True, text=True, check=True).stdout.strip()


def bus_rate(source, pulse):
    """The rate the test bus runs at."""
    return int(bus_fact(source, pulse, "rate"))


def bus_bits(source, pulse):
    """The test bus's bits per sample: 16 (s16le) or 24 (s24le)."""
    return {"s16le": 16, "s24le": 24}[bus_fact(source, pulse, "format")]


def fields(line):
    """The probe's "name=value;name=value" lines as a dictionary."""
    return dict(item.split("=", 1) for item in line.split(";") if "=" in item)


def corrections_shown(text):
    """The counts in the overflow label's tooltip text (see window/CorrectionTip.cpp)."""
    if text == "Delay corrections: none":
        return (0, 0)
    found = re.fullmatch(r"Delay corrections: (\d+) \(buffers left out: (\d+), "
                         r"buffers of silence added: (\d+)\)", text)
    if not found or int(found[1]) != int(found[2]) + int(found[3]):
        return None
    return (int(found[2]), int(found[3]))


def windows_path(path):
    """The path as Windows programs under Wine name it (drive Z: is /)."""
    return "Z:" + path.replace("/", "\\")


class Sonvire:
    """sonvire.exe started from `folder` (in a session of its own), and the probe that reads it;
    with `log` (an open file) Wine's output and the program's go there."""

    def __init__(self, build, folder, *arguments, pulse=None, working_folder=None, log=None):
        self.build, self.folder = build, folder
        self.env = dict(os.environ)
        if pulse:
            self.env["PULSE_SERVER"] = f"unix:{pulse}/pulse/native"
        # The probe then reads this Sonvire's window, not another test's.
        self.env["SONVIRE_PROBE_PROGRAM"] = windows_path(os.path.join(os.path.abspath(folder), "sonvire.exe"))
        self.wine = os.path.join(build, "wine-run.sh")
        self.probe_program = os.path.join(build, "tests", "support", "sonvire-probe.exe")
        self.process = subprocess.Popen([self.wine, os.path.join(folder, "sonvire.exe"), *arguments],
                                        cwd=working_folder or folder, env=self.env, start_new_session=True,
                                        stdout=log, stderr=log)

    def probe(self, *arguments, timeout=90):  # past the probe's own waits of up to 60 s
        """The probe's exit code and output."""
        with tempfile.TemporaryFile() as output:
            code = subprocess.run([self.wine, self.probe_program, *arguments], stdout=output,
                                  stderr=subprocess.DEVNULL, timeout=timeout, env=self.env).returncode
            output.seek(0)
            return code, output.read().decode(errors="replace").strip()

    def wait_for_window(self):
        """Whether the window came up: waited for as long as Sonvire runs."""
        while self.alive():
            if self.probe("wait", "60")[0] == 0:
                return True
        return False

    def status(self):
        return fields(self.probe("status")[1])

    def corrections(self):
        """The delay corrections the window shows: (buffers left out, buffers of silence added),
        or None when the tooltip cannot be read or the delay is not held."""
        return corrections_shown(fields(self.probe("corrections")[1]).get("corrections", ""))

    def alive(self):
        return self.process.poll() is None

    def close(self):
        """Asks the window to close; the exit code, or None when it did not end."""
        self.probe("close")
        try:
            return self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            return None

    def end(self):
        """Kills it if it still runs."""
        if self.alive():
            os.killpg(self.process.pid, 9)
            self.process.wait()

    def saved(self):
        """The key=value lines of its settings file."""
        with open(os.path.join(self.folder, "config.ini"), encoding="latin-1") as ini:
            return dict(line.strip().split("=", 1) for line in ini if "=" in line)


def reported(failures):
    """Prints each failure and the verdict; the exit code a test script ends with."""
    for failure in failures:
        print(f"FAIL: {failure}")
    print("passed" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0
