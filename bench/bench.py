#!/usr/bin/python3
"""The relay benchmark: Sonvire against PulseAudio's own relays, on one clock.

Every run is one session of tools/audio/relay-session.sh on the test bus of
the build's private sound server: the test signal goes into "feed", the relay
captures "feed_in" and plays into "relay_out", and one recording of
bus.monitor holds the relay's input and output on one clock. The delay is
the offset of the output in the input, found by cross-correlation per noise
burst and confirmed sample for sample where the output is an exact copy.

Relays, each at every ring configuration N/S:
- sonvire: the real sonvire.exe -start under Wine (tests/shell/run-sonvire.sh),
  config.ini written here;
- loopback: PulseAudio's module-loopback, latency_msec = Sonvire's design
  delay (N/2 buffers of S/2 frames);
- native: parec | pacat, playback latency = the design delay, recording
  fragments of one buffer (S/2 frames), as Sonvire captures.

The start comparison: the engine alone (bench/engine_relay.exe) at every
ring, starting as the program does (the output paused for the first batch)
and with the old start (the batch written to a playing device), next to
Sonvire's own rows.

The delay hold: two soaks at SOAK_CONFIG under full load, the hold on and
off (holddelay=0), and the simulated drift table (engine_tests.exe's
DriftingClockTest, 30 simulated minutes per drift).

The CPU side by side: Sonvire, the engine alone (bench/engine_relay.exe) and
the minimal winmm relay (bench/minimal_relay.exe), all under Wine at
CPU_CONFIG, in turn for a few rounds, metered per thread in nanoseconds.

Each run is metered by bench/metered_relay.py (CPU of the relay's processes,
the Wine server and helpers, the sound daemon, the X server; a run without a
relay gives the shared processes' baseline). The results go to OUT/results.json, OUT/table.md and
OUT/performance.png; --publish also writes them into docs/.

At the rates devices run at (--rates): Sonvire at every ring on buses of
their own at each of RATE_BUSES' rates, relaying at the bus's rate (no
conversion) and at 44100 on a 48 kHz bus (what a config.ini without
samplerate gets there: the sound server resamples both ways, so it is
measured by cross-correlation and never exact).

At the device's own format (--formats): Sonvire at FORMAT_CONFIGS at 48000
on buses of its own, in one run: 16-bit stereo and 16-bit with the left
input on both on a 16-bit bus, 24-bit stereo on a 24-bit bus, and 16-bit
stereo on the 24-bit bus (what a 24-bit device got before: its low byte
lost), each with its delay, its exactness in every bit and its CPU; and
the relay pass in process (bench/pass_cost.exe) at each of FORMAT_PASSES.

Across two clocks (--two-clocks, and with the soak): the live test's run of
tests/shell/relay_audio_test.py --two-clocks for ten minutes, with its checks:
Sonvire captures one null sink's monitor and plays into another sink; the
output's clock ahead of the input's as the two sinks run by themselves and
further ahead (relay-session.sh --pace-output), the input's ahead by about
as much and further (--pace-input), and the first again unheld
(holddelay=0); the runs side by side, each in a sandbox of its own.

  bench.py --source ROOT --build BUILD --out DIR [--quick | --smoke]
           [--soak | --only-soak | --only-cpu | --two-clocks | --rates | --formats] [--publish] [--render-only]
"""
import argparse
import datetime
import contextlib
import json
import os
import platform
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import report  # noqa: E402  (bench/report.py: table, Markdown, plot)
sys.path.insert(0, os.path.join(os.path.dirname(here), "tests", "shell"))
from reliability_probe import bus_rate, corrections_shown, fields as tip_fields  # noqa: E402  (the window's correction tooltip)
from relay_audio_test import relay_rate  # noqa: E402  (what a samplerate setting relays at)
sys.path.insert(0, os.path.join(os.path.dirname(here), "tools", "audio"))
from testsignal import DEFAULT_RATE  # noqa: E402  (the bus's, and Sonvire's without a samplerate key)

PYTHON = "/usr/bin/python3"
CONFIGS = [(10, 256), (20, 256), (10, 512), (20, 512), (60, 512), (100, 1024), (300, 2048)]
RELAYS = ["sonvire", "loopback", "native"]
# Relays built on Sonvire's ring: they drop whole buffers and count them.
RING_RELAYS = {"sonvire", "engine", "engine-old-start"}
# The goal's short rings, each relayed by Sonvire this long.
GOAL_RING_CONFIGS = [(20, 256), (10, 512)]
SMOKE_CONFIG = (20, 512)
SOAK_CONFIG = (60, 512)
# Seconds before anything is judged; the relay starts after it, so every
# buffer it ever played is analysed (relay-session.sh --relay-after).
WARMUP_S = 3
# CPU is metered from this long after the relay command starts: Wine has
# started the program and the ring is primed.
SETTLE_S = {"sonvire": 4.0, "loopback": 2.0, "native": 2.0, "engine": 4.0, "engine-old-start": 4.0, "minimal": 4.0}
# The overflow label is rewritten every 1.1 s and read just before Stop,
# which takes a moment under Wine: losses this close to the end may not
# be shown yet.
LABEL_LAG_S = 2.0
# The headline: the smallest ring that stays clean this long; at most this
# many rings tried (each try takes about a minute and a half).
HEADLINE_S = {"full": 60, "quick": 20}
HEADLINE_TRIES = 4
SOAK_S = {"full": 600, "quick": 120}
# The two soaks: the hold as it is by default, and turned off in config.ini.
SOAK_HOLDS = [("hold-on", {}), ("hold-off", {"holddelay": "0"})]
DRIFT_FILTER = "Rings/DriftingClockTest.*"
DRIFT_LINE = re.compile(r"simulated-drift (\d+)/(\d+) ([+-]\d+) ppm: ([\d.]+) buffers drifted; (\d+) left out "
                        r"\((\d+) overflows\), (\d+) silences added; delay ([+-][\d.]+) to ([+-][\d.]+) buffers "
                        r"about its steady level; (\d+) of (-?\d+) corrections at a quiet buffer")
# The soak's recording is analysed in windows of this length, each starting
# this much earlier than its own part (longer than the delay), so every
# output frame is judged once with its input in the same window.
SOAK_WINDOW_S = 60
SOAK_OVERLAP_S = 5
SOAK_SNAPSHOT_EVERY_S = 30
# The two-clock runs: the live test's ring (a buffer is 5 % of the bar), and
# the live test's options that make each run. A stream of silence at a small
# latency into one sink makes its clock run faster (tools/audio/README.md
# has the figures): into the output's sink at 9 ms the output runs 340-430
# ppm ahead, into the input's at 8 ms the input 400-450 ppm ahead and at
# 13 ms 160-250 (the rates a stream asks of a sink vary from run to run).
TWO_CLOCKS_CONFIG = (20, 512)
TWO_CLOCKS_S = {"full": 600, "quick": 120}
TWO_CLOCKS_RUNS = [("output ahead", []), ("output far ahead", ["--pace-output", "9"]),
                   ("input ahead", ["--pace-input", "13"]), ("input far ahead", ["--pace-input", "8"]),
                   ("output ahead, unheld", ["--unheld"])]
# Seconds relayed per run; the CPU is metered over all but the settling.
# Deviations this close to the first output belong to the start-up.
START_UP_S = 0.5
# Below this share of exact output a relay is not copying at all (module-loopback).
NOT_A_COPY_FRACTION = 0.5
RUN_S = {"full": 15, "quick": 8, "smoke": 8}
# The CPU side by side: the three relays on Wine at one ring, in turn, this
# many rounds of this many seconds each (metered: all but the settling); the
# spread of the rounds shows the noise.
CPU_CONFIG = (60, 512)
CPU_RELAYS = ["sonvire", "engine", "minimal"]
CPU_ROUNDS = {"full": 3, "quick": 2, "smoke": 1}
CPU_RUN_S = {"full": 24, "quick": 14, "smoke": 7}
# The shared processes: their share of a relay's cost is their change over
# the run without a relay.
SHARED_ROLES = ("wineserver", "daemon", "display")
# The rate rows: each bus's rate with the samplerate settings Sonvire runs
# at on it (None: no key, 44100), each at every ring, on a bus of its own.
RATE_BUSES = [(44100, [None]), (48000, ["48000", None]), (96000, ["96000"])]
RATE_BASELINE_S = {"full": 10, "quick": 6}
# A socket's path holds at most 107 bytes: the rate rows' buses live here.
SHORT_FOLDERS = "/tmp"
# The format rows: each bus's sample format with the formats Sonvire relays
# at on it (its config.ini keys and a name), at FORMAT_RATE, at every one of
# FORMAT_CONFIGS, on a bus of its own.
FORMAT_RATE = 48000
FORMAT_CONFIGS = [(20, 512), (60, 512)]
FORMAT_BUSES = [("s16le", [("16-bit stereo", {}), ("16-bit, left on both", {"channels": "left"})]),
                ("s24le", [("24-bit stereo", {"bits": "24"}), ("16-bit stereo", {})])]
FORMAT_BASELINE_S = {"full": 10, "quick": 6}
# The relay pass at every format (bench/pass_cost.exe), beside 16-bit stereo's.
FORMAT_PASSES = [(bits, channels) for channels in ("stereo", "left", "mono") for bits in (16, 24)]
FORMAT_PASS_ROUNDS = {"full": 20, "quick": 5}


def design_ms(count, size, rate=DEFAULT_RATE):
    """Sonvire's cushion: the first N/2 buffers of S/2 frames go out as one batch."""
    return (count // 2) * (size // 2) * 1000.0 / rate


def buffer_ms(size, rate=DEFAULT_RATE):
    return (size // 2) * 1000.0 / rate


def latency_label(size, rate=DEFAULT_RATE):
    # The window's own formula: 5 x trunc(float(S x 1000) / R), single precision.
    return 5 * int(np.float32(size * 1000) / np.float32(rate))


def command_output(*command):
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        return ""


def machine_facts():
    cpu = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return {"nproc": os.cpu_count(), "usable_cores": len(os.sched_getaffinity(0)), "cpu": cpu, "kernel": platform.release(),
            "wine": command_output("wine", "--version"),
            "pulseaudio": command_output("pulseaudio", "--version"),
            "debian": command_output("cat", "/etc/debian_version"),
            "load_average_at_start": [round(v, 2) for v in os.getloadavg()]}


class Bench:
    def __init__(self, source, build, out, mode):
        self.source, self.build, self.out, self.mode = source, build, out, mode
        # The build's, or a test sandbox's own (wine-run.sh knows which).
        self.pulse, self.prefix = (subprocess.run([os.path.join(build, "wine-run.sh"), which], capture_output=True,
                                                  text=True, check=True).stdout.strip()
                                   for which in ("--pulse-dir", "--prefix-dir"))
        self.baseline = None
        os.makedirs(os.path.join(out, "runs"), exist_ok=True)

    # --- one run ------------------------------------------------------------
    def relay_command(self, relay, count, size, work, settings=None):
        design = design_ms(count, size)
        if relay == "sonvire":
            program = os.path.join(work, "program")
            os.makedirs(program, exist_ok=True)
            shutil.copy(os.path.join(self.build, "bin", "sonvire.exe"), program)
            with open(os.path.join(program, "config.ini"), "w", newline="\r\n") as ini:
                ini.write(f"[sonvire]\nindevice=-1\noutdevice=-1\nbuffercount={count}\nbuffersize={size}\n")
                ini.write("".join(f"{key}={setting}\n" for key, setting in (settings or {}).items()))
            return ["bash", f"{self.source}/tests/shell/run-sonvire.sh", self.build, program, "-start"]
        if relay == "loopback":
            return [f"{self.source}/tools/audio/loopback-relay.sh", str(round(design))]
        if relay == "native":
            # pacat and parec take whole milliseconds; the smallest fragment is 1 ms.
            return [f"{self.source}/tools/audio/native-relay.sh", str(round(design)),
                    str(max(1, round(buffer_ms(size))))]
        if relay == "minimal":
            # It stops by itself after the seconds given: these outlast any run.
            return [os.path.join(self.build, "wine-run.sh"), os.path.join(self.build, "bench", "minimal_relay.exe"),
                    str(count), str(size), "100000"]
        if relay in ("engine", "engine-old-start"):
            return [os.path.join(self.build, "wine-run.sh"), os.path.join(self.build, "bench", "engine_relay.exe"),
                    str(count), str(size)] + (["unpaused-start"] if relay == "engine-old-start" else [])
        if relay == "none":
            return ["sleep", "100000"]
        raise ValueError(relay)

    def session(self, relay, count, size, seconds, tag="", every=None, analyse=True, sampler=None, settings=None):
        """One measured run; returns its directory and what the tools left there."""
        name = f"{relay}-{count}x{size}{tag}"
        work = os.path.join(self.out, "runs", name)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        cpu_file = os.path.join(work, "cpu.json")
        meter = [PYTHON, f"{here}/metered_relay.py", "--out", cpu_file, "--pulse-dir", self.pulse,
                 "--wine-prefix", self.prefix, "--settle", str(SETTLE_S.get(relay, 2.0))]
        if every:
            meter += ["--every", str(every)]
        relay_line = shlex.join(meter + ["--"] + self.relay_command(relay, count, size, work, settings))
        # Output starts only after the cushion has been captured: the run is
        # longer by the design delay so that `seconds` of it are relayed.
        # PulseAudio's own relays run at the bus's rate; the engine alone and
        # the minimal relay (44100) are measured on the build's bus only.
        bus = bus_rate(self.source, self.pulse)
        rate = relay_rate((settings or {}).get("samplerate"), bus) if relay == "sonvire" else bus
        seconds_total = seconds + design_ms(count, size, rate) / 1000.0 if relay != "none" else seconds
        max_delay = max(1000.0, 2 * design_ms(count, size, rate) + 500)
        analysis = f"--max-delay-ms {max_delay:.0f}" + (f" --relay-rate {rate}" if rate != bus else "")
        channels = (settings or {}).get("channels", "stereo") if relay == "sonvire" else "stereo"
        if channels != "stereo":
            analysis += f" --channels {channels}"
        command = ["bash", f"{self.source}/tools/audio/relay-session.sh", "--out", os.path.join(work, "session"),
                   "--warmup", str(WARMUP_S), "--relay-after", str(WARMUP_S), "--analyze", analysis]
        if not analyse:
            command.append("--no-analysis")
        command += [self.pulse, f"{seconds_total:.1f}", relay_line]
        print(f"[{time.strftime('%H:%M:%S')}] {name}: {seconds_total:.0f} s", flush=True)
        stop_sampling = threading.Event()
        samples = []
        if sampler:
            thread = threading.Thread(target=sampler, args=(stop_sampling, samples, work), daemon=True)
            thread.start()
        # Wine reaches this bench's sound server (wine-run.sh follows SONVIRE_PULSE_DIR).
        session = subprocess.run(command, capture_output=True, text=True, timeout=seconds_total + 180,
                                 env=dict(os.environ, SONVIRE_PULSE_DIR=self.pulse))
        stop_sampling.set()
        with open(os.path.join(work, "session.log"), "w") as log:
            log.write(session.stdout + session.stderr)
        return dict(self.outcome(relay, count, size, work, samples), session_status=session.returncode,
                    rate=rate, bus_rate=bus)

    def outcome(self, relay, count, size, work, samples):
        """What the tools left in a run's directory."""
        result = {"relay": relay, "count": count, "size": size, "work": work, "samples": samples}
        if relay == "sonvire":
            result.update(self.sonvire_outcome(os.path.join(work, "program")))
        elif relay in RING_RELAYS:
            result.update(self.engine_counts(os.path.join(work, "session", "relay.log")))
        for key, file in (("report", os.path.join(work, "session", "report.json")),
                          ("cpu", os.path.join(work, "cpu.json"))):
            if os.path.exists(file):
                with open(file) as f:
                    result[key] = json.load(f)
        return result

    def rebuild(self, row):
        """A row again from its run's directory, by the rules as they are now."""
        if not os.path.isdir(row["work"]):
            return row
        outcome = self.outcome(row["relay"], row["count"], row["size"], row["work"], row.get("samples", []))
        return self.row(dict(outcome, rate=row.get("rate", DEFAULT_RATE), bus_rate=row.get("bus_rate", DEFAULT_RATE)),
                        row["planned_s"])

    @staticmethod
    def engine_counts(log):
        """engine_relay's last counts, printed once a second: its overflows and the hold's corrections."""
        counts = re.findall(r"overflows=(\d+) held-drops=(\d+) held-silences=(\d+)",
                            open(log).read()) if os.path.exists(log) else []
        overflows, drops, silences = map(int, counts[-1]) if counts else (None, None, None)
        return {"overflows_shown": overflows, "held_drops": drops, "held_silences": silences}

    @staticmethod
    def sonvire_outcome(program):
        """The window's state line when it was stopped, and the exit code after the close."""
        exit_file = os.path.join(program, "exit.txt")
        for _ in range(300):  # the close goes on after the session
            if os.path.exists(exit_file):
                break
            time.sleep(0.1)
        outcome = {"exit": open(exit_file).read().strip() if os.path.exists(exit_file) else "missing"}
        status_file = os.path.join(program, "status.txt")
        status = open(status_file).read().strip() if os.path.exists(status_file) else ""
        fields = dict(item.split("=", 1) for item in status.split(";") if "=" in item)
        overflow = fields.get("overflow", "")
        outcome["overflows_shown"] = int(overflow.split()[-1]) if overflow.startswith("Overflows") else None
        outcome["latency_label"] = fields.get("latency")
        outcome["was_relaying"] = fields.get("start") == "Stop"
        # The hold's corrections in the overflow label's tooltip at Stop
        # (none to read when the delay is not held).
        tip_file = os.path.join(program, "corrections.txt")
        tip = open(tip_file).read().strip() if os.path.exists(tip_file) else ""
        outcome["corrections_text"] = tip_fields(tip).get("corrections", "")
        counted = corrections_shown(outcome["corrections_text"])
        outcome["held_drops"], outcome["held_silences"] = counted if counted else (None, None)
        return outcome

    # --- what a run measured -------------------------------------------------
    def cpu_ms_per_s(self, cpu):
        """CPU per second of relayed audio (ms/s) and its parts; the daemon's,
        the Wine server's and the X server's share is their change over the
        no-relay run."""
        if not cpu or "ticks" not in cpu or cpu["seconds"] <= 0:
            return None
        tick_ms = 1000.0 / cpu["ticks_per_second"]
        seconds = cpu["seconds"]
        rates = {role: ticks * tick_ms / seconds for role, ticks in cpu["ticks"].items()}
        base = self.baseline or {}
        parts = {"relay": rates.get("relay", 0.0), "wine_helpers": rates.get("wine_helpers", 0.0)}
        for shared in SHARED_ROLES:
            parts[shared] = rates.get(shared, 0.0) - base.get(shared, 0.0)
        return {"total": round(sum(parts.values()), 2), "parts": {k: round(v, 2) for k, v in parts.items()},
                "threads": self.thread_rates(cpu, tick_ms), "metered_s": seconds}

    @staticmethod
    def thread_rates(cpu, tick_ms):
        """The relay processes' CPU (ms/s) by thread: the main thread (for
        Sonvire the window's), and the others by the name Linux knows them
        by (Wine names its own, e.g. winepulse_mainloop; the relay thread and
        winmm's device thread keep the program's name)."""
        first, last = cpu["snapshots"][0], cpu["snapshots"][-1]
        rates = {}
        for pid, process in last["processes"].items():
            before = first["processes"].get(pid, {}).get("threads_ticks", {})
            for tid, (name, ticks) in process.get("threads_ticks", {}).items():
                label = "main thread" if tid == pid else name
                spent = (ticks - before.get(tid, [name, 0])[1]) * tick_ms / cpu["seconds"]
                rates[label] = round(rates.get(label, 0.0) + spent, 2)
        return rates

    @staticmethod
    def glitches(report_, relay, size, shown, held=(None, None)):
        """Overflows (Sonvire's dropped buffers), the hold's corrections
        (whole buffers left out, whole buffers of silence added, at buffer
        boundaries) and slips: output lost or inserted that neither explains.
        `held` is the hold's counts (buffers left out, silences added)."""
        events = report_.get("events", [])
        buffer_frames = size // 2
        segments = report_.get("segments", [])
        output_end = segments[-1]["end_frame"] if segments else 0
        lost = [e for e in events if e["kind"] == "lost"]
        # Sonvire leaves out whole buffers, each counted as an overflow or a
        # drop of the hold: as many whole-buffer losses as it counts (or could
        # not show yet) are those; as many whole buffers of inserted silence
        # as the hold added are its own; anything else is a slip.
        held_drops, held_silences = (count or 0 for count in held)
        budget = (shown or 0) + held_drops if relay in RING_RELAYS else 0
        silence_budget = held_silences if relay in RING_RELAYS else 0
        late = 0
        if relay in RING_RELAYS:
            late = sum(e["frames"] // buffer_frames for e in lost if e["frames"] % buffer_frames == 0
                       and e["output_frame"] >= output_end - LABEL_LAG_S * report_.get("rate", DEFAULT_RATE))
        budget += late
        overflow_drops, silences_inserted, slips = 0, 0, []
        if report_.get("analysed", {}).get("aligned_fraction", 1.0) < NOT_A_COPY_FRACTION:
            # A resampling relay: nothing is a copy, so no slip can be told
            # from the resampling itself; its burst delays' spread shows how
            # the delay moved.
            return {"overflows_shown": shown, "held_drops": held[0], "held_silences": held[1], "slips": None}
        for event in events:
            kind = event["kind"]
            if kind == "lost" and relay in RING_RELAYS and event["frames"] % buffer_frames == 0 \
                    and event["frames"] // buffer_frames <= budget:
                budget -= event["frames"] // buffer_frames
                overflow_drops += event["frames"] // buffer_frames
            elif kind == "inserted" and event.get("content") == "silence" and event["frames"] % buffer_frames == 0 \
                    and 0 < event["frames"] // buffer_frames <= silence_budget:
                silence_budget -= event["frames"] // buffer_frames
                silences_inserted += event["frames"] // buffer_frames
            elif kind in ("lost", "inserted", "corrupted", "replaced") or \
                    (kind == "unexplained" and event.get("content") != "silence"):
                slips.append(event)
        lost_slip = sum(e.get("frames", 0) if e["kind"] == "lost" else e.get("lost_frames", 0)
                        for e in slips if e["kind"] in ("lost", "replaced"))
        inserted = sum(e["frames"] for e in slips if e["kind"] == "inserted")
        return {"overflows_shown": shown, "held_drops": held[0], "held_silences": held[1],
                "buffers_dropped": overflow_drops, "silences_inserted": silences_inserted, "slips": len(slips),
                # Slips that look like a correction: whole buffers lost, or of
                # silence inserted, that no count explains.
                "whole_buffer_slips": sum(1 for e in slips if e["kind"] in ("lost", "inserted")
                                          and e["frames"] % buffer_frames == 0
                                          and (e["kind"] == "lost" or e.get("content") == "silence")),
                "slip_frames_lost": int(lost_slip), "slip_frames_inserted": int(inserted),
                "corrupted_frames": int(sum(e["frames"] for e in slips if e["kind"] == "corrupted"))}

    @staticmethod
    def start_up(report_, relay, size, shown, held=(None, None)):
        """How the output began: the delay of the first exact stretch; the
        output within START_UP_S of the first that is no copy, inserted
        silence or stray audio before the first exact stretch (Wine was seen
        to play the first buffer and then pause); and the slips after that."""
        start = report_["analysed"]["start_frame"]
        rate = report_["rate"]
        early = [e for e in report_["events"] if e["output_frame"] < start + START_UP_S * rate]
        gap = sum(e["frames"] for e in early if (e["kind"] == "inserted" and e.get("content") == "silence")
                  or (e["kind"] == "unexplained" and e.get("where") == "start"))
        later = dict(report_, events=[e for e in report_["events"] if e not in early])
        return {"first_delay_ms": report_["segments"][0]["delay_ms"],
                "start_gap_ms": round(gap * 1000.0 / rate, 2),
                "slips_after_start": Bench.glitches(later, relay, size, shown, held)["slips"]}

    def row(self, result, seconds_planned):
        relay, count, size = result["relay"], result["count"], result["size"]
        rep = result.get("report") or {}
        bursts = rep.get("bursts", {}).get("delay")
        delay = rep.get("delay", {})
        rate = result.get("rate", DEFAULT_RATE)
        design = design_ms(count, size, rate)
        row = {"relay": relay, "config": f"{count}/{size}", "count": count, "size": size,
               "rate": rate, "bus_rate": result.get("bus_rate", DEFAULT_RATE),
               "design_ms": round(design, 1), "planned_s": seconds_planned,
               "analysed_s": rep.get("analysed", {}).get("seconds"),
               "sample_exact": rep.get("sample_exact"),
               "input_ok": rep.get("input_check", {}).get("matches_signal"),
               "problems": rep.get("problems", []), "work": result["work"]}
        if rep.get("resampled"):
            row.update({key: rep["resampled"].get(key) for key in ("correlation_median", "signal_to_error_db_median")})
        if rep.get("low_bits"):
            row.update(low_bits_differing=rep["low_bits"]["frames_differing"],
                       low_bits_compared=rep["low_bits"]["frames_compared"])
        if bursts:
            to_ms = 1000.0 / rep["rate"]
            median = bursts["median_frames"] * to_ms
            row.update(delay_ms=round(median, 2), delay_min_ms=round(bursts["min_frames"] * to_ms, 2),
                       delay_max_ms=round(bursts["max_frames"] * to_ms, 2),
                       spread_ms=round(bursts["spread_frames"] * to_ms, 2),
                       excess_ms=round(median - design, 2), ratio=round(median / design, 3),
                       bursts=rep["bursts"]["found"])
        elif delay.get("exact"):
            # Too broken for any burst to correlate (a ring that overflows all
            # the time): the delays of the exact stretches instead.
            delays = [seg["delay_ms"] for seg in rep["segments"]]
            row.update(delay_ms=delay["ms"], delay_min_ms=min(delays), delay_max_ms=max(delays),
                       spread_ms=round(max(delays) - min(delays), 2), excess_ms=round(delay["ms"] - design, 2),
                       ratio=round(delay["ms"] / design, 3), bursts=0)
        if delay.get("exact"):
            row.update(exact_delay_ms=delay["ms"], delay_confirmed=delay.get("confirmed"))
        shown = result.get("overflows_shown")
        held = (result.get("held_drops"), result.get("held_silences"))
        row.update(self.glitches(rep, relay, size, shown, held) if rep else
                   {"overflows_shown": shown, "held_drops": held[0], "held_silences": held[1]})
        if rep.get("segments") and row.get("slips") is not None:
            row.update(self.start_up(rep, relay, size, shown, held))
        row["clean"] = bool(row["sample_exact"]) and not row.get("slips") and not shown
        # Exact copies with nothing between them but overflows and the
        # hold's corrections.
        row["exact_between_corrections"] = bool(row["sample_exact"]) or (
            bool(rep.get("segments")) and row.get("slips") == 0 and bool(row.get("input_ok")))
        row["cpu_ms_per_s"] = self.cpu_ms_per_s(result.get("cpu"))
        if relay == "sonvire":
            row.update(exit=result["exit"], was_relaying=result["was_relaying"],
                       corrections_text=result.get("corrections_text"),
                       latency_label=result["latency_label"],
                       latency_label_expected=f"Latency {latency_label(size, rate)} ms")
        if result.get("samples"):
            row["samples"] = result["samples"]
        return row

    def measure(self, relay, count, size, seconds, **options):
        row = self.row(self.session(relay, count, size, seconds, **options), seconds)
        print("    " + report.describe_row(row), flush=True)
        return row

    # --- the parts ------------------------------------------------------------
    def measure_baseline(self, seconds):
        """The sound daemon (and a Wine server, if one runs) with the feed and
        the recorder but no relay."""
        result = self.session("none", 0, 0, seconds, analyse=False)
        cpu = result.get("cpu") or {}
        tick_ms = 1000.0 / cpu.get("ticks_per_second", 100)
        seconds_metered = cpu.get("seconds") or 1.0
        self.baseline = {role: ticks * tick_ms / seconds_metered for role, ticks in cpu.get("ticks", {}).items()}
        self.baseline["metered_s"] = seconds_metered
        return {k: round(v, 2) for k, v in self.baseline.items()}

    def pass_cost(self, rounds, bits=16, channels="stereo"):
        exe = os.path.join(self.build, "bench", "pass_cost.exe")
        run = subprocess.run([os.path.join(self.build, "wine-run.sh"), exe, str(rounds), str(bits), channels],
                             capture_output=True, text=True, timeout=600)
        lines = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
        if run.returncode != 0 or not lines:
            print(f"pass_cost failed ({run.returncode}): {run.stderr.strip()}", flush=True)
        return lines

    def table(self, configs, relays, seconds):
        return [self.measure(relay, count, size, seconds) for count, size in configs for relay in relays]

    def headline(self, rows, seconds):
        """The smallest ring (by design delay) whose Sonvire run stays sample-exact
        with no overflow and no slip for `seconds`; and the smallest that does
        so after its start-up. Rings whose short run glitched after the
        start-up are not tried."""
        candidates = sorted((r for r in rows if r["relay"] == "sonvire" and not r.get("overflows_shown")
                             and r.get("slips_after_start") == 0),
                            key=lambda r: (r["design_ms"], r["size"]))
        tries = []
        for candidate in candidates[:HEADLINE_TRIES]:
            row = self.measure("sonvire", candidate["count"], candidate["size"], seconds, tag="-headline")
            tries.append(row)
            if headline_verdict(tries, seconds)["config"]:
                break
        return headline_verdict(tries, seconds)

    def excess_breakdown(self, configs, seconds):
        """Where the delay beyond the design comes from: while Sonvire relays,
        the sound server's view of Wine's two streams (audio buffered for
        them, and the device latency behind them) and the window's queue
        bars (how much of the ring is at each device)."""
        probe = [os.path.join(self.build, "wine-run.sh"),
                 os.path.join(self.build, "tests", "support", "sonvire-probe.exe"), "queues"]
        env = dict(os.environ, PULSE_SERVER=f"unix:{self.pulse}/pulse/native")

        def sampler(stop, samples, work):
            if stop.wait(WARMUP_S + SETTLE_S["sonvire"] + 1):
                return
            while not stop.is_set():
                sample = {"streams": pulse_streams(env)}
                if len(sample["streams"]) < 2:  # Sonvire is not (or no longer) relaying
                    stop.wait(1.0)
                    continue
                queues = command_output(*probe)
                match = re.match(r"input=(\d+);output=(\d+)", queues)
                if match:
                    sample["input_queue_percent"], sample["output_queue_percent"] = map(int, match.groups())
                samples.append(sample)
                stop.wait(1.0)

        return [self.measure("sonvire", count, size, seconds, tag="-breakdown", sampler=sampler)
                for count, size in configs]

    def start_comparison(self, configs, seconds):
        """The engine alone at every ring, starting as the program does (the
        output paused while the first batch is written) and as it did before
        (the batch written to a playing device), one after the other."""
        return [self.measure(relay, count, size, seconds) for count, size in configs
                for relay in ("engine", "engine-old-start")]

    def goal_rings(self, seconds):
        """Sonvire at the goal's short rings, each for `seconds`."""
        return [self.measure("sonvire", count, size, seconds, tag=f"-{seconds}s") for count, size in GOAL_RING_CONFIGS]

    def soaks(self, seconds):
        """SOAK_CONFIG for `seconds` with every core busy with other work,
        once for each of SOAK_HOLDS."""
        return [self.soak(seconds, name, settings) for name, settings in SOAK_HOLDS]

    def soak(self, seconds, name, settings):
        count, size = SOAK_CONFIG
        busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"], start_new_session=True)
                for _ in range(len(os.sched_getaffinity(0)))]
        try:
            result = self.session("sonvire", count, size, seconds, tag=f"-soak-{name}",
                                  every=SOAK_SNAPSHOT_EVERY_S, analyse=False, settings=settings)
        finally:
            for loop in busy:
                loop.kill()
                loop.wait()
        recording = os.path.join(result["work"], "session", "recording.raw")
        windows = analyse_in_windows(recording, result["bus_rate"])
        summary = soak_summary(result, windows, count, size, seconds, self.cpu_ms_per_s(result.get("cpu")))
        summary.update(hold=name, settings=settings)
        print("    " + report.describe_soak(summary), flush=True)
        return summary

    def drift_table(self):
        """engine_tests.exe's simulated drift runs: one line of figures each,
        and whether each run's checks passed."""
        exe = os.path.join(self.build, "tests", "engine", "engine_tests.exe")
        print(f"[{time.strftime('%H:%M:%S')}] simulated drift ({DRIFT_FILTER})", flush=True)
        run = subprocess.run([os.path.join(self.build, "wine-run.sh"), exe, f"--gtest_filter={DRIFT_FILTER}"],
                             capture_output=True, text=True, timeout=1200)
        failed = set(re.findall(r"\[  FAILED  \] Rings/DriftingClockTest\.\w+/(\w+)", run.stdout))
        table = []
        for match in DRIFT_LINE.finditer(run.stdout):
            count, size, ppm = int(match[1]), int(match[2]), int(match[3])
            name = f"{count}x{size}_{'minus' if ppm < 0 else 'plus'}{abs(ppm)}ppm"
            table.append({"config": f"{count}/{size}", "ppm": ppm, "buffers_drifted": float(match[4]),
                          "left_out": int(match[5]), "overflows": int(match[6]), "silences_added": int(match[7]),
                          "delay_low_buffers": float(match[8]), "delay_high_buffers": float(match[9]),
                          "at_quiet_buffer": int(match[10]), "corrections": int(match[11]),
                          "passed": name not in failed})
        if run.returncode != 0 or not table:
            print(f"simulated drift: exit {run.returncode}, {len(table)} runs read", flush=True)
        return {"runs": table, "exit": run.returncode, "minutes": 30}

    def two_clocks(self, seconds):
        """TWO_CLOCKS_RUNS side by side, each judged by the live test's own
        checks in a sandbox of its own (tools/test-sandbox.py: its own sound
        server, where the two sinks are loaded, Wine prefix and display)."""
        count, size = TWO_CLOCKS_CONFIG
        runtime = os.path.dirname(self.prefix)  # the booted prefix's folder, where sandboxes live
        started = datetime.datetime.now().isoformat(timespec="seconds")
        print(f"[{time.strftime('%H:%M:%S')}] two clocks, {len(TWO_CLOCKS_RUNS)} runs side by side: {seconds} s",
              flush=True)
        children = []
        for name, flags in TWO_CLOCKS_RUNS:
            slug = name.replace(",", "").replace(" ", "-")
            work = os.path.join(self.out, "runs", "two-clocks-" + slug)
            shutil.rmtree(work, ignore_errors=True)
            command = [PYTHON, "-B", os.path.join(self.source, "tools", "test-sandbox.py"), runtime,
                       "bench-two-clocks-" + slug, "--", PYTHON, "-B",
                       os.path.join(self.source, "tests", "shell", "relay_audio_test.py"), "--two-clocks", *flags,
                       "--keep", work, self.source, self.build, os.path.join(runtime, "pulse"),
                       f"{count}/{size}:{seconds}"]
            log = open(work + ".log", "w")
            children.append((name, flags, work, subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                                                 env=dict(os.environ, SONVIRE_TEST_SOUND="1"))))
        runs = []
        for name, flags, work, child in children:
            child.wait()
            kept = os.path.join(work, "facts.json")
            judged = json.load(open(kept)) if os.path.exists(kept) else \
                {"failures": [f"the run ended without its facts (exit {child.returncode}, see {work}.log)"],
                 "facts": {}}
            runs.append({"run": name, "config": f"{count}/{size}", "seconds": seconds, "held": "--unheld" not in flags,
                         "started": started, "failures": judged["failures"], "facts": judged["facts"], "work": work})
            print("    " + report.describe_two_clocks(runs[-1]), flush=True)
        return runs

    # --- the rates ------------------------------------------------------------
    @contextlib.contextmanager
    def own_bus(self, rate, sample_format="s16le"):
        """A sound server of this bench's own with the bus at `rate` in
        `sample_format`, in place of the build's while the block runs, with
        its baseline."""
        pulse, baseline = self.pulse, self.baseline
        self.pulse = tempfile.mkdtemp(prefix=f"sonvire-bench-{rate}-", dir=SHORT_FOLDERS)
        bus = os.path.join(self.source, "tools", "audio", "pulse-bus.sh")
        try:
            subprocess.run([bus, "start", self.pulse, str(rate)], check=True,
                           env=dict(os.environ, SONVIRE_BUS_FORMAT=sample_format))
            yield
        finally:
            subprocess.run([bus, "stop", self.pulse])
            shutil.rmtree(self.pulse, ignore_errors=True)
            self.pulse, self.baseline = pulse, baseline

    def rates(self):
        """Sonvire at every ring on a bus at each of RATE_BUSES' rates, at
        each samplerate setting given there, after a run without a relay on
        that bus (its baseline)."""
        section = {"started": datetime.datetime.now().isoformat(timespec="seconds"), "machine": machine_facts(),
                   "seconds": RUN_S[self.mode], "baselines": {}, "rows": []}
        started = time.time()
        for bus, samplerates in RATE_BUSES:
            with self.own_bus(bus):
                section["baselines"][str(bus)] = self.measure_baseline(RATE_BASELINE_S[self.mode])
                for samplerate in samplerates:
                    settings = {"samplerate": samplerate} if samplerate else {}
                    tag = f"-{samplerate or 'unset'}-on-{bus}"
                    section["rows"] += [self.measure("sonvire", count, size, RUN_S[self.mode], tag=tag,
                                                     settings=settings) for count, size in CONFIGS]
        section["machine"]["load_average_at_end"] = [round(v, 2) for v in os.getloadavg()]
        section["minutes"] = round((time.time() - started) / 60, 1)
        return section

    def formats(self):
        """Sonvire at FORMAT_CONFIGS in each of FORMAT_BUSES' formats, on a
        bus of its own in each sample format at FORMAT_RATE, after a run
        without a relay on that bus (its baseline)."""
        section = {"started": datetime.datetime.now().isoformat(timespec="seconds"), "machine": machine_facts(),
                   "seconds": RUN_S[self.mode], "rate": FORMAT_RATE, "baselines": {}, "rows": []}
        started = time.time()
        for sample_format, formats in FORMAT_BUSES:
            with self.own_bus(FORMAT_RATE, sample_format):
                section["baselines"][sample_format] = self.measure_baseline(FORMAT_BASELINE_S[self.mode])
                for name, keys in formats:
                    settings = dict(keys, samplerate=str(FORMAT_RATE))
                    tag = "-" + "-".join(f"{key}{value}" for key, value in settings.items()) + f"-on-{sample_format}"
                    for count, size in FORMAT_CONFIGS:
                        row = self.measure("sonvire", count, size, RUN_S[self.mode], tag=tag, settings=settings)
                        section["rows"].append(dict(row, format=name, bus_format=sample_format, settings=settings))
        print(f"[{time.strftime('%H:%M:%S')}] the relay pass at {len(FORMAT_PASSES)} formats", flush=True)
        section["pass_cost"] = [line for bits, channels in FORMAT_PASSES
                                for line in self.pass_cost(FORMAT_PASS_ROUNDS[self.mode], bits, channels)]
        section["machine"]["load_average_at_end"] = [round(v, 2) for v in os.getloadavg()]
        section["minutes"] = round((time.time() - started) / 60, 1)
        return section

    def rebuild_formats(self, section):
        """The format rows again from their runs, each with its own bus's baseline."""
        baseline = self.baseline
        rows = []
        for row in section["rows"]:
            self.baseline = section["baselines"].get(row["bus_format"])
            rows.append(dict(self.rebuild(row), **{key: row[key] for key in ("format", "bus_format", "settings")}))
        self.baseline = baseline
        section["rows"] = rows

    def rebuild_rates(self, section):
        """The rate rows again from their runs, each with its own bus's baseline."""
        baseline = self.baseline
        rows = []
        for row in section["rows"]:
            self.baseline = section["baselines"].get(str(row.get("bus_rate", DEFAULT_RATE)))
            rows.append(self.rebuild(row))
        self.baseline = baseline
        section["rows"] = rows

    # --- the CPU side by side ------------------------------------------------
    def cpu_side_by_side(self):
        """Sonvire, the engine alone and the minimal winmm relay at CPU_CONFIG,
        in turn for CPU_ROUNDS rounds, after a run without a relay (the shared
        processes' baseline); each run's CPU from its threads' schedstat."""
        started = time.time()
        section = {"started": datetime.datetime.now().isoformat(timespec="seconds"), "machine": machine_facts(),
                   "config": "%d/%d" % CPU_CONFIG, "seconds": CPU_RUN_S[self.mode],
                   "rounds": CPU_ROUNDS[self.mode], "runs": []}
        section["baseline_work"] = self.session("none", 0, 0, section["seconds"], tag="-cpu", analyse=False)["work"]
        for round_number in range(1, section["rounds"] + 1):
            for relay in CPU_RELAYS:
                row = self.measure(relay, *CPU_CONFIG, section["seconds"], tag=f"-cpu{round_number}")
                section["runs"].append(dict(row, round=round_number))
        section["machine"]["load_average_at_end"] = [round(v, 2) for v in os.getloadavg()]
        section["minutes"] = round((time.time() - started) / 60, 1)
        return side_by_side_figures(section)


def side_by_side_figures(section):
    """The CPU side by side's figures (again) from its runs' meters."""
    base = schedstat_rates(load_cpu(section["baseline_work"]))
    section["baseline_ms_per_s"] = base and {role: round(base["roles"].get(role, 0.0), 2) for role in SHARED_ROLES}
    for run in section["runs"]:
        run["cpu_schedstat"] = side_by_side_cpu(load_cpu(run["work"]), section["baseline_ms_per_s"] or {})
    return section


def load_cpu(work):
    path = os.path.join(work, "cpu.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def schedstat_rates(cpu):
    """ms of CPU per second from the threads' schedstat between the first and
    the last snapshot: by role, and by thread for the relay's processes (a
    process's first thread as "main thread", the others by their Linux
    names; those named as the process is, its other threads). A thread that
    appeared in between counts from its start."""
    if not cpu or len(cpu.get("snapshots", [])) < 2 or not cpu.get("seconds"):
        return None
    first, last = cpu["snapshots"][0], cpu["snapshots"][-1]
    roles, threads = {}, {}
    for pid, process in last["processes"].items():
        before = first["processes"].get(pid, {}).get("threads_ns", {})
        names = process.get("threads_ticks", {})
        for tid, nanoseconds in process.get("threads_ns", {}).items():
            rate = (nanoseconds - before.get(tid, 0)) / 1e6 / cpu["seconds"]
            roles[process["role"]] = roles.get(process["role"], 0.0) + rate
            if process["role"] == "relay":
                name = names.get(tid, ["?"])[0]
                label = "main thread" if tid == pid else "its other threads" if name == process["comm"] else name
                threads[label] = threads.get(label, 0.0) + rate
    return {"roles": roles, "threads": threads}


def side_by_side_cpu(cpu, base):
    """A run's CPU per relayed second (ms/s): its own processes, Wine's helpers
    and the shared processes' change over the baseline, as the table's, but
    from schedstat; and the relay's threads."""
    rates = schedstat_rates(cpu)
    if not rates:
        return None
    roles = rates["roles"]
    parts = {"relay": roles.get("relay", 0.0), "wine_helpers": roles.get("wine_helpers", 0.0)}
    for shared in SHARED_ROLES:
        parts[shared] = roles.get(shared, 0.0) - base.get(shared, 0.0)
    return {"total": round(sum(parts.values()), 2), "parts": {k: round(v, 2) for k, v in parts.items()},
            "threads": {k: round(v, 2) for k, v in rates["threads"].items()}, "metered_s": cpu["seconds"]}


# The session's own feed and recorder.
SESSION_TOOLS = {"pacat", "parec"}


def headline_verdict(tries, seconds):
    """The first of the tries (smallest first) that stayed clean for the
    whole run, and the first that did after its start-up (the start-up gap
    is reported on its own)."""
    long_enough = [t for t in tries if (t.get("analysed_s") or 0) >= seconds - 2]
    clean = [t for t in long_enough if t["clean"]]
    steady = [t for t in long_enough if t.get("sample_exact") is not None and not t.get("overflows_shown")
              and t.get("slips_after_start") == 0]
    return {"config": clean[0]["config"] if clean else None,
            "after_start_up": steady[0]["config"] if steady else None, "seconds": seconds, "tries": tries}


def pulse_streams(env):
    """Latency figures of the relay's streams (Wine's): pactl's Buffer and
    Sink/Source Latency, in ms, for every sink input and source output made
    neither by the bus's own remap modules nor by the session's tools."""
    streams = []
    for kind in ("sink-inputs", "source-outputs"):
        text = subprocess.run(["pactl", "list", kind], capture_output=True, text=True, env=env, timeout=10).stdout
        for block in text.split("\n\n"):
            if "module-remap" in block or "Driver:" not in block:
                continue
            stream = {"kind": kind}
            for label, key in (("Buffer Latency", "buffer_ms"), ("Sink Latency", "device_ms"),
                               ("Source Latency", "device_ms")):
                match = re.search(label + r": (\d+) usec", block)
                if match:
                    stream[key] = round(int(match.group(1)) / 1000.0, 2)
            name = re.search(r'application.name = "([^"]*)"', block)
            stream["application"] = name.group(1) if name else ""
            if stream["application"] not in SESSION_TOOLS:
                streams.append(stream)
    return streams


def analyse_in_windows(recording, rate):
    """The soak's recording analysed window by window (the analyzer holds
    what it analyses in memory). Each window begins SOAK_OVERLAP_S before
    its own part, which is what it judges, so no frame is judged twice."""
    sys.path.insert(0, os.path.join(os.path.dirname(here), "tools", "audio"))
    import analyze  # noqa: E402  (tools/audio/analyze.py)
    data = np.memmap(recording, dtype="<i2", mode="r")
    frames = len(data) // 4
    data = data[:frames * 4].reshape(-1, 4)
    window = SOAK_WINDOW_S * rate
    overlap = SOAK_OVERLAP_S * rate
    results = []
    for own in range(0, frames, window):
        lo = max(0, own - overlap)
        hi = min(frames, own + window)
        if hi - own < rate:  # a last second or less: nothing the previous window missed
            break
        block = np.array(data[lo:hi])
        rep = analyze.analyze(block[:, 0:2], block[:, 2:4], rate=rate,
                              warmup_s=WARMUP_S if own == 0 else (own - lo) / rate)
        shift = lo
        # A window's edges cut the output, not the relay: only the first
        # window's start (the relay's own start) can hold a real edge fault;
        # the last window's end is the relay's stop.
        events = [dict(e, output_frame=e["output_frame"] + shift, time_s=round((e["output_frame"] + shift) / rate, 3))
                  for e in rep.get("events", [])
                  if e["kind"] != "unexplained" or e.get("where") == "all" or (e.get("where") == "start" and own == 0)]
        results.append({"from_s": round(own / rate, 1), "to_s": round(hi / rate, 1),
                        "analysed_s": rep.get("analysed", {}).get("seconds"),
                        "delay": rep.get("delay", {}), "bursts": rep.get("bursts", {}).get("delay"),
                        "sample_exact": rep.get("sample_exact"), "events": events,
                        "segments": [dict(s, start_frame=s["start_frame"] + shift, end_frame=s["end_frame"] + shift)
                                     for s in rep.get("segments", [])]})
        del block
    return results


def soak_summary(result, windows, count, size, seconds, cpu):
    events = [e for w in windows for e in w["events"]]
    combined = {"events": events, "segments": [s for w in windows for s in w["segments"]]}
    shown = result.get("overflows_shown")
    held = (result.get("held_drops"), result.get("held_silences"))
    glitches = Bench.glitches(combined, "sonvire", size, shown, held)
    snapshots = (result.get("cpu") or {}).get("snapshots", [])

    def sonvire_figures(snapshot):
        for process in snapshot["processes"].values():
            if process["role"] == "relay" and process["comm"].lower().startswith("sonvire"):
                return {k: process.get(k) for k in ("rss_anon_kb", "descriptors", "threads")}
        return {}

    series = [dict(t_s=round(s["time"] - snapshots[0]["time"], 1), **sonvire_figures(s)) for s in snapshots]
    delays = [w["delay"].get("ms") for w in windows if w["delay"].get("ms") is not None]
    left_out_counted = (shown or 0) + (held[0] or 0)
    return {"config": f"{count}/{size}", "seconds": seconds, "busy_loops": len(os.sched_getaffinity(0)),
            "design_ms": round(design_ms(count, size), 1), "buffer_ms": round(buffer_ms(size), 2),
            "corrections_text": result.get("corrections_text"),
            # Every whole buffer the output lacks or has in silence is one
            # the relay counted, and every one it counted is in the output
            # (Wine's own underruns, parts of a buffer, are slips of their own).
            "every_correction_counted": glitches.get("whole_buffer_slips") == 0
            and glitches.get("buffers_dropped") == left_out_counted
            and glitches.get("silences_inserted") == (held[1] or 0),
            "exact_between_corrections": bool(windows) and glitches.get("slips") == 0
            and all(w["segments"] for w in windows),
            "windows": [
                {k: w[k] for k in ("from_s", "to_s", "analysed_s", "sample_exact")} |
                {"delay_ms": w["delay"].get("ms"), "exact": w["delay"].get("exact"),
                 "events": len(w["events"])} for w in windows],
            "sample_exact": bool(windows) and all(w["sample_exact"] for w in windows),
            "delay_start_ms": delays[0] if delays else None, "delay_end_ms": delays[-1] if delays else None,
            "drift_ms": round(delays[-1] - delays[0], 3) if delays else None,
            "glitches": glitches, "events": events[:50], "exit": result.get("exit"),
            "was_relaying": result.get("was_relaying"), "memory": series,
            "memory_start": series[0] if series else None, "memory_end": series[-1] if series else None,
            "cpu_ms_per_s": cpu, "work": result["work"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    speed = parser.add_mutually_exclusive_group()
    speed.add_argument("--quick", action="store_true", help="shorter runs")
    speed.add_argument("--smoke", action="store_true", help="one short Sonvire run at %d/%d" % SMOKE_CONFIG)
    soak = parser.add_mutually_exclusive_group()
    soak.add_argument("--soak", action="store_true", help="also the soaks and the two-clock runs")
    soak.add_argument("--only-soak", action="store_true", help="only the soaks, added to OUT/results.json")
    soak.add_argument("--only-cpu", action="store_true",
                      help="only the CPU side by side at %d/%d, added to OUT/results.json" % CPU_CONFIG)
    soak.add_argument("--two-clocks", action="store_true", help="only the two-clock runs, added to OUT/results.json")
    soak.add_argument("--rates", action="store_true",
                      help="only the rate rows (every ring on buses at other rates), added to OUT/results.json")
    soak.add_argument("--formats", action="store_true",
                      help="only the format rows (24-bit and one channel on both beside 16-bit stereo), "
                           "added to OUT/results.json")
    parser.add_argument("--publish", action="store_true", help="write the results into docs/")
    parser.add_argument("--render-only", action="store_true",
                        help="measure nothing: the rows again from the runs kept in OUT/runs, and the outputs")
    args = parser.parse_args()
    mode = "smoke" if args.smoke else "quick" if args.quick else "full"
    bench = Bench(os.path.abspath(args.source), os.path.abspath(args.build), os.path.abspath(args.out), mode)
    results_file = os.path.join(bench.out, "results.json")
    results = {}
    if (args.only_soak or args.only_cpu or args.two_clocks or args.rates or args.formats or args.render_only) \
            and os.path.exists(results_file):
        with open(results_file) as f:
            results = json.load(f)

    def save():
        with open(results_file, "w") as f:
            json.dump(results, f, indent=1)

    docs = os.path.join(bench.source, "docs") if args.publish else None
    if args.render_only:
        bench.baseline = results.get("baseline_ms_per_s")
        for key in ("rows", "breakdown", "start_comparison", "goal_rings"):
            results[key] = [bench.rebuild(row) for row in results.get(key, [])]
        if results.get("headline"):
            headline = results["headline"]
            results["headline"] = headline_verdict([bench.rebuild(row) for row in headline["tries"]],
                                                   headline["seconds"])
        if results.get("rows") and results.get("calibration"):
            results["calibration"] = report.calibration(results["rows"])
        if results.get("rates"):
            bench.rebuild_rates(results["rates"])
        if results.get("formats"):
            bench.rebuild_formats(results["formats"])
        if results.get("cpu_side_by_side"):
            section = results["cpu_side_by_side"]
            section["runs"] = [dict(bench.rebuild(run), round=run["round"]) for run in section["runs"]]
            side_by_side_figures(section)
        with open(results_file, "w") as f:
            json.dump(results, f, indent=1)
        report.write_outputs(results, bench.out, publish_to=docs)
        return 0
    if args.only_cpu or args.rates or args.formats:
        # The section keeps its own date, machine and duration: the rest of
        # the results stay those of the run that measured them.
        if args.only_cpu:
            results["cpu_side_by_side"] = bench.cpu_side_by_side()
        elif args.rates:
            results["rates"] = bench.rates()
        else:
            results["formats"] = bench.formats()
        save()
        report.write_outputs(results, bench.out, publish_to=docs)
        print(report.table_text(results))
        print(f"results: {results_file}")
        return 0
    started = time.time()
    if not (args.only_soak or args.two_clocks):
        results = {"mode": mode, "started": datetime.datetime.now().isoformat(timespec="seconds"),
                   "machine": machine_facts()}
        results["baseline_ms_per_s"] = bench.measure_baseline(4 if args.smoke else 10)
        results["pass_cost"] = bench.pass_cost(3 if args.smoke else 40)
        save()
        if args.smoke:
            results["rows"] = bench.table([SMOKE_CONFIG], ["sonvire"], RUN_S["smoke"])
            save()
            results["cpu_side_by_side"] = bench.cpu_side_by_side()
        else:
            results["rows"] = bench.table(CONFIGS, RELAYS, RUN_S[mode])
            save()
            results["calibration"] = report.calibration(results["rows"])
            results["breakdown"] = bench.excess_breakdown([(10, 512), (20, 512), (60, 512)], RUN_S[mode])
            save()
            results["start_comparison"] = bench.start_comparison(CONFIGS, RUN_S[mode])
            save()
            results["goal_rings"] = bench.goal_rings(HEADLINE_S[mode])
            save()
            results["drift"] = bench.drift_table()
            save()
            results["cpu_side_by_side"] = bench.cpu_side_by_side()
            save()
            results["headline"] = bench.headline(results["rows"], HEADLINE_S[mode])
        save()
    if args.soak or args.only_soak:
        if not bench.baseline and results.get("baseline_ms_per_s"):
            bench.baseline = results["baseline_ms_per_s"]
        # The soaks and the drift table are a block of their own, dated by
        # their own run when the rest was measured earlier (or never).
        soaks_started = time.time()
        results["hold"] = {"started": datetime.datetime.now().isoformat(timespec="seconds"),
                           "machine": machine_facts(),
                           "soaks": bench.soaks(SOAK_S["quick" if mode == "quick" else "full"])}
        results["drift"] = bench.drift_table()
        results["hold"]["machine"]["load_average_at_end"] = [round(v, 2) for v in os.getloadavg()]
        results["hold"]["minutes"] = round((time.time() - soaks_started) / 60, 1)
        results.pop("soak", None)  # an earlier run's single soak
        save()
    if args.soak or args.two_clocks:
        # A block of its own as well, with its own date and machine.
        clocks_started = time.time()
        results["two_clocks"] = {"started": datetime.datetime.now().isoformat(timespec="seconds"),
                                 "machine": machine_facts(),
                                 "runs": bench.two_clocks(TWO_CLOCKS_S["quick" if mode == "quick" else "full"])}
        results["two_clocks"]["minutes"] = round((time.time() - clocks_started) / 60, 1)
    if not (args.only_soak or args.two_clocks):
        results["machine"]["load_average_at_end"] = [round(v, 2) for v in os.getloadavg()]
        results["minutes"] = round((time.time() - started) / 60, 1)
    save()
    report.write_outputs(results, bench.out, publish_to=docs)
    print(report.table_text(results))
    print(f"results: {results_file}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
