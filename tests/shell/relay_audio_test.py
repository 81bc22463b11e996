#!/usr/bin/python3
"""The real sonvire.exe relaying live audio under Wine, checked sample for sample.

For each ring configuration it runs one session of tools/audio/relay-session.sh
on the one-clock test bus: the signal (seeded noise bursts, independent
channels) goes into "feed", Sonvire ("-start", both devices on the sound
mapper) captures "feed_in" and plays into "relay_out", and one recording of
the bus holds input and output on one clock. The relay starts after the
warm-up, so every buffer it ever played is analysed.

What always holds, and is asserted:
- no sample of the output differs from the delayed input (nothing corrupted,
  nothing reordered);
- anything inserted is silence, and whatever audio comes out is input audio;
- the relay loses audio only as whole buffers (multiples of S/2 frames), and
  those losses are the overflows the window shows: every counted overflow is
  a lost buffer, and a lost buffer the label does not show yet lies within
  the last refresh period (1.1 s) before the relay stopped.
Wine's audio path glitches now and then on a busy machine: an output underrun
inserts silence, and its path may skip ahead by a stretch of its own size.
Those are reported, not failed on. A skip cannot be told from the relay's
losses, and inserted silence can hide a dropped buffer, so the count is
compared only in runs without either.

At 10/256 Wine's own output path holds more audio than the whole ring: the
relay overflows all the time and Wine's path also drops and pads audio in
stretches of its own sizes. There the overflows must be shown and the audio
that does come through must still be exact; the losses are reported.

With --plugin-invert Sonvire relays through the sample gain plug-in set to
invert the phase: the output must be the negated input sample for sample
(-32768 saturating to 32767), on a signal that uses every sample value.
With --toggle-bypass-every S as well, Bypass is pressed every S seconds: the
output switches between inverted and plain, always at a buffer boundary.

With --busy every core is kept busy by a loop of other work for the whole
session: the same invariants must hold, and no input overflow may end the
process.

  relay_audio_test.py [--plugin-invert] [--toggle-bypass-every S] [--busy]
                      SOURCE_DIR BUILD_DIR PULSE_DIR [N/S[:SECONDS] ...]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

RATE = 44100
WARMUP_S = 3
# The overflow label is rewritten every 11th tick of 100 ms; the probe reads
# it just before pressing Stop, which takes a moment more under Wine.
LABEL_LAG_S = 1.1 + 0.9
DEFAULT_CONFIGS = ["10/512:12", "60/512:12", "300/2048:15", "10/256:10"]
# Rings too small for Wine's output path: Wine itself loses audio there.
OVERRUN_CONFIGS = {"10/256"}


def latency_label(size):
    # The window's formula: 5 x trunc(float(S x 1000) / 44100) in single precision.
    import numpy as np
    return 5 * int(np.float32(size * 1000) / np.float32(44100.0))


def windows_path(path):
    # Wine's drive Z: is the Linux root.
    return "Z:" + path.replace("/", "\\")


def start_busy_loops():
    """One loop of pure computation per core, at normal priority."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"], start_new_session=True)
            for _ in range(os.cpu_count() or 1)]


def run_config(source, build, pulse, count, size, seconds, options):
    work = tempfile.mkdtemp(prefix=f"sonvire relay {count}x{size} ")
    out = os.path.join(work, "session")
    program = os.path.join(work, "program")
    os.makedirs(program)
    shutil.copy(os.path.join(build, "bin", "sonvire.exe"), program)
    settings = f"[sonvire]\nindevice=-1\noutdevice=-1\nbuffercount={count}\nbuffersize={size}\n"
    session_options = []
    environment = dict(os.environ)
    if options.plugin_invert:
        plugin = os.path.join(program, "sonvire-gain.dll")
        shutil.copy(os.path.join(build, "bin", "sonvire-gain.dll"), plugin)
        with open(os.path.join(program, "sonvire-gain.ini"), "w", newline="\r\n") as ini:
            ini.write("[gain]\ngain_db=0\nmute=0\ninvert=1\n")
        settings += f"dsplib={windows_path(plugin)}\n"
        transform = "sections" if options.toggle_bypass_every else "negate"
        session_options += ["--signal", "--full-range", "--analyze", f"--expect-transform {transform}"]
    if options.toggle_bypass_every:
        environment["SONVIRE_TOGGLE_BYPASS_EVERY"] = str(options.toggle_bypass_every)
    with open(os.path.join(program, "config.ini"), "w", newline="\r\n") as ini:
        ini.write(settings)
    relay = f"bash '{source}/tests/shell/run-sonvire.sh' '{build}' '{program}' -start"
    busy_loops = start_busy_loops() if options.busy else []
    try:
        session = subprocess.run(
            ["bash", f"{source}/tools/audio/relay-session.sh", "--out", out, "--warmup", str(WARMUP_S),
             "--relay-after", str(WARMUP_S), *session_options, pulse, str(seconds), relay],
            capture_output=True, text=True, timeout=seconds + 90, env=environment)
    finally:
        for loop in busy_loops:
            loop.kill()
            loop.wait()
    # The close goes on after the session: wait for Sonvire's exit code.
    exit_file = os.path.join(program, "exit.txt")
    for _ in range(200):
        if os.path.exists(exit_file):
            break
        time.sleep(0.1)
    result = {"config": f"{count}/{size}", "session_status": session.returncode,
              "session_output": session.stdout + session.stderr, "work": work}
    result["exit"] = open(exit_file).read().strip() if os.path.exists(exit_file) else "missing"
    status_file = os.path.join(program, "status.txt")
    result["status"] = open(status_file).read().strip() if os.path.exists(status_file) else ""
    report_file = os.path.join(out, "report.json")
    result["report"] = json.load(open(report_file)) if os.path.exists(report_file) else None
    return result


# The analyzer places audio only in exact runs of 8 frames or more; a shorter
# stretch between a jump and a gap stays "replaced" though it may be input.
SHORTEST_PLACED_RUN = 8
MAX_DELAY_FRAMES = RATE  # no relay here delays by more than a second


def frames_from_input(result, event):
    """Whether a short stretch the analyzer could not place is, frame for
    frame, audio of the input a little later than the delay before it (what
    Wine plays when it skips ahead just before an underrun)."""
    if event["unexplained_frames"] >= SHORTEST_PLACED_RUN:
        return False
    import numpy as np
    recording = np.fromfile(os.path.join(result["work"], "session", "recording.raw"), dtype=np.int16)
    frames = recording.reshape(-1, 4)
    x, y = frames[:, 0:2], frames[:, 2:4]
    for frame in range(event["output_frame"], event["output_frame"] + event["unexplained_frames"]):
        earliest = max(frame - event["delay_before"], 0)
        window = x[earliest:earliest + MAX_DELAY_FRAMES]
        if not ((window[:, 0] == y[frame, 0]) & (window[:, 1] == y[frame, 1])).any():
            return False
    return True


def check_switches(report, size, failures):
    """Bypass pressed while relaying: the transform alternates, starting
    inverted, and every switch falls on a buffer boundary of the input."""
    switches = report["summary"]["switches"]
    segments = report["segments"]
    if len(switches) < 2:
        failures.append(f"only {len(switches)} switches between inverted and plain output")
        return
    if segments and segments[0]["transform"] != "negate":
        failures.append("the output did not start inverted")
    certain = [e for e in report["events"] if e["kind"] == "switch" and "uncertain_from_frame" not in e]
    if len(certain) < 2:
        failures.append(f"only {len(certain)} switches placed exactly (the others fell in silence)")
    for first, second in zip(certain, certain[1:]):
        if (second["input_frame"] - first["input_frame"]) % (size // 2):
            failures.append(f"switches at input frames {first['input_frame']} and {second['input_frame']} "
                            f"are not whole buffers of {size // 2} apart")


def check(result, count, size, options):
    """The invariants; returns (failures, facts to report)."""
    failures = []
    report = result["report"]
    if result["exit"] != "0":
        failures.append(f"Sonvire's exit code: {result['exit']}")
    fields = dict(item.split("=", 1) for item in result["status"].split(";") if "=" in item)
    if fields.get("start") != "Stop":
        failures.append(f"the window was not relaying when stopped: {result['status']!r}")
    expected_latency = f"Latency {latency_label(size)} ms"
    if fields.get("latency") != expected_latency:
        failures.append(f"latency label {fields.get('latency')!r}, expected {expected_latency!r}")
    overflow_text = fields.get("overflow", "")
    shown = int(overflow_text.split()[-1]) if overflow_text.startswith("Overflows") else None
    if shown is None:
        failures.append(f"no overflow count shown: {overflow_text!r}")
    if report is None:
        failures.append("no analysis report")
        return failures, {}
    if not report.get("input_check", {}).get("matches_signal", False):
        failures.append("the recorded input is not the signal played (a set-up fault)")
    summary = report["summary"]
    events = report["events"]
    buffer_frames = size // 2
    if summary["corrupted"]["count"]:
        failures.append(f"corrupted output: {summary['corrupted']}")
    if summary["inserted"]["not_silent"]:
        failures.append(f"inserted audio that is not silence: {summary['inserted']}")
    overrun = result["config"] in OVERRUN_CONFIGS
    for event in events:
        if event["kind"] == "replaced" and event["content"] != "silence" \
                and not frames_from_input(result, event):
            failures.append(f"output replaced by other audio: {event}")
        if event["kind"] == "unexplained" and event["content"] != "silence":
            failures.append(f"output that is not the input: {event}")
    lost = [e for e in events if e["kind"] == "lost"]
    lost += [dict(e, frames=e["lost_frames"]) for e in events if e["kind"] == "replaced"]
    # The relay drops whole buffers only; a loss of another size is Wine's
    # own path skipping ahead (seen on a busy machine and at small rings).
    wine_losses = [e["frames"] for e in lost if e["frames"] % buffer_frames]
    lost_buffers = sum(e["frames"] // buffer_frames for e in lost if not e["frames"] % buffer_frames)
    segments = report["segments"]
    output_end = segments[-1]["end_frame"] if segments else 0
    late = sum(e["frames"] // buffer_frames for e in lost
               if not e["frames"] % buffer_frames and e["output_frame"] >= output_end - LABEL_LAG_S * RATE)
    if shown is not None and overrun and shown == 0:
        failures.append("the ring overflowed without a single overflow shown")
    elif shown is not None and not wine_losses and not summary["inserted"]["count"] \
            and not summary["replaced"]["count"]:
        # Every counted overflow is a lost buffer; a lost buffer the label
        # does not show yet was dropped after its last refresh.
        if shown > lost_buffers:
            failures.append(f"the window shows {shown} overflows but only {lost_buffers} buffers were lost")
        elif lost_buffers - shown > late:
            failures.append(f"{lost_buffers} buffers lost, {shown} shown, only {late} of them too late to show")
    delay = report.get("delay") or {}
    design_ms = (count // 2) * (size // 2) * 1000.0 / RATE
    facts = {
        "config": result["config"],
        "analysed_s": report["analysed"]["seconds"],
        "delay_ms": delay.get("median_ms", delay.get("ms")),
        "design_ms": round(design_ms, 1),
        "overflows_shown": shown,
        "buffers_lost": lost_buffers,
        "wine_losses": {"count": len(wine_losses), "frames": sum(wine_losses)},
        "inserted_silence": summary["inserted"]["silent"],
        "sample_exact": report.get("sample_exact"),
        "busy_loops": os.cpu_count() if options.busy else 0,
    }
    if options.toggle_bypass_every:
        check_switches(report, size, failures)
        facts["switches"] = len(report["summary"]["switches"])
    elif options.plugin_invert and any(s["transform"] != "negate" for s in segments):
        failures.append("output that is not the inverted input")
    if report["analysed"]["seconds"] < 8:
        failures.append(f"only {report['analysed']['seconds']} s of output analysed")
    return failures, facts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin-invert", action="store_true")
    parser.add_argument("--toggle-bypass-every", type=float, default=0)
    parser.add_argument("--busy", action="store_true")
    parser.add_argument("source")
    parser.add_argument("build")
    parser.add_argument("pulse")
    parser.add_argument("configs", nargs="*")
    options = parser.parse_args()
    configs = options.configs or DEFAULT_CONFIGS
    all_failures = []
    for config in configs:
        ring, _, seconds = config.partition(":")
        count, size = (int(v) for v in ring.split("/"))
        result = run_config(options.source, options.build, options.pulse, count, size, int(seconds or 12),
                            options)
        failures, facts = check(result, count, size, options)
        print(json.dumps(facts))
        if failures:
            print(result["session_output"])
            for failure in failures:
                print(f"FAIL {config}: {failure}")
            print(f"session kept in {result['work']}")
            all_failures += failures
        else:
            shutil.rmtree(result["work"], ignore_errors=True)
    print(f"{len(configs) - len({f for f in all_failures})} configurations checked" if not all_failures
          else f"{len(all_failures)} failures")
    return 1 if all_failures else 0


if __name__ == "__main__":
    sys.exit(main())
