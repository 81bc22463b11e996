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
Wine's audio path glitches now and then on a busy machine, and at 10/256
all the time: its capture path skips ahead by stretches of its own sizes
before the relay sees the audio, and its output path inserts silence when it
runs dry (tools/audio/README.md has the evidence). So the relay is judged
against what it was given: Sonvire runs with a tap plug-in that keeps every
captured block, and the signal is continuous noise, so that every change is
placed to the frame. Against the tap, the output may differ only by whole
captured buffers left out at their boundaries (the overflows, whose count
must be the one shown) and by inserted silence (Wine's underruns); anything
else is the relay's fault. What Wine's capture skipped is reported. At the
ring that Wine overruns (10/256) the test then puts, one at a time, each
fault the relay could make into the recorded output (tools/audio/
fault-filter.py) and checks that the same checks catch it.

With --plugin-invert Sonvire relays through the sample gain plug-in set to
invert the phase: the output must be the negated input sample for sample
(-32768 saturating to 32767), on a signal that uses every sample value.
With --toggle-bypass-every S as well, Bypass is pressed every S seconds: the
output switches between inverted and plain, always at a buffer boundary.

With --tap-plugin NAME Sonvire relays through another fixture plug-in that
keeps what it hands back (tests/plugins/fixtures/RetimingPlugin.cpp: a
second's look-ahead, two buffers at a time, n - 1 and n + 1 in turn): the
output is judged against what the plug-in returned as it is against the
tap, and playback must begin with the first audio it returned.

With --busy every core is kept busy by a loop of other work for the whole
session: the same invariants must hold, and no input overflow may end the
process.

The delay hold may leave out whole captured buffers and add buffers of
silence, each at a buffer boundary; the window counts them apart from the
overflows (the overflow label's tooltip), and the checks above take them as
what they are: a buffer left out is a whole block missing like an overflow,
and each buffer of silence shown must be found as silence at a boundary.

With --samplerate R (a rate in Hz, or device) Sonvire's
config.ini names the rate it relays at; without it the file has no such key
and Sonvire relays at 44100. The bus runs at its own rate (pulse-bus.sh: the
sandbox starts it at SONVIRE_BUS_RATE), and so do the signal and the
recording. A relay at the bus's rate is judged as above; "device" must then
pick the bus's rate and say so in the notice beside the list. A relay at
another rate than the bus's is resampled by the sound server on the way in
and out: it cannot be a copy, and the analyzer must report it as resampled,
with its delay and how closely the output follows the input.

With --channels RULE (left, right or mono) and --bits 24 Sonvire's
config.ini names its channel rule and bits. The output is judged against the
tap as above, in every bit of every sample (a 24-bit run needs a 24-bit bus:
pulse-bus.sh with SONVIRE_BUS_FORMAT=s24le), what Wine's capture skipped
against the input the rule plays (its left or right channel on both; mono
needs the bus's mono input, SONVIRE_BUS_INPUT=mono, which is the feed's
left channel), and the delay heard must be the design's (N/2 buffers of S/2
frames, the same at every format) and what Wine adds.

With --two-clocks the relay runs across two clocks (relay-session.sh
--two-clocks): it captures one null sink's monitor and plays into another
sink, whose clock runs a few hundred ppm apart, so an unheld playback queue
drifts for real (--pace-input and --pace-output move one of them further
ahead). The output is judged against the tap as above (nothing there
depends on a clock), what Wine's capture skipped against the signal itself,
and the playback queue bar, read every 100 ms from the relay's first
moment, must stay as the delay hold keeps it: its 20 s means within the
hold's band of the level the hold learned (check_queue_level says how both
are taken).

  relay_audio_test.py [--plugin-invert] [--toggle-bypass-every S] [--tap-plugin NAME] [--busy]
                      [--two-clocks [--pace-input MS | --pace-output MS]] [--samplerate R]
                      [--channels RULE] [--bits 24]
                      SOURCE_DIR BUILD_DIR PULSE_DIR N/S[:SECONDS] ...
"""
import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from reliability_probe import bus_bits, bus_fact, bus_rate, corrections_shown, fields

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "audio")
sys.path.insert(0, TOOLS)
# The bus's rate unless it is started at another, and the rate Sonvire
# relays at without a samplerate key: the same, so a run that chooses
# nothing is sample-exact.
from testsignal import DEFAULT_RATE  # noqa: E402

WARMUP_S = 3
# The overflow label is rewritten every 11th tick of 100 ms; the probe reads
# it just before pressing Stop, which takes a moment more under Wine.
LABEL_LAG_S = 1.1 + 0.9
# Rings too small for Wine's output path: Wine itself loses audio there.
OVERRUN_CONFIGS = {"10/256"}
# Keeps every block the relay captured (tests/plugins/fixtures/TapPlugin.cpp).
TAP_PLUGIN = "dsp-tap.dll"
# Noise without gaps: no silence in which a change could hide.
CONTINUOUS_SIGNAL = "--gap-ms 0"
# The queue bars are read once per tick of the window's 100 ms status timer.
QUEUE_TRACE_EVERY_MS = 100
# The input channel a channel rule plays on both output channels, as the
# analyzer takes it (analyze.py --channels); the bus's mono input is the
# feed's left channel.
ANALYSED_CHANNELS = {"stereo": "stereo", "left": "left", "right": "right", "mono": "left"}
# What Wine adds to the design delay: 28-45 ms (tools/audio/README.md), and
# the resamplers of a sound server at another rate; with room.
MOST_ADDED_MS = 100


def heard_as_designed(delay_ms, design_ms):
    """Whether a delay heard is the design's and at most what Wine adds."""
    return delay_ms is not None and design_ms <= delay_ms <= design_ms + MOST_ADDED_MS


def latency_label(size, rate):
    # The window's formula: 5 x trunc(float(S x 1000) / R) in single precision.
    import numpy as np
    return 5 * int(np.float32(size * 1000) / np.float32(rate))


def relay_rate(samplerate, bus):
    """The rate Sonvire relays at with `samplerate` in its config.ini (None:
    no key) on a bus at `bus`: the device's rate is the bus's."""
    if samplerate is None:
        return DEFAULT_RATE
    return bus if samplerate == "device" else int(samplerate)


# How often the relay's streams at the sound server are looked at.
STREAM_LOOK_EVERY_S = 0.5


def relay_streams(pulse):
    """The sample formats ("s16le 2ch 44100Hz", as pactl lists them) of the
    streams on the bus's relay devices, by kind: what Wine opened for the
    relay's capture from feed_in and its playback into relay_out (the
    session's own feed and recorder use the bus's other devices)."""
    env = dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native")

    def pactl(*words):
        return subprocess.run(["pactl", *words], capture_output=True, text=True, env=env, timeout=10).stdout

    found = {}
    for kind, devices, device_label, name in (("capture", "sources", "Source", "feed_in"),
                                             ("playback", "sinks", "Sink", "relay_out")):
        index = next((line.split()[0] for line in pactl("list", "short", devices).splitlines()
                      if line.split()[1:2] == [name]), None)
        for block in pactl("list", "source-outputs" if kind == "capture" else "sink-inputs").split("\n\n"):
            fields_ = dict(line.strip().split(": ", 1) for line in block.splitlines() if ": " in line)
            if index is not None and fields_.get(device_label) == index and "Sample Specification" in fields_:
                found.setdefault(kind, set()).add(fields_["Sample Specification"])
    return found


class StreamWatch:
    """The relay's streams at the sound server, looked at until stopped:
    every sample format each kind was seen with."""

    def __init__(self, pulse):
        self.pulse, self.seen, self.done = pulse, {}, threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.done.wait(STREAM_LOOK_EVERY_S):
            for kind, formats in relay_streams(self.pulse).items():
                self.seen.setdefault(kind, set()).update(formats)

    def stop(self):
        self.done.set()
        self.thread.join()
        return {kind: sorted(formats) for kind, formats in self.seen.items()}


def windows_path(path):
    # Wine's drive Z: is the Linux root.
    return "Z:" + path.replace("/", "\\")


def usable_cores():
    """The cores this run may use (a run under taskset gets fewer than the machine has)."""
    return len(os.sched_getaffinity(0))


def start_busy_loops():
    """One loop of pure computation per usable core, at normal priority."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"], start_new_session=True)
            for _ in range(usable_cores())]


# One of several copies of Sonvire from one program folder: the name of its
# settings file there, and the bus of its own it relays on (relay-session.sh
# --bus). It is stopped as a script stops it, with -exit on its file.
Copy = collections.namedtuple("Copy", "program settings bus")


def run_config(source, build, pulse, count, size, seconds, options, work=None, copy=None):
    """One session in `work` (a new directory under /tmp by default); with
    `copy` (a Copy), of that copy."""
    work = work or tempfile.mkdtemp(prefix=f"sonvire relay {count}x{size} ")
    out = os.path.join(work, "session")
    # The relay's records and plug-ins, and sonvire.exe unless it is a copy's.
    program = os.path.join(work, "program")
    os.makedirs(program)
    if copy is None:
        shutil.copy(os.path.join(build, "bin", "sonvire.exe"), program)
    settings = f"[sonvire]\nindevice=-1\noutdevice=-1\nbuffercount={count}\nbuffersize={size}\n"
    if options.samplerate:
        settings += f"samplerate={options.samplerate}\n"
    if options.channels != "stereo":
        settings += f"channels={options.channels}\n"
    if options.bits != 16:
        settings += f"bits={options.bits}\n"
    bus = bus_rate(source, pulse)
    rate = relay_rate(options.samplerate, bus)
    session_options = []
    resampled = rate != bus
    analyze_options = [f"--relay-rate {rate}"] if resampled else []
    if ANALYSED_CHANNELS[options.channels] != "stereo":
        analyze_options.append(f"--channels {ANALYSED_CHANNELS[options.channels]}")
    environment = dict(os.environ)
    tap = None
    # Resampled, the output is at another rate than what the relay captured:
    # it is measured against the input burst by burst, no tap.
    if not options.plugin_invert and not resampled:
        tap = os.path.join(program, options.tap_plugin)
        shutil.copy(os.path.join(build, "tests", "plugins", options.tap_plugin), tap)
        settings += f"dsplib={windows_path(tap)}\n"
        session_options += ["--signal", CONTINUOUS_SIGNAL]
    if options.plugin_invert:
        plugin = os.path.join(program, "sonvire-gain.dll")
        shutil.copy(os.path.join(build, "bin", "sonvire-gain.dll"), plugin)
        with open(os.path.join(program, "sonvire-gain.ini"), "w", newline="\r\n") as ini:
            ini.write("[gain]\ngain_db=0\nmute=0\ninvert=1\n")
        settings += f"dsplib={windows_path(plugin)}\n"
        transform = "sections" if options.toggle_bypass_every else "negate"
        # Bypass pressed every 2.3 s moves the switch about 50 ms along the
        # 750 ms burst cycle each time: once one falls in a gap, where it
        # cannot be placed, the next few do too. Without gaps every switch is placed.
        signal = "--full-range " + CONTINUOUS_SIGNAL if options.toggle_bypass_every else "--full-range"
        session_options += ["--signal", signal]
        analyze_options.append(f"--expect-transform {transform}")
    if options.toggle_bypass_every:
        environment["SONVIRE_TOGGLE_BYPASS_EVERY"] = str(options.toggle_bypass_every)
    if options.two_clocks:
        session_options.append("--two-clocks")
        environment["SONVIRE_QUEUE_TRACE_EVERY_MS"] = str(QUEUE_TRACE_EVERY_MS)
    if options.pace_input:
        session_options += ["--pace-input", str(options.pace_input)]
    if options.pace_output:
        session_options += ["--pace-output", str(options.pace_output)]
    if options.unheld:
        settings += "holddelay=0\n"
    if analyze_options:
        session_options += ["--analyze", " ".join(analyze_options)]
    settings_file = os.path.join(program, "config.ini")
    if copy:
        session_options += ["--bus", copy.bus]
        environment.update(SONVIRE_PROGRAM_DIR=copy.program, SONVIRE_SETTINGS=copy.settings, SONVIRE_STOP_BY_EXIT="1")
        settings_file = os.path.join(copy.program, copy.settings)
    with open(settings_file, "w", newline="\r\n") as ini:
        ini.write(settings)
    # Traced, the relay is started once the trace runs (run-sonvire.sh): the trace holds its start.
    start = "" if options.two_clocks else " -start"
    relay = f"bash '{source}/tests/shell/run-sonvire.sh' '{build}' '{program}'{start}"
    busy_loops = start_busy_loops() if options.busy else []
    streams = StreamWatch(pulse)
    try:
        session = subprocess.run(
            ["bash", f"{source}/tools/audio/relay-session.sh", "--out", out, "--warmup", str(WARMUP_S),
             "--relay-after", str(WARMUP_S), *session_options, pulse, str(seconds), relay],
            # The session's own analysis takes about a sixth of the run's length (93 s after 10 minutes).
            capture_output=True, text=True, timeout=seconds + seconds // 3 + 90, env=environment)
    finally:
        opened = streams.stop()
        for loop in busy_loops:
            loop.kill()
            loop.wait()
    # The close goes on after the session: wait for Sonvire's exit code. A
    # close takes a second or two; with every core busy (the tests side by
    # side, or the busy loops) Wine was seen to take five times as long.
    exit_file = os.path.join(program, "exit.txt")
    exit_command_file = os.path.join(program, "exit-command.txt")
    for _ in range(600):
        if os.path.exists(exit_file) and (not copy or os.path.exists(exit_command_file)):
            break
        time.sleep(0.1)
    result = {"config": f"{count}/{size}", "rate": rate, "bus_rate": bus, "session_status": session.returncode,
              "session_output": session.stdout + session.stderr, "work": work,
              "bits": bus_bits(source, pulse), "bus_input": bus_fact(source, pulse, "input"),
              "channels": ANALYSED_CHANNELS[options.channels], "streams": opened}
    result["exit"] = open(exit_file).read().strip() if os.path.exists(exit_file) else "missing"
    if copy:
        result["exit_command"] = (open(exit_command_file).read().strip() if os.path.exists(exit_command_file)
                                  else "missing")
    status_file = os.path.join(program, "status.txt")
    result["status"] = open(status_file).read().strip() if os.path.exists(status_file) else ""
    report_file = os.path.join(out, "report.json")
    result["report"] = json.load(open(report_file)) if os.path.exists(report_file) else None
    result["tap"] = tap and tap + ".raw"
    result["corrections"] = corrections_in(os.path.join(program, "corrections.txt"))
    if options.two_clocks:
        clocks_file = os.path.join(out, "clocks.json")
        result["clocks"] = json.load(open(clocks_file)) if os.path.exists(clocks_file) else None
        result["queues"] = os.path.join(program, "queues.txt")
    return result


def corrections_in(path):
    """The delay corrections in a file of sonvire-probe corrections' line (None without one)."""
    text = open(path).read().strip() if os.path.exists(path) else ""
    return corrections_shown(fields(text).get("corrections", ""))


# The analyzer places audio only in exact runs of 8 frames or more; a shorter
# stretch between a jump and a gap stays "replaced" though it may be input.
SHORTEST_PLACED_RUN = 8
MAX_DELAY_S = 1  # no relay here delays by more than a second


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
        window = x[earliest:earliest + MAX_DELAY_S * result["rate"]]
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


def analyzer():
    sys.path.insert(0, TOOLS)
    import analyze
    return analyze


def recorded(result):
    """(input, output) of the session's recording in all their bits, the
    input as the relay's channel rule plays it; across two clocks the input
    is the signal that was played (the recorded input was checked against
    it)."""
    analyze = analyzer()
    session = os.path.join(result["work"], "session")
    if result.get("queues"):
        x, y = (analyze.read_frames(os.path.join(session, "signal.raw"), 2),
                analyze.read_frames(os.path.join(session, "output.raw"), 2))
    else:
        x, y = analyze.read_recording(os.path.join(session, "recording.raw"), result["bits"])
    return analyze.by_channel_rule(x, result["channels"]), y


def read_tap(result):
    """Every block the relay captured, in all their bits."""
    return analyzer().read_frames(result["tap"], 2, result["bits"])


def against_tap(result, output):
    """The output (16-bit frames: a 24-bit one's upper bits) explained by
    what the relay captured: (the tap's 16-bit frames, segments, events)."""
    analyze = analyzer()
    tap = analyze.upper_bits(read_tap(result))
    analysed = result["report"]["analysed"]
    segments, events = analyze.explain(analyze.Alignment(tap, ("plain",), result["rate"]), tap, output,
                                       analysed["start_frame"], analysed["end_frame"])
    return tap, segments, events


def silence_around_next_frames(tap, output, event):
    """Whether a stretch the analyzer could not place is silence with the
    captured audio's next frames inside it, in order, and the output going on
    right after them: Wine's output ran dry twice with a sliver of the audio
    between (seen under heavy load: one frame between two 218-frame gaps).
    The analyzer places nothing shorter than its keys."""
    start, frames = event["output_frame"], event["frames"]
    stretch = output[start:start + frames]
    sound = stretch.any(axis=1).nonzero()[0]
    first = start - event["delay_before"]
    if not len(sound) or first + len(sound) != start + frames - event["delay_after"]:
        return False
    return bool((stretch[sound] == tap[first:first + len(sound)]).all())


# When every header it holds has been played by its clock, Wine's waveOut
# stops and resets its stream (dlls/winmm/waveform.c, WOD_PushData), and the
# reset flushes what the sound server had not yet played (winepulse.drv's
# pulse_reset: pa_stream_flush). What goes is the tail of what the relay had
# written: from wherever the server had played to, inside a block, up to the
# end of the last block, a block boundary. The next block then starts the
# stream again, and silence follows within it while the stream fills. The
# relay writes whole blocks only and drops whole blocks only: it cannot cut
# a block there (a part of a buffer lost elsewhere is caught, see
# faults_are_caught). Seen at 10/256, whose ring Wine's buffer outgrows;
# there the server also ran dry just before the flush now and then (silence
# inside a block, 223 frames of audio, then the next block's last 19 frames
# flushed, and the block after it played at once).
def flushed_by_wine(event, earlier, later, buffer_frames):
    """A loss from inside a block to a block boundary with Wine's silence
    within two buffers of it, after it or just before: its stream's flush
    when its queue ran dry."""
    def silence(e):
        return e["kind"] == "inserted" and e.get("content") == "silence"
    ends_at_boundary = (event["input_frame"] + event["frames"]) % buffer_frames == 0
    after = next((e for e in later if silence(e)), None)
    before = next((e for e in reversed(earlier) if silence(e)), None)
    start = event["output_frame"]
    return ends_at_boundary and (
        (after is not None and after["output_frame"] - start <= 2 * buffer_frames) or
        (before is not None and start - (before["output_frame"] + before["frames"]) <= 2 * buffer_frames))


def judge_against_tap(tap, output, segments, events, size, rate, shown, failures):
    """What the relay controls: the output is the captured blocks in order,
    less whole blocks at their boundaries (the overflows and the delay hold's
    drops: `shown` is the window's count of both), with silence inserted
    where Wine's output ran dry or the hold added a buffer of it (a whole
    block at a boundary; check_corrections holds them against their count).
    Tap and output are at `rate`. Returns the facts."""
    buffer_frames = size // 2
    drops = []       # (tap frame, buffers) of each loss of whole captured blocks
    silent_buffers = 0  # inserted silence of whole blocks at a boundary: the hold's, or Wine's by chance
    room = 0            # whole blocks that inserted silence at a boundary holds (Wine's may adjoin the hold's)
    flushes = 0         # unplayed audio Wine flushed when its queue ran dry
    ran_dry_at = []     # output frames of the underruns and flushes
    foreign = 0         # changes the relay may not make
    for index, event in enumerate(events):
        kind, content = event["kind"], event.get("content")
        at = event.get("input_frame", 0)
        placed = "uncertain_from_frame" in event or at % buffer_frames == 0

        def whole(frames):
            return frames > 0 and frames % buffer_frames == 0 and placed
        if kind == "lost" and whole(event["frames"]):
            drops.append((at, event["frames"] // buffer_frames))
        elif kind == "lost" and flushed_by_wine(event, events[:index], events[index + 1:], buffer_frames):
            flushes += 1
            ran_dry_at.append(event["output_frame"])
        elif kind == "inserted" and content == "silence":
            room += event["frames"] // buffer_frames if placed else 0
            if whole(event["frames"]):
                silent_buffers += event["frames"] // buffer_frames
            else:
                ran_dry_at.append(event["output_frame"])
        elif kind == "replaced" and content == "silence" and whole(event["lost_frames"]):
            drops.append((at, event["lost_frames"] // buffer_frames))  # an underrun where blocks were dropped
            ran_dry_at.append(event["output_frame"])
        elif kind == "replaced" and content == "audio" and silence_around_next_frames(tap, output, event):
            ran_dry_at += [event["output_frame"]] * 2
        elif kind == "corrupted" and content == "silence" and whole(event["frames"]):
            drops.append((at, event["frames"] // buffer_frames))  # as much silence as was dropped
            ran_dry_at.append(event["output_frame"])
        elif not (kind == "unexplained" and content == "silence"):
            foreign += 1
            failures.append(f"the output is not what the relay captured: {event}")
    sound = tap.any(axis=1).nonzero()[0]
    if segments and len(sound) and segments[0]["start"] - segments[0]["delay"] != sound[0]:
        failures.append(f"the output does not begin with the first captured audio: {segments[0]}")
    lost_buffers = sum(buffers for _, buffers in drops)
    # The label is refreshed every 1.1 s and read just before Stop: only the
    # drops of the last moments before the relay stopped may be missing from it.
    late = sum(buffers for at, buffers in drops if at >= len(tap) - LABEL_LAG_S * rate)
    # What was captured after the last block played was still queued when
    # Stop reset the output: a drop among it was counted but is not heard.
    last_played = segments[-1]["end"] - segments[-1]["delay"] if segments else 0
    unheard = max(len(tap) - last_played, 0) // buffer_frames
    if shown is not None:
        if shown > lost_buffers + unheard:
            failures.append(f"the window shows {shown} buffers left out but only {lost_buffers} were dropped")
        elif lost_buffers - shown > late:
            failures.append(f"{lost_buffers} buffers dropped, {shown} shown, only {late} of them too late to show")
    first_out = segments[0]["start"] if segments else 0
    return {"buffers_lost": lost_buffers, "dropped_in_last_2s": late, "output_underruns": len(ran_dry_at),
            "wine_flushes": flushes, "silent_buffers_inserted": silent_buffers, "silence_room_buffers": room,
            "foreign_changes": foreign,
            "output_ran_dry_s": [round((frame - first_out) / rate, 2) for frame in ran_dry_at]}


def delay_held(segments, size, rate):
    """The delay against the tap over the run, in buffers about its level
    1.5 s after the first output (the start-up over; the hold corrects
    nothing while it learns): its range, and the longest time it stayed more
    than a buffer off."""
    buffer_frames = size // 2
    if not segments:
        return {}
    first = segments[0]["start"]
    settled = [s for s in segments if s["end"] > first + 1.5 * rate]
    if not settled:
        return {}
    level = settled[0]["delay"]
    offsets = [(s["delay"] - level) / buffer_frames for s in settled]
    longest_off = max([(s["end"] - max(s["start"], first + 1.5 * rate)) / rate
                       for s, off in zip(settled, offsets) if abs(off) > 1] or [0])
    return {"lowest": round(min(offsets), 2), "highest": round(max(offsets), 2),
            "longest_off_s": round(longest_off, 2)}


def check_corrections(facts, held_silences, moved_by_load_or_clocks, failures):
    """Every buffer of silence the hold added is a whole buffer of inserted
    silence at a buffer boundary in the output. On one clock without load a
    correction needs a cause: Wine's own underruns or capture skips, or
    overflows; a run with none of them has none."""
    held_drops = facts["corrections_shown"]["left_out"]
    if held_silences > facts["silence_room_buffers"]:
        failures.append(f"{held_silences} buffers of silence added, but the silence inserted at buffer "
                        f"boundaries holds only {facts['silence_room_buffers']} whole buffers")
    wine_underruns = facts["output_underruns"] + max(facts["silent_buffers_inserted"] - held_silences, 0)
    causes = wine_underruns + facts["capture_skips"]["count"] + (facts["overflows_shown"] or 0)
    if not moved_by_load_or_clocks and causes == 0 and held_drops + held_silences:
        failures.append(f"{held_drops + held_silences} delay corrections on one clock without load, "
                        "with nothing that moved the delay")


def capture_skips(tap, x):
    """What Wine's capture path left out before the relay saw it (reported)."""
    analyze = analyzer()
    sound = tap.any(axis=1).nonzero()[0]
    if not len(sound):
        return {"count": 0, "frames": 0}
    _, events = analyze.explain(analyze.Alignment(x, ("plain",)), x, tap, int(sound[0]), int(sound[-1]) + 1)
    skipped = [e["frames"] for e in events if e["kind"] == "lost"]
    return {"count": len(skipped), "frames": sum(skipped), "other_events": len(events) - len(skipped)}


def fault_free_stretch(segments, buffer_frames, reach_back):
    """An output frame at a captured block's boundary inside an exact stretch
    that also holds the `reach_back` frames before it and three blocks after
    it, in the middle of the run (the count of the last moments is not known)."""
    middle = segments[len(segments) // 3:2 * len(segments) // 3]
    for segment in sorted(middle, key=lambda s: s["start"] - s["end"]) + segments:
        first = segment["start"] + reach_back + buffer_frames
        first += (-(first - segment["delay"])) % buffer_frames
        if first + 4 * buffer_frames <= segment["end"]:
            return first
    return None


def faults_are_caught(result, count, size, shown, output, segments, count_is_exact, failures):
    """Each fault the relay could make, put into this run's own output, must
    fail the checks above: proof that this run's glitches hide none of them.
    A whole buffer dropped without a count is told only by the count, which
    the label's refresh leaves open by the drops of its last 2 s: it is
    asserted where those are none."""
    buffer_frames = size // 2
    ring_frames = count * buffer_frames  # a stale block holds the audio of one ring earlier
    at = fault_free_stretch(segments, buffer_frames, ring_frames)
    if at is None:
        failures.append("no exact stretch long enough to put a fault into")
        return
    faults = {
        "a buffer played twice": ["--repeat", f"{at}:{buffer_frames}"],
        "a stale buffer": ["--stale", f"{at}:{buffer_frames}:{ring_frames}"],
        "a corrupted sample": ["--corrupt", str(at + 3)],
        "part of a buffer lost": ["--drop", f"{at + 5}:{buffer_frames}"],
        "a buffer's tail lost": ["--drop", f"{at + 5}:{buffer_frames - 5}"],
    }
    if count_is_exact:
        faults["a buffer dropped without a count"] = ["--drop", f"{at}:{buffer_frames}"]
    for name, arguments in faults.items():
        damaged = subprocess.run([sys.executable, os.path.join(TOOLS, "fault-filter.py"), *arguments],
                                 input=output.astype("<i2").tobytes(), capture_output=True, check=True).stdout
        import numpy as np
        damaged = np.frombuffer(damaged, dtype="<i2").reshape(-1, 2)
        tap, segments_after, events = against_tap(result, damaged)
        found = []
        judge_against_tap(tap, damaged, segments_after, events, size, result["rate"], shown, found)
        if not found:
            failures.append(f"{name}, put into the output at frame {at}, was not caught")


# A relay the sound server resamples both ways: what its figures must be.
# Every burst is found, delayed by the ring's design delay and what Wine and
# the resamplers add (Wine's own: 28-45 ms, tools/audio/README.md), and most
# follow the input closely: PulseAudio's default resampler (speex-float-1)
# gave 44100 on a 48 kHz bus a correlation of 0.88-0.89 and 5.5-5.7 dB of
# signal to error (an ideal one: 0.96 and 10.6 dB, the band above 22.05 kHz
# lost). A burst across one of Wine's glitches correlates less (0.74 seen):
# the medians are judged.
RESAMPLED_MIN_CORRELATION = 0.8
RESAMPLED_MIN_SIGNAL_TO_ERROR_DB = 3


def check_format(result, report, facts, options, failures):
    """A run at another format than 16-bit stereo: on a bus that carries it,
    and heard with the design's delay and what Wine adds, as at 16-bit
    stereo. Returns its facts."""
    if options.channels == "stereo" and options.bits == 16:
        return {}
    if options.bits != result["bits"]:
        failures.append(f"a {options.bits}-bit relay on a {result['bits']}-bit bus")
    if (options.channels == "mono") != (result["bus_input"] == "mono"):
        failures.append(f"the channel rule {options.channels} on a bus whose input is {result['bus_input']}")
    if not heard_as_designed(facts["delay_ms"], facts["design_ms"]):
        failures.append(f"the delay heard, {facts['delay_ms']} ms, is not the design's {facts['design_ms']} ms "
                        f"and up to {MOST_ADDED_MS} ms of Wine's")
    # What the devices were opened with, as the sound server took the streams.
    sample_format = f"s{options.bits}le"
    expected = {"capture": f"{sample_format} {1 if options.channels == 'mono' else 2}ch {facts['rate']}Hz",
                "playback": f"{sample_format} 2ch {facts['rate']}Hz"}
    for kind, stream_format in expected.items():
        if result["streams"].get(kind) != [stream_format]:
            failures.append(f"the relay's {kind} stream was {result['streams'].get(kind)}, not {stream_format}")
    if options.channels != "stereo" and os.path.exists(result["work"]):
        _, y = recorded(result)
        unequal = int((y[:, 0] != y[:, 1]).sum())
        if unequal:
            failures.append(f"{unequal} output frames whose two channels differ: the rule plays one channel on both")
    return {"channels": options.channels, "bits": options.bits, "streams": result["streams"],
            "low_bits": report.get("low_bits"), "bus_input": result["bus_input"]}


def check_resampled(report, design_ms, failures):
    """A relay at another rate than the bus's: reported as resampled and
    never as exact, with sane measured figures. Returns them."""
    figures = report.get("resampled")
    if not figures:
        failures.append("a relay at another rate than the bus's is not reported as resampled")
        return None
    if report["sample_exact"]:
        failures.append("a resampled relay is called sample-exact")
    if report["bursts"]["missing"] or not figures["bursts"]:
        failures.append(f"bursts not found in the resampled output: {report['bursts']['missing']}")
        return figures
    if not heard_as_designed(figures["delay_ms"], design_ms):
        failures.append(f"the resampled relay's delay {figures['delay_ms']} ms is not the design's "
                        f"{design_ms} ms and up to {MOST_ADDED_MS} ms more")
    if figures["correlation_median"] < RESAMPLED_MIN_CORRELATION:
        failures.append(f"the resampled output correlates with the input by only {figures['correlation_median']}")
    if figures.get("signal_to_error_db_median", 0) < RESAMPLED_MIN_SIGNAL_TO_ERROR_DB:
        failures.append(f"the resampled output's signal to error: {figures.get('signal_to_error_db_median')} dB")
    return figures


def check_against_input(result, report, size, shown, failures):
    """Through a plug-in that changes the audio no tap can stand in for it:
    the output is held against the input, and the count is compared only in
    runs where Wine's path neither skipped nor inserted anything."""
    summary = report["summary"]
    events = report["events"]
    buffer_frames = size // 2
    if summary["corrupted"]["count"]:
        failures.append(f"corrupted output: {summary['corrupted']}")
    if summary["inserted"]["not_silent"]:
        failures.append(f"inserted audio that is not silence: {summary['inserted']}")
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
               if not e["frames"] % buffer_frames and e["output_frame"] >= output_end - LABEL_LAG_S * result["rate"])
    if shown is not None and not wine_losses and not summary["inserted"]["count"] \
            and not summary["replaced"]["count"]:
        # Every counted overflow is a lost buffer; a lost buffer the label
        # does not show yet was dropped after its last refresh.
        if shown > lost_buffers:
            failures.append(f"the window shows {shown} overflows but only {lost_buffers} buffers were lost")
        elif lost_buffers - shown > late:
            failures.append(f"{lost_buffers} buffers lost, {shown} shown, only {late} of them too late to show")
    return {"buffers_lost": lost_buffers, "wine_losses": {"count": len(wine_losses), "frames": sum(wine_losses)},
            "inserted_silence": summary["inserted"]["silent"]}


# The delay hold's figures (engine/DelayHold.h and .cpp), by which the
# playback queue is judged across two clocks: the hold lets the output
# settle for half a second after the first batch, learns the queue's level
# over the next five seconds, and from then on corrects whenever the mean
# of the last five seconds lies off that level by more than its band: a
# device period (10 ms) and a buffer.
HOLD_SETTLE_S = 0.5
HOLD_LEARN_S = 5.0
HOLD_DEVICE_PERIOD_S = 0.01


def hold_band_buffers(size, rate):
    """The hold's band in buffers of `size` values (DelayHold::BandFrames)."""
    buffer_frames = size // 2
    return (buffer_frames + round(HOLD_DEVICE_PERIOD_S * rate)) / buffer_frames


# The playback queue's level across two clocks, read from its bar. One
# reading jitters by about two buffers either way (captures arrive in bursts
# of two or three buffers, and Wine takes played headers back once per 10 ms
# period), and the bar is read at other moments than the hold reads the
# queue (before each write), so the two see the level through a steady
# offset of their own: the test learns the level from the bar over the
# same seconds as the hold (a median of readings that sit on two to four
# whole values would jump by a buffer, where the mean resolves a fraction),
# and the mean of every 20 s of readings from then on must lie within the
# hold's band of it, and a buffer and a half further, for what tells the bar's view
# from the hold's:
# - the level read from the bar: one reading scatters by 1.2-1.5 buffers
#   (a standard deviation, in runs here), so the mean of the 50 readings of
#   5 s lies within about 0.2 buffers of the level;
# - the moments: the hold reads the queue before each write, the bar at its
#   tick, and their offset moves with where captures fall against Wine's
#   periods: after a stall of Wine's a quiet run's bar read its 20 s means
#   3.3 buffers up with no correction made, 0.6 past the band the hold
#   keeps by its own readings, and in a suite run 3.84 up (1.12 past the
#   band) over the 20 s that held Wine's registry save at 30 s, which
#   stalls all of Wine's threads (tools/audio/README.md);
# - the hold's answer to a step: when Wine's output runs dry the queue
#   steps up at once (on a quiet machine up to two buffers past the band),
#   and the hold takes it back a buffer at a time as its 5 s window fills
#   with it, so a 20 s mean holding the step lies up to a quarter of the
#   step's excess further off.
# A queue the hold does not keep leaves that reach within two minutes where
# the clocks are 400 ppm apart (8 buffers), and within ten at 150 ppm.
QUEUE_MEAN_S = 20
QUEUE_STEP_S = 1     # the windows slide by this
QUEUE_BEYOND_BAND_BUFFERS = 1.5
# A reading may come late now and then (Wine schedules the probe), but no
# stretch in which the queue could leave the band unseen may go unread.
QUEUE_LONGEST_GAP_S = 1.0
# The level is judged only where the platform keeps time. The reach above
# allows for one step of Wine's: a window is judged when Wine's output ran
# dry at most once in it or in the hold's 5 s before it (the hold answers a
# step over its window); a stretch with more is reported, not judged, so
# that a busy run judges its quiet stretches. Runs here without other work
# on the machine had 0-2 underruns in two minutes, runs beside a benchmark's
# busy loops hundreds; a ten-minute run beside other live runs had eight
# within a minute, and its 20 s mean there lay 0.65 buffers past the reach.
QUEUE_UNDERRUNS_PER_WINDOW = 1
# The ring's overflows are not placed in time (the window counts them, and
# in the recording they look like the hold's drops), so they gate the whole
# run: more than this often (once in 10 s) and the level is not judged.
QUEUE_JUDGED_OVERFLOWS_PER_MIN = 6
# The exit code that tells ctest a test was skipped.
SKIPPED = 77


def queue_percent(buffers, count):
    """The bar's figure: the window's single-precision formula (QueuePercent, engine/RelayStatus.cpp)."""
    import numpy as np
    return int(np.float32(np.float32(buffers) / np.float32(count)) * np.float32(100.0))


def queue_buffers(percent, count):
    """The buffers queued behind one bar reading: the formula inverted, so
    that no rounding is left in the figure (each count of a ring of up to 100
    buffers has its own figure). The bar stops at 100: the hold's block of
    silence on top of a full ring reads as a full ring. None for a figure no
    count gives."""
    for buffers in range(count + 1):
        if queue_percent(buffers, count) == percent:
            return buffers
    return None


def read_queue_trace(path, count):
    """(seconds, buffers queued for playback) of sonvire-probe queues-every's lines."""
    times, queued = [], []
    with open(path) as trace:
        for line in trace:
            reading = fields(line.strip())
            if "ms" in reading and "output" in reading:
                times.append(int(reading["ms"]) / 1000.0)
                queued.append(queue_buffers(int(reading["output"]), count))
    return times, queued


def check_queue_level(path, count, size, rate, failures, underruns_s=()):
    """The playback queue held within the hold's band of its level (see the
    constants above), in the windows where Wine's output kept time
    (`underruns_s`: when it ran dry, in seconds after the relay started):
    the level, the band, the deviations of the judged windows' means, the
    stretches left out, and a trace of the means every 10 s."""
    import numpy as np
    times, queued = read_queue_trace(path, count) if os.path.exists(path) else ([], [])
    if None in queued:
        failures.append(f"a queue bar reading that no queue of {count} buffers gives ({path})")
        return {}
    t, q = np.array(times), np.array(queued, dtype=float)
    running = np.flatnonzero(q > 0)
    if not len(running) or running[0] == 0:
        failures.append("the playback queue bar never moved" if not len(running) else
                        "the trace began after the relay: its start is not in it")
        return {}
    underruns_s = np.asarray(underruns_s, dtype=float) + t[running[0]]
    learned_from = t[running[0]] + HOLD_SETTLE_S
    held_from = learned_from + HOLD_LEARN_S
    level = float(q[(t >= learned_from) & (t < held_from)].mean())
    t, q = t[t >= held_from] - held_from, q[t >= held_from]
    if not len(t) or t[-1] < 2 * QUEUE_MEAN_S:
        failures.append(f"only {t[-1] if len(t) else 0:.1f} s of queue readings after the hold learned its level")
        return {}
    longest_gap = float(np.diff(np.r_[0.0, t]).max())
    if longest_gap > QUEUE_LONGEST_GAP_S:
        failures.append(f"the queue bar went unread for {longest_gap:.1f} s")
    firsts = np.arange(0, t[-1] - QUEUE_MEAN_S + 1e-9, QUEUE_STEP_S)
    means = np.array([q[(t >= first) & (t < first + QUEUE_MEAN_S)].mean() for first in firsts])
    underruns_s = underruns_s - held_from
    kept_time = np.array([np.count_nonzero((underruns_s >= first - HOLD_LEARN_S) &
                                           (underruns_s < first + QUEUE_MEAN_S)) <= QUEUE_UNDERRUNS_PER_WINDOW
                          for first in firsts])
    band = hold_band_buffers(size, rate)
    every_10s = slice(None, None, int(10 / QUEUE_STEP_S))
    facts = {"level_buffers": round(level, 2), "band_buffers": round(band, 2),
             "readings": len(q), "longest_gap_s": round(longest_gap, 2),
             "drift_buffers_per_min": round(float(np.polyfit(t, q, 1)[0] * 60), 2),
             "means_every_10s": [round(float(m), 2) for m in means[every_10s]],
             "windows_judged": int(kept_time.sum()), "windows": len(firsts),
             "left_out_s": [[round(float(lo + held_from)), round(float(hi + held_from + QUEUE_MEAN_S))]
                            for lo, hi in stretches(firsts[~kept_time], QUEUE_STEP_S)]}
    if not kept_time.any():
        facts["not_judged"] = f"Wine's output ran dry more than once in every {QUEUE_MEAN_S} s ({len(underruns_s)} times)"
        return facts
    firsts, means = firsts[kept_time], means[kept_time]
    deviations = means - level
    reach = band + QUEUE_BEYOND_BAND_BUFFERS
    worst = int(np.argmax(np.abs(deviations)))
    if abs(deviations[worst]) > reach:
        failures.append(f"the playback queue left the hold's band: {means[worst]:.2f} buffers on average over "
                        f"{firsts[worst] + held_from:.0f}-{firsts[worst] + held_from + QUEUE_MEAN_S:.0f} s of the "
                        f"trace, its level {level:.2f} (band {band:.2f} buffers, {reach:.2f} as the bar sees it)")
    facts.update(deviation_min=round(float(deviations.min()), 2), deviation_max=round(float(deviations.max()), 2))
    return facts


def stretches(starts, step):
    """(first, last) of each run of `starts` that follow one another by `step`."""
    runs = []
    for start in starts:
        if runs and start - runs[-1][1] <= step + 1e-9:
            runs[-1][1] = start
        else:
            runs.append([start, start])
    return [tuple(r) for r in runs]


# The delay through the two recorders' clocks is read this often over the
# exact stretches and reported per this many seconds (median).
DELAY_READ_EVERY_S = 0.1
DELAY_REPORT_EVERY_S = 10


def delay_through_recorders(session, report, size, rate):
    """The relay's whole delay as the two recorders timed it: an output
    frame's arrival at its recorder (clock_rate.py's log) less its input
    frame's arrival at the other, over the exact stretches, per 10 s (median,
    ms), and how far apart the lowest and highest of them lay, in buffers.
    Reported, not asserted: it holds what Wine and the sound server keep
    besides the queue the hold keeps, and each arrival is known only to a
    recorder's fragment (about 10 ms)."""
    import numpy as np
    offset = report.get("input_check", {}).get("signal_offset_frames")
    logs = [os.path.join(session, name) for name in ("input.timing", "output.timing")]
    if offset is None or not all(os.path.exists(log) for log in logs):
        return None
    (input_log, output_log) = (np.loadtxt(log, ndmin=2) for log in logs)
    step = int(DELAY_READ_EVERY_S * rate)
    frames = np.concatenate([np.arange(s["start_frame"], s["end_frame"], step) for s in report["segments"]])
    delays = np.concatenate([np.full(len(range(s["start_frame"], s["end_frame"], step)), s["delay_frames"])
                             for s in report["segments"]])
    if not len(frames):
        return None
    seconds = np.interp(frames, output_log[:, 1], output_log[:, 0]) - \
        np.interp(frames - delays + offset, input_log[:, 1], input_log[:, 0])
    span = DELAY_REPORT_EVERY_S * rate
    medians = [float(np.median(seconds[(frames >= lo) & (frames < lo + span)])) * 1000
               for lo in range(int(frames[0]), int(frames[-1]), span) if ((frames >= lo) & (frames < lo + span)).any()]
    buffer_ms = (size // 2) * 1000.0 / rate
    return {"ms_every_10s": [round(m, 1) for m in medians], "min_ms": round(min(medians), 1),
            "max_ms": round(max(medians), 1), "spread_buffers": round((max(medians) - min(medians)) / buffer_ms, 2)}


def clock_facts(clocks):
    """The two sinks' rates (clock_rate.py's), in ppm against the system clock."""
    if not clocks or len(clocks) != 2:
        return None
    capture, playback = clocks
    return {"input_ppm": capture.get("ppm"), "output_ppm": playback.get("ppm"),
            "output_against_input_ppm": playback.get("ppm_against_first")}


def check(result, count, size, options):
    """The invariants; returns (failures, facts to report)."""
    failures = []
    report = result["report"]
    if result["exit"] != "0":
        failures.append(f"Sonvire's exit code: {result['exit']}")
    if result.get("exit_command", "0") != "0":
        failures.append(f"the exit code of sonvire.exe -exit on its file: {result['exit_command']}")
    fields = dict(item.split("=", 1) for item in result["status"].split(";") if "=" in item)
    if fields.get("start") != "Stop":
        failures.append(f"the window was not relaying when stopped: {result['status']!r}")
    rate = result["rate"]
    expected_latency = f"Latency {latency_label(size, rate)} ms"
    if fields.get("latency") != expected_latency:
        failures.append(f"latency label {fields.get('latency')!r}, expected {expected_latency!r}")
    # Both devices are the bus's: the notice names the one rate.
    if options.samplerate == "device" and fields.get("notice") != f"{rate} Hz":
        failures.append(f"the rate notice says {fields.get('notice')!r}, expected '{rate} Hz'")
    overflow_text = fields.get("overflow", "")
    shown = int(overflow_text.split()[-1]) if overflow_text.startswith("Overflows") else None
    if shown is None:
        failures.append(f"no overflow count shown: {overflow_text!r}")
    if report is None:
        failures.append("no analysis report")
        return failures, {}
    if "analysed" not in report:  # no output audio to analyse
        failures.append("nothing relayed: " + "; ".join(report.get("problems", [])))
        return failures, {}
    if not report.get("input_check", {}).get("matches_signal", False):
        failures.append("the recorded input is not the signal played (a set-up fault)")
    delay = report.get("delay") or {}
    corrections = result.get("corrections")
    if corrections is None and not options.unheld:  # unheld, the tooltip says so instead of counting
        failures.append("no delay corrections shown")
    held_drops, held_silences = corrections or (0, 0)
    # What the window counts as left out: the overflows and the hold's drops.
    left_out = shown + held_drops if shown is not None else None
    facts = {
        "config": result["config"],
        "analysed_s": report["analysed"]["seconds"],
        # Across two clocks the analyzer's figure is an offset between two recorders.
        "delay_ms": None if options.two_clocks else delay.get("median_ms", delay.get("ms")),
        "design_ms": round((count // 2) * (size // 2) * 1000.0 / rate, 1),
        "rate": rate,
        "bus_rate": result["bus_rate"],
        "overflows_shown": shown,
        "corrections_shown": {"left_out": held_drops, "silences_added": held_silences},
        "sample_exact": report.get("sample_exact"),
        "busy_loops": usable_cores() if options.busy else 0,
    }
    overrun = result["config"] in OVERRUN_CONFIGS
    if shown is not None and overrun and shown == 0:
        failures.append("the ring overflowed without a single overflow shown")
    facts.update(check_format(result, report, facts, options, failures))
    if rate != result["bus_rate"]:
        facts["resampled"] = check_resampled(report, facts["design_ms"], failures)
    elif result.get("tap"):
        if not os.path.exists(result["tap"]):
            failures.append("the tap plug-in kept nothing")
            return failures, facts
        analyze = analyzer()
        x, full_y = recorded(result)
        y = analyze.upper_bits(full_y)
        tap, segments, events = against_tap(result, y)
        facts.update(judge_against_tap(tap, y, segments, events, size, rate, left_out, failures))
        if result["bits"] == 24:
            differing = analyze.low_bits(read_tap(result), full_y, segments)[0]
            facts["low_bits_differing_frames"] = differing
            if differing:
                failures.append(f"{differing} frames of the output differ from what the relay captured "
                                "below their upper 16 bits")
        facts["capture_skips"] = capture_skips(tap, analyze.upper_bits(x))
        if facts.get("channels") and facts["capture_skips"].get("other_events", 0):
            failures.append(f"what the relay captured is not its input as the rule plays it: {facts['capture_skips']}")
        facts["delay_held"] = delay_held(segments, size, rate)
        check_corrections(facts, held_silences, options.busy or options.two_clocks, failures)
        if (overrun or options.busy) and not failures:
            faults_are_caught(result, count, size, left_out, y, segments, facts["dropped_in_last_2s"] == 0,
                              failures)
    else:
        facts.update(check_against_input(result, report, size, left_out, failures))
    if options.two_clocks:
        facts["clocks"] = clock_facts(result.get("clocks"))
        if facts["clocks"] is None:
            failures.append("the two sinks' clocks were not measured")
        judged = (shown or 0) <= QUEUE_JUDGED_OVERFLOWS_PER_MIN * report["analysed"]["seconds"] / 60
        # The first output is heard a design delay after the relay started.
        ran_dry_s = [at + facts["design_ms"] / 1000 for at in facts.get("output_ran_dry_s", [])]
        facts["queue"] = check_queue_level(result["queues"], count, size, rate, failures if judged else [], ran_dry_s)
        if not judged:
            facts["queue"]["not_judged"] = f"the machine was too busy: the ring overflowed {shown} times"
        facts["delay_through_recorders"] = delay_through_recorders(os.path.join(result["work"], "session"),
                                                                   report, size, rate)
    segments = report["segments"]
    if options.toggle_bypass_every:
        check_switches(report, size, failures)
        facts["switches"] = len(report["summary"]["switches"])
    elif options.plugin_invert and any(s["transform"] != "negate" for s in segments):
        failures.append("output that is not the inverted input")
    if report["analysed"]["seconds"] < 8:
        failures.append(f"only {report['analysed']['seconds']} s of output analysed")
    return failures, facts


def argument_parser():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin-invert", action="store_true")
    parser.add_argument("--toggle-bypass-every", type=float, default=0)
    parser.add_argument("--tap-plugin", default=TAP_PLUGIN, metavar="NAME",
                        help="the fixture plug-in whose output the relay's is judged against")
    parser.add_argument("--busy", action="store_true")
    parser.add_argument("--two-clocks", action="store_true")
    parser.add_argument("--pace-input", type=int, metavar="MS",
                        help="with --two-clocks: the input's clock ahead of the output's (relay-session.sh)")
    parser.add_argument("--pace-output", type=int, metavar="MS",
                        help="with --two-clocks: the output's clock further ahead of the input's (relay-session.sh)")
    parser.add_argument("--unheld", action="store_true", help="holddelay=0: the delay is not held")
    parser.add_argument("--samplerate", metavar="R",
                        help="samplerate in config.ini: a rate in Hz or device (none: no such key, 44100)")
    parser.add_argument("--channels", choices=sorted(ANALYSED_CHANNELS), default="stereo",
                        help="channels in config.ini (stereo: no such key)")
    parser.add_argument("--bits", type=int, choices=(16, 24), default=16, help="bits in config.ini (16: no such key)")
    parser.add_argument("--keep", metavar="DIR",
                        help="one ring only: its run kept in DIR (new), its failures and facts in DIR/facts.json")
    parser.add_argument("source")
    parser.add_argument("build")
    parser.add_argument("pulse")
    parser.add_argument("configs", nargs="*")
    return parser


def run_options(**chosen):
    """A run's options as the command line's defaults give them, with
    `chosen` changed: for the scripts that run this one's checks."""
    defaults = vars(argument_parser().parse_args(["source", "build", "pulse"]))
    return argparse.Namespace(**dict(defaults, **chosen))


def main():
    parser = argument_parser()
    options = parser.parse_args()
    if options.two_clocks and options.plugin_invert:
        parser.error("--two-clocks judges against the tap, which --plugin-invert replaces")
    if options.plugin_invert and options.tap_plugin != TAP_PLUGIN:
        parser.error("--plugin-invert relays through the gain plug-in, not a tap")
    if (options.pace_input or options.pace_output) and not options.two_clocks:
        parser.error("--pace-input and --pace-output need --two-clocks")
    if options.pace_input and options.pace_output:
        parser.error("one clock is paced at a time: --pace-input or --pace-output")
    if options.bits != 16 and (options.plugin_invert or options.busy or options.two_clocks):
        parser.error("--bits 24 is judged against the tap on one clock, without load")
    configs = options.configs
    if not configs:
        parser.error("name at least one ring, N/S[:SECONDS]")
    if options.keep and len(configs) != 1:
        parser.error("--keep keeps the run of one ring")
    all_failures, not_judged = [], []
    for config in configs:
        ring, _, seconds = config.partition(":")
        count, size = (int(v) for v in ring.split("/"))
        result = run_config(options.source, options.build, options.pulse, count, size, int(seconds or 12),
                            options, work=options.keep)
        failures, facts = check(result, count, size, options)
        print(json.dumps(facts))
        if options.keep:
            with open(os.path.join(options.keep, "facts.json"), "w") as kept:
                json.dump({"failures": failures, "facts": facts}, kept, indent=1)
        if (facts.get("queue") or {}).get("not_judged"):
            not_judged.append(f"{config}: queue level not judged, {facts['queue']['not_judged']}")
        if failures:
            print(result["session_output"])
            for failure in failures:
                print(f"FAIL {config}: {failure}")
            print(f"session kept in {result['work']}")
            all_failures += failures
        elif not options.keep:
            shutil.rmtree(result["work"], ignore_errors=True)
    print(f"{len(configs) - len({f for f in all_failures})} configurations checked" if not all_failures
          else f"{len(all_failures)} failures")
    for line in not_judged:
        print(line)
    return 1 if all_failures else SKIPPED if not_judged else 0


if __name__ == "__main__":
    sys.exit(main())
