#!/usr/bin/python3
"""A pipe filter that damages a raw s16le stereo stream in known ways, to
check that a live measurement finds exactly the faults put in:

  parec --device=feed_in ... | fault-filter.py --drop 154350:512 | pacat --device=relay_out ...

Places are frames of the filter's own input, counted from its start.
  --drop FRAME:COUNT      leave out COUNT frames (as an overflowing relay does)
  --silence FRAME:COUNT   put in COUNT frames of silence (as an underrun does)
  --corrupt FRAME         add 1 to the left sample of one frame
  --negate FRAME:COUNT    negate COUNT frames, saturating (a phase inverter)
"""
import argparse
import sys

import numpy as np

FRAME_BYTES = 4


def place(text):
    frame, _, count = text.partition(":")
    return int(frame), int(count or 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("drop", "silence", "negate"):
        parser.add_argument("--" + name, type=place, action="append", default=[], metavar="FRAME:COUNT")
    parser.add_argument("--corrupt", type=place, action="append", default=[], metavar="FRAME")
    args = parser.parse_args()

    source, sink = sys.stdin.buffer, sys.stdout.buffer
    position = 0  # input frames passed so far
    pending = b""
    silence_due = sorted(args.silence)
    while True:
        data = source.read1(65536)
        if not data:
            break
        data = pending + data
        usable = len(data) // FRAME_BYTES * FRAME_BYTES
        pending = data[usable:]
        block = np.frombuffer(data[:usable], dtype="<i2").reshape(-1, 2).copy()
        frames = np.arange(position, position + len(block))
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
        while silence_due and silence_due[0][0] < position + len(block):
            frame, count = silence_due.pop(0)
            at = max(frame - position, 0)
            pieces.append(block[cut:at][keep[cut:at]])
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
