"""The live relay test's checks on made-up runs: the delay hold's corrections
held against the counts the window shows, and the playback queue's level read
from the bar."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import relay_audio_test as relay  # noqa: E402

analyze = relay.analyzer()  # which puts tools/audio on the path
import testsignal  # noqa: E402

SIZE = 512
BUFFER = SIZE // 2
LEAD_IN = 1000  # silence before the relay's first output


def relayed(edits):
    """A tap of continuous noise and the output made from it by `edits`
    ((kind, tap frame, frames) in order: "drop" or "silence"), judged as the
    live test judges them: a function of the shown counts giving (failures,
    facts)."""
    tap = testsignal.generate(6, gap_ms=0)
    pieces, at = [np.zeros((LEAD_IN, 2), dtype=np.int16)], 0
    for kind, frame, frames in edits:
        pieces.append(tap[at:frame])
        if kind == "silence":
            pieces.append(np.zeros((frames, 2), dtype=np.int16))
            at = frame
        else:
            at = frame + frames
    pieces += [tap[at:], np.zeros((LEAD_IN, 2), dtype=np.int16)]
    output = np.concatenate(pieces)
    sound = np.flatnonzero(output.any(axis=1))
    segments, events = analyze.explain(analyze.Alignment(tap, ("plain",)), tap, output,
                                       int(sound[0]), int(sound[-1]) + 1)

    def judged(overflows, corrections, moved_by_clocks=True):
        left_out, added = corrections
        failures = []
        facts = relay.judge_against_tap(tap, output, segments, events, SIZE, relay.DEFAULT_RATE,
                                         overflows + left_out, failures)
        facts.update(overflows_shown=overflows, capture_skips={"count": 0},
                     corrections_shown={"left_out": left_out, "silences_added": added})
        relay.check_corrections(facts, added, moved_by_clocks, failures)
        return failures, facts
    return judged


class Corrections(unittest.TestCase):
    def test_what_was_left_out_and_added_must_be_what_is_shown(self):
        boundary = 200 * BUFFER  # 1.16 s in: far from the end, whose count may lag
        left_out = [("drop", boundary, BUFFER)]
        added = [("silence", boundary, BUFFER)]
        wine_dry = [("silence", boundary + 37, 218)]  # an underrun: any size, anywhere
        beside = [("silence", boundary, BUFFER + 218)]  # Wine ran dry right after the hold's buffer
        # Wine's queue ran dry: its stream flushed what the server had not
        # played, from inside a block up to the last block's end; the next
        # block is played, then silence while the stream fills again.
        wine_flush = [("drop", boundary + 79, 3 * BUFFER - 79), ("silence", boundary + 4 * BUFFER, 1180)]
        cases = [  # edits, overflows shown, (left out, added) shown, caught
            (left_out, 0, (1, 0), False),
            (left_out, 1, (0, 0), False),  # an overflow's drop looks the same
            (left_out, 0, (0, 0), True),   # dropped without a count
            (left_out, 0, (2, 0), True),   # counted but not dropped
            (added, 0, (0, 1), False),
            (added, 0, (0, 0), False),     # silence at a boundary may be Wine's
            (added, 0, (0, 2), True),      # counted but not added
            (wine_dry, 0, (0, 0), False),
            (wine_dry, 0, (0, 1), True),   # not a whole buffer at a boundary
            (beside, 0, (0, 1), False),
            ([("drop", boundary + 5, BUFFER)], 0, (1, 0), True),  # not at a boundary
            (wine_flush, 0, (0, 0), False),
            (wine_flush[:1], 0, (0, 0), True),  # a block's tail lost with nothing of Wine's after it
            ([("drop", boundary + 79, 3 * BUFFER), wine_flush[1]], 0, (0, 0), True),  # not up to a boundary
            # The server ran dry just before the flush: silence inside a
            # block, the audio up to inside the next, its tail flushed.
            ([("silence", boundary + 14, 220), ("drop", boundary + BUFFER + 109, BUFFER - 109)], 0, (0, 0), False),
            ([("silence", boundary + 14, 220), ("drop", boundary + 3 * BUFFER + 109, BUFFER - 109)], 0, (0, 0),
             True),  # Wine's silence too long before to be the same dry queue
        ]
        for edits, overflows, shown, caught in cases:
            with self.subTest(edits=edits, overflows=overflows, shown=shown):
                failures, _ = relayed(edits)(overflows, shown)
                self.assertEqual(bool(failures), caught, failures)

    def test_on_one_clock_a_correction_needs_a_cause(self):
        boundary = 200 * BUFFER
        self.assertTrue(relayed([("drop", boundary, BUFFER)])(0, (1, 0), moved_by_clocks=False)[0])
        self.assertEqual(relayed([("silence", boundary + 37, 218), ("drop", boundary + 9 * BUFFER, BUFFER)])(
            0, (1, 0), moved_by_clocks=False)[0], [])  # Wine ran dry: the hold took it back

    def test_the_kinds_of_inserted_silence_are_told_apart(self):
        boundary = 200 * BUFFER
        _, facts = relayed([("silence", boundary, BUFFER), ("silence", boundary + 9 * BUFFER + 37, 218)])(0, (0, 1))
        self.assertEqual((facts["silent_buffers_inserted"], facts["output_underruns"]), (1, 1))
        # Placed in the output, after the hold's buffer, from the relay's first output.
        self.assertAlmostEqual(facts["output_ran_dry_s"][0], (boundary + 10 * BUFFER + 37) / relay.DEFAULT_RATE,
                               places=2)


def trace_file(directory, count, readings):
    """A queues-every trace of (seconds, buffers queued) readings."""
    path = os.path.join(directory, "queues.txt")
    with open(path, "w") as trace:
        for seconds, buffers in readings:
            trace.write(f"ms={int(round(seconds * 1000))};input=50;output={relay.queue_percent(buffers, count)}\n")
    return path


def queue_run(level_of, seconds=120, count=20, seed=3):
    """Readings every 100 ms of a queue whose mean is level_of(t), each a
    whole count jittering by up to two buffers either way, as Wine's."""
    rng = np.random.default_rng(seed)
    times = np.arange(0.5, seconds, 0.1)
    readings = [(t, int(np.clip(np.floor(level_of(t) + rng.uniform(-2, 2) + 0.5), 0, count))) for t in times]
    return [(0.0, 0)] + readings  # the relay's first moment: nothing queued yet


def held_at_the_band(drift, level=10.0, size=SIZE):
    """A queue the hold keeps: it drifts by `drift` buffers a second from
    `level` until it reaches the band's edge, where a buffer is dropped or
    added each time it passes it."""
    band = relay.hold_band_buffers(size, relay.DEFAULT_RATE)

    def level_of(t):
        moved = abs(drift) * t
        inside = moved if moved < band else band - 1 + (moved - band) % 1.0
        return level + (inside if drift > 0 else -inside)
    return level_of


def taken_back(step, at, level=10.0):
    """A queue that steps up by `step` buffers at `at` s (Wine's output ran
    dry), a buffer of which the hold leaves out every 2 s until it lies
    within the band (as seen live)."""
    band = relay.hold_band_buffers(SIZE, relay.DEFAULT_RATE)
    drops = int(step - band) + 1

    def level_of(t):
        return level + (step - min(drops, int((t - at) / 2)) if t > at else 0)
    return level_of


class QueueLevel(unittest.TestCase):
    def judged(self, readings, count=20, size=SIZE, ran_dry_s=()):
        with tempfile.TemporaryDirectory() as directory:
            failures = []
            facts = relay.check_queue_level(trace_file(directory, count, readings), count, size, relay.DEFAULT_RATE,
                                            failures, ran_dry_s)
            return failures, facts

    def test_a_held_queue_passes_and_one_off_the_band_fails(self):
        output_ahead = -150e-6 * relay.DEFAULT_RATE / BUFFER  # buffers a second, the sinks' own drift here
        input_ahead = 420e-6 * relay.DEFAULT_RATE / BUFFER    # with --pace-input 8
        band = relay.hold_band_buffers(SIZE, relay.DEFAULT_RATE)
        learning = (relay.HOLD_SETTLE_S + 0.5, relay.HOLD_SETTLE_S + relay.HOLD_LEARN_S + 0.5)
        cases = [  # level, seconds, caught
            (lambda t: 10.0, 120, False),
            (held_at_the_band(output_ahead), 120, False),
            (held_at_the_band(input_ahead), 120, False),
            (held_at_the_band(output_ahead), 600, False),
            (lambda t: 10 + input_ahead * t, 120, True),   # unheld
            (lambda t: 10 + output_ahead * t, 600, True),  # unheld, a slower drift over longer
            (lambda t: 10 + (band - 1 if t > 70 else 0), 120, False),  # a step within the band may stay
            (lambda t: 10 + (band + 2 if t > 70 else 0), 120, True),   # Wine ran dry and nothing took it back
            (taken_back(band + 2, at=70), 120, False),                 # the hold took it back
            # Learned where the hold learns: a start-up that is over by then
            # passes, a level the queue leaves right after it fails.
            (lambda t: 10 + (5 if t < relay.HOLD_SETTLE_S else 0), 120, False),
            (lambda t: 10 + (band + 2 if learning[0] < t < learning[1] else 0), 120, True),
        ]
        for case, (level_of, seconds, caught) in enumerate(cases):
            with self.subTest(case=case, caught=caught):
                failures, facts = self.judged(queue_run(level_of, seconds=seconds))
                self.assertEqual(bool(failures), caught, (failures, facts))

    def test_only_windows_where_wine_kept_time_are_judged(self):
        band = relay.hold_band_buffers(SIZE, relay.DEFAULT_RATE)
        reach = band + relay.QUEUE_BEYOND_BAND_BUFFERS

        def off(t):  # 20 s of a queue past the reach
            return 10 + (reach + 1.5 if 70 < t < 90 else 0)
        busy = [68.0, 71.5, 74.0]  # Wine ran dry three times as it began (seconds after the relay started)
        cases = [  # level, when Wine's output ran dry, caught, windows left out
            (off, (), True, False),
            (off, [71.5], True, False),  # one underrun is in the reach: still judged
            (off, busy, False, True),    # left out: the step is Wine's stretch, not the hold's
            (off, busy + [20.0, 21.0], False, True),
            (lambda t: 10 + (band + 2 if t > 30 else 0), busy, True, True),  # quiet stretches judged
        ]
        for case, (level_of, ran_dry_s, caught, left_out) in enumerate(cases):
            with self.subTest(case=case):
                failures, facts = self.judged(queue_run(level_of), ran_dry_s=ran_dry_s)
                self.assertEqual(bool(failures), caught, (failures, facts))
                self.assertEqual(facts["windows_judged"] < facts["windows"], left_out, facts)
                self.assertNotIn("not_judged", facts)
        failures, facts = self.judged(queue_run(off), ran_dry_s=np.arange(0, 120, 8.0))
        self.assertEqual((failures, facts["windows_judged"]), ([], 0))
        self.assertIn("ran dry more than once in every 20 s", facts["not_judged"])

    def test_the_band_is_the_holds(self):
        # A device period (441 frames at 44100) and a buffer, in buffers.
        self.assertAlmostEqual(relay.hold_band_buffers(512, relay.DEFAULT_RATE), (256 + 441) / 256)
        self.assertAlmostEqual(relay.hold_band_buffers(2048, relay.DEFAULT_RATE), (1024 + 441) / 1024)
        stepped = queue_run(lambda t: 10 + (3.0 if t > 30 else 0))  # never taken back
        self.assertEqual(self.judged(stepped, size=512)[0], [])  # within 2.7 buffers of 256 frames (and the reach)
        failures, facts = self.judged(stepped, size=2048)
        self.assertTrue(failures, facts)  # not within 1.4 of 1024
        self.assertEqual(facts["band_buffers"], 1.43)

    def test_the_level_is_read_in_buffers_from_the_bar(self):
        for count in (20, 60):
            with self.subTest(count=count):
                self.assertEqual([relay.queue_buffers(relay.queue_percent(k, count), count) for k in range(count + 1)],
                                 list(range(count + 1)))
                failures, facts = self.judged(queue_run(lambda t: 30.4 if count == 60 else 10.4, count=count),
                                              count=count)
                self.assertEqual(failures, [])
                self.assertAlmostEqual(facts["level_buffers"], 30.4 if count == 60 else 10.4, delta=0.3)
        self.assertIsNone(relay.queue_buffers(34, 20))  # no count of 20 shows 34 %

    def test_a_trace_with_a_gap_too_short_or_without_the_start_fails(self):
        readings = queue_run(lambda t: 10.0)
        self.assertTrue(any("unread" in f for f in self.judged([r for r in readings if not 60 < r[0] < 62])[0]))
        self.assertTrue(any("only" in f for f in self.judged(queue_run(lambda t: 10.0, seconds=40))[0]))
        self.assertTrue(any("start" in f for f in self.judged(readings[1:])[0]))


if __name__ == "__main__":
    unittest.main()
