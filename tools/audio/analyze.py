#!/usr/bin/python3
"""Measures a live relay from one recording of the test bus's monitor.

The recording is raw s16le, 4 channels, at the bus's rate (--rate, 44100
unless said): channels 1-2 are what the relay was given, channels 3-4 what it
played, on one clock. The analysis needs nothing else: it finds where every
output frame came from in the input.

Reported (as JSON and as a readable summary):
- the delay, by cross-correlation of each noise burst and, where the output is
  a copy, exactly, from the sample-for-sample alignment;
- whether the output equals the delayed input sample for sample (optionally
  negated, or switching between negated and plain);
- every deviation: output lost (the alignment jumps ahead: the size of each
  loss in frames), output inserted (the alignment slips back: silence, a
  repeat, or other audio), corrupted samples (aligned but different), and
  switches of the transform.

With --two-clocks INPUT the recording is the relay's output alone (stereo),
recorded from another sink than its input (INPUT, stereo), on another clock:
the output is then placed against the signal that was played (--signal-file)
by its content, and INPUT is checked against that signal. The delay is then
only the offset between the two, and there are no per-burst delays.

With --bits 24 the recording (and the signal) are s24le: the output is placed
by the upper 16 bits of its samples, as a 16-bit one is, and every frame of
every exact stretch must then also equal its input frame in all 24 bits;
frames that differ only below them are reported ("low_bits") and the output
is not exact.

With --channels left (or right) the relay plays that channel of its input on
both of its output's: the output is held against the input so mapped (the
recorded input is still checked against the signal as it was played).

With --relay-rate R other than the bus's rate the relay ran at R: the sound
server converted its input to R and its output back, so the output cannot be
a copy. It is reported as resampled, with what was measured (the delay by
cross-correlation, the correlation and the signal to error of each burst),
and never as sample-exact.

  analyze.py RECORDING [--rate R] [--relay-rate R] [--bits 16|24] [--channels stereo|left|right] [--warmup S]
             [--expect-transform plain|negate|sections] [--json FILE|-] [--require-exact]
             [--two-clocks INPUT --signal-file SIGNAL]
"""
import argparse
import json
import os
import sys

import numpy as np

from testsignal import DEFAULT_RATE, LOW_BITS

INT16_MAX = 32767
TRANSFORMS = ("plain", "negate")
# Enough to let an idle null sink stop rendering ahead (it runs up to about
# 2 s ahead of real time at first).
DEFAULT_WARMUP_S = 3.0
# Longer than any relay delay measured here (about 220 ms for the largest
# rings under Wine), with room.
DEFAULT_MAX_DELAY_MS = 1000.0
# An alignment must hold over this many consecutive two-frame keys (8 frames,
# 16 samples) before it explains anything; a shorter match could be chance.
MIN_RUN_KEYS = 7
# Except next to silence. Silent frames give no keys, so a skip that leaves
# only a few frames of a burst before its gap (or before an underrun's
# silence) leaves a stretch too short for the rule above, though every frame
# of it is the input's, in order. Beside silence a run of one key or more is
# placed: each key is 64 bits matched exactly, which chance does not do.
MIN_RUN_KEYS_BESIDE_SILENCE = 1
# Silence inside a noise burst shorter than this is part of the burst (noise
# gives an all-zero frame now and then).
BURST_GAP_FRAMES = 64
# Below this normalized correlation a burst counts as not found in the output.
MIN_BURST_CORRELATION = 0.5
# A relay that resamples with a moving ratio smears a whole burst's copy:
# module-loopback after a hiccup runs a few hundred ppm off for seconds, 2
# frames or more over a 500 ms burst, and noise decorrelates within a frame.
# Over 20 ms even 2000 ppm off drifts under a frame, so a weak burst is
# measured again in pieces this long, each searched this far around the whole
# burst's (smeared) peak.
BURST_PIECE_MS = 20
BURST_PIECE_REACH_FRAMES = 256


def saturating_negate(samples):
    """-x for int16 samples, with -32768 giving 32767 (as a phase inverter must)."""
    return np.minimum(-samples.astype(np.int32), INT16_MAX).astype(np.int16)


def apply_transform(name, samples):
    return saturating_negate(samples) if name == "negate" else samples


def read_frames(path, channels, bits=16):
    """A raw s16le file as an (n, channels) int16 array, or an s24le one
    (bits 24) as an int32 array of its 24-bit values; a cut last frame is
    left out."""
    if bits == 16:
        raw = np.frombuffer(open(path, "rb").read(), dtype="<i2", count=os.path.getsize(path) // 2)
        return raw[: len(raw) // channels * channels].reshape(-1, channels).astype(np.int16)
    data = np.frombuffer(open(path, "rb").read(), dtype=np.uint8)
    data = data[: len(data) // (3 * channels) * 3 * channels].reshape(-1, 3).astype(np.int32)
    values = data[:, 0] | (data[:, 1] << 8) | (data[:, 2] << 16)
    values = np.where(values >= 1 << 23, values - (1 << 24), values)
    return values.reshape(-1, channels)


def read_recording(path, bits=16):
    """(input, output): two (n, 2) arrays from a 4-channel recording."""
    frames = read_frames(path, 4, bits)
    return frames[:, 0:2], frames[:, 2:4]


def upper_bits(frames):
    """The frames as 16-bit ones: a 24-bit sample's upper 16 bits (16-bit frames as they are)."""
    return frames if frames.dtype == np.int16 else (frames >> LOW_BITS).astype(np.int16)


def low_bits(x, y, segments):
    """(frames differing, frames of sound compared) of the exact stretches
    (found by their upper bits): the output frames whose full samples differ
    from their input frames, what a path that keeps only 16 bits does to
    every frame of sound. x and y hold all the bits."""
    differing = compared = 0
    for segment in segments:
        lo, hi, delay = segment["start"], segment["end"], segment["delay"]
        first = max(lo, delay)
        expected = x[first - delay:hi - delay]
        differing += int((y[first:hi] != expected).any(axis=1).sum())
        compared += int(expected.any(axis=1).sum())
    return differing, compared


CHANNEL_RULES = {"stereo": [0, 1], "left": [0, 0], "right": [1, 1]}


def by_channel_rule(x, rule):
    """The relay's input as it plays it under `rule`: both channels, or one on both."""
    return x if rule == "stereo" else x[:, CHANNEL_RULES[rule]]


def frame_words(frames):
    """Each stereo frame as one uint32 (left in the high half)."""
    u = frames.astype(np.int16).view(np.uint16).astype(np.uint32)
    return (u[:, 0] << np.uint32(16)) | u[:, 1]


def pair_keys(frames):
    """Key i holds frames i and i+1 exactly: 64 bits, no hashing, no collisions."""
    words = frame_words(frames).astype(np.uint64)
    return (words[:-1] << np.uint64(32)) | words[1:]


def silent_frames(frames):
    return ~frames.any(axis=1)


class Alignment:
    """Where output frames come from: for each transform a table from every
    non-silent input key to its place, keys that occur twice left out (they
    could not place anything). `rate`: the frames a second of input and output."""

    def __init__(self, x, transforms=TRANSFORMS, rate=DEFAULT_RATE):
        self.x = x
        self.rate = rate
        self.tables = {}
        for name in transforms:
            keys = pair_keys(apply_transform(name, x))
            places = np.flatnonzero(keys != 0)
            keys = keys[places]
            order = np.argsort(keys, kind="stable")
            keys, places = keys[order], places[order]
            repeated = np.zeros(len(keys), dtype=bool)
            same = keys[1:] == keys[:-1]
            repeated[1:] |= same
            repeated[:-1] |= same
            self.tables[name] = (keys[~repeated], places[~repeated])

    def sources(self, y, start, end):
        """For output keys start..end-2: (input place or -1, transform index)."""
        keys = pair_keys(y[start:end])
        source = np.full(len(keys), -1, dtype=np.int64)
        transform = np.zeros(len(keys), dtype=np.int8)
        for index, name in enumerate(TRANSFORMS):
            table_keys, table_places = self.tables.get(name, ((), ()))
            if len(table_keys) == 0:
                continue
            at = np.minimum(np.searchsorted(table_keys, keys), len(table_keys) - 1)
            found = (table_keys[at] == keys) & (keys != 0) & (source < 0)
            source[found] = table_places[at[found]]
            transform[found] = index
        return source, transform

    def matching(self, y, delay, transform, lo, hi):
        """Bool per output frame lo..hi-1: equal to the input `delay` frames
        earlier under `transform` (False where that input does not exist)."""
        result = np.zeros(max(hi - lo, 0), dtype=bool)
        first = max(lo, delay)
        last = min(hi, len(self.x) + delay)
        if last > first:
            expected = apply_transform(transform, self.x[first - delay:last - delay])
            result[first - lo:last - lo] = (y[first:last] == expected).all(axis=1)
        return result


def first_false(mask):
    where = np.flatnonzero(~mask)
    return int(where[0]) if len(where) else len(mask)


def last_false(mask):
    where = np.flatnonzero(~mask)
    return int(where[-1]) if len(where) else -1


def find_segments(alignment, y, start, end):
    """Output stretches [start, end) that are exact copies of the input, as
    dicts with the delay and transform, in order and not overlapping."""
    source, transform = alignment.sources(y, start, end)
    keyed = np.flatnonzero(source >= 0)
    if len(keyed) == 0:
        return []
    delays = (keyed + start) - source[keyed]
    kinds = transform[keyed]
    breaks = np.flatnonzero((np.diff(keyed) != 1) | (np.diff(delays) != 0) | (np.diff(kinds) != 0))
    run_first = np.r_[0, breaks + 1]
    run_last = np.r_[breaks, len(keyed) - 1]

    silent = silent_frames(y)
    segments = []
    for first, last in zip(run_first, run_last):
        delay, name = int(delays[first]), TRANSFORMS[kinds[first]]
        lo, hi = start + int(keyed[first]), start + int(keyed[last]) + 2
        beside_silence = silent[lo] or silent[hi - 1] or (lo > 0 and silent[lo - 1]) or \
            (hi < len(y) and silent[hi])
        shortest = MIN_RUN_KEYS_BESIDE_SILENCE if beside_silence else MIN_RUN_KEYS
        if last - first + 1 < shortest:
            continue
        if segments:
            previous = segments[-1]
            lo = max(lo, previous["end"])
            if lo >= hi:
                continue
            if (previous["delay"], previous["transform"]) == (delay, name) and \
                    alignment.matching(y, delay, name, previous["end"], lo).all():
                previous["end"] = hi
                continue
        segments.append({"start": lo, "end": hi, "delay": delay, "transform": name})

    # Grow every segment over the frames it also explains: forward first, so
    # an alignment lasts through silence until the audio proves a change.
    # "could_start" keeps how far back a segment alone would reach: where
    # silence hides a change, it happened somewhere after that.
    found_at = [segment["start"] for segment in segments]
    for index, segment in enumerate(segments):
        limit = found_at[index + 1] if index + 1 < len(segments) else end
        segment["end"] += first_false(alignment.matching(
            y, segment["delay"], segment["transform"], segment["end"], limit))
    for index, segment in enumerate(segments):
        delay, name = segment["delay"], segment["transform"]
        reach_from = found_at[index - 1] if index > 0 else start
        reach = alignment.matching(y, delay, name, reach_from, segment["start"])
        segment["could_start"] = reach_from + last_false(reach) + 1
        previous_end = segments[index - 1]["end"] if index > 0 else start
        segment["start"] = max(segment["could_start"], previous_end)
    return segments


def classify_gap(alignment, x, y, before, after):
    """The deviation between two exact segments: what was lost, inserted or
    corrupted, from how the alignment changed and the frames between."""
    gap_lo, gap_hi = before["end"], after["start"]
    unexplained = gap_hi - gap_lo
    last_input = before["end"] - 1 - before["delay"]
    next_input = after["start"] - after["delay"]
    skipped = next_input - last_input - 1
    net = after["delay"] - before["delay"]  # > 0: inserted, < 0: lost
    gap_silent = bool(silent_frames(y[gap_lo:gap_hi]).all())
    event = {
        "output_frame": int(gap_lo),
        "time_s": round(gap_lo / alignment.rate, 4),
        "input_frame": int(last_input + 1),
        "delay_before": before["delay"],
        "delay_after": after["delay"],
        "unexplained_frames": int(unexplained),
        "input_frames_skipped": int(skipped),
    }
    if before["transform"] != after["transform"]:
        event["transform_before"] = before["transform"]
        event["transform_after"] = after["transform"]
    # Where silence hides the change, it happened somewhere from here on.
    if after["could_start"] < gap_lo:
        event["uncertain_from_frame"] = int(after["could_start"])

    if unexplained == 0 and net < 0:
        event.update(kind="lost", frames=-net)
    elif unexplained == 0 and net > 0:
        repeated = y[after["start"]:after["start"] + net]
        event.update(kind="inserted", frames=net,
                     content="silence" if silent_frames(repeated).all() else "repeat")
    elif unexplained == 0:
        event.update(kind="switch", frames=0)
    elif net == 0:
        expected = apply_transform(before["transform"], x[gap_lo - before["delay"]:gap_hi - before["delay"]])
        event.update(kind="corrupted", frames=int(unexplained),
                     samples=int((y[gap_lo:gap_hi] != expected).sum()),
                     content="silence" if gap_silent else "audio")
    elif skipped <= 0:
        repeated_silent = silent_frames(y[after["start"]:after["start"] - skipped]).all()
        event.update(kind="inserted", frames=int(net),
                     content="silence" if gap_silent and repeated_silent else "audio")
    else:
        event.update(kind="replaced", frames=int(unexplained), lost_frames=int(skipped),
                     content="silence" if gap_silent else "audio")
    return event


def explain(alignment, x, y, start, end):
    """Exact segments of y[start:end] in x, and the deviations between them."""
    segments = find_segments(alignment, y, start, end)
    events = []
    if segments and segments[0]["start"] > start:
        events.append(unexplained_edge(y, start, segments[0]["start"], "start", alignment.rate))
    for before, after in zip(segments, segments[1:]):
        events.append(classify_gap(alignment, x, y, before, after))
    if segments and segments[-1]["end"] < end:
        events.append(unexplained_edge(y, segments[-1]["end"], end, "end", alignment.rate))
    if not segments:
        events.append(unexplained_edge(y, start, end, "all", alignment.rate))
    return segments, events


def check_input(x, played, rate):
    """Whether the recorded input is the signal that was played, in one piece
    and in every bit (a fault here is the test set-up's, not the relay's)."""
    sound = np.flatnonzero(~silent_frames(x))
    if len(sound) == 0:
        return {"matches_signal": False, "events": []}
    upper_played = upper_bits(played)
    segments, events = explain(Alignment(upper_played, ("plain",), rate), upper_played, upper_bits(x),
                               int(sound[0]), int(sound[-1]) + 1)
    low = low_bits(played, x, segments)[0]
    result = {"matches_signal": len(segments) == 1 and not events and not low, "events": events}
    if low:
        result["low_bits_differing_frames"] = low
    if segments:
        result["signal_offset_frames"] = segments[0]["delay"]
    return result


def unexplained_edge(y, lo, hi, where, rate):
    return {"kind": "unexplained", "where": where, "output_frame": int(lo),
            "time_s": round(lo / rate, 4), "frames": int(hi - lo),
            "content": "silence" if silent_frames(y[lo:hi]).all() else "audio"}


def input_bursts(x, start, end):
    """[first, end) frame ranges of the noise bursts in the input."""
    sound = ~silent_frames(x[start:end])
    edges = np.flatnonzero(np.diff(np.r_[0, sound.astype(np.int8), 0]))
    firsts, ends = list(edges[0::2] + start), list(edges[1::2] + start)
    merged = []
    for first, stop in zip(firsts, ends):
        if merged and first - merged[-1][1] < BURST_GAP_FRAMES:
            merged[-1][1] = stop
        else:
            merged.append([first, stop])
    return [tuple(burst) for burst in merged]


def correlate_burst(x, y_visible, first, stop, max_lag, rate, around=0):
    """Best lag of one input burst in the output within around +-max_lag, by
    FFT cross-correlation summed over the channels (straight and swapped)."""
    length = stop - first
    lo = min(max(first + around - max_lag, 0), len(y_visible))
    hi = max(min(stop + around + max_lag, len(y_visible)), lo)
    window = y_visible[lo:hi].astype(np.float64)
    burst = x[first:stop].astype(np.float64)
    size = 1 << int(np.ceil(np.log2(len(window) + length)))
    spectra_x = [np.fft.rfft(burst[:, c], size) for c in range(2)]
    spectra_y = [np.fft.rfft(window[:, c], size) for c in range(2)]
    best = None
    for pairing, (a, b) in (("straight", (0, 1)), ("swapped", (1, 0))):
        spectrum = spectra_y[0] * np.conj(spectra_x[a]) + spectra_y[1] * np.conj(spectra_x[b])
        correlation = np.fft.irfft(spectrum, size)[:len(window) - length + 1]
        if len(correlation) == 0:
            return None
        peak = int(np.argmax(np.abs(correlation)))
        if best is None or abs(correlation[peak]) > abs(best[2][best[1]]):
            best = (pairing, peak, correlation)
    pairing, peak, correlation = best
    lag = lo + peak - first
    offset = 0.0
    if 0 < peak < len(correlation) - 1:  # parabola through the peak: sub-frame lag
        left, middle, right = np.abs(correlation[peak - 1:peak + 2])
        curvature = left - 2 * middle + right
        if curvature != 0:
            offset = 0.5 * (left - right) / curvature
    aligned = window[peak:peak + length][:, [0, 1] if pairing == "straight" else [1, 0]]
    energy = (burst ** 2).sum() * (aligned ** 2).sum()
    coefficient = float((burst * aligned).sum() / np.sqrt(energy)) if energy > 0 else 0.0
    gain = (burst * aligned).sum() / (burst ** 2).sum()
    residual = ((aligned - gain * burst) ** 2).sum()
    match_db = None if residual == 0 else round(float(10 * np.log10((gain * gain * (burst ** 2).sum()) / residual)), 1)
    return {"input_frame": int(first), "time_s": round(first / rate, 3),
            "delay_frames": round(lag + offset, 2), "correlation": round(coefficient, 4),
            "channels": pairing, "match_db": match_db}


def in_pieces(x, y_visible, first, stop, whole, rate):
    """A weak burst measured again piece by piece around its whole-burst lag:
    the median piece, with the pieces' spread, when the pieces correlate
    better than the whole did (a copy whose resampling ratio wanders);
    otherwise the whole burst's result."""
    around = int(round(whole["delay_frames"]))
    piece = int(round(BURST_PIECE_MS * rate / 1000))
    pieces = [correlate_burst(x, y_visible, a, a + piece, BURST_PIECE_REACH_FRAMES, rate, around)
              for a in range(first, stop - piece + 1, piece)]
    pieces = [p for p in pieces if p is not None]
    if not pieces:
        return whole
    correlation = float(np.median([p["correlation"] for p in pieces]))
    if abs(correlation) <= abs(whole["correlation"]):
        return whole
    delays = [p["delay_frames"] for p in pieces]
    middle = pieces[len(pieces) // 2]
    return dict(whole, delay_frames=round(float(np.median(delays)), 2), correlation=round(correlation, 4),
                channels=middle["channels"], match_db=middle["match_db"],
                pieces=len(pieces), piece_spread_frames=round(max(delays) - min(delays), 2))


def measure_bursts(x, y, start, end, max_lag, exact, rate):
    """Per-burst delays of the bursts whose copy lies inside [start, end), and
    the bursts found nowhere: too little correlation and, at the delay of
    their neighbours, not mostly an exact copy either (`exact` marks the
    output frames that are)."""
    visible = np.zeros_like(y)
    visible[start:end] = y[start:end]
    measured, weak = [], []
    for first, stop in input_bursts(x, max(start - max_lag, 0), end):
        result = correlate_burst(x, visible, first, stop, max_lag, rate)
        if result is None:
            continue
        if abs(result["correlation"]) < MIN_BURST_CORRELATION:
            result = in_pieces(x, visible, first, stop, result, rate)
        lag = int(round(result["delay_frames"]))
        if abs(result["correlation"]) >= MIN_BURST_CORRELATION:
            if first + lag >= start and stop + lag <= end:
                measured.append(result)
        else:
            weak.append((first, stop))
    missing = []
    if measured:
        lag = int(round(np.median([b["delay_frames"] for b in measured])))
        for first, stop in weak:
            if first + lag >= start and stop + lag <= end and exact[first + lag:stop + lag].mean() < 0.5:
                missing.append({"input_frame": int(first), "time_s": round(first / rate, 3)})
    return measured, missing


def spread_of(values, rate):
    values = np.asarray(values, dtype=np.float64)
    return {"median_frames": round(float(np.median(values)), 2),
            "median_ms": round(float(np.median(values)) * 1000 / rate, 3),
            "min_frames": round(float(values.min()), 2),
            "max_frames": round(float(values.max()), 2),
            "spread_frames": round(float(values.max() - values.min()), 2),
            "stdev_frames": round(float(values.std()), 3)}


def summarize_events(events):
    def of(kind):
        return [e for e in events if e["kind"] == kind]
    lost, inserted, corrupted = of("lost"), of("inserted"), of("corrupted")
    return {
        "lost": {"count": len(lost), "frames": [e["frames"] for e in lost]},
        "inserted": {"count": len(inserted), "frames": [e["frames"] for e in inserted],
                     "silent": sum(e["content"] == "silence" for e in inserted),
                     "not_silent": sum(e["content"] != "silence" for e in inserted)},
        "corrupted": {"count": len(corrupted), "frames": sum(e["frames"] for e in corrupted),
                      "samples": sum(e["samples"] for e in corrupted)},
        "replaced": {"count": len(of("replaced")), "frames": sum(e["frames"] for e in of("replaced")),
                     "lost_frames": sum(e["lost_frames"] for e in of("replaced"))},
        "unexplained": {"count": len(of("unexplained")),
                        "frames": sum(e["frames"] for e in of("unexplained"))},
        "switches": [{"output_frame": e["output_frame"], "time_s": e["time_s"],
                      "input_frame": e["input_frame"], "to": e["transform_after"]}
                     for e in events if "transform_after" in e],
    }


def analyze(x, y, warmup_s=DEFAULT_WARMUP_S, expect="plain", max_delay_ms=DEFAULT_MAX_DELAY_MS,
            played=None, input_on_own_clock=None, rate=DEFAULT_RATE, relay_rate=None, channels="stereo"):
    """The full report for input x and output y ((n, 2) arrays at `rate`:
    int16, or int32 of 24-bit samples); with `played`, the signal that was
    played, the input is checked against it. With input_on_own_clock, the
    input recorded on another clock than y, x is the signal played: only the
    content is judged. With a relay_rate other than `rate` the output is
    reported as resampled; with `channels` left or right the relay played
    that input channel on both (see the module's text)."""
    one_clock = input_on_own_clock is None
    frames = len(y)
    report = {"rate": rate, "frames": int(frames), "seconds": round(frames / rate, 3),
              "warmup_s": warmup_s, "expect_transform": expect, "one_clock": one_clock,
              "bits": 16 if y.dtype == np.int16 else 24, "channels": channels, "problems": []}
    problems = report["problems"]
    if played is not None:
        report["input_check"] = check_input(x if one_clock else input_on_own_clock, played, rate)
        if not report["input_check"]["matches_signal"]:
            problems.append("the recorded input is not the signal played in one piece "
                            "(the feed or the recording broke, not the relay)")
    # The output is placed by 16 bits of each sample, and its exact stretches
    # are held against all of them below.
    full_x, full_y = by_channel_rule(x, channels), y
    x, y = upper_bits(full_x), upper_bits(full_y)
    warmup = min(int(round(warmup_s * rate)), frames)
    any_output = np.flatnonzero(~silent_frames(y))
    if len(any_output):
        report["output_audio_from_s"] = round(any_output[0] / rate, 4)
    sound_out = np.flatnonzero(~silent_frames(y[warmup:])) + warmup
    report["input_silent"] = bool(silent_frames(x[warmup:]).all())
    if report["input_silent"]:
        problems.append("no input audio after the warm-up")
    if len(sound_out) == 0:
        problems.append("no output audio after the warm-up")
        report.update(sample_exact=False, segments=[], events=[], summary=summarize_events([]))
        return report
    start, end = int(sound_out[0]), int(sound_out[-1]) + 1
    report["analysed"] = {"start_frame": start, "end_frame": end,
                          "start_s": round(start / rate, 4), "end_s": round(end / rate, 4),
                          "seconds": round((end - start) / rate, 3)}

    # Across two clocks x is the whole signal: a table per transform only
    # where one is expected (it holds a key for every frame).
    transforms = ("plain",) if expect == "plain" and not one_clock else TRANSFORMS
    segments, events = explain(Alignment(x, transforms, rate), x, y, start, end)
    report["events"] = events
    report["summary"] = summarize_events(events)
    report["segments"] = [{"start_frame": s["start"], "end_frame": s["end"],
                           "start_s": round(s["start"] / rate, 4), "end_s": round(s["end"] / rate, 4),
                           "delay_frames": s["delay"], "delay_ms": round(s["delay"] * 1000 / rate, 3),
                           "transform": s["transform"]} for s in segments]
    aligned = sum(s["end"] - s["start"] for s in segments)
    report["analysed"]["aligned_frames"] = int(aligned)
    report["analysed"]["aligned_fraction"] = round(aligned / (end - start), 6)

    found, missing = [], []
    if one_clock:  # across two clocks a burst has no one delay
        max_lag = int(round(max_delay_ms * rate / 1000))
        exact = np.zeros(frames, dtype=bool)
        for s in segments:
            exact[s["start"]:s["end"]] = True
        found, missing = measure_bursts(x, y, start, end, max_lag, exact, rate)
    report["bursts"] = {"found": len(found), "missing": missing, "each": found}
    if found:
        report["bursts"]["delay"] = spread_of([b["delay_frames"] for b in found], rate)
        if any(b["channels"] == "swapped" for b in found):
            problems.append("the output channels are swapped")
        if any(b["correlation"] < 0 for b in found) and expect == "plain":
            problems.append("the output is inverted")
        if any(b["correlation"] > 0 for b in found) and expect == "negate":
            problems.append("the output is not inverted")
    if missing:
        problems.append("%d input bursts not found in the output" % len(missing))

    delay = {}
    if segments:
        frames_at = {}
        for s in segments:
            frames_at[s["delay"]] = frames_at.get(s["delay"], 0) + s["end"] - s["start"]
        dominant = max(frames_at, key=frames_at.get)  # the delay most of the output had
        delay.update(frames=dominant, ms=round(dominant * 1000 / rate, 3), exact=True)
    if found:
        median = report["bursts"]["delay"]["median_frames"]
        delay.update(xcorr_frames=median, xcorr_ms=round(median * 1000 / rate, 3))
        if "frames" not in delay:
            delay.update(frames=int(round(median)), ms=round(median * 1000 / rate, 3), exact=False)
    if delay.get("exact") and "xcorr_frames" in delay:
        delay["confirmed"] = bool(abs(delay["frames"] - delay["xcorr_frames"]) <= 0.5)
    report["delay"] = delay
    if one_clock and "frames" in delay and delay["frames"] <= 0:
        problems.append("the output does not come after the input (delay %d frames)" % delay["frames"])

    allowed = {"plain": {"plain"}, "negate": {"negate"}, "sections": set(TRANSFORMS)}[expect]
    wrong = sorted({s["transform"] for s in segments} - allowed)
    if wrong:
        problems.append("output transformed as %s, expected %s" % ("/".join(wrong), expect))
    deviations = [e for e in events if e["kind"] != "switch"]
    if deviations:
        problems.append("%d deviations from a sample-exact copy" % len(deviations))
    differing, compared = low_bits(full_x, full_y, segments) if report["bits"] == 24 else (0, 0)
    if report["bits"] == 24:
        report["low_bits"] = {"frames_compared": compared, "frames_differing": differing}
    if differing:
        problems.append("%d frames of the copy differ below their upper 16 bits" % differing)
    resampled = relay_rate is not None and relay_rate != rate
    if resampled:
        report["resampled"] = resampling_figures(found, relay_rate, rate)
    report["sample_exact"] = bool(segments) and not deviations and not wrong and not resampled and not differing and \
        (delay.get("frames", 0) > 0 or not one_clock) and not report["input_silent"]
    return report


def resampling_figures(bursts, relay_rate, rate):
    """What a relay at relay_rate on a bus at `rate` did to the bursts it
    played: their delay by cross-correlation, how well they correlate with
    the input and their signal to error."""
    figures = {"relay_rate": relay_rate, "bus_rate": rate, "bursts": len(bursts)}
    if bursts:
        delay = spread_of([b["delay_frames"] for b in bursts], rate)
        correlations = [abs(b["correlation"]) for b in bursts]
        scores = [b["match_db"] for b in bursts if b["match_db"] is not None]
        figures.update(delay_frames=delay["median_frames"], delay_ms=delay["median_ms"],
                       delay_spread_frames=delay["spread_frames"],
                       correlation_median=round(float(np.median(correlations)), 4),
                       correlation_min=round(float(min(correlations)), 4))
        if scores:
            figures.update(signal_to_error_db_median=round(float(np.median(scores)), 1),
                           signal_to_error_db_min=round(float(min(scores)), 1))
    return figures


def describe(report):
    """The report as a few readable lines."""
    lines = ["recording: %.2f s (%d frames), warm-up %.2f s skipped"
             % (report["seconds"], report["frames"], report["warmup_s"])]
    analysed = report.get("analysed")
    if analysed:
        lines.append("analysed output: %.3f .. %.3f s (%.3f s), %.4f%% aligned sample-exact"
                     % (analysed["start_s"], analysed["end_s"], analysed["seconds"],
                        100 * analysed.get("aligned_fraction", 0)))
    delay = report.get("delay", {})
    if "frames" in delay:
        what = "delay" if report.get("one_clock", True) else "offset in the signal (two clocks)"
        text = "%s: %d frames = %.3f ms (%s)" % (what, delay["frames"], delay["ms"],
                                                "exact" if delay["exact"] else "cross-correlation only")
        if "xcorr_frames" in delay:
            text += "; cross-correlation %.2f frames%s" % (
                delay["xcorr_frames"], "" if delay.get("confirmed", True) else " (DISAGREES)")
        lines.append(text)
    bursts = report.get("bursts")
    if bursts and bursts["found"]:
        spread = bursts["delay"]
        lines.append("bursts: %d measured, %d missing; delay median %.2f frames (%.3f ms), "
                     "min %.2f, max %.2f, spread %.2f frames"
                     % (bursts["found"], len(bursts["missing"]), spread["median_frames"],
                        spread["median_ms"], spread["min_frames"], spread["max_frames"],
                        spread["spread_frames"]))
        scores = [b["match_db"] for b in bursts["each"] if b["match_db"] is not None]
        if scores and not delay.get("exact"):
            lines.append("bursts not copied exactly: %d, signal to error median %.1f dB" % (len(scores), float(np.median(scores))))
    summary = report.get("summary")
    if summary:
        lines.append("lost: %d stretches %s" % (summary["lost"]["count"], summary["lost"]["frames"]))
        lines.append("inserted: %d stretches %s (%d silence, %d not)"
                     % (summary["inserted"]["count"], summary["inserted"]["frames"],
                        summary["inserted"]["silent"], summary["inserted"]["not_silent"]))
        lines.append("corrupted: %d stretches, %d frames, %d samples"
                     % (summary["corrupted"]["count"], summary["corrupted"]["frames"],
                        summary["corrupted"]["samples"]))
        for kind in ("replaced", "unexplained"):
            if summary[kind]["count"]:
                lines.append("%s: %d stretches, %d frames" % (kind, summary[kind]["count"],
                                                              summary[kind]["frames"]))
        for switch in summary["switches"]:
            lines.append("switch to %s at output frame %d (%.4f s), input frame %d"
                         % (switch["to"], switch["output_frame"], switch["time_s"], switch["input_frame"]))
    resampled = report.get("resampled")
    if resampled:
        text = "resampled: the relay ran at %d Hz on a bus at %d Hz" % (resampled["relay_rate"], resampled["bus_rate"])
        if resampled["bursts"]:
            text += ("; %d bursts: delay %.2f frames (%.3f ms) by cross-correlation, correlation median %.4f "
                     "(min %.4f)" % (resampled["bursts"], resampled["delay_frames"], resampled["delay_ms"],
                                     resampled["correlation_median"], resampled["correlation_min"]))
        if "signal_to_error_db_median" in resampled:
            text += ", signal to error median %.1f dB" % resampled["signal_to_error_db_median"]
        lines.append(text)
    low_bits = report.get("low_bits")
    if low_bits:
        lines.append("24 bits: %d of %d copied frames of sound differ below their upper 16 bits"
                     % (low_bits["frames_differing"], low_bits["frames_compared"]))
    lines.append("sample-exact: %s" % ("YES" if report["sample_exact"] else "NO"))
    lines.extend("problem: " + problem for problem in report["problems"])
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("recording", help="raw s16le 4-channel recording of bus.monitor "
                                          "(stereo, of the output alone, with --two-clocks)")
    parser.add_argument("--rate", type=int, default=DEFAULT_RATE,
                        help="the recording's rate, the bus's (default %d)" % DEFAULT_RATE)
    parser.add_argument("--relay-rate", type=int,
                        help="the rate the relay ran at, when it is not the bus's: reported as resampled")
    parser.add_argument("--bits", type=int, choices=(16, 24), default=16,
                        help="the recording's and the signal's bits per sample: s16le (16) or s24le (24)")
    parser.add_argument("--channels", choices=sorted(CHANNEL_RULES), default="stereo",
                        help="the relay's channel rule: both input channels, or one of them on both")
    parser.add_argument("--warmup", type=float, default=DEFAULT_WARMUP_S,
                        help="seconds at the start not judged (default %.1f)" % DEFAULT_WARMUP_S)
    parser.add_argument("--expect-transform", choices=("plain", "negate", "sections"), default="plain",
                        help="output is the input (plain), its saturating negation (negate), or switches "
                             "between the two (sections, switch points reported)")
    parser.add_argument("--max-delay-ms", type=float, default=DEFAULT_MAX_DELAY_MS,
                        help="largest delay the cross-correlation looks for (default %.0f)" % DEFAULT_MAX_DELAY_MS)
    parser.add_argument("--json", metavar="FILE", help="write the report as JSON (- for stdout; "
                                                       "the summary then goes to stderr)")
    parser.add_argument("--signal-file", metavar="FILE",
                        help="the raw stereo signal that was played: check the recorded input against it")
    parser.add_argument("--require-exact", action="store_true",
                        help="exit with 1 unless the output is a sample-exact copy")
    parser.add_argument("--two-clocks", metavar="INPUT",
                        help="the relay's input, recorded on its own clock (stereo): the output is placed "
                             "against the signal (--signal-file, required)")
    args = parser.parse_args()
    if args.bits == 24 and args.expect_transform != "plain":
        parser.error("--bits 24 judges plain copies only")
    played = None
    if args.signal_file:
        played = read_frames(args.signal_file, 2, args.bits)
    own_clock_input = None
    if args.two_clocks:
        if played is None:
            parser.error("--two-clocks needs --signal-file")
        x, y = played, read_frames(args.recording, 2, args.bits)
        own_clock_input = read_frames(args.two_clocks, 2, args.bits)
    else:
        x, y = read_recording(args.recording, args.bits)
    report = analyze(x, y, warmup_s=args.warmup, expect=args.expect_transform,
                     max_delay_ms=args.max_delay_ms, played=played, input_on_own_clock=own_clock_input,
                     rate=args.rate, relay_rate=args.relay_rate, channels=args.channels)
    text_out = sys.stderr if args.json == "-" else sys.stdout
    if args.json == "-":
        json.dump(report, sys.stdout, indent=1)
        sys.stdout.write("\n")
    elif args.json:
        with open(args.json, "w") as out:
            json.dump(report, out, indent=1)
    print(describe(report), file=text_out)
    if args.require_exact and not report["sample_exact"]:
        sys.exit(1)


if __name__ == "__main__":
    main()
