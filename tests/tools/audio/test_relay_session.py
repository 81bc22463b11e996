"""A short live run of relay-session.sh on the private sound server: the
native parec|pacat relay must come out sample-exact with its usual delay, and
PulseAudio's resampling loopback must not, at whatever rate the bus runs."""
import json
import os
import subprocess
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "audio")
PULSE_DIR = os.environ.get("SONVIRE_PULSE_RUNTIME", "")
SESSION_DIR = os.environ.get("SONVIRE_SESSION_DIR", "/tmp/relay-session-test")
SECONDS = 3  # judged, after the session's warm-up


def bus_rate():
    return int(subprocess.run([os.path.join(TOOLS, "pulse-bus.sh"), "rate", PULSE_DIR], capture_output=True,
                              text=True, check=True).stdout)


def run_session(name, relay_command, options=()):
    out = os.path.join(SESSION_DIR, name)
    session = subprocess.Popen([os.path.join(TOOLS, "relay-session.sh"), "--out", out, *options, PULSE_DIR,
                                str(SECONDS), relay_command])
    try:
        status = session.wait(timeout=60)
    except subprocess.TimeoutExpired:
        session.terminate()  # the session then stops what it started
        session.wait()
        raise
    if status != 0:
        raise AssertionError("relay-session.sh failed with exit status %d" % status)
    with open(os.path.join(out, "report.json")) as report:
        return json.load(report)


def session_file(name, file):
    with open(os.path.join(SESSION_DIR, name, file)) as f:
        return json.load(f)


@unittest.skipUnless(PULSE_DIR, "SONVIRE_PULSE_RUNTIME names the sound server's runtime directory")
class RelaySession(unittest.TestCase):
    def test_the_native_relay_is_a_sample_exact_copy_with_its_delay(self):
        report = run_session("native", os.path.join(TOOLS, "native-relay.sh") + " 60 30")
        self.assertTrue(report["sample_exact"], report["problems"])
        self.assertEqual(report["rate"], bus_rate())
        self.assertTrue(report["input_check"]["matches_signal"])
        self.assertTrue(report["delay"]["confirmed"])
        # 60 ms of playback latency keeps about half of it queued: 30 ms measured here before.
        self.assertGreater(report["delay"]["ms"], 15)
        self.assertLess(report["delay"]["ms"], 60)
        # The stretch ends with the last burst the relay played, up to a gap before it stopped.
        self.assertGreater(report["analysed"]["seconds"], SECONDS - 1)

    def test_a_damaging_relay_is_caught_fault_for_fault(self):
        # Faults from 3.3 s of the relay's stream on, half a second apart: after
        # the warm-up, before the end.
        drop, silence, corrupt = (int(seconds * bus_rate()) for seconds in (3.3, 3.8, 4.3))
        stream = "--format=s16le --rate=$RELAY_RATE --channels=2 --raw"
        report = run_session("faults", " | ".join([
            "parec --device=feed_in %s --latency-msec=30" % stream,
            "%s --drop %d:512 --silence %d:1024 --corrupt %d" % (
                os.path.join(TOOLS, "fault-filter.py"), drop, silence, corrupt),
            "pacat --playback --device=relay_out %s --latency-msec=60" % stream]))
        self.assertFalse(report["sample_exact"])
        self.assertTrue(report["input_check"]["matches_signal"])
        summary = report["summary"]
        self.assertEqual(summary["lost"]["frames"], [512])
        self.assertEqual(summary["inserted"]["frames"], [1024])
        self.assertEqual(summary["inserted"]["silent"], 1)
        self.assertEqual(summary["corrupted"]["samples"], 1)
        # Where the relay's stream began in the recording may vary; the faults'
        # distances from each other in the input may not.
        places = [e["input_frame"] for e in report["events"]]
        self.assertEqual([b - a for a, b in zip(places, places[1:])], [silence - drop, corrupt - silence])

    def test_the_resampling_loopback_is_measured_but_not_called_exact(self):
        report = run_session("loopback", os.path.join(TOOLS, "loopback-relay.sh") + " 60")
        self.assertFalse(report["sample_exact"])
        self.assertTrue(report["input_check"]["matches_signal"])
        self.assertFalse(report["delay"]["exact"])
        self.assertNotIn("confirmed", report["delay"])
        self.assertAlmostEqual(report["delay"]["ms"], 60, delta=5)

    def test_across_two_clocks_the_native_relay_is_placed_against_the_signal(self):
        report = run_session("two-clocks", os.path.join(TOOLS, "native-relay.sh") + " 60 30", ["--two-clocks"])
        self.assertTrue(report["input_check"]["matches_signal"])
        self.assertFalse(report["one_clock"])
        summary = report["summary"]
        self.assertEqual((summary["corrupted"]["count"], summary["unexplained"]["count"],
                          summary["inserted"]["not_silent"]), (0, 0, 0))
        self.assertGreater(report["analysed"]["aligned_fraction"], 0.99)
        self.assertGreater(report["analysed"]["seconds"], SECONDS - 1)
        input_clock, output_clock = session_file("two-clocks", "clocks.json")
        self.assertIn("ppm", input_clock)
        self.assertAlmostEqual(output_clock["ppm_against_first"], output_clock["ppm"] - input_clock["ppm"], delta=0.2)
        # The session's sinks are gone with it.
        modules = subprocess.run(["pactl", "list", "short", "modules"], capture_output=True, text=True, check=True,
                                 env=dict(os.environ, PULSE_SERVER="unix:%s/pulse/native" % PULSE_DIR)).stdout
        self.assertNotIn("sink_name=clock_", modules)


class BusRate(unittest.TestCase):
    def test_a_rate_the_bus_cannot_take_is_an_error_and_leaves_no_server(self):
        pulse_bus = os.path.join(TOOLS, "pulse-bus.sh")
        for rate, status in (("abc", 2), ("48000Hz", 2), ("0", 1), ("9999999", 1)):
            with self.subTest(rate=rate), tempfile.TemporaryDirectory(dir="/tmp") as folder:
                started = subprocess.run([pulse_bus, "start", folder, rate], capture_output=True, text=True)
                self.assertEqual(started.returncode, status, started.stderr)
                self.assertIn(rate, started.stderr)
                answers = subprocess.run(["pactl", "info"], capture_output=True,
                                         env=dict(os.environ, PULSE_SERVER="unix:%s/pulse/native" % folder))
                self.assertNotEqual(answers.returncode, 0, "a server without its bus was left running")
                subprocess.run([pulse_bus, "stop", folder])


if __name__ == "__main__":
    unittest.main()
