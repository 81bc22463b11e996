#!/usr/bin/python3
"""Runs one test in a sandbox of its own, so that any two tests can run at
the same moment: its own Wine prefix (a copy of the booted one, so its own
wine server), its own virtual display, its own temporary folder and, when
it needs sound (SONVIRE_TEST_SOUND=1), its own private sound server with the
one-clock bus. Everything it started is stopped when the test ends.
A second run of the same test in the same runtime folder (another ctest in
the same build beside this one) waits until the first has ended: the two
would share one sandbox.

  test-sandbox.py RUNTIME_DIR NAME -- COMMAND [ARGS...]

RUNTIME_DIR holds the booted prefix (wineprefix) and the sandboxes
(tests/NAME). Tests name the sound server's folder RUNTIME_DIR/pulse; in
their arguments and environment that folder is replaced by the sandbox's
own, a short one under /tmp (tests/NAME/pulse-dir names it). A sandbox is
removed when its test passes (or is skipped); after a failure its temporary
folder and its sound server's folder (with the server's log) are kept.

  test-sandbox.py RUNTIME_DIR --stop-all

stops whatever sandboxes a killed run left behind (their wine servers and
sound servers), and nothing else: a sandbox whose test still runs is left
alone.
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PULSE_BUS = os.path.join(HERE, "audio", "pulse-bus.sh")
SCREEN = "1280x1024x24"
# ctest's code for a skipped test (SKIP_RETURN_CODE): a pass as far as the sandbox is concerned.
SKIPPED = 77
# Wine's own program files in the prefix: only read once the prefix is
# booted, so a sandbox's prefix links them instead of copying 580 MB. The
# profile files there (win.ini, system.ini) are rewritten in place by the
# profile functions: those are copied.
SHARED_PART = os.path.join("drive_c", "windows")
WRITTEN_IN_PLACE = (".ini",)


# A socket's path holds at most 107 bytes; the sound server's socket lies at
# PULSE_DIR/pulse/native, so under a deep build folder it would not fit.
SHORT_FOLDERS = "/tmp"


def start_time(pid):
    """When process `pid` started, in clock ticks since boot (the 22nd field
    of its stat); None when it does not run. A process id may belong to
    another process soon after its own ended: the two never share this."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


class Sandbox:
    def __init__(self, runtime, name):
        self.base_prefix = os.path.join(runtime, "wineprefix")
        self.shared_pulse = os.path.join(runtime, "pulse")
        self.root = os.path.join(runtime, "tests", name)
        # Beside the sandbox's folder, which is removed and made anew: held
        # by the run that uses the sandbox, and let go by the system when
        # that run ends, however it ends.
        self.lock_path = self.root + ".lock"
        self.lock = None
        self.prefix = os.path.join(self.root, "wineprefix")
        self.pulse_record = os.path.join(self.root, "pulse-dir")
        self.pulse = None  # an earlier run's, once the sandbox is held
        self.temp = os.path.join(self.root, "tmp")
        self.display_pid = os.path.join(self.root, "xvfb.pid")
        self.display = None

    def wine_environment(self):
        return dict(os.environ, WINEPREFIX=self.prefix)

    def copy_prefix(self):
        def copy(source, target):
            relative = os.path.relpath(source, self.base_prefix)
            if relative.startswith(SHARED_PART + os.sep) and not source.lower().endswith(WRITTEN_IN_PLACE):
                os.link(source, target)
            else:
                shutil.copy2(source, target)
        shutil.copytree(self.base_prefix, self.prefix, symlinks=True, copy_function=copy)

    def start_display(self):
        """An Xvfb on a display number it picks itself (-displayfd), so that
        sandboxes starting together never race for one."""
        read_end, write_end = os.pipe()
        self.display = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "xvfb.log"), "w"),
            start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError(f"Xvfb did not start (see {self.root}/xvfb.log)")
        with open(self.display_pid, "w") as pid:  # for a stop after this process was killed
            pid.write(f"{self.display.pid} {start_time(self.display.pid)}")
        return ":" + number

    def hold(self, wait=True):
        """Takes the sandbox for this run; with `wait`, once no other run holds
        it, else only if none does (false then)."""
        os.makedirs(os.path.dirname(self.root), exist_ok=True)
        self.lock = open(self.lock_path, "a")
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
        except BlockingIOError:
            self.lock.close()
            self.lock = None
            return False
        self.pulse = open(self.pulse_record).read() if os.path.exists(self.pulse_record) else None
        return True

    def let_go(self):
        if self.lock:
            self.lock.close()
            self.lock = None

    def start(self, sound):
        self.stop()  # what a killed earlier run of this test left
        if self.pulse:
            shutil.rmtree(self.pulse, ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.temp)
        self.pulse = tempfile.mkdtemp(prefix="sonvire-pulse-", dir=SHORT_FOLDERS)
        with open(self.pulse_record, "w") as record:
            record.write(self.pulse)
        if os.path.isdir(self.base_prefix):
            self.copy_prefix()
        if sound and subprocess.run([PULSE_BUS, "start", self.pulse]).returncode != 0:
            raise RuntimeError("the sandbox's sound server did not start")
        return self.start_display()

    def stop(self):
        """Ends this sandbox's servers: the ones it started, found by its own folders."""
        if os.path.isdir(self.prefix):
            subprocess.run(["wineserver", "-k"], env=self.wine_environment(), stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.wine_environment(), stderr=subprocess.DEVNULL)
        if self.pulse and os.path.isdir(self.pulse):
            subprocess.run([PULSE_BUS, "stop", self.pulse])
        if self.display:
            self.display.terminate()
            self.display.wait()
        elif os.path.exists(self.display_pid):
            recorded = open(self.display_pid).read().split()  # "PID START"
            pid = int(recorded[0]) if recorded and recorded[0].isdigit() else None
            # Only the display server of that run, not a later holder of its id.
            if pid and len(recorded) == 2 and str(start_time(pid)) == recorded[1]:
                try:
                    os.kill(pid, signal.SIGTERM)
                except OSError:
                    pass  # ended just now

    def environment(self, display):
        environment = {name: self.own(value) for name, value in os.environ.items()}
        environment.update(SONVIRE_WINEPREFIX=self.prefix, SONVIRE_PULSE_DIR=self.pulse, DISPLAY=display,
                           TMPDIR=self.temp)
        environment.pop("XAUTHORITY", None)  # the display is local and asks for none
        return environment

    def own(self, text):
        """`text` with the shared sound server's folder replaced by this sandbox's."""
        if text == self.shared_pulse or text.startswith(self.shared_pulse + os.sep):
            return self.pulse + text[len(self.shared_pulse):]
        return text

    def finish(self, passed):
        self.stop()
        shutil.rmtree(self.prefix if not passed else self.root, ignore_errors=True)
        if passed:
            shutil.rmtree(self.pulse, ignore_errors=True)


def stop_all(runtime):
    tests = os.path.join(runtime, "tests")
    for name in sorted(os.listdir(tests)) if os.path.isdir(tests) else []:
        sandbox = Sandbox(runtime, name)
        if os.path.isdir(sandbox.root) and sandbox.hold(wait=False):
            sandbox.stop()
            sandbox.let_go()
    return 0


def main():
    if sys.argv[2:3] == ["--stop-all"]:
        return stop_all(sys.argv[1])
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    runtime, name, command = sys.argv[1], sys.argv[2], sys.argv[4:]
    sandbox = Sandbox(runtime, name)
    # ctest ends a test that overruns its time with TERM: the servers go too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    status = 1
    sandbox.hold()
    try:
        display = sandbox.start(os.environ.get("SONVIRE_TEST_SOUND") == "1")
        status = subprocess.run([sandbox.own(word) for word in command], env=sandbox.environment(display)).returncode
    finally:
        sandbox.finish(status in (0, SKIPPED))
        sandbox.let_go()
    return status


if __name__ == "__main__":
    sys.exit(main())
