#!/usr/bin/python3
"""The real sonvire.exe, relaying on the test bus with Wine's winmm, through
the system's sleep as the system announces it (WM_POWERBROADCAST, sent by
sonvire-probe):

1. At the suspend the window shows "Sleeping" and keeps "Stop", with no box;
   its streams are gone from the sound server: both devices are closed.
2. The process is then held still for 3 s, as a sleep holds it.
3. At the resume it relays again by itself, the restart counted, with no
   box and no overflow restart (the process lives on); that relay is checked
   sample for sample like relay_audio_test.py's, from its first buffer: the
   resume comes once the measured session's warm-up is over, so nothing
   from before the sleep can be heard after it unnoticed.

  reliability_sleep_test.py BUILD_DIR PULSE_DIR
"""
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from reliability_probe import reported  # noqa: E402
from reliability_sound_server_test import (LATENCY_MS, RESTARTED_ONCE, close, measured_relay,  # noqa: E402
                                           relaying_sonvire)

ASLEEP = "Sleeping"         # the latency label while the system sleeps
HELD_STILL_S = 3            # a sleep as the issue measured it: Wine's buffer played silence, then old audio
CLOSED_LIMIT_S = 5          # the streams go as the devices close; the server takes a moment to drop them
WINE_CLIENT = "wine"        # the sound server's name for a Wine process's connection


def sonvire_streams(pulse):
    """The playback and capture streams of Wine's clients on the server (Sonvire's: no other Wine program plays)."""
    env = dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native")

    def listed(kind):
        text = subprocess.run(["pactl", "list", "short", kind], env=env, capture_output=True, text=True).stdout
        return [line.split("\t") for line in text.splitlines() if line.strip()]
    wine = {fields[0] for fields in listed("clients") if fields[-1] == WINE_CLIENT}
    # sink-inputs and source-outputs: index, sink or source, client, driver, format
    return [fields for kind in ("sink-inputs", "source-outputs") for fields in listed(kind) if fields[2] in wine]


def wait_for(condition, limit_s):
    begun = time.monotonic()
    while time.monotonic() - begun < limit_s:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def sleep_and_resume(build, pulse, failures):
    with relaying_sonvire(build, pulse, "sonvire sleep ", failures) as (sonvire, feed):
        if sonvire is None:
            return
        if len(sonvire_streams(pulse)) != 2:
            failures.append(f"relaying, but Sonvire's streams are {sonvire_streams(pulse)}")
        if sonvire.probe("power", "suspend")[0] != 0:
            failures.append("the suspend was not answered")
        asleep = sonvire.status()
        if asleep.get("latency") != ASLEEP or asleep.get("start") != "Stop":
            failures.append(f"asleep, the window shows {asleep}")
        if not wait_for(lambda: not sonvire_streams(pulse), CLOSED_LIMIT_S):
            failures.append(f"asleep, Sonvire still has streams: {sonvire_streams(pulse)}")
        os.killpg(sonvire.process.pid, signal.SIGSTOP)
        time.sleep(HELD_STILL_S)
        os.killpg(sonvire.process.pid, signal.SIGCONT)
        os.killpg(feed.pid, signal.SIGKILL)  # the measured session plays its own signal
        feed.wait()
        code, box = sonvire.probe("message-box", "1")
        if code == 0:
            failures.append(f"a box at the suspend: {box}")
        overflows_before = int(asleep.get("overflow", "Overflows   0").split()[-1])

        end = measured_relay(sonvire, pulse, failures, "after the resume", press_start=False,
                             overflows_before=overflows_before, after_warmup="power resume")
        if end.get("frame") != RESTARTED_ONCE or end.get("latency") != f"Latency {LATENCY_MS} ms":
            failures.append(f"not relaying again after the resume: {end}")
        if not sonvire.alive():
            failures.append("the process ended (an overflow restart?)")
        code, box = sonvire.probe("message-box", "1")
        if code == 0:
            failures.append(f"a box after the resume: {box}")
        print(f"asleep: {asleep}; held still {HELD_STILL_S} s; after the resume: {end}")
        close(sonvire, failures)
        if sonvire.saved().get("buffercount") != "60":
            failures.append(f"the close saved {sonvire.saved()}")


def main():
    build, pulse = sys.argv[1:3]
    failures = []
    sleep_and_resume(build, pulse, failures)
    return reported(failures)


if __name__ == "__main__":
    sys.exit(main())
