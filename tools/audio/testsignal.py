#!/usr/bin/python3
"""Writes the live-audio test signal: raw s16le stereo (44100 Hz unless
--rate says otherwise; s24le with --bits 24), bursts of seeded noise with
silence between, as one continuous stream.

The two channels are independent noise, so a swapped or mono path shows. The
same seed and options always give the same samples, and a shorter signal is a
prefix of a longer one, so an analysis can regenerate what was played. At 24
bits the noise's peak is the same share of full scale, and every sample's
low byte is noise too, so a path that keeps only 16 bits shows.

  testsignal.py --seconds 20 -o signal.raw
  testsignal.py --seconds 20 --full-range | pacat --device=feed ...

(Not named signal.py: a script beside it would then import it in place of
Python's own signal module.)
"""
import argparse
import sys

import numpy as np

# The test bus's rate unless one is chosen (pulse-bus.sh has the same default).
DEFAULT_RATE = 44100
CHANNELS = 2
INT16_MIN = -32768
INT16_MAX = 32767
# Peak of the normal noise: about -8.7 dBFS, far from clipping even after a
# plug-in's gain or a resampler's overshoot.
DEFAULT_AMPLITUDE = 12000
# In full-range bursts these many samples per channel are forced to -32768, the
# one value whose negation saturates; uniform noise alone would give one only
# about every other burst.
MINIMUM_SAMPLES_PER_BURST = 4
# The sample formats of the test bus (pulse-bus.sh), by bits per sample.
SAMPLE_FORMATS = {16: "s16le", 24: "s24le"}
# A 24-bit sample holds a 16-bit one in its upper two bytes.
LOW_BITS = 8


def sample_limits(bits):
    """The lowest and the highest value of a sample of `bits`."""
    return -(1 << (bits - 1)), (1 << (bits - 1)) - 1


def frames_for_ms(ms, rate=DEFAULT_RATE):
    return int(round(ms * rate / 1000.0))


def noise_burst(rng, frames, amplitude, full_range, bits=16):
    """One burst of independent-channel noise, shape (frames, 2): int16 at
    16 bits, int32 holding 24-bit values at 24."""
    lowest, highest = sample_limits(bits)
    if full_range:
        burst = rng.integers(lowest, highest, size=(frames, CHANNELS), endpoint=True, dtype=np.int32)
        for channel in range(CHANNELS):
            places = rng.choice(frames, size=min(MINIMUM_SAMPLES_PER_BURST, frames), replace=False)
            burst[places, channel] = lowest
            places = rng.choice(frames, size=min(MINIMUM_SAMPLES_PER_BURST, frames), replace=False)
            burst[places, channel] = highest
    else:
        peak = amplitude << (bits - 16)
        burst = rng.integers(-peak, peak, size=(frames, CHANNELS), endpoint=True, dtype=np.int32)
    return burst.astype(np.int16) if bits == 16 else burst


def signal_blocks(seconds, seed=1, burst_ms=500, gap_ms=250, amplitude=DEFAULT_AMPLITUDE,
                  full_range=False, rate=DEFAULT_RATE, bits=16):
    """Yields the signal as arrays of shape (n, 2) (int16, or int32 at 24
    bits): burst, gap, burst, ... The last block is cut so the whole is
    exactly `seconds` long."""
    remaining = int(round(seconds * rate))
    burst_frames = frames_for_ms(burst_ms, rate)
    gap = np.zeros((frames_for_ms(gap_ms, rate), CHANNELS), dtype=np.int16 if bits == 16 else np.int32)
    if burst_frames <= 0:
        raise ValueError("bursts must be at least one frame long")
    rng = np.random.default_rng(seed)
    while remaining > 0:
        burst = noise_burst(rng, burst_frames, amplitude, full_range, bits)
        for block in (burst, gap):
            piece = block[:remaining]
            if len(piece):
                yield piece
            remaining -= len(piece)


def generate(seconds, **options):
    """The whole signal as one (n, 2) array (int16, or int32 at 24 bits)."""
    blocks = list(signal_blocks(seconds, **options))
    return np.concatenate(blocks) if blocks else np.zeros((0, CHANNELS), dtype=np.int16)


def sample_bytes(samples, bits):
    """Samples as raw little-endian bytes of `bits`: s16le, or s24le (three bytes each)."""
    if bits == 16:
        return samples.astype("<i2").tobytes()
    return samples.astype("<i4").reshape(-1, 1).view(np.uint8)[:, :3].tobytes()


def add_signal_arguments(parser):
    parser.add_argument("--seed", type=int, default=1, help="noise seed (default 1)")
    parser.add_argument("--burst-ms", type=float, default=500, help="length of a noise burst (default 500)")
    parser.add_argument("--gap-ms", type=float, default=250, help="silence between bursts (default 250)")
    parser.add_argument("--amplitude", type=int, default=DEFAULT_AMPLITUDE,
                        help="peak of the noise, 1..32767 (default %d)" % DEFAULT_AMPLITUDE)
    parser.add_argument("--full-range", action="store_true",
                        help="noise over every sample value, -32768 and 32767 included")
    parser.add_argument("--rate", type=int, default=DEFAULT_RATE,
                        help="frames a second (default %d)" % DEFAULT_RATE)
    parser.add_argument("--bits", type=int, choices=sorted(SAMPLE_FORMATS), default=16,
                        help="bits per sample: 16 (s16le, the default) or 24 (s24le)")


def signal_options(args):
    if not 1 <= args.amplitude <= INT16_MAX:
        raise SystemExit("testsignal: --amplitude must be 1..32767")
    return dict(seed=args.seed, burst_ms=args.burst_ms, gap_ms=args.gap_ms,
                amplitude=args.amplitude, full_range=args.full_range, rate=args.rate, bits=args.bits)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, required=True, help="length of the signal")
    parser.add_argument("-o", "--output", default="-", help="file to write, - for stdout (default)")
    add_signal_arguments(parser)
    args = parser.parse_args()
    options = signal_options(args)
    out = sys.stdout.buffer if args.output == "-" else open(args.output, "wb")
    try:
        for block in signal_blocks(args.seconds, **options):
            out.write(sample_bytes(block, options["bits"]))
    except BrokenPipeError:
        pass  # the player was stopped first: nothing more to write
    finally:
        if out is not sys.stdout.buffer:
            out.close()


if __name__ == "__main__":
    main()
