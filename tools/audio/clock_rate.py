#!/usr/bin/python3
"""How fast a sound server's source runs against the system clock.

  clock_rate.py record DEVICE FILE LOG --rate R
                                         record DEVICE (raw s16le stereo at
                                         R Hz) into FILE until stopped,
                                         logging when the frames arrived
  clock_rate.py measure LOG... --rate R [--json FILE]
                                         each recording's rate in ppm against
                                         the system clock, and the rate of
                                         each against the first

A null sink keeps time by adding up the lengths of the blocks it renders, each
rounded to whole microseconds, so its clock runs fast by up to a few hundred
ppm, by how much depending on the latencies its streams ask for: two sinks
are two clocks. What a sink's monitor delivers, it delivers as it renders, so
the frames counted against the time of their arrival give its rate.
"""
import argparse
import json
import os
import subprocess
import sys
import time

FRAME_BYTES = 4
# An arrival is logged at most this often: a two-minute run gives a few
# hundred points, plenty for a line through them.
LOG_EVERY_S = 0.25
# An idle null sink renders up to about 2 s ahead at first; the rate is
# measured after that.
SKIP_S = 5.0
# The recorder's own latency: small enough that arrivals follow the sink
# closely, and 20 ms, as the bus's recorder, asks no faster clock of the sink
# than a relay does (5 ms was seen to make a null sink run 200 ppm fast).
RECORD_LATENCY_MS = 20


def record(device, path, log_path, rate):
    recorder = subprocess.Popen(["parec", f"--device={device}", "--format=s16le", f"--rate={rate}",
                                 "--channels=2", "--raw", f"--latency-msec={RECORD_LATENCY_MS}"],
                                stdout=subprocess.PIPE)
    frames, last_logged = 0, 0.0
    with open(path, "wb", buffering=0) as out, open(log_path, "w", buffering=1) as log:
        try:
            while True:
                data = recorder.stdout.read1(65536)
                if not data:
                    break
                now = time.monotonic()
                out.write(data)
                frames += len(data) // FRAME_BYTES
                if now - last_logged >= LOG_EVERY_S:
                    log.write(f"{now:.6f} {frames}\n")
                    last_logged = now
        finally:
            recorder.terminate()
    return recorder.wait()


def rate_ppm(log_path, rate, skip_s=SKIP_S):
    """The recording's rate against the system clock: a line through the
    frames that had arrived by each logged time, from skip_s on."""
    import numpy as np  # here: the recorder must start at once
    points = np.loadtxt(log_path, ndmin=2)
    if len(points) < 2:
        return None
    seconds, frames = points[:, 0] - points[0, 0], points[:, 1]
    used = seconds >= skip_s
    if used.sum() < 2 or np.ptp(seconds[used]) <= 0:
        return None
    slope = np.polyfit(seconds[used], frames[used], 1)[0]
    return {"ppm": round((slope / rate - 1) * 1e6, 1), "seconds": round(float(np.ptp(seconds[used])), 1)}


def measure(logs, rate):
    rates = [dict(rate_ppm(log, rate) or {}, log=os.path.basename(log)) for log in logs]
    first = rates[0].get("ppm")
    for rate in rates[1:]:
        if first is not None and rate.get("ppm") is not None:
            rate["ppm_against_first"] = round(rate["ppm"] - first, 1)
    return rates


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    recording = commands.add_parser("record")
    recording.add_argument("device")
    recording.add_argument("file")
    recording.add_argument("log")
    # No default: the recorder starts before anything imports numpy (the
    # signal's module, which has the bus's default rate), and the caller knows the bus's.
    recording.add_argument("--rate", type=int, required=True)
    measuring = commands.add_parser("measure")
    measuring.add_argument("logs", nargs="+")
    measuring.add_argument("--rate", type=int, required=True, help="the recordings' rate")
    measuring.add_argument("--json", metavar="FILE")
    args = parser.parse_args()
    if args.command == "record":
        return record(args.device, args.file, args.log, args.rate)
    rates = measure(args.logs, args.rate)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(rates, out, indent=1)
    for rate in rates:
        text = "%s: %s ppm against the system clock" % (rate["log"], rate.get("ppm", "?"))
        if "ppm_against_first" in rate:
            text += ", %+.1f ppm against %s" % (rate["ppm_against_first"], rates[0]["log"])
        print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
