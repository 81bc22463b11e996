#!/usr/bin/python3
"""A pipe filter that damages a raw s16le stereo stream in known ways, to
check that a live measurement finds exactly the faults put in:

  parec --device=feed_in ... | fault-filter.py --drop 154350:512 | pacat --device=relay_out ...

Places are frames of the filter's own input, counted from its start.
  --drop FRAME:COUNT      leave out COUNT frames (as an overflowing relay does)
  --silence FRAME:COUNT   put in COUNT frames of silence (as an underrun does)
  --corrupt FRAME         add 1 to the left sample of one frame
  --negate FRAME:COUNT    negate COUNT frames, saturating (a phase inverter)
  --repeat FRAME:COUNT    play the COUNT frames from FRAME twice (a buffer written again)
  --stale FRAME:COUNT:AGE put the frames AGE earlier in place of COUNT frames
                          at FRAME (a buffer played before it was refilled)
"""
import argparse
import sys

import numpy as np

FRAME_BYTES = 4


def place(text):
    frame, _, count = text.partition(":")
    return int(frame), int(count or 1)


def stale_place(text):
    frame, count, age = (int(part) for part in text.split(":"))
    return frame, count, age


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("drop", "silence", "negate"):
        parser.add_argument("--" + name, type=place, action="append", default=[], metavar="FRAME:COUNT")
    parser.add_argument("--corrupt", type=place, action="append", default=[], metavar="FRAME")
    parser.add_argument("--repeat", type=place, action="append", default=[], metavar="FRAME:COUNT")
    parser.add_argument("--stale", type=stale_place, action="append", default=[], metavar="FRAME:COUNT:AGE")
    args = parser.parse_args()

    source, sink = sys.stdin.buffer, sys.stdout.buffer
    position = 0  # input frames passed so far
    pending = b""
    # Stale and repeated frames come from earlier input: keep as much of it as
    # they reach back.
    history_frames = max([age for _, _, age in args.stale] + [count for _, count in args.repeat] + [0])
    history = np.zeros((0, 2), dtype=np.int16)
    # A repeat is put in once its frames have all passed.
    silence_due = sorted([(frame, count, None) for frame, count in args.silence] +
                         [(frame + count, count, "repeat") for frame, count in args.repeat])
    while True:
        data = source.read1(65536)
        if not data:
            break
        data = pending + data
        usable = len(data) // FRAME_BYTES * FRAME_BYTES
        pending = data[usable:]
        block = np.frombuffer(data[:usable], dtype="<i2").reshape(-1, 2).copy()
        frames = np.arange(position, position + len(block))
        seen = np.concatenate([history, block])  # the input as it came, this block last
        past = len(history)
        for first, count, age in args.stale:
            for at in np.flatnonzero((frames >= first) & (frames < first + count)):
                block[at] = seen[past + at - age]
        history = seen[len(seen) - min(history_frames, len(seen)):]
        for first, count in args.negate:
            chosen = (frames >= first) & (frames < first + count)
            block[chosen] = np.minimum(-block[chosen].astype(np.int32), 32767)
        for frame, _ in args.corrupt:
            if position <= frame < position + len(block):
                block[frame - position, 0] += 1
        keep = np.ones(len(block), dtype=bool)
        for first, count in args.drop:
            keep &= ~((frames >= first) & (frames < first + count))
        pieces = []
        cut = 0
        while silence_due and silence_due[0][0] <= position + len(block):
            frame, count, kind = silence_due.pop(0)
            at = max(frame - position, 0)
            pieces.append(block[cut:at][keep[cut:at]])
            if kind == "repeat":
                pieces.append(seen[past + at - count:past + at])
            else:
                pieces.append(np.zeros((count, 2), dtype=np.int16))
            cut = at
        pieces.append(block[cut:][keep[cut:]])
        sink.write(b"".join(piece.astype("<i2").tobytes() for piece in pieces))
        sink.flush()
        position += len(block)


if __name__ == "__main__":
    try:
        main()
    except (BrokenPipeError, KeyboardInterrupt):
        pass
