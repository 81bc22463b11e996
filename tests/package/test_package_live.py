"""The release archive as a user meets it: unpacked into a fresh folder whose
path holds spaces and non-ASCII characters, each program run from there under
Wine on the private sound server's one-clock bus.

- Sonvire, started with -start, relays the bus's test signal: the recording
  of its input and output must show an exact copy with a fixed delay, with no
  wrong sample anywhere (timing glitches, which Wine makes now and then, may
  only ever lose audio or insert silence). Stopped and closed like a user
  does, it leaves config.ini beside itself.
- Kestrum writes kestrum.dat beside itself, and the archive's decoder reads it.
- Lorvant starts the Sonvire beside it, which comes up relaying."""
import json
import os
import shlex
import shutil
import signal
import subprocess
import time
import unittest

import package_archive as package

WINE_RUN = os.path.join(package.BINARY_DIR, "wine-run.sh")
PROBE = os.path.join(package.BINARY_DIR, "tests", "support", "sonvire-probe.exe")
RELAY_SESSION = os.path.join(package.SOURCE_DIR, "tools", "audio", "relay-session.sh")
PULSE_DIR = os.environ.get("SONVIRE_PULSE_RUNTIME", "")
WORK = os.environ.get("SONVIRE_PACKAGE_WORK", "")

# Spaces, Latin letters with diacritics, a dash beyond ASCII and CJK: each is
# a way a user's own folder name could trip a program that handles paths badly.
FOLDER_NAME = "Sonvire Tëst – 音声 folder"

# Judged seconds of relaying, after a warm-up that covers Wine starting
# Sonvire (about a second) and the null sink rendering ahead (up to 2 s).
WARMUP_S = 5
JUDGED_S = 4
# Waits for a window to come or go; Wine is slow on a loaded machine.
WINDOW_WAIT_S = 30
# Timing glitches are tolerated; most of the judged output must still be the
# exact copy.
MIN_ALIGNED_FRACTION = 0.9


def windows_path(path):
    """The path as Windows programs under Wine name it (drive Z: is /)."""
    return "Z:" + path.replace("/", "\\")


def wine(*arguments, capture=True):
    """Runs a Windows program from / (so its own folder, not the current one,
    is what counts). Without capture its output is dropped: a program that
    starts another, which inherits the pipes, returns while that one runs."""
    output = subprocess.PIPE if capture else subprocess.DEVNULL
    return subprocess.run([WINE_RUN, *arguments], cwd="/", stdout=output, stderr=output, timeout=60)


def probe(*arguments):
    """(exit status, output) of sonvire-probe against the running Sonvire."""
    done = wine(PROBE, *arguments)
    return done.returncode, done.stdout.decode("utf-8", "replace").strip()


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def window_is_up():
    return probe("status")[0] == 0


def relaying():
    return probe("status")[1].startswith("start=Stop;")


def stop_and_close():
    """Stops the relay if it runs (a close while relaying is ignored), closes
    the window and waits until it is gone; whether it went."""
    if relaying():
        probe("press-start")
    probe("close")
    return wait_for(lambda: not window_is_up(), WINDOW_WAIT_S)


def process_gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"  # ended, not yet reaped
    except FileNotFoundError:
        return True


def settings_lines(folder):
    with open(os.path.join(folder, "config.ini"), encoding="latin-1") as settings:
        return [line for line in settings.read().splitlines() if line]  # a device name holds spaces


def judge_copy(test, report):
    """Asserts that the relay's output was its input, sample for sample,
    apart from counted timing glitches; prints what was found."""
    print("relay: sample-exact %s, delay %s, summary %s" % (
        report["sample_exact"], report.get("delay"), json.dumps(report["summary"])))
    test.assertTrue(report["input_check"]["matches_signal"], "the feed or the recording broke")
    test.assertTrue(report["delay"].get("exact"), report["problems"])
    test.assertGreater(report["delay"]["frames"], 0)
    test.assertGreaterEqual(report["analysed"]["seconds"], JUDGED_S / 2)
    test.assertGreaterEqual(report["analysed"]["aligned_fraction"], MIN_ALIGNED_FRACTION)
    test.assertEqual({segment["transform"] for segment in report["segments"]}, {"plain"})
    for event in report["events"]:
        with test.subTest(event=event):
            test.assertTrue(event["kind"] == "lost" or
                            (event["kind"] in ("inserted", "replaced") and event["content"] == "silence"))


@unittest.skipUnless(PULSE_DIR and WORK, "SONVIRE_PULSE_RUNTIME and SONVIRE_PACKAGE_WORK are set by ctest")
class UnpackedPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        parent = os.path.join(WORK, "live")
        shutil.rmtree(parent, ignore_errors=True)
        cls.folder = os.path.join(parent, FOLDER_NAME)
        os.makedirs(cls.folder)
        package.unpack(cls.folder)

    def setUp(self):
        # The probe drives the one window titled "Sonvire": it must be ours.
        self.assertFalse(window_is_up(), "a Sonvire window is up already")

    def tearDown(self):
        if window_is_up():
            stop_and_close()

    def file(self, name):
        return os.path.join(self.folder, name)

    def test_sonvire_relays_from_there_and_writes_its_settings_beside_itself(self):
        session = os.path.join(WORK, "relay-session")
        pid_file = os.path.join(WORK, "sonvire.pid")
        # Sonvire in a session of its own, so the session driver's stop (a TERM
        # to the relay command) leaves it running, to be closed as a user would.
        relay = "cd %s && { setsid %s sonvire.exe -start & echo $! >%s; wait; }" % (
            shlex.quote(self.folder), shlex.quote(WINE_RUN), shlex.quote(pid_file))
        status = subprocess.run([RELAY_SESSION, "--out", session, "--warmup", str(WARMUP_S),
                                 PULSE_DIR, str(JUDGED_S), relay], timeout=120).returncode
        with open(pid_file) as pid_text:
            pid = int(pid_text.read())
        try:
            self.assertEqual(status, 0, "relay-session.sh failed (see %s)" % session)
            self.assertTrue(relaying(), probe("status"))
            with open(os.path.join(session, "report.json")) as report:
                judge_copy(self, json.load(report))
            self.assertTrue(stop_and_close(), "the window did not close")
            self.assertTrue(wait_for(lambda: process_gone(pid), WINDOW_WAIT_S), "sonvire.exe did not end")
        finally:
            # After a failure: closed as a user would if it can be, else ended.
            if not process_gone(pid) and not (stop_and_close() and wait_for(lambda: process_gone(pid), 5)):
                os.kill(pid, signal.SIGKILL)
        lines = settings_lines(self.folder)
        self.assertEqual(lines[0], "[sonvire]")
        self.assertEqual([line.split("=")[0] for line in lines[1:]],
                         ["indevice", "outdevice", "buffercount", "buffersize", "bypass",
                          "indevicename", "outdevicename", "holddelay", "tray", "samplerate", "channels",
                          "bits"])

    def test_kestrum_reports_there_and_the_packaged_decoder_reads_the_report(self):
        report_file = self.file("kestrum.dat")
        if os.path.exists(report_file):
            os.remove(report_file)
        self.assertEqual(wine(self.file("Kestrum.exe")).returncode, 0)
        self.assertTrue(os.path.isfile(report_file), "no kestrum.dat beside Kestrum.exe")
        decoded = wine(self.file("kestrum-decode.exe"), windows_path(report_file))
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        text = decoded.stdout.decode("utf-8")
        self.assertTrue(text.startswith("Kestrum Tool v1.0\r\n"), text)
        inputs = text.partition("-----Wave Input Devices List-----\r\n")[2]
        inputs, _, outputs = inputs.partition("\r\n-----Wave Output Devices List-----\r\n")
        outputs, found, _ = outputs.partition("\r\n-----WMI Query Information-----\r\n")
        self.assertTrue(found, text)
        # The sound server's devices are there, each on its own line.
        self.assertTrue(inputs.strip(), text)
        self.assertTrue(outputs.strip(), text)

    def test_lorvant_starts_the_sonvire_beside_it_relaying(self):
        settings = self.file("config.ini")
        if os.path.exists(settings):
            os.remove(settings)
        self.assertEqual(wine(self.file("Lorvant.exe"), capture=False).returncode, 0)
        self.assertEqual(probe("wait", str(WINDOW_WAIT_S))[0], 0, "no Sonvire window came up")
        self.assertTrue(wait_for(relaying, WINDOW_WAIT_S), probe("status"))
        self.assertTrue(stop_and_close(), "the window did not close")
        # Its settings went beside it: it was the Sonvire of this folder.
        self.assertEqual(settings_lines(self.folder)[0], "[sonvire]")


if __name__ == "__main__":
    unittest.main()
