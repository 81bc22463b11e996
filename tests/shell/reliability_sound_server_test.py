#!/usr/bin/python3
"""The real sonvire.exe when the sound system lets it down.

1. A saved input device the machine does not have ("indevice" 7): "-start"
   reports "Cannot open input device!", the window stays stopped, and the
   close saves -2.
2. The sound server killed while Sonvire relays: the window stays
   responsive, Stop is handled within 2 s, and the next Start reports a
   device error instead of hanging.
3. The server started again: Start in the same process relays again, and
   that relay is checked sample for sample like relay_audio_test.py's.
4. The server killed while Sonvire relays, and started again after the
   window has tried the devices twice: the window shows the loss without a
   box, and with no user action it relays again within 3 s of the server's
   return, shows the restart, and the relay after it is checked sample for
   sample.
The private server the other tests share is running again at the end.

  reliability_sound_server_test.py BUILD_DIR PULSE_DIR
"""
import concurrent.futures
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import relay_audio_test  # noqa: E402  (its invariants of a relayed recording)
from reliability_probe import Sonvire, bus_rate, fields, program_folder  # noqa: E402

START_BUTTON = 17          # the Start/Stop button's place in the window's creation order
STOP_LIMIT_MS = 2000       # a Stop that takes longer counts as a hang
RESPONSIVE_CHECKS = 6      # status reads, half a second apart, while the server is gone
RELAY_SECONDS = 12         # the relay after the restart, as relay_audio_test.py's runs
COUNT, SIZE = 60, 512      # the default ring
DEVICE_ERRORS = {"Cannot open output device!", "Cannot open input device!"}
DEVICE_LOST = "Device lost"            # the latency label while the devices are away
BOX_WAIT_S = "60"          # for a box that must come: it comes in about a second, later on a busy machine
LOSS_SHOWN_S = 2.5         # the window notices within 2 s; the rest is the probe's own start
SERVER_AWAY_S = 5          # long enough for two of the window's tries, 2 s apart
RESUME_LIMIT_S = 3         # relaying again this soon after the server answers again
RESTARTED_ONCE = "Relay restarts   1"  # the frame's caption after the first restart
LATENCY_MS = relay_audio_test.latency_label(SIZE, relay_audio_test.DEFAULT_RATE)  # config.ini names no rate


def server(pulse, action):
    subprocess.run([os.path.join(SOURCE, "tools", "audio", "pulse-bus.sh"), action, pulse],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def server_answers(pulse):
    return subprocess.run(["pactl", "info"], env=dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native"),
                          capture_output=True).returncode == 0


def kill_server(pulse):
    subprocess.run(["pulseaudio", "--kill"], env=dict(os.environ, XDG_RUNTIME_DIR=pulse), capture_output=True)
    for _ in range(50):
        if not server_answers(pulse):
            return True
        time.sleep(0.1)
    return False


def expect_device_error(sonvire, failures, when):
    code, box = sonvire.probe("message-box", BOX_WAIT_S)
    text = fields(box).get("text")
    if code != 0 or text not in DEVICE_ERRORS or fields(box).get("caption") != "Error":
        failures.append(f"{when}: no device error box (probe {code}: {box!r})")
    return text


def close(sonvire, failures):
    code = sonvire.close()
    if code != 0:
        failures.append(f"exit code {code} after the close (None: it did not end)")


def saved_device_the_machine_lacks(build, pulse, failures):
    folder = program_folder(build, "sonvire lacking device ", b"[sonvire]\r\nindevice=7\r\n")
    sonvire = Sonvire(build, folder, "-start", pulse=pulse)
    try:
        if not sonvire.wait_for_window():
            failures.append("indevice 7: no window")
            return
        code, box = sonvire.probe("message-box", BOX_WAIT_S)
        if fields(box).get("text") != "Cannot open input device!":
            failures.append(f"indevice 7: expected the input device error, got {box!r}")
        if sonvire.status().get("start") != "Start":
            failures.append(f"indevice 7: not stopped after the refused start: {sonvire.status()}")
        close(sonvire, failures)
        if sonvire.saved().get("indevice") != "-2":
            failures.append(f"indevice 7: saved {sonvire.saved()}")
        print(f"indevice 7: {box}; saved indevice={sonvire.saved().get('indevice')}")
    finally:
        sonvire.end()
        shutil.rmtree(folder, ignore_errors=True)


def feed(pulse):
    """The test signal into "feed" until it is killed (or the server goes)."""
    rate = bus_rate(SOURCE, pulse)
    return subprocess.Popen(
        ["bash", "-c", f"/usr/bin/python3 '{SOURCE}/tools/audio/testsignal.py' --seconds 600 --rate {rate} -o - | "
                       f"pacat --playback --device=feed --format=s16le --rate={rate} --channels=2 --raw"],
        env=dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native"), start_new_session=True,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def relay_output_peak(pulse, seconds=1.5):
    """The loudest sample on the relay's output channels of the bus, over a short recording."""
    import numpy as np
    recorder = subprocess.Popen(["parec", "--device=bus.monitor", "--channels=4", "--format=s16le",
                                 f"--rate={bus_rate(SOURCE, pulse)}", "--raw"],
                                env=dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native"),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    recorder.terminate()
    frames = np.frombuffer(recorder.communicate()[0], dtype=np.int16)
    frames = frames[:len(frames) // 4 * 4].reshape(-1, 4)
    return int(np.abs(frames[:, 2:4].astype(np.int32)).max()) if len(frames) else 0


def measured_relay(sonvire, pulse, failures, when, press_start=True, overflows_before=0, after_warmup=""):
    """One measured session of the running process's relay, checked as
    relay_audio_test.py checks: Start is pressed first unless the relay
    resumes by itself; the probe's Stop ends it. Overflows counted before
    the session are taken off the count shown, and so are the delay
    corrections of a relay that resumed by itself (Start counts them from 0).
    `after_warmup`, a probe command, is run once the warm-up is over (what
    makes the relay resume, so that all of its output is judged).
    Returns the window's state line at the end."""
    work = tempfile.mkdtemp(prefix="sonvire " + when + " ")
    probe = f"'{sonvire.wine}' '{sonvire.probe_program}'"
    status_file = os.path.join(work, "status.txt")
    corrections_file = os.path.join(work, "corrections.txt")
    corrections_before = (0, 0) if press_start else sonvire.corrections()
    relay = (f"trap '{probe} status > \"{status_file}\"; {probe} corrections > \"{corrections_file}\"; "
             f"{probe} press-start; exit 0' TERM; "
             + (f"{probe} press-start; " if press_start else "")
             + (f"sleep {relay_audio_test.WARMUP_S}; {probe} {after_warmup}; " if after_warmup else "")
             + "while :; do sleep 0.2; done")
    options = ["--relay-after", str(relay_audio_test.WARMUP_S)] if press_start else ["--relay-running"]
    session = subprocess.run(
        ["bash", f"{SOURCE}/tools/audio/relay-session.sh", "--out", os.path.join(work, "session"), "--warmup",
         str(relay_audio_test.WARMUP_S), *options, pulse, str(RELAY_SECONDS), relay],
        capture_output=True, text=True, timeout=RELAY_SECONDS + 90, env=sonvire.env)
    report_file = os.path.join(work, "session", "report.json")
    status = open(status_file).read().strip() if os.path.exists(status_file) else ""
    state = fields(status)
    if "overflow" in state and state["overflow"].startswith("Overflows"):
        shown = int(state["overflow"].split()[-1]) - overflows_before
        status = status.replace(f"overflow={state['overflow']}", f"overflow=Overflows   {shown}")
    corrections = relay_audio_test.corrections_in(corrections_file)
    if corrections and not corrections_before:
        corrections = None  # what came before the session is not known
    elif corrections:
        corrections = tuple(now - before for now, before in zip(corrections, corrections_before))
    result = {"config": f"{COUNT}/{SIZE}", "rate": relay_audio_test.DEFAULT_RATE,
              "bus_rate": bus_rate(SOURCE, pulse), "exit": "0" if sonvire.alive() else "ended", "work": work,
              "status": status, "corrections": corrections,
              "report": json.load(open(report_file)) if os.path.exists(report_file) else None}
    options = relay_audio_test.run_options()
    found, facts = relay_audio_test.check(result, COUNT, SIZE, options)
    print(f"{when}: {json.dumps(facts)}")
    if found:
        print(session.stdout + session.stderr)
        print(f"session kept in {work}")
        failures += [f"{when}: {failure}" for failure in found]
    else:
        shutil.rmtree(work, ignore_errors=True)
    return state


@contextlib.contextmanager
def relaying_sonvire(build, pulse, name, failures):
    """(Sonvire relaying the test signal 2 s after its start, the feed), or
    (None, the feed) with the failure noted when it is not relaying. Ends
    Sonvire, its folder and the feed afterwards."""
    signal = feed(pulse)
    folder = program_folder(build, name, f"[sonvire]\r\nbuffercount={COUNT}\r\nbuffersize={SIZE}\r\n".encode())
    sonvire = Sonvire(build, folder, "-start", pulse=pulse)
    try:
        if not sonvire.wait_for_window() or sonvire.status().get("start") != "Stop":
            failures.append("not relaying before the server was killed")
            yield None, signal
        else:
            time.sleep(2)  # past the prebuffering: the relay plays
            yield sonvire, signal
    finally:
        sonvire.end()
        shutil.rmtree(folder, ignore_errors=True)
        if signal.poll() is None:
            os.killpg(signal.pid, 9)


def server_killed_and_restarted(build, pulse, failures):
    with relaying_sonvire(build, pulse, "sonvire server fault ", failures) as (sonvire, signal):
        if sonvire is None:
            return
        peak = relay_output_peak(pulse)
        if peak == 0:
            failures.append("no audio on the relay's output before the server was killed")

        if not kill_server(pulse):
            failures.append("the sound server could not be stopped")
            return
        signal.kill()
        for _ in range(RESPONSIVE_CHECKS):
            time.sleep(0.5)
            state = sonvire.status()
            if not sonvire.alive() or state.get("start") != "Stop":
                failures.append(f"with the server gone: process alive {sonvire.alive()}, window {state}")
                return
        press = fields(sonvire.probe("press-start-timed")[1])
        stop_ms = int(press.get("ms", "-1"))
        if press.get("handled") != "1" or not 0 <= stop_ms <= STOP_LIMIT_MS:
            failures.append(f"Stop with the server gone: {press}")
        if sonvire.status().get("start") != "Start":
            failures.append(f"not stopped after Stop: {sonvire.status()}")
        sonvire.probe("press", str(START_BUTTON))  # posted: the error box must not hold the probe
        refused = expect_device_error(sonvire, failures, "Start with the server gone")
        if not sonvire.alive() or sonvire.status().get("start") != "Start":
            failures.append(f"after the refused Start: alive {sonvire.alive()}, window {sonvire.status()}")
        print(f"server killed: output peak before {peak}; the window answered {RESPONSIVE_CHECKS} times; "
              f"Stop handled in {stop_ms} ms; Start then: {refused!r}")

        server(pulse, "start")
        measured_relay(sonvire, pulse, failures, "after the restart")
        close(sonvire, failures)


def wait_for_state(sonvire, limit_s, wanted):
    """Seconds until the window's state line holds every field of `wanted`, or None after limit_s."""
    begun = time.monotonic()
    while time.monotonic() - begun < limit_s:
        state = sonvire.status()
        if all(state.get(name) == value for name, value in wanted.items()):
            return time.monotonic() - begun
        time.sleep(0.05)
    return None


def relay_resumes_by_itself(build, pulse, failures):
    with relaying_sonvire(build, pulse, "sonvire server comes back ", failures) as (sonvire, signal):
        if sonvire is None:
            return
        killed = time.monotonic()
        if not kill_server(pulse):
            failures.append("the sound server could not be stopped")
            return
        signal.kill()
        if wait_for_state(sonvire, LOSS_SHOWN_S, {"latency": DEVICE_LOST, "start": "Stop"}) is None:
            failures.append(f"the loss is not shown {LOSS_SHOWN_S} s after the kill: {sonvire.status()}")
            return
        shown = time.monotonic() - killed
        time.sleep(max(SERVER_AWAY_S - (time.monotonic() - killed), 0))
        code, box = sonvire.probe("message-box", "1")
        if code == 0:
            failures.append(f"a box while the server was away: {box}")
        away = sonvire.status()
        if not sonvire.alive() or away.get("latency") != DEVICE_LOST or away.get("start") != "Stop":
            failures.append(f"with the server away: alive {sonvire.alive()}, window {away}")
            return
        overflows_before = int(away.get("overflow", "Overflows   0").split()[-1])

        server(pulse, "start")
        returned = time.monotonic()
        # The session's recorder and feed start while the window is still trying.
        with concurrent.futures.ThreadPoolExecutor(1) as background:
            session = background.submit(measured_relay, sonvire, pulse, failures, "resumed by itself",
                                        press_start=False, overflows_before=overflows_before)
            resumed = wait_for_state(sonvire, 10, {"frame": RESTARTED_ONCE, "latency": f"Latency {LATENCY_MS} ms"})
            if resumed is not None:
                resumed = time.monotonic() - returned
            end = session.result()
        if resumed is None or resumed > RESUME_LIMIT_S:
            failures.append(f"relaying again {resumed} s after the server's return (at most {RESUME_LIMIT_S} s)")
        if end.get("frame") != RESTARTED_ONCE:
            failures.append(f"the restart is not shown at the end: {end}")
        print(f"server killed: the loss shown {shown:.2f} s later; back after {SERVER_AWAY_S} s: "
              f"relaying again {resumed and round(resumed, 2)} s after its return; at the end {end}")
        close(sonvire, failures)


def main():
    build, pulse = sys.argv[1:3]
    scenarios = [saved_device_the_machine_lacks, server_killed_and_restarted, relay_resumes_by_itself]
    failed = 0
    try:
        for scenario in scenarios:
            failures = []
            scenario(build, pulse, failures)
            for failure in failures:
                print(f"FAIL {scenario.__name__}: {failure}")
            failed += bool(failures)
    finally:
        server(pulse, "start")  # the other tests' server, whatever happened
    if not server_answers(pulse):
        print("FAIL: the sound server is not running again at the end")
        failed += 1
    print(f"{len(scenarios) - min(failed, len(scenarios))} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
