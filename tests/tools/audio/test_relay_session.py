"""A short live run of relay-session.sh on the private sound server: the
native parec|pacat relay must come out sample-exact with its usual delay, and
PulseAudio's resampling loopback must not."""
import json
import os
import subprocess
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "audio")
PULSE_DIR = os.environ.get("SONVIRE_PULSE_RUNTIME", "")
SESSION_DIR = os.environ.get("SONVIRE_SESSION_DIR", "/tmp/relay-session-test")
SECONDS = 3  # judged, after the session's warm-up


def run_session(name, relay_command):
    out = os.path.join(SESSION_DIR, name)
    subprocess.run([os.path.join(TOOLS, "relay-session.sh"), "--out", out, PULSE_DIR, str(SECONDS),
                    relay_command], check=True, timeout=60)
    with open(os.path.join(out, "report.json")) as report:
        return json.load(report)


@unittest.skipUnless(PULSE_DIR, "SONVIRE_PULSE_RUNTIME names the sound server's runtime directory")
class RelaySession(unittest.TestCase):
    def test_the_native_relay_is_a_sample_exact_copy_with_its_delay(self):
        report = run_session("native", os.path.join(TOOLS, "native-relay.sh") + " 60 30")
        self.assertTrue(report["sample_exact"], report["problems"])
        self.assertTrue(report["input_check"]["matches_signal"])
        self.assertTrue(report["delay"]["confirmed"])
        # 60 ms of playback latency keeps about half of it queued: 30 ms measured here before.
        self.assertGreater(report["delay"]["ms"], 15)
        self.assertLess(report["delay"]["ms"], 60)
        # The stretch ends with the last burst the relay played, up to a gap before it stopped.
        self.assertGreater(report["analysed"]["seconds"], SECONDS - 1)

    def test_the_resampling_loopback_is_measured_but_not_called_exact(self):
        report = run_session("loopback", os.path.join(TOOLS, "loopback-relay.sh") + " 60")
        self.assertFalse(report["sample_exact"])
        self.assertTrue(report["input_check"]["matches_signal"])
        self.assertFalse(report["delay"]["exact"])
        self.assertNotIn("confirmed", report["delay"])
        self.assertAlmostEqual(report["delay"]["ms"], 60, delta=5)


if __name__ == "__main__":
    unittest.main()
