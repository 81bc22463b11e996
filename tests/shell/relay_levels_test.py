#!/usr/bin/python3
"""The real sonvire.exe relaying a sine on the test bus with Wine's winmm, its
level meters read from its window (sonvire-probe levels).

A sine of a known peak in each channel of the feed (left -12 dBFS at 997 Hz,
right -20 dBFS at 1499 Hz: a swap shows) must be read back within 0.1 dB on
the input's meters, and on the output's as the channel rule plays it, moved
by the gain plug-in's gain when Sonvire relays through it (--gain-db), on
the bus's 16 or 24 bits. No meter may show the clip mark.

With --silence the feed then turns to digital silence: the window must not
say "Input silent" before 5 s of it have passed (its figures are read
every few hundred ms and each reading is placed by the moment it was
read), must say it within seconds after that, and must stop saying it once
the sine comes back. The feed is written as it plays, a few tens of ms
ahead, so the moment the silence is written is before the moment it
reaches the relay.

  relay_levels_test.py [--gain-db DB] [--channels RULE] [--samplerate R] [--silence]
                       SOURCE_DIR BUILD_DIR PULSE_DIR
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from reliability_probe import Sonvire, bus_bits, bus_rate, fields, reported, windows_path  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "audio"))
from testsignal import SAMPLE_FORMATS, sample_bytes  # noqa: E402

# The feed's sine in each channel: its peak in dBFS and its frequency.
SINES = ((-12.0, 997.0), (-20.0, 1499.0))
TOLERANCE_DB = 0.1
# The input channel each output channel plays under a channel rule.
PLAYED_FROM = {"stereo": (0, 1), "left": (0, 0), "right": (1, 1)}
SILENT_AFTER_S = 5.0       # the window's rule (window/LevelMeters.h)
NOTICE = "Input silent"
STEADY_READINGS = 5        # readings in a row within the tolerance: the meters hold the level
SETTLE_LIMIT_S = 30        # for a state to come, on a busy machine
WRITE_AHEAD_S = 0.05       # how far the feed is written ahead of the time it plays
CHUNK_S = 0.01
STARTUP_LIMIT_S = 60


class Feed:
    """The sine, or silence, into the bus's "feed" as it plays: pacat reads
    it from a pipe that is kept WRITE_AHEAD_S ahead of the clock."""

    def __init__(self, pulse, rate, bits):
        self.rate, self.bits = rate, bits
        self.silent = False
        self.writing = None      # silence (True) or the sine (False), as last written
        self.switched_at = None  # when the first chunk of that was written
        self.stopping = False
        self.player = subprocess.Popen(
            ["pacat", "--playback", "--device=feed", "--channels=2", f"--format={SAMPLE_FORMATS[bits]}",
             f"--rate={rate}", "--raw", f"--latency-msec={int(WRITE_AHEAD_S * 1000)}"],
            stdin=subprocess.PIPE, env=dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native"),
            start_new_session=True)
        self.thread = threading.Thread(target=self.write, daemon=True)
        self.thread.start()

    def switch(self, silent):
        """Silence, or the sine, from now: the moment its first chunk was written."""
        self.silent = silent
        while self.writing != silent:
            time.sleep(0.001)
        return self.switched_at

    def write(self):
        full_scale = float(1 << (self.bits - 1))
        chunk = int(self.rate * CHUNK_S)
        begun, written = time.monotonic(), 0
        try:
            while not self.stopping:
                ahead = written / self.rate - (time.monotonic() - begun)
                if ahead > WRITE_AHEAD_S:
                    time.sleep(ahead - WRITE_AHEAD_S)
                    continue
                frames = np.arange(written, written + chunk)
                block = np.zeros((chunk, 2), dtype=np.int32)
                silent = self.silent
                if not silent:
                    for channel, (db, hz) in enumerate(SINES):
                        amplitude = full_scale * 10 ** (db / 20)
                        block[:, channel] = np.round(amplitude * np.sin(2 * np.pi * hz * frames / self.rate))
                if silent != self.writing:
                    self.switched_at = time.monotonic()
                    self.writing = silent
                self.player.stdin.write(sample_bytes(block, self.bits))
                self.player.stdin.flush()
                written += chunk
        except (BrokenPipeError, OSError):
            pass

    def stop(self):
        self.stopping = True
        self.thread.join(5)
        self.player.kill()
        self.player.wait()


def figure(text):
    """A meter's figure: dBFS, -inf, or None for none."""
    if text == "-inf":
        return -math.inf
    try:
        return float(text)
    except ValueError:
        return None


class Readings:
    """The window's meters, read through the probe; each reading with the
    moments its probe began and ended."""

    def __init__(self, sonvire):
        self.sonvire, self.log = sonvire, []

    def read(self):
        begun = time.monotonic()
        line = fields(self.sonvire.probe("levels")[1])
        ended = time.monotonic()
        values = [figure(text) for side in ("input", "output") for text in line.get(side, ",").split(",")]
        reading = {"begun": begun, "ended": ended, "figures": values, "meters": line.get("meters", "").split("|"),
                   "notice": line.get("notice", "")}
        self.log.append(reading)
        return reading

    def until(self, condition, limit_s=SETTLE_LIMIT_S):
        """Reads until `condition` holds for a reading: that reading, or None."""
        ended = time.monotonic() + limit_s
        while time.monotonic() < ended:
            reading = self.read()
            if condition(reading):
                return reading
            time.sleep(0.1)
        return None


def within(values, expected):
    return all(v is not None and abs(v - e) <= TOLERANCE_DB for v, e in zip(values, expected))


def check_sine(readings, expected, failures, when):
    """The four figures reach the expected levels and hold them; no clip mark."""
    reached = readings.until(lambda r: within(r["figures"], expected))
    if reached is None:
        last = readings.log[-1] if readings.log else {}
        failures.append(f"{when}: the meters never read {expected} within {TOLERANCE_DB} dB; "
                        f"last {last.get('figures')} ({last.get('meters')})")
        return
    for _ in range(STEADY_READINGS):
        reading = readings.read()
        if not within(reading["figures"], expected):
            failures.append(f"{when}: the meters moved off {expected}: {reading['figures']}")
        if any("clipped" in words for words in reading["meters"]):
            failures.append(f"{when}: a clip mark on a sine below full scale: {reading['meters']}")
    print(f"{when}: read {readings.log[-1]['figures']} ({readings.log[-1]['meters']}), expected {expected}")


def check_silence(readings, feed, expected, failures):
    silent_from = feed.switch(silent=True)
    told = readings.until(lambda r: r["notice"] == NOTICE, SILENT_AFTER_S + SETTLE_LIMIT_S)
    early = [r for r in readings.log if r["ended"] < silent_from + SILENT_AFTER_S and r["notice"] == NOTICE]
    if early:
        failures.append(f"told silent {early[0]['ended'] - silent_from:.2f} s after the silence was written")
    if told is None:
        failures.append(f"never told silent; last reading {readings.log[-1]}")
        return
    print(f"told silent between {told['begun'] - silent_from:.2f} and {told['ended'] - silent_from:.2f} s "
          f"after the silence was written")
    # The figures fall from the last peak after its hold, 20 dB a second, to
    # -inf below -100 dBFS: digital silence reads so.
    if readings.until(lambda r: r["figures"][:2] == [-math.inf, -math.inf] and r["notice"] == NOTICE) is None:
        failures.append(f"silent, the window reads {readings.log[-1]}")
    sound_from = feed.switch(silent=False)
    cleared = readings.until(lambda r: r["notice"] == "" and within(r["figures"], expected))
    if cleared is None:
        failures.append(f"the sine came back, and the window still shows {readings.log[-1]}")
        return
    print(f"the notice went and the levels came back within {cleared['ended'] - sound_from:.2f} s of the sine")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--gain-db", type=int, help="relay through the sample gain plug-in at this gain")
    parser.add_argument("--channels", choices=sorted(PLAYED_FROM), default="stereo")
    parser.add_argument("--samplerate", type=int, help="samplerate in config.ini (the bus's own, if given)")
    parser.add_argument("--silence", action="store_true", help="then the silent input's notice")
    parser.add_argument("source")
    parser.add_argument("build")
    parser.add_argument("pulse")
    options = parser.parse_args()
    rate, bits = bus_rate(options.source, options.pulse), bus_bits(options.source, options.pulse)
    gain = options.gain_db or 0
    inputs = [db for db, _ in SINES]
    expected = inputs + [inputs[k] + gain for k in PLAYED_FROM[options.channels]]

    folder = tempfile.mkdtemp(prefix="sonvire levels ")
    settings = f"[sonvire]\nbuffercount=20\nbuffersize=512\nbits={bits}\nchannels={options.channels}\n"
    if options.samplerate:
        settings += f"samplerate={options.samplerate}\n"
    if options.gain_db is not None:
        plugin = os.path.join(folder, "sonvire-gain.dll")
        shutil.copy(os.path.join(options.build, "bin", "sonvire-gain.dll"), plugin)
        with open(os.path.join(folder, "sonvire-gain.ini"), "w", newline="\r\n") as ini:
            ini.write(f"[gain]\ngain_db={options.gain_db}\nmute=0\ninvert=0\n")
        settings += f"dsplib={windows_path(plugin)}\n"
    shutil.copy(os.path.join(options.build, "bin", "sonvire.exe"), folder)
    with open(os.path.join(folder, "config.ini"), "w", newline="\r\n") as ini:
        ini.write(settings)

    failures = []
    feed = Feed(options.pulse, rate, bits)
    log_path = os.path.join(folder, "sonvire.log")
    with open(log_path, "w") as log:
        sonvire = Sonvire(options.build, folder, "-start", pulse=options.pulse, log=log)
    try:
        if not sonvire.wait_for_window() or sonvire.status().get("start") != "Stop":
            failures.append(f"not relaying: {sonvire.status()}")
        else:
            readings = Readings(sonvire)
            when = f"{bits}-bit {options.channels}" + (f", gain {gain} dB" if options.gain_db is not None else "")
            check_sine(readings, expected, failures, when)
            if options.silence and not failures:
                check_silence(readings, feed, expected, failures)
            sonvire.probe("press-start")  # Stop: a close is refused while relaying
            code = sonvire.close()
            if code != 0:
                failures.append(f"exit code {code} after the close (None: it did not end)")
    finally:
        sonvire.end()
        feed.stop()
    with open(log_path, errors="replace") as log:
        crashes = [line.strip() for line in log if "Unhandled" in line]
    if crashes:
        failures.append(f"Sonvire crashed: {crashes[0]}")
    shutil.rmtree(folder, ignore_errors=True)
    return reported(failures)


if __name__ == "__main__":
    sys.exit(main())
