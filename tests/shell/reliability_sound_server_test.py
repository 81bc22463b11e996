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
The private server the other tests share is running again at the end.

  reliability_sound_server_test.py BUILD_DIR PULSE_DIR
"""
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
from reliability_probe import Sonvire, fields, program_folder  # noqa: E402

START_BUTTON = 17          # the Start/Stop button's place in the window's creation order
STOP_LIMIT_MS = 2000       # a Stop that takes longer counts as a hang
RESPONSIVE_CHECKS = 6      # status reads, half a second apart, while the server is gone
RELAY_SECONDS = 12         # the relay after the restart, as relay_audio_test.py's runs
COUNT, SIZE = 60, 512      # the default ring
DEVICE_ERRORS = {"Cannot open output device!", "Cannot open input device!"}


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
    code, box = sonvire.probe("message-box", "10")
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
        code, box = sonvire.probe("message-box", "10")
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
    return subprocess.Popen(
        ["bash", "-c", f"/usr/bin/python3 '{SOURCE}/tools/audio/testsignal.py' --seconds 600 -o - | "
                       "pacat --playback --device=feed --format=s16le --rate=44100 --channels=2 --raw"],
        env=dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native"), start_new_session=True,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def relay_output_peak(pulse, seconds=1.5):
    """The loudest sample on the relay's output channels of the bus, over a short recording."""
    import numpy as np
    recorder = subprocess.Popen(["parec", "--device=bus.monitor", "--channels=4", "--format=s16le", "--rate=44100",
                                 "--raw"], env=dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native"),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    recorder.terminate()
    frames = np.frombuffer(recorder.communicate()[0], dtype=np.int16)
    frames = frames[:len(frames) // 4 * 4].reshape(-1, 4)
    return int(np.abs(frames[:, 2:4].astype(np.int32)).max()) if len(frames) else 0


def relay_again_after_restart(sonvire, pulse, failures):
    """Start, pressed in the running process by the relay command of one
    measured session; its output is checked as relay_audio_test.py checks."""
    work = tempfile.mkdtemp(prefix="sonvire after restart ")
    probe = f"'{sonvire.wine}' '{sonvire.probe_program}'"
    status_file = os.path.join(work, "status.txt")
    corrections_file = os.path.join(work, "corrections.txt")
    relay = (f"trap '{probe} status > \"{status_file}\"; {probe} corrections > \"{corrections_file}\"; "
             f"{probe} press-start; exit 0' TERM; "
             f"{probe} press-start; while :; do sleep 0.2; done")
    session = subprocess.run(
        ["bash", f"{SOURCE}/tools/audio/relay-session.sh", "--out", os.path.join(work, "session"), "--warmup",
         str(relay_audio_test.WARMUP_S), "--relay-after", str(relay_audio_test.WARMUP_S), pulse,
         str(RELAY_SECONDS), relay], capture_output=True, text=True, timeout=RELAY_SECONDS + 90, env=sonvire.env)
    report_file = os.path.join(work, "session", "report.json")
    result = {"config": f"{COUNT}/{SIZE}", "exit": "0" if sonvire.alive() else "ended", "work": work,
              "status": open(status_file).read().strip() if os.path.exists(status_file) else "",
              "report": json.load(open(report_file)) if os.path.exists(report_file) else None,
              "corrections": relay_audio_test.corrections_in(corrections_file)}
    options = relay_audio_test.run_options()
    found, facts = relay_audio_test.check(result, COUNT, SIZE, options)
    print(f"after the restart: {json.dumps(facts)}")
    if found:
        print(session.stdout + session.stderr)
        print(f"session kept in {work}")
        failures += [f"after the restart: {failure}" for failure in found]
    else:
        shutil.rmtree(work, ignore_errors=True)


def server_killed_and_restarted(build, pulse, failures):
    signal = feed(pulse)
    folder = program_folder(build, "sonvire server fault ", f"[sonvire]\r\nbuffercount={COUNT}\r\n"
                            f"buffersize={SIZE}\r\n".encode())
    sonvire = Sonvire(build, folder, "-start", pulse=pulse)
    try:
        if not sonvire.wait_for_window() or sonvire.status().get("start") != "Stop":
            failures.append("not relaying before the server was killed")
            return
        time.sleep(2)  # past the prebuffering: the relay plays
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
        relay_again_after_restart(sonvire, pulse, failures)
        close(sonvire, failures)
    finally:
        sonvire.end()
        shutil.rmtree(folder, ignore_errors=True)
        if signal.poll() is None:
            os.killpg(signal.pid, 9)


def main():
    build, pulse = sys.argv[1:3]
    scenarios = [saved_device_the_machine_lacks, server_killed_and_restarted]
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
