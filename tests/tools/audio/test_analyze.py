"""The analyzer on synthetic recordings with known faults: it must report
exactly the fault that was put in, and call nothing else sample-exact."""
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "audio")
sys.path.insert(0, TOOLS)
import analyze  # noqa: E402
import clock_rate  # noqa: E402
import testsignal  # noqa: E402

RATE = testsignal.DEFAULT_RATE
DELAY = 1323            # 30 ms, what the native relay shows
BUFFER = 512            # a relay buffer of 1024 sample values
SECONDS = 10
PERIOD = testsignal.frames_for_ms(750)      # burst plus gap
BURST = testsignal.frames_for_ms(500)


def in_burst(n):
    """An input frame in the middle of burst n."""
    return n * PERIOD + BURST // 2


def in_gap(n):
    """An input frame in the middle of the silence after burst n."""
    return n * PERIOD + BURST + (PERIOD - BURST) // 2


class SyntheticRelay:
    """Builds the output a relay with given faults would have played: the
    input, changed as its stream is edited, then delayed."""

    def __init__(self, seconds=SECONDS, **signal_options):
        self.x = testsignal.generate(seconds, **signal_options)
        self.stream = self.x.copy()
        self.places = np.arange(len(self.x))  # input frame of each stream frame

    def _at(self, input_frame):
        return int(np.searchsorted(self.places, input_frame))

    def drop(self, input_frame, frames):
        at = self._at(input_frame)
        self.stream = np.delete(self.stream, np.s_[at:at + frames], axis=0)
        self.places = np.delete(self.places, np.s_[at:at + frames])

    def insert(self, input_frame, block):
        at = self._at(input_frame)
        self.stream = np.insert(self.stream, at, block, axis=0)
        self.places = np.insert(self.places, at, np.full(len(block), -1))

    def insert_silence(self, input_frame, frames):
        self.insert(input_frame, np.zeros((frames, 2), dtype=np.int16))

    def repeat(self, input_frame, frames):
        at = self._at(input_frame)
        self.insert(input_frame, self.stream[at - frames:at])

    def change(self, input_frame, function, frames=None):
        at = self._at(input_frame)
        stop = len(self.stream) if frames is None else at + frames
        self.stream[at:stop] = function(self.stream[at:stop])

    def output(self, delay=DELAY, first=0, last=None):
        y = np.zeros_like(self.x)
        played = self.stream[:len(self.x) - delay]
        y[delay:delay + len(played)] = played
        y[:first] = 0
        if last is not None:
            y[last:] = 0
        return y

    def analyze(self, y=None, **options):
        return analyze.analyze(self.x, self.output() if y is None else y, **options)


def wrapping_negate(samples):
    """A phase inverter that forgets saturation: -(-32768) wraps to -32768."""
    return (-samples.astype(np.int32)).astype(np.int16)


def add_one(samples):
    return (samples.astype(np.int32) + 1).astype(np.int16)


class ExactCopies(unittest.TestCase):
    def test_a_delayed_copy_is_exact_with_its_delay(self):
        for delay in (1, DELAY, 9650):  # one frame; 30 ms; about 219 ms, the largest ring under Wine
            with self.subTest(delay=delay):
                relay = SyntheticRelay()
                report = relay.analyze(relay.output(delay))
                self.assertTrue(report["sample_exact"], report["problems"])
                self.assertEqual(report["delay"]["frames"], delay)
                self.assertEqual(report["delay"]["xcorr_frames"], delay)
                self.assertTrue(report["delay"]["confirmed"])
                self.assertEqual(report["events"], [])
                self.assertEqual(report["bursts"]["delay"]["spread_frames"], 0)

    def test_a_late_start_and_early_stop_are_not_faults(self):
        relay = SyntheticRelay()
        first, last = in_gap(5) + 37, in_burst(11)  # starts in silence, stops mid-burst
        report = relay.analyze(relay.output(first=first, last=last))
        self.assertTrue(report["sample_exact"], report["problems"])
        self.assertEqual(report["analysed"]["start_frame"], 6 * PERIOD + DELAY)
        self.assertEqual(report["analysed"]["end_frame"], last)

    def test_the_warmup_is_not_judged(self):
        relay = SyntheticRelay()
        y = relay.output()
        y[:RATE] = np.random.default_rng(7).integers(-100, 100, size=(RATE, 2))
        self.assertTrue(relay.analyze(y, warmup_s=1.5)["sample_exact"])
        self.assertFalse(relay.analyze(y, warmup_s=0.5)["sample_exact"])

    def test_a_negated_copy_is_exact_only_when_negation_is_expected(self):
        relay = SyntheticRelay(full_range=True)
        relay.change(0, analyze.saturating_negate)
        report = relay.analyze(expect="negate")
        self.assertTrue(report["sample_exact"], report["problems"])
        report = relay.analyze()
        self.assertFalse(report["sample_exact"])
        self.assertIn("output transformed as negate, expected plain", report["problems"])

    def test_negation_must_saturate(self):
        relay = SyntheticRelay(full_range=True)
        relay.change(0, wrapping_negate)
        report = relay.analyze(expect="negate")
        self.assertFalse(report["sample_exact"])
        start = report["analysed"]["start_frame"] - DELAY
        end = report["analysed"]["end_frame"] - DELAY
        most_negative = int((relay.x[start:end] == testsignal.INT16_MIN).sum())
        self.assertGreater(most_negative, 0)
        self.assertEqual(report["summary"]["corrupted"]["samples"], most_negative)
        self.assertEqual(report["summary"]["lost"]["count"] + report["summary"]["inserted"]["count"], 0)


class Faults(unittest.TestCase):
    def check(self, relay, lost=(), inserted=(), corrupted_samples=0, expect="plain"):
        report = relay.analyze(expect=expect)
        summary = report["summary"]
        self.assertFalse(report["sample_exact"])
        self.assertEqual(summary["lost"]["frames"], list(lost))
        self.assertEqual(summary["inserted"]["frames"], [frames for frames, _ in inserted])
        self.assertEqual([e["content"] for e in report["events"] if e["kind"] == "inserted"],
                         [content for _, content in inserted])
        self.assertEqual(summary["corrupted"]["samples"], corrupted_samples)
        self.assertEqual(summary["replaced"]["count"] + summary["unexplained"]["count"], 0)
        return report

    def test_lost_buffers_are_counted_with_their_size(self):
        relay = SyntheticRelay()
        relay.drop(in_burst(5), BUFFER)
        relay.drop(in_burst(7) + 1000, 3 * BUFFER)
        report = self.check(relay, lost=[BUFFER, 3 * BUFFER])
        first = report["events"][0]
        self.assertEqual(first["output_frame"], in_burst(5) + DELAY)
        self.assertEqual(first["input_frame"], in_burst(5))
        self.assertEqual((first["delay_before"], first["delay_after"]), (DELAY, DELAY - BUFFER))
        self.assertNotIn("uncertain_from_frame", first)

    def test_a_loss_in_silence_is_found_with_its_uncertainty(self):
        relay = SyntheticRelay()
        relay.drop(in_gap(5), BUFFER)
        report = self.check(relay, lost=[BUFFER])
        event = report["events"][0]
        self.assertLess(event["uncertain_from_frame"], in_gap(5) + DELAY)
        self.assertGreaterEqual(event["output_frame"], in_gap(5) + DELAY)

    def test_inserted_silence_is_counted_and_called_silence(self):
        for place in (in_burst(6), in_gap(6), 6 * PERIOD + BURST - 100):  # mid-burst, in silence, across the edge
            with self.subTest(place=place):
                relay = SyntheticRelay()
                relay.insert_silence(place, BUFFER)
                self.check(relay, inserted=[(BUFFER, "silence")])

    def test_a_skip_leaving_a_few_frames_before_silence_is_a_loss_and_an_insertion(self):
        # Wine's capture skips ahead, leaving only a few frames of a burst
        # before silence (the burst's own gap, or an output underrun), and
        # then something changes inside that silence: those frames are placed
        # though no 8-frame run holds them.
        burst_end = 5 * PERIOD + BURST
        for left, silence_at, where in ((2, in_gap(5), "before the gap"), (1, in_gap(5), "before the gap"),
                                        (2, in_burst(7) + 242 + 2, "before an underrun")):
            with self.subTest(frames_left=left, where=where):
                relay = SyntheticRelay()
                skip_at = burst_end - left - 242 if where == "before the gap" else in_burst(7)
                relay.drop(skip_at, 242)
                relay.insert_silence(silence_at, 300)
                self.check(relay, lost=[242], inserted=[(300, "silence")])

    def test_inserted_audio_and_repeats_are_not_silence(self):
        relay = SyntheticRelay()
        relay.insert(in_burst(5), np.random.default_rng(3).integers(-500, 500, size=(100, 2)))
        relay.repeat(in_burst(8), BUFFER)
        self.check(relay, inserted=[(100, "audio"), (BUFFER, "repeat")])

    def test_an_underrun_followed_by_an_overflow(self):
        relay = SyntheticRelay()
        relay.insert_silence(in_burst(5), BUFFER)
        relay.drop(in_burst(8), BUFFER)
        report = self.check(relay, lost=[BUFFER], inserted=[(BUFFER, "silence")])
        self.assertEqual(report["delay"]["frames"], DELAY)  # the delay of most of the output

    def test_single_corrupted_samples(self):
        for changed_frames in (1, 5, 40):
            with self.subTest(frames=changed_frames):
                relay = SyntheticRelay()
                relay.change(in_burst(6), add_one, changed_frames)
                report = self.check(relay, corrupted_samples=2 * changed_frames)
                self.assertEqual(report["events"][0]["frames"], changed_frames)
                self.assertEqual(report["events"][0]["output_frame"], in_burst(6) + DELAY)

    def test_output_zeroed_in_place_is_corruption_not_insertion(self):
        relay = SyntheticRelay()
        relay.change(in_burst(6), np.zeros_like, BUFFER)
        report = self.check(relay, corrupted_samples=2 * BUFFER)
        self.assertEqual(report["events"][0]["content"], "silence")


class Sections(unittest.TestCase):
    def test_bypass_toggles_are_reported_where_they_happen(self):
        relay = SyntheticRelay(full_range=True)
        on, off = in_burst(5) + 17, in_burst(9) - 3
        relay.change(on, analyze.saturating_negate, off - on)
        report = relay.analyze(expect="sections")
        self.assertTrue(report["sample_exact"], report["problems"])
        switches = report["summary"]["switches"]
        self.assertEqual([(s["input_frame"], s["to"]) for s in switches], [(on, "negate"), (off, "plain")])
        self.assertEqual([s["output_frame"] for s in switches], [on + DELAY, off + DELAY])
        self.assertFalse(relay.analyze()["sample_exact"])

    def test_a_toggle_with_a_lost_buffer_is_both(self):
        relay = SyntheticRelay()
        relay.change(in_burst(6), analyze.saturating_negate)
        relay.drop(in_burst(6), BUFFER)
        report = relay.analyze(expect="sections")
        self.assertFalse(report["sample_exact"])
        self.assertEqual(report["summary"]["lost"]["frames"], [BUFFER])
        self.assertEqual([s["to"] for s in report["summary"]["switches"]], ["negate"])


class NotACopy(unittest.TestCase):
    def test_wrong_outputs_are_never_sample_exact(self):
        relay = SyntheticRelay()
        scaled = (relay.output().astype(np.int32) // 2).astype(np.int16)
        cases = {
            "silent": np.zeros_like(relay.x),
            "channels swapped": relay.output()[:, ::-1],
            "no delay (the input seen twice)": relay.x.copy(),
            "scaled": scaled,
            "mono": np.repeat(relay.output()[:, :1], 2, axis=1),
        }
        for name, y in cases.items():
            with self.subTest(case=name):
                report = relay.analyze(y)
                self.assertFalse(report["sample_exact"])
                self.assertTrue(report["problems"])

    def test_swapped_channels_are_named(self):
        relay = SyntheticRelay()
        report = relay.analyze(relay.output()[:, ::-1])
        self.assertIn("the output channels are swapped", report["problems"])
        self.assertEqual(report["delay"]["xcorr_frames"], DELAY)

    def test_an_inexact_relay_still_gets_its_delay_to_a_fraction_of_a_frame(self):
        relay = SyntheticRelay()
        y = relay.output().astype(np.float64)
        half_frame_later = np.vstack([y[:1], (y[1:] + y[:-1]) / 2])  # what a resampler might give
        report = relay.analyze(np.round(half_frame_later).astype(np.int16))
        self.assertFalse(report["sample_exact"])
        self.assertFalse(report["delay"]["exact"])
        self.assertAlmostEqual(report["delay"]["xcorr_frames"], DELAY + 0.5, delta=0.1)
        self.assertEqual(report["bursts"]["missing"], [])

    def test_a_relay_whose_resampling_ratio_wanders_still_gets_its_delay(self):
        # module-loopback after a hiccup: its copy runs ahead and falls back,
        # a few hundred ppm off, for seconds while it finds its latency again.
        # Over a 500 ms burst that smears the copy by 2 frames or more.
        relay = SyntheticRelay()
        exact_bursts = relay.analyze()["bursts"]["found"]
        y = relay.output().astype(np.float64)
        n = np.arange(len(y), dtype=np.float64)
        period = 8 * RATE
        for ppm in (200, 2000):
            with self.subTest(most_off_ppm=ppm):
                # Frames; half a frame more, so no stretch is an exact copy.
                wander = 0.5 + ppm * 1e-6 * period / (2 * np.pi) * np.sin(2 * np.pi * n / period)
                resampled = np.stack([np.interp(n - wander, n, y[:, c]) for c in range(2)], axis=1)
                report = relay.analyze(np.round(resampled).astype(np.int16))
                self.assertFalse(report["sample_exact"])
                self.assertFalse(report["delay"]["exact"])
                self.assertEqual(report["bursts"]["missing"], [])
                # All the bursts an exact copy shows but the first: its copy's first
                # frame is half a resampled frame, so where it starts is a frame uncertain.
                self.assertGreaterEqual(report["bursts"]["found"], exact_bursts - 1)
                # Each burst is placed where its copy was, not smeared.
                for burst in report["bursts"]["each"]:
                    middle = burst["input_frame"] + BURST // 2 + DELAY
                    self.assertAlmostEqual(burst["delay_frames"], DELAY + wander[middle], delta=1)

    def test_a_missing_burst_is_reported(self):
        relay = SyntheticRelay()
        relay.change(6 * PERIOD, np.zeros_like, BURST)
        report = relay.analyze()
        self.assertEqual([b["input_frame"] for b in report["bursts"]["missing"]], [6 * PERIOD])
        self.assertEqual(report["summary"]["corrupted"]["count"], 1)


def through_rate(frames, rate, other_rate):
    """`frames` at `rate` converted to other_rate and back by an ideal
    resampler (what the sound server does to a relay at another rate than
    its sink's): everything above the lower rate's Nyquist frequency is gone."""
    n = len(frames)
    m = n * other_rate // rate
    passed = np.fft.rfft(frames.astype(np.float64), axis=0)[:min(m, n) // 2 + 1]
    back = np.fft.irfft(passed, n, axis=0)
    return np.round(np.clip(back, testsignal.INT16_MIN, testsignal.INT16_MAX)).astype(np.int16)


class OtherRates(unittest.TestCase):
    BUS = 48000

    def test_a_copy_on_a_bus_at_another_rate_is_exact_with_its_delay_at_that_rate(self):
        relay = SyntheticRelay(rate=self.BUS)
        delay = 9650 * self.BUS // RATE
        report = analyze.analyze(relay.x, relay.output(delay), rate=self.BUS, relay_rate=self.BUS,
                                 played=relay.x)
        self.assertTrue(report["sample_exact"], report["problems"])
        self.assertNotIn("resampled", report)
        self.assertEqual(report["rate"], self.BUS)
        self.assertEqual(report["delay"]["frames"], delay)
        self.assertAlmostEqual(report["delay"]["ms"], delay * 1000 / self.BUS, places=2)
        self.assertEqual(report["seconds"], SECONDS)
        self.assertEqual(report["bursts"]["each"][0]["time_s"],
                         round(report["bursts"]["each"][0]["input_frame"] / self.BUS, 3))

    def test_a_relay_at_another_rate_is_reported_resampled_with_its_figures_and_never_exact(self):
        relay = SyntheticRelay(rate=self.BUS)
        y = through_rate(relay.output(), self.BUS, RATE)
        report = analyze.analyze(relay.x, y, rate=self.BUS, relay_rate=RATE, played=relay.x)
        self.assertFalse(report["sample_exact"])
        resampled = report["resampled"]
        self.assertEqual((resampled["relay_rate"], resampled["bus_rate"]), (RATE, self.BUS))
        self.assertEqual(resampled["bursts"], report["bursts"]["found"])
        self.assertEqual(report["bursts"]["missing"], [])
        self.assertAlmostEqual(resampled["delay_frames"], DELAY, delta=0.1)
        self.assertAlmostEqual(resampled["delay_ms"], DELAY * 1000 / self.BUS, delta=0.01)
        # The band from 22.05 to 24 kHz is lost: about 8 % of the noise's power.
        self.assertGreater(resampled["correlation_min"], 0.94)
        self.assertAlmostEqual(resampled["signal_to_error_db_median"], 10.6, delta=1)
        self.assertIn("resampled: the relay ran at 44100 Hz on a bus at 48000 Hz", analyze.describe(report))

    def test_an_exact_copy_told_it_ran_at_another_rate_is_still_not_called_exact(self):
        relay = SyntheticRelay(rate=self.BUS)
        report = analyze.analyze(relay.x, relay.output(), rate=self.BUS, relay_rate=RATE)
        self.assertFalse(report["sample_exact"])
        self.assertIn("resampled", report)


class FaultFilter(unittest.TestCase):
    def test_the_faults_the_filter_puts_in_are_the_faults_found(self):
        relay = SyntheticRelay()
        filtered = subprocess.run(
            [sys.executable, os.path.join(TOOLS, "fault-filter.py"),
             "--drop", "%d:%d" % (in_burst(5), BUFFER), "--silence", "%d:%d" % (in_burst(7), 2 * BUFFER),
             "--corrupt", str(in_burst(9)), "--negate", "%d:%d" % (in_burst(11), 100)],
            input=relay.x.astype("<i2").tobytes(), stdout=subprocess.PIPE, check=True).stdout
        relay.stream = np.frombuffer(filtered, dtype="<i2").reshape(-1, 2)
        report = relay.analyze()
        summary = report["summary"]
        self.assertEqual(summary["lost"]["frames"], [BUFFER])
        self.assertEqual(summary["inserted"]["frames"], [2 * BUFFER])
        self.assertEqual(summary["inserted"]["silent"], 1)
        self.assertEqual(summary["corrupted"]["samples"], 1)
        self.assertEqual([(s["input_frame"], s["to"]) for s in summary["switches"]],
                         [(in_burst(11), "negate"), (in_burst(11) + 100, "plain")])
        self.assertEqual([e["input_frame"] for e in report["events"]],
                         [in_burst(5), in_burst(7), in_burst(9), in_burst(11), in_burst(11) + 100])

    def test_a_repeated_and_a_stale_buffer_from_the_filter_are_audio_put_in(self):
        ring = 10 * BUFFER
        for option, value in (("--repeat", "%d:%d" % (in_burst(5), BUFFER)),
                              ("--stale", "%d:%d:%d" % (in_burst(5), BUFFER, ring))):
            with self.subTest(option=option):
                relay = SyntheticRelay()
                filtered = subprocess.run([sys.executable, os.path.join(TOOLS, "fault-filter.py"), option, value],
                                          input=relay.x.astype("<i2").tobytes(), stdout=subprocess.PIPE,
                                          check=True).stdout
                relay.stream = np.frombuffer(filtered, dtype="<i2").reshape(-1, 2)
                report = relay.analyze()
                self.assertFalse(report["sample_exact"])
                first = report["events"][0]
                self.assertEqual((first["kind"], first["content"]), ("inserted", "repeat"))
                self.assertEqual(first["frames"], BUFFER if option == "--repeat" else ring)


class Formats(unittest.TestCase):
    """24-bit recordings, judged in every bit, and a relay that plays one
    input channel on both of its output's."""

    def test_a_24_bit_copy_is_exact_in_every_bit(self):
        relay = SyntheticRelay(bits=24)
        report = analyze.analyze(relay.x, relay.output(), played=relay.x)
        self.assertTrue(report["sample_exact"], report["problems"])
        self.assertTrue(report["input_check"]["matches_signal"])
        self.assertEqual(report["delay"]["frames"], DELAY)
        self.assertEqual(report["low_bits"]["frames_differing"], 0)
        self.assertGreater(report["low_bits"]["frames_compared"], 0)

    def test_a_copy_that_kept_16_bits_is_placed_but_never_exact(self):
        relay = SyntheticRelay(bits=24)
        y = relay.output() & ~0xFF  # the low byte lost, as a 16-bit relay loses it
        report = analyze.analyze(relay.x, y, played=relay.x)
        self.assertFalse(report["sample_exact"])
        self.assertEqual(report["delay"]["frames"], DELAY)
        self.assertEqual(report["events"], [], "placed by the upper bits, no gap in the copy")
        sound = int(y[report["analysed"]["start_frame"]:report["analysed"]["end_frame"]].any(axis=1).sum())
        self.assertGreater(report["low_bits"]["frames_differing"], 0.99 * sound)
        self.assertIn("differ below their upper 16 bits", " ".join(report["problems"]))

    def test_one_wrong_low_bit_is_found(self):
        relay = SyntheticRelay(bits=24)
        y = relay.output()
        y[DELAY + in_burst(7), 1] ^= 1
        report = analyze.analyze(relay.x, y)
        self.assertFalse(report["sample_exact"])
        self.assertEqual(report["low_bits"]["frames_differing"], 1)

    def test_a_24_bit_input_that_lost_its_low_byte_is_not_the_signal(self):
        relay = SyntheticRelay(bits=24)
        report = analyze.analyze(relay.x & ~0xFF, relay.output(), played=relay.x)
        self.assertFalse(report["input_check"]["matches_signal"])

    def test_24_bit_samples_go_to_a_file_and_come_back(self):
        signal = testsignal.generate(1, bits=24, full_range=True)
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "signal.raw")
            with open(path, "wb") as raw:
                raw.write(testsignal.sample_bytes(signal, 24))
            self.assertEqual(os.path.getsize(path), signal.size * 3)
            self.assertTrue(np.array_equal(analyze.read_frames(path, 2, 24), signal))
        self.assertIn(-(1 << 23), signal)
        self.assertIn((1 << 23) - 1, signal)

    def test_one_input_channel_on_both_is_exact_only_under_its_rule(self):
        for rule, pair in (("left", [0, 0]), ("right", [1, 1])):
            with self.subTest(rule=rule):
                relay = SyntheticRelay()
                relay.stream = relay.stream[:, pair]
                report = relay.analyze(channels=rule, played=relay.x)
                self.assertTrue(report["sample_exact"], report["problems"])
                self.assertEqual(report["delay"]["frames"], DELAY)
                self.assertTrue(report["input_check"]["matches_signal"], "the input as it was played")
                self.assertFalse(relay.analyze()["sample_exact"])
                other = "right" if rule == "left" else "left"
                self.assertFalse(relay.analyze(channels=other)["sample_exact"])

    def test_24_bit_noise_has_its_peak_at_the_same_share_and_a_noisy_low_byte(self):
        s = testsignal.generate(3, bits=24)
        self.assertEqual(s.dtype, np.int32)
        peak = testsignal.DEFAULT_AMPLITUDE << 8
        self.assertLessEqual(np.abs(s).max(), peak)
        self.assertGreater(np.abs(s).max(), peak * 0.99)
        low = (s[:BURST] & 0xFF).ravel()
        self.assertEqual(len(np.unique(low)), 256, "every low byte value occurs")


class InputCheck(unittest.TestCase):
    def test_the_recorded_input_is_checked_against_the_signal_played(self):
        relay = SyntheticRelay()
        played = testsignal.generate(SECONDS + 2)
        late = np.zeros_like(relay.x)
        late[777:] = relay.x[:-777]  # the recorder started before the feed
        report = analyze.analyze(late, relay.output(), played=played)
        self.assertTrue(report["input_check"]["matches_signal"])
        self.assertEqual(report["input_check"]["signal_offset_frames"], 777)

        broken = relay.x.copy()
        broken[in_burst(6):in_burst(6) + BUFFER] = 0  # the feed underran
        report = analyze.analyze(broken, relay.output(), played=played)
        self.assertFalse(report["input_check"]["matches_signal"])
        self.assertIn("the feed or the recording broke", " ".join(report["problems"]))


class TwoClocks(unittest.TestCase):
    """The output recorded from another sink than the input, on another
    clock: placed against the signal by content, wherever each recorder began."""

    def test_the_output_is_placed_against_the_signal_with_every_change(self):
        relay = SyntheticRelay(gap_ms=0)  # continuous noise, as the two-clock runs play
        relay.drop(in_burst(9), BUFFER)  # after the output's warm-up
        relay.insert_silence(in_burst(11), BUFFER)
        played = testsignal.generate(SECONDS + 2, gap_ms=0)
        # The output recorder began 2 s into the signal (the feed's sink
        # rendered ahead), the input recorder 0.1 s before it.
        output = relay.stream[2 * RATE:]
        recorded_input = np.concatenate([np.zeros((4410, 2), dtype=np.int16), played])
        report = analyze.analyze(played, output, played=played, input_on_own_clock=recorded_input)
        self.assertTrue(report["input_check"]["matches_signal"])
        self.assertEqual([(e["kind"], e["frames"], e["input_frame"]) for e in report["events"]],
                         [("lost", BUFFER, in_burst(9)), ("inserted", BUFFER, in_burst(11))])
        self.assertEqual(report["events"][1]["content"], "silence")
        self.assertEqual(report["delay"]["frames"], -2 * RATE)  # an offset, not a delay: no problem
        self.assertEqual(report["problems"], ["2 deviations from a sample-exact copy"])
        self.assertEqual(report["bursts"]["found"], 0)  # across two clocks no burst has one delay

    def test_a_broken_feed_is_told_from_the_relay(self):
        played = testsignal.generate(SECONDS, gap_ms=0)
        recorded_input = played.copy()
        recorded_input[in_burst(6):in_burst(6) + BUFFER] = 0
        report = analyze.analyze(played, played[RATE:], played=played, input_on_own_clock=recorded_input)
        self.assertFalse(report["input_check"]["matches_signal"])
        self.assertTrue(report["sample_exact"])


class ClockRate(unittest.TestCase):
    def test_a_sink_is_timed_by_its_frames_after_its_first_seconds(self):
        with tempfile.TemporaryDirectory() as work:
            log = os.path.join(work, "sink.timing")
            seconds = np.arange(0, 60, 0.25)
            # 200 ppm fast, after a start that delivered 2 s at once.
            frames = RATE * (1 + 200e-6) * seconds + 2 * RATE * np.minimum(seconds, 1)
            np.savetxt(log, np.c_[seconds + 1000.0, np.round(frames)], fmt="%.6f %d")
            self.assertAlmostEqual(clock_rate.rate_ppm(log, RATE)["ppm"], 200.0, delta=0.5)
            rates = clock_rate.measure([log, log], RATE)
            self.assertEqual(rates[1]["ppm_against_first"], 0.0)


class Signal(unittest.TestCase):
    def test_the_same_seed_gives_the_same_signal_and_a_prefix_for_a_shorter_one(self):
        long_signal = testsignal.generate(3, seed=5)
        self.assertTrue(np.array_equal(testsignal.generate(3, seed=5), long_signal))
        self.assertTrue(np.array_equal(testsignal.generate(1.3, seed=5), long_signal[:int(1.3 * RATE)]))
        self.assertFalse(np.array_equal(testsignal.generate(3, seed=6), long_signal))

    def test_bursts_of_independent_noise_with_silence_between(self):
        s = testsignal.generate(3, burst_ms=200, gap_ms=100)
        burst, period = testsignal.frames_for_ms(200), testsignal.frames_for_ms(300)
        self.assertEqual(len(s), 3 * RATE)
        for n in range(10):
            self.assertTrue(s[n * period:n * period + burst].any(axis=1).mean() > 0.99)
            self.assertFalse(s[n * period + burst:(n + 1) * period].any())
        left, right = s[:burst, 0].astype(float), s[:burst, 1].astype(float)
        self.assertLess(abs(np.corrcoef(left, right)[0, 1]), 0.05)
        self.assertLessEqual(np.abs(s.astype(np.int32)).max(), testsignal.DEFAULT_AMPLITUDE)

    def test_full_range_has_both_extremes_in_every_burst(self):
        s = testsignal.generate(3, full_range=True)
        for n in range(4):
            burst = s[n * PERIOD:n * PERIOD + BURST]
            for channel in range(2):
                self.assertIn(testsignal.INT16_MIN, burst[:, channel])
                self.assertIn(testsignal.INT16_MAX, burst[:, channel])


if __name__ == "__main__":
    unittest.main()
