"""tools/test-sandbox.py on a runtime folder of its own, with a small stand-in
for the booted prefix: two sandboxes side by side each get their own
display, sound server, temporary folder and prefix copy, and nothing of
them is left running afterwards; a second run of one test waits for the
first and leaves it running; a failing test keeps its temporary folder;
--stop-all ends the servers of a sandbox that was killed, and no others:
not those of a sandbox whose test runs, nor a display server that took the
process id a killed sandbox's had.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("SONVIRE_SOURCE_DIR", "")
SANDBOX = os.path.join(SOURCE, "tools", "test-sandbox.py")
PULSE_BUS = os.path.join(SOURCE, "tools", "audio", "pulse-bus.sh")
SETTLE_S = 20  # far past a sandbox's start (a display and a sound server)

# Run inside a sandbox: writes what it sees to FACTS, then waits until
# OTHER exists, so that both sandboxes are seen running at once.
SEEN = """
import json, os, subprocess, sys, time
pulse, facts, other = sys.argv[1:4]
answers = lambda command, **env: subprocess.run(command, capture_output=True,
                                                env=dict(os.environ, **env)).returncode == 0
sandbox = os.path.dirname(os.environ["TMPDIR"])
seen = {"pulse": pulse, "display": os.environ["DISPLAY"], "temp": os.environ["TMPDIR"],
        "display_server": int(open(os.path.join(sandbox, "xvfb.pid")).read().split()[0]),
        "prefix": os.environ["SONVIRE_WINEPREFIX"],
        "sound": answers(["pactl", "info"], PULSE_SERVER="unix:%s/pulse/native" % pulse),
        "shown": answers(["xdpyinfo"])}
json.dump(seen, open(facts + ".part", "w"))
os.rename(facts + ".part", facts)
for _ in range(200):
    if os.path.exists(other):
        break
    time.sleep(0.1)
"""


def sound_answers(pulse):
    return subprocess.run(["pactl", "info"], capture_output=True,
                          env=dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native")).returncode == 0


def display_answers(display):
    return subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0


def waits_for_lock(pid):
    """Whether process `pid` waits to take a lock on a file (flock)."""
    with open("/proc/locks") as locks:
        return any(line.split()[1:3] == ["->", "FLOCK"] and line.split()[5] == str(pid) for line in locks)


def display_server_runs(pid):
    """Whether the X server of that id runs (its display's number may be another's soon after)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as command:
            return command.read().startswith(b"Xvfb\0")
    except OSError:
        return False


@unittest.skipUnless(SOURCE, "SONVIRE_SOURCE_DIR is set by ctest")
class SandboxTest(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="sandbox-runtime-")  # a sound server socket path holds no space
        prefix = os.path.join(self.runtime, "wineprefix")
        os.makedirs(os.path.join(prefix, "drive_c", "windows", "system32"))
        for name in ("system.reg", "drive_c/windows/win.ini", "drive_c/windows/system32/kernel32.dll"):
            with open(os.path.join(prefix, name), "w") as f:
                f.write(name)
        self.base = prefix

    def tearDown(self):
        subprocess.run([sys.executable, SANDBOX, self.runtime, "--stop-all"])
        tests = os.path.join(self.runtime, "tests")
        for name in os.listdir(tests) if os.path.isdir(tests) else []:
            record = os.path.join(tests, name, "pulse-dir")  # kept by a sandbox that did not pass
            if os.path.exists(record):
                with open(record) as f:
                    subprocess.run(["rm", "-rf", f.read()])
        subprocess.run(["rm", "-rf", self.runtime])

    def sandbox(self, name, *command, sound=True):
        environment = dict(os.environ, SONVIRE_TEST_SOUND="1" if sound else "0")
        return subprocess.Popen([sys.executable, SANDBOX, self.runtime, name, "--", *command], env=environment,
                                start_new_session=True)

    def showing_sandbox(self, name, then, sound=True):
        """A sandbox whose test tells its display and then runs the shell
        command `then`: the run and the display, once told."""
        display_file = os.path.join(self.runtime, f"{name}-display")
        run = self.sandbox(name, "sh", "-c", f"echo $DISPLAY > '{display_file}'; {then}", sound=sound)
        for _ in range(SETTLE_S * 10):
            if os.path.exists(display_file):
                break
            time.sleep(0.1)
        with open(display_file) as f:
            return run, f.read().strip()

    def until_told(self):
        """A shell command that ends once told_to_go_on() was called."""
        return f"while [ ! -e '{os.path.join(self.runtime, 'go-on')}' ]; do sleep 0.1; done"

    def told_to_go_on(self):
        open(os.path.join(self.runtime, "go-on"), "w").close()

    def test_two_sandboxes_side_by_side_share_nothing_and_leave_nothing(self):
        shared_pulse = os.path.join(self.runtime, "pulse")
        facts = [os.path.join(self.runtime, f"seen-{n}.json") for n in (1, 2)]
        runs = [self.sandbox(f"side_{n}", sys.executable, "-c", SEEN, shared_pulse, facts[n - 1], facts[2 - n])
                for n in (1, 2)]
        self.assertEqual([run.wait(timeout=SETTLE_S + 30) for run in runs], [0, 0])
        seen = []
        for name in facts:
            with open(name) as f:
                seen.append(json.load(f))
        for name, each in zip(("side_1", "side_2"), seen):
            own = os.path.join(self.runtime, "tests", name)
            self.assertNotEqual(each["pulse"], shared_pulse)
            self.assertTrue(each["sound"], f"{name}: no sound server of its own")
            self.assertTrue(each["shown"], f"{name}: no display")
            self.assertTrue(each["temp"].startswith(own + os.sep))
            self.assertEqual(each["prefix"], os.path.join(own, "wineprefix"))
            self.assertFalse(os.path.exists(own), f"{name}: its folder was left after it passed")
            self.assertFalse(sound_answers(each["pulse"]), f"{name}: its sound server runs on")
            self.assertFalse(os.path.exists(each["pulse"]), f"{name}: its sound server's folder was left")
            self.assertFalse(display_server_runs(each["display_server"]), f"{name}: its display runs on")
        self.assertNotEqual(seen[0]["display"], seen[1]["display"])
        self.assertNotEqual(seen[0]["pulse"], seen[1]["pulse"])

    def test_a_second_run_of_a_test_waits_for_the_first_and_leaves_it_running(self):
        first, display = self.showing_sandbox("same", self.until_told(), sound=False)
        second = self.sandbox("same", "true", sound=False)
        try:
            # Until the second run waits for the sandbox, or has done what it
            # would do in it.
            for _ in range(SETTLE_S * 10):
                if second.poll() is not None or waits_for_lock(second.pid) or not display_answers(display):
                    break
                time.sleep(0.1)
            self.assertTrue(display_answers(display), "the second run stopped the first one's display")
            self.assertIsNone(second.poll(), "the second run did not wait for the first")
        finally:
            self.told_to_go_on()
        self.assertEqual(first.wait(timeout=60), 0)
        self.assertEqual(second.wait(timeout=SETTLE_S + 30), 0)

    def test_a_prefix_copy_links_only_what_wine_only_reads(self):
        keep = os.path.join(self.runtime, "copy")
        script = f"import shutil, os; shutil.copytree(os.environ['SONVIRE_WINEPREFIX'], {keep!r}, copy_function=os.link)"
        self.assertEqual(self.sandbox("copy", sys.executable, "-c", script, sound=False).wait(timeout=60), 0)
        base_inode = lambda name: os.stat(os.path.join(self.base, name)).st_ino
        copy_inode = lambda name: os.stat(os.path.join(keep, name)).st_ino
        self.assertEqual(copy_inode("drive_c/windows/system32/kernel32.dll"),
                         base_inode("drive_c/windows/system32/kernel32.dll"))
        for written in ("system.reg", "drive_c/windows/win.ini"):
            self.assertNotEqual(copy_inode(written), base_inode(written), written)

    def test_a_failing_test_keeps_its_temporary_folder_and_its_status(self):
        script = "import os, sys; open(os.path.join(os.environ['TMPDIR'], 'kept'), 'w').close(); sys.exit(3)"
        self.assertEqual(self.sandbox("failing", sys.executable, "-c", script).wait(timeout=60), 3)
        own = os.path.join(self.runtime, "tests", "failing")
        self.assertTrue(os.path.exists(os.path.join(own, "tmp", "kept")))
        self.assertFalse(os.path.exists(os.path.join(own, "wineprefix")))
        with open(os.path.join(own, "pulse-dir")) as f:
            pulse = f.read()
        self.assertTrue(os.path.exists(os.path.join(pulse, "pulseaudio.log")), "its sound server's log went")
        self.assertFalse(sound_answers(pulse))

    def test_stop_all_ends_what_a_killed_sandbox_left_and_nothing_else(self):
        run, display = self.showing_sandbox("killed", "sleep 60")
        with open(os.path.join(self.runtime, "tests", "killed", "pulse-dir")) as f:
            pulse = f.read()
        with open(os.path.join(self.runtime, "tests", "killed", "xvfb.pid")) as f:
            display_server = int(f.read().split()[0])
        self.assertTrue(sound_answers(pulse))
        self.assertTrue(display_answers(display))
        os.killpg(run.pid, signal.SIGKILL)  # as ctest ends a test that overran its time
        run.wait()
        # A sandbox whose test still runs, beside it.
        running, running_display = self.showing_sandbox("running", self.until_told())
        # A sandbox killed long ago whose display server's process id now
        # belongs to another display server (a later sandbox's, say).
        read_end, write_end = os.pipe()
        later_display_server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"],
                                                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.assertTrue(numbers.readline().strip(), "no display server to stand in")
        long_ago = os.path.join(self.runtime, "tests", "long_ago")
        os.makedirs(long_ago)
        with open(os.path.join(long_ago, "xvfb.pid"), "w") as f:
            f.write(f"{later_display_server.pid} 1")  # it started at another moment
        # Under /tmp, as the sandboxes' own: a socket's path holds at most 107
        # bytes, and this test's folder lies as deep as the build folder.
        other = tempfile.mkdtemp(prefix="other-pulse-", dir="/tmp")
        subprocess.run([PULSE_BUS, "start", other], check=True)
        try:
            self.assertTrue(sound_answers(pulse) and display_answers(display),
                            "a killed sandbox cannot have stopped its servers")
            subprocess.run([sys.executable, SANDBOX, self.runtime, "--stop-all"], check=True)
            self.assertFalse(sound_answers(pulse))
            self.assertFalse(display_server_runs(display_server))
            self.assertTrue(sound_answers(other), "--stop-all stopped a server no sandbox started")
            self.assertTrue(display_answers(running_display), "--stop-all stopped a running sandbox's display")
            self.assertIsNone(later_display_server.poll(), "--stop-all stopped a display no sandbox of it started")
        finally:
            subprocess.run([PULSE_BUS, "stop", other])
            shutil.rmtree(other, ignore_errors=True)
            self.told_to_go_on()
            running.wait(timeout=60)
            later_display_server.terminate()
            later_display_server.wait()


if __name__ == "__main__":
    unittest.main()
