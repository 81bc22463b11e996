"""The benchmark's results as text: the console table, the Markdown page and
the plot of delay against ring configuration (bench/bench.py writes them).

The Markdown goes to OUT/table.md; published, each block of it replaces
the part of docs/performance.md between its two marker lines, so that the
findings written around it stay. A block is written only by a run that
measured it (the CPU side by side and the delay hold's soaks each have a
block and a run of their own).
"""
import os

RELAY_NAMES = {"sonvire": "Sonvire (Wine)", "loopback": "module-loopback", "native": "parec | pacat",
               "engine": "engine alone", "engine-old-start": "engine alone, the old start (first batch unpaused)",
               "minimal": "minimal winmm relay"}
MARK_BEGIN = "<!-- bench:begin (written by bench/run.sh --publish; edit outside these marks) -->"
MARK_END = "<!-- bench:end -->"
CPU_MARK_BEGIN = "<!-- bench:cpu:begin (written by bench/run.sh --publish or --only-cpu --publish; edit outside these marks) -->"
CPU_MARK_END = "<!-- bench:cpu:end -->"
HOLD_MARK_BEGIN = "<!-- bench:hold:begin (written by bench/run.sh --soak --publish or --only-soak --publish; edit outside these marks) -->"
HOLD_MARK_END = "<!-- bench:hold:end -->"
TWO_CLOCKS_MARK_BEGIN = "<!-- bench:two-clocks:begin (written by bench/run.sh --soak --publish or --two-clocks --publish; edit outside these marks) -->"
TWO_CLOCKS_MARK_END = "<!-- bench:two-clocks:end -->"
RATES_MARK_BEGIN = "<!-- bench:rates:begin (written by bench/run.sh --rates --publish; edit outside these marks) -->"
RATES_MARK_END = "<!-- bench:rates:end -->"
FORMATS_MARK_BEGIN = "<!-- bench:formats:begin (written by bench/run.sh --formats --publish; edit outside these marks) -->"
FORMATS_MARK_END = "<!-- bench:formats:end -->"
# The goals the numbers are held to.
# Excess over the design (median) at most this, sample-exact, at every ring
# whose design delay is at least this one's.
EXCESS_GOAL_MS = 15
EXCESS_FROM = (20, 256)
PASS_RATIO_GOAL = 3.0
# The signal's levels, measured on every captured buffer: at most this share
# of a pass (with them) against the bare device.
LEVELS_SHARE_GOAL = 1 / 3
START_UP_NOTE = "0.5 s of output"
# What the window may add to the engine, and what its thread may cost, at
# the side by side's ring (ms of CPU per relayed second).
OVER_ENGINE_GOAL_MS = 5.0
WINDOW_THREAD_GOAL_MS = 5.0
# Relays at these rates on a bus of the same rate: sample-exact, with the
# excess goal above, at these rings.
RATE_GOAL_RATES = (48000, 96000)
RATE_GOAL_CONFIGS = ("20/512", "60/512")


def value(number, digits=1, unit=""):
    return "—" if number is None else f"{number:.{digits}f}{unit}"


def yes_no(flag):
    return "—" if flag is None else ("yes" if flag else "no")


def cpu_total(row):
    return (row.get("cpu_ms_per_s") or {}).get("total")


def corrections(row):
    """The hold's corrections as counted: "left out/added", or "—" where not held or not read."""
    drops, silences = row.get("held_drops"), row.get("held_silences")
    return "—" if drops is None else f"{drops}/{silences}"


def describe_row(row):
    at = f" at {row['rate']} Hz on a {row['bus_rate']} Hz bus" if "bus_rate" in row else ""
    return (f"{row['relay']} {row['config']}{at}: delay {value(row.get('delay_ms'), 2)} ms "
            f"(design {row['design_ms']}, spread {value(row.get('spread_ms'), 2)}), "
            f"exact {yes_no(row.get('sample_exact'))}, overflows {row.get('overflows_shown')}, "
            f"corrections {corrections(row)}, slips {row.get('slips')}, cpu {value(cpu_total(row), 2)} ms/s")


def describe_soak(soak):
    g = soak["glitches"]
    return (f"soak {soak['config']} {soak['seconds']} s, {soak.get('hold')}: delay {soak['delay_start_ms']} -> "
            f"{soak['delay_end_ms']} ms (drift {soak['drift_ms']}), corrections {corrections(g)}, overflows "
            f"{g['overflows_shown']}, slips {g['slips']}, exact between corrections {soak['exact_between_corrections']}")


def describe_two_clocks(run):
    facts = run["facts"]
    clocks, queue = facts.get("clocks") or {}, facts.get("queue") or {}
    corrections = facts.get("corrections_shown") or {}
    return (f"two clocks, {run['run']}: output clock {clocks.get('output_against_input_ppm')} ppm against the "
            f"input's; queue level {queue.get('level_buffers')} buffers, 20 s means {queue.get('deviation_min')} to "
            f"{queue.get('deviation_max')} off it ({queue.get('windows_judged')} of {queue.get('windows')} windows "
            f"judged); left out {corrections.get('left_out')}, silence added "
            f"{corrections.get('silences_added')}; {len(run['failures'])} failures")


def two_clocks_met(run):
    """Held within the hold's band with the audio exact between the corrections: none of the checks failed,
    and the level was judged (not on a machine too busy for any level to be held)."""
    return run["held"] and not run["failures"] and not (run["facts"].get("queue") or {}).get("not_judged")


def two_clocks_table(runs):
    lines = ["| Run | output clock against the input's, ppm | queue level, buffers | 20 s means against it, "
             "buffers (band) | whole delay, ms (spread in buffers) | buffers left out: overflows + hold | buffers of "
             "silence the hold added | silence inserted: whole buffers at a boundary / Wine's underruns | "
             "Wine's capture skips | changes the relay may not make | checks |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for run in runs:
        f = run["facts"]
        clocks, queue = f.get("clocks") or {}, f.get("queue") or {}
        delay = f.get("delay_through_recorders") or {}
        corrections = f.get("corrections_shown") or {}
        overflows = f.get("overflows_shown")
        held_drops = corrections.get("left_out", 0) if run["held"] else 0
        not_judged = [f"level not judged: {queue['not_judged']}"] if "not_judged" in queue else []
        verdict = "; ".join(run["failures"] + not_judged)
        verdict = verdict[:300].replace("|", "/") or "passed"
        lines.append(
            f"| {run['run']} | {value(clocks.get('output_against_input_ppm'))} | {value(queue.get('level_buffers'), 2)} | "
            f"{value(queue.get('deviation_min'), 2)} to {value(queue.get('deviation_max'), 2)} "
            f"({value(queue.get('band_buffers'), 2)}; {value(queue.get('windows_judged'), 0)} of "
            f"{value(queue.get('windows'), 0)} windows judged) | "
            f"{value(delay.get('min_ms'))}–{value(delay.get('max_ms'))} ({value(delay.get('spread_buffers'), 2)}) | "
            f"{overflows} + {held_drops} | {corrections.get('silences_added', 0) if run['held'] else '— (unheld)'} | "
            f"{f.get('silent_buffers_inserted')} / {f.get('output_underruns')} | "
            f"{(f.get('capture_skips') or {}).get('count')} | {f.get('foreign_changes')} | {verdict} |")
    return lines


def calibration(rows):
    """The method's error: in every sample-exact run, the cross-correlation
    median against the delay matched sample for sample, and the spread of the
    per-burst delays (0 for a copy whose delay never moved)."""
    exact = [r for r in rows if r.get("sample_exact") and r.get("exact_delay_ms") is not None]
    if not exact:
        return {"runs": 0}
    errors = [abs(r["delay_ms"] - r["exact_delay_ms"]) for r in exact]
    native = [r for r in exact if r["relay"] == "native"]
    return {"runs": len(exact), "max_xcorr_error_ms": round(max(errors), 4),
            "all_confirmed": all(r.get("delay_confirmed") for r in exact),
            "max_burst_spread_ms": round(max(r["spread_ms"] for r in exact), 3),
            "native_runs": [{"config": r["config"], "exact_delay_ms": r["exact_delay_ms"],
                             "xcorr_ms": r["delay_ms"], "spread_ms": r["spread_ms"]} for r in native]}


def ordered_configs(rows):
    seen = []
    for row in sorted(rows, key=lambda r: (r["design_ms"], r["size"])):
        if row["config"] not in seen:
            seen.append(row["config"])
    return seen


def main_table(rows):
    lines = ["| Relay | N/S | design ms | delay ms (median) | spread ms | excess ms | measured/design | "
             "sample-exact | overflows | hold corrections (left out/added) | slips | CPU ms per s |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for config in ordered_configs(rows):
        for row in (r for r in rows if r["config"] == config):
            overflows = "—" if row.get("overflows_shown") is None else str(row["overflows_shown"])
            slips = row.get("slips")
            if slips is None:
                slips = "—"
            elif slips:
                slips = f"{slips} (−{row['slip_frames_lost']}/+{row['slip_frames_inserted']} frames)"
            name = RELAY_NAMES[row["relay"]].replace("|", "\\|")  # a bar would end the cell
            lines.append(f"| {name} | {config} | {row['design_ms']} | "
                         f"{value(row.get('delay_ms'), 1)} | {value(row.get('spread_ms'), 1)} | "
                         f"{value(row.get('excess_ms'), 1)} | {value(row.get('ratio'), 2)} | "
                         f"{yes_no(row.get('sample_exact'))} | {overflows} | {corrections(row)} | {slips} | "
                         f"{value(cpu_total(row), 1)} |")
    return lines


def goals(results):
    """Each goal with what was measured and whether it was met."""
    rows = results.get("rows", [])
    sonvire = [r for r in rows if r["relay"] == "sonvire"]
    lines = []
    from_design = (EXCESS_FROM[0] // 2) * (EXCESS_FROM[1] // 2) * 1000.0 / 44100
    judged = [r for r in sonvire if r["design_ms"] >= round(from_design, 1)]
    if judged:
        over = [f"{r['config']} {value(r.get('excess_ms'))} ms" for r in judged
                if r.get("excess_ms") is None or r["excess_ms"] > EXCESS_GOAL_MS]
        inexact = [r["config"] + (" (exact between the hold's corrections)" if r.get("exact_between_corrections") else "")
                   for r in judged if not r.get("sample_exact")]
        worst = max(judged, key=lambda r: r.get("excess_ms") or 0)
        why = []
        if over:
            why.append("excess above the goal at " + ", ".join(over))
        if inexact:
            why.append("not sample-exact at " + ", ".join(inexact))
        lines.append(f"- Excess over design at most {EXCESS_GOAL_MS} ms (median) at every ring from "
                     f"{EXCESS_FROM[0]}/{EXCESS_FROM[1]} up, sample-exact: "
                     f"{'met' if not why else 'missed: ' + '; '.join(why)} (largest "
                     f"{value(worst.get('excess_ms'))} ms at {worst['config']}).")
    for row in results.get("goal_rings", []):
        ok = bool(row.get("sample_exact")) and row.get("overflows_shown") == 0 and \
            (row.get("analysed_s") or 0) >= row["planned_s"] - 2
        lines.append(f"- {row['config']} sample-exact with zero overflows for {row['planned_s']} s: "
                     f"{'met' if ok else 'missed'} (analysed {value(row.get('analysed_s'))} s, sample-exact "
                     f"{yes_no(row.get('sample_exact'))}, exact between corrections "
                     f"{yes_no(row.get('exact_between_corrections'))}, overflows {row.get('overflows_shown')}, hold corrections "
                     f"{corrections(row)}, slips {row.get('slips')}"
                     f"{'' if row['planned_s'] >= 60 else '; shorter than the goal’s 60 s in this run'}).")
    passes = results.get("pass_cost", [])
    if passes:
        def worst(device):
            return max((p for p in passes if p["device"] == device), key=lambda p: p["ratio"])
        fake, bare = worst("scripted fake"), worst("bare")
        zeroing = max(p["copy_and_zero_ns"] / p["copy_ns"] for p in passes)
        lines.append(f"- One pass within {PASS_RATIO_GOAL:g}x its copy floor: "
                     f"{'met' if fake['ratio'] <= PASS_RATIO_GOAL else 'missed'} (scripted fake device: up to "
                     f"{fake['ratio']:.1f}x at S = {fake['buffer_size']}; bare device: up to {bare['ratio']:.1f}x at "
                     f"S = {bare['buffer_size']}; the copy with the re-arm's zeroing alone is up to {zeroing:.1f}x).")
        lines.append(levels_goal(passes))
    return lines


def levels_goal(passes):
    """The signal's levels, measured once per buffer: their share of the pass."""
    measured = [p for p in passes if "levels_share" in p and p["device"] == "bare"]
    if not measured:
        return "- The levels' share of a pass: not measured in this run."
    worst = max(measured, key=lambda p: p["levels_share"])
    met = worst["levels_share"] <= LEVELS_SHARE_GOAL
    return (f"- The signal's levels within {LEVELS_SHARE_GOAL:.0%} of a pass: {'met' if met else 'missed'} (up to "
            f"{worst['levels_share']:.0%}, {worst['pass_ns'] - worst['pass_without_levels_ns']:.0f} ns, on the "
            f"{worst['device']} device at S = {worst['buffer_size']}, {worst['bits']}-bit {worst['channels']}).")


def levels_cell(p):
    """The pass without the levels, and their share of the pass, where measured."""
    if "levels_share" not in p:
        return "—"
    return f"{p['pass_without_levels_ns']:.0f} ({p['levels_share']:.0%})"


def pass_cost_table(passes):
    lines = ["| S | device | pass ns | without the levels ns (their share) | copy ns (floor) | pass / floor | "
             "copy + zeroing ns | five queue operations ns |",
             "|---|---|---|---|---|---|---|---|"]
    for p in passes:
        lines.append(f"| {p['buffer_size']} | {p['device']} | {p['pass_ns']:.0f} | {levels_cell(p)} | "
                     f"{p['copy_ns']:.0f} | {p['ratio']:.1f}x | {p['copy_and_zero_ns']:.0f} | "
                     f"{p.get('queue_ns', 0):.0f} |")
    return lines


def cpu_table(rows):
    """Where Sonvire's CPU goes, per ring: its process by thread, the Wine
    server and helpers, and the sound daemon's extra work."""
    names = sorted({n for r in rows for n in ((r.get("cpu_ms_per_s") or {}).get("threads") or {})},
                   key=lambda n: (n != "main thread", n))
    lines = ["| N/S | total | " + " | ".join(names) + " | Wine server | Wine helpers | sound daemon (extra) | X server (extra) |",
             "|---" * (len(names) + 6) + "|"]
    for row in rows:
        cpu = row.get("cpu_ms_per_s") or {}
        threads, parts = cpu.get("threads") or {}, cpu.get("parts") or {}
        lines.append(f"| {row['config']} | {value(cpu.get('total'))} | " +
                     " | ".join(value(threads.get(n)) for n in names) +
                     f" | {value(parts.get('wineserver'))} | {value(parts.get('wine_helpers'))} | "
                     f"{value(parts.get('daemon'))} | {value(parts.get('display'))} |")
    return lines


def median(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def side_by_side_summary(section):
    """Per relay, over the rounds: the median of the totals (and their range),
    of the relay's process and of each of its threads, and the round whose
    total is nearest that median."""
    summary = {}
    for relay in dict.fromkeys(run["relay"] for run in section["runs"]):
        runs = [r for r in section["runs"] if r["relay"] == relay and r.get("cpu_schedstat")]
        if not runs:
            continue
        totals = [r["cpu_schedstat"]["total"] for r in runs]
        names = dict.fromkeys(n for r in runs for n in r["cpu_schedstat"]["threads"])
        summary[relay] = {
            "total": median(totals), "low": min(totals), "high": max(totals), "rounds": len(runs),
            "parts": {part: median([r["cpu_schedstat"]["parts"].get(part) for r in runs])
                      for part in runs[0]["cpu_schedstat"]["parts"]},
            "threads": {n: median([r["cpu_schedstat"]["threads"].get(n, 0.0) for r in runs]) for n in names},
            "main_thread_each": [r["cpu_schedstat"]["threads"].get("main thread") for r in runs],
            "delays_ms": [r.get("delay_ms") for r in runs], "exact": [r.get("sample_exact") for r in runs],
            "overflows": [r.get("overflows_shown") for r in runs], "slips": [r.get("slips") for r in runs]}
    return summary


def ratio(a, b):
    return None if a is None or not b else a / b


def paired_differences(section, relay, other):
    """`relay` less `other` in each round: runs next to each other, under much
    the same load, where the totals of rounds apart differ far more."""
    by_round = {}
    for run in section["runs"]:
        if run.get("cpu_schedstat"):
            by_round.setdefault(run["round"], {})[run["relay"]] = run["cpu_schedstat"]["total"]
    return [totals[relay] - totals[other] for _, totals in sorted(by_round.items())
            if relay in totals and other in totals]


def side_by_side_goals(section, summary):
    """The CPU goals: Sonvire against the engine alone by the median of their
    differences round by round; the window thread by its median."""
    sonvire, over_each = summary.get("sonvire"), paired_differences(section, "sonvire", "engine")
    if not sonvire or not over_each:
        return []
    over = median(over_each)
    window = sonvire["threads"].get("main thread")
    each = ", ".join(value(v) for v in sonvire["main_thread_each"])
    return [f"- Sonvire at most the engine alone + {OVER_ENGINE_GOAL_MS:g} ms/s: "
            f"{'met' if over <= OVER_ENGINE_GOAL_MS else 'missed'} (Sonvire − engine alone {over:+.1f} ms/s, "
            f"the median of the rounds' {', '.join(f'{d:+.1f}' for d in over_each)}).",
            f"- Window thread at most {WINDOW_THREAD_GOAL_MS:g} ms/s: "
            f"{'met' if window is not None and window <= WINDOW_THREAD_GOAL_MS else 'missed'} "
            f"({value(window)} ms/s; rounds {each})."]


def side_by_side_markdown(section):
    """The CPU side by side: its own header, the three relays with their parts,
    the ratios, the goals, and each relay's threads."""
    m = section["machine"]
    summary = side_by_side_summary(section)
    base = section.get("baseline_ms_per_s") or {}
    lines = ["### CPU side by side: Sonvire, the engine alone, the minimal winmm relay", "",
             f"Measured {section['started']} ({section['rounds']} rounds of {section['seconds']} s at "
             f"{section['config']}, {section.get('minutes')} min) on {m.get('nproc')} × {m.get('cpu')}, "
             f"{m.get('wine')}; load average {m.get('load_average_at_start')} at the start, "
             f"{m.get('load_average_at_end')} at the end.", "",
             "| Relay | CPU ms per s (median) | rounds, low–high | its process | main thread | Wine server (extra) | "
             "sound daemon (extra) | X server (extra) | Wine helpers | delay ms | sample-exact | overflows | slips |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for relay, figures in summary.items():
        parts = figures["parts"]
        delays = [d for d in figures["delays_ms"] if d is not None]
        delay = f"{min(delays):.1f}–{max(delays):.1f}" if delays else "—"
        lines.append(f"| {RELAY_NAMES[relay]} | {value(figures['total'])} | {figures['rounds']}, "
                     f"{value(figures['low'])}–{value(figures['high'])} | {value(parts.get('relay'))} | "
                     f"{value(figures['threads'].get('main thread'))} | {value(parts.get('wineserver'))} | "
                     f"{value(parts.get('daemon'))} | {value(parts.get('display'))} | "
                     f"{value(parts.get('wine_helpers'))} | {delay} | "
                     f"{', '.join(yes_no(e) for e in figures['exact'])} | "
                     f"{', '.join('—' if o is None else str(o) for o in figures['overflows'])} | "
                     f"{', '.join('—' if o is None else str(o) for o in figures['slips'])} |")
    sonvire, engine, minimal = (summary.get(r, {}).get("total") for r in ("sonvire", "engine", "minimal"))
    lines += ["", f"Ratios of the medians: Sonvire / engine alone {value(ratio(sonvire, engine), 2)}, "
                  f"Sonvire / minimal relay {value(ratio(sonvire, minimal), 2)}, engine alone / minimal relay "
                  f"{value(ratio(engine, minimal), 2)}. "
                  f"CPU: milliseconds on a CPU per second of relayed audio, from each thread's schedstat "
                  f"(nanoseconds), from a snapshot once the relay has settled to one just before it is told to "
                  f"stop; the relay's process, Wine's helpers and "
                  f"the change of the Wine server, the sound daemon and the X server over a run without a relay "
                  f"(daemon {value(base.get('daemon'), 2)}, Wine server {value(base.get('wineserver'), 2)}, X server "
                  f"{value(base.get('display'), 2)} ms/s). The main thread of Sonvire's process runs its window "
                  f"(the message loop and the status display); the engine alone's only sleeps and prints its count "
                  f"once a second; the minimal relay's is its relay loop. The program's other threads are its relay "
                  f"thread (Sonvire, the engine alone) and winmm's device thread; winepulse_* and wine_mmdevapi_* "
                  f"are Wine's audio threads.", ""]
    goal_lines = side_by_side_goals(section, summary)
    if goal_lines:
        lines += ["Against the goals:", ""] + goal_lines + [""]
    names = list(dict.fromkeys(n for f in summary.values() for n in sorted(f["threads"], key=lambda n: (n != "main thread", n))))
    lines += ["Each relay's process by thread (ms per s, medians of the rounds):", "",
              "| Relay | " + " | ".join(names) + " |", "|---" * (len(names) + 1) + "|"]
    for relay, figures in summary.items():
        lines.append(f"| {RELAY_NAMES[relay]} | " + " | ".join(value(figures["threads"].get(n)) for n in names) + " |")
    return "\n".join(lines)


def mean(values):
    values = [v for v in values if v is not None]
    return sum(values) / len(values) if values else None


def breakdown_table(rows):
    """The excess split into what could be seen while relaying: playback
    buffers outstanding beyond the N/2 of the design (Wine gives a header back
    only once it has played it, so this is audio held inside Wine), the
    sound server's buffer for Wine's playback stream and the sink's latency;
    the rest lies on the capture side (Wine's capture path and the relay
    thread's wake-up), where the server holds nothing."""
    lines = ["| N/S | design ms | delay ms | excess ms | = playback held beyond N/2, ms | + server buffer of "
             "Wine's playback stream, ms | + sink latency, ms | + rest (capture side, relay thread), ms | "
             "capture buffers at the device (design 50 %) |",
             "|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        samples = [s for s in row.get("samples", []) if s.get("output_queue_percent") is not None and s.get("streams")]
        playback = [st for sample in samples for st in sample["streams"] if st["kind"] == "sink-inputs"]
        out_share = mean([s["output_queue_percent"] for s in samples])
        held = None if out_share is None else \
            (out_share / 100.0 * row["count"] - row["count"] // 2) * (row["size"] // 2) * 1000.0 / 44100
        server = mean([st.get("buffer_ms") for st in playback])
        sink = mean([st.get("device_ms") for st in playback])
        parts = [held, server, sink]
        rest = None if None in parts or row.get("excess_ms") is None else row["excess_ms"] - sum(parts)
        lines.append(f"| {row['config']} | {row['design_ms']} | {value(row.get('delay_ms'))} | "
                     f"{value(row.get('excess_ms'))} | {value(held)} | {value(server)} | {value(sink)} | "
                     f"{value(rest)} | {value(mean([s.get('input_queue_percent') for s in samples]), 0, ' %')} |")
    return lines


def start_comparison_table(comparison, rows):
    """Per ring: the engine alone with the program's start and with the old
    one, and Sonvire's own row of the table, each by excess, sample-exact,
    overflows and corrections, slips."""
    def cells(row):
        if not row:
            return "— | — | — | —"
        return (f"{value(row.get('excess_ms'))} | {yes_no(row.get('sample_exact'))} | "
                f"{'—' if row.get('overflows_shown') is None else row['overflows_shown']}, {corrections(row)} | "
                f"{'—' if row.get('slips') is None else row['slips']}")
    lines = ["| N/S | design ms | engine, program's start: excess ms | exact | overflows, corrections | slips | "
             "engine, old start: excess ms | exact | overflows, corrections | slips | "
             "Sonvire: excess ms | exact | overflows, corrections | slips | old − program's start, ms |",
             "|---" * 15 + "|"]
    for config in ordered_configs(comparison):
        own = {r["relay"]: r for r in comparison + rows if r["config"] == config}
        new, old, sonvire = own.get("engine"), own.get("engine-old-start"), own.get("sonvire")
        gained = None if not new or not old or None in (new.get("excess_ms"), old.get("excess_ms")) else \
            old["excess_ms"] - new["excess_ms"]
        design = (new or old)["design_ms"]
        lines.append(f"| {config} | {design} | {cells(new)} | {cells(old)} | {cells(sonvire)} | {value(gained)} |")
    return lines


def start_up_table(rows):
    lines = ["| Relay | N/S | design ms | first exact stretch, ms | output at the start that is no copy (silence, "
             "stray audio), ms | delay (median), ms | overflows | slips after the start |", "|---|---|---|---|---|---|---|---|"]
    for row in rows:
        lines.append(f"| {RELAY_NAMES[row['relay']]} | {row['config']} | {row['design_ms']} | "
                     f"{value(row.get('first_delay_ms'))} | "
                     f"{value(row.get('start_gap_ms'))} | {value(row.get('delay_ms'))} | "
                     f"{row.get('overflows_shown')} | {row.get('slips_after_start', '—')} |")
    return lines


def markdown(results, plot_name):
    m = results.get("machine", {})
    lines = [f"Measured {results.get('started', '')} ({results.get('mode')} run, {results.get('minutes')} min) on "
             f"{m.get('nproc')} × {m.get('cpu')}, {m.get('wine')}, {m.get('pulseaudio')}, "
             f"Linux {m.get('kernel')}, Debian {m.get('debian')}; load average "
             f"{m.get('load_average_at_start')} at the start, {m.get('load_average_at_end')} at the end "
             f"(other work shared the machine).", ""]
    rows = results.get("rows", [])
    if rows:
        base = results.get("baseline_ms_per_s", {})
        lines += ["### Delay, glitches and cost", ""] + main_table(rows) + [
            "", f"Design delay: N/2 buffers of S/2 frames at 44100 Hz. Delay: median over the noise bursts of each "
                f"run, spread = largest − smallest burst. Slips: stretches of output lost or inserted that no overflow "
                f"explains (frames lost/inserted). CPU: milliseconds of CPU time per second of relayed audio, the relay's "
                f"processes, Wine's helper processes, and the change of the sound daemon, the Wine server and the X "
                f"server over a run without a relay (daemon {value(base.get('daemon'), 2)} ms/s, X server "
                f"{value(base.get('display'), 2)} ms/s).", ""]
        if plot_name:
            lines += [f"![Delay against ring configuration]({plot_name})", ""]
    cal = results.get("calibration")
    if cal and cal.get("runs"):
        native = ", ".join(f"{n['config']}: {n['exact_delay_ms']} ms" for n in cal["native_runs"])
        lines += ["### The method's error", "",
                  f"In {cal['runs']} sample-exact runs the per-burst cross-correlation median differed from the delay "
                  f"matched sample for sample by at most {cal['max_xcorr_error_ms']} ms "
                  f"({'every one confirmed' if cal['all_confirmed'] else 'NOT all confirmed'}); the bursts of an exact "
                  f"copy spread by at most {cal['max_burst_spread_ms']} ms. Native relay (the calibration): {native}.", ""]
    goal_lines = goals(results)
    if goal_lines:
        lines += ["### Against the goals", ""] + goal_lines + [""]
    headline = results.get("headline")
    if headline:
        tried = ", ".join(f"{t['config']} ({'clean' if t['clean'] else describe_glitch(t)})" for t in headline["tries"])
        found = headline["config"] or "none of the rings tried"
        winner = next((t for t in headline["tries"] if t["config"] == headline["config"]), None)
        if winner:
            found += f" (delay {value(winner.get('delay_ms'))} ms, design {winner['design_ms']} ms)"
        steady = headline.get("after_start_up") or "none of the rings tried"
        lines += ["### Headline", "",
                  f"**Smallest ring that stayed sample-exact with no overflow and no slip for {headline['seconds']} s: "
                  f"{found}.** Tried in order of design delay, each for {headline['seconds']} s: "
                  f"{tried or 'none (every short run glitched)'}. Judged from the end of the start-up "
                  f"(the first {START_UP_NOTE}): {steady}.", ""]
    breakdown = results.get("breakdown")
    if breakdown:
        lines += ["### Where the excess comes from (sampled once a second while Sonvire relays)", ""] + \
            breakdown_table(breakdown) + [""]
    started = [r for r in rows if r["relay"] == "sonvire" and r.get("first_delay_ms") is not None]
    if started:
        lines += ["### How Sonvire's output starts", ""] + start_up_table(started) + [""]
    comparison = results.get("start_comparison")
    if comparison:
        lines += ["### The start: the engine alone with the program's start and with the old one, beside Sonvire", ""] + \
            start_comparison_table(comparison, rows) + [
            "", "Excess: the run's median delay over the noise bursts less the design delay. The program's start "
                "pauses the output (waveOutPause) while the first batch of N/2 buffers is written and restarts it "
                "after; the old start (engine_relay.exe unpaused-start: the device table answers the pause "
                "MMSYSERR_NOTSUPPORTED, as a device that cannot pause does) writes the batch to a playing device. "
                "bench/engine_relay.exe is the program's engine and relay thread on the mapper devices without the "
                "window, the delay hold on; corrections are the hold's (buffers left out/buffers of silence added).",
            ""]
    sonvire = [r for r in rows if r["relay"] == "sonvire" and r.get("cpu_ms_per_s")]
    if sonvire:
        lines += ["### Where Sonvire's CPU goes (ms per second of relayed audio)", ""] + cpu_table(sonvire) + [
            "", "Threads of the Wine process of sonvire.exe by their Linux names: the main thread is the window's "
                "(the status display is updated ten times a second); winepulse_* and wine_mmdevapi_* are Wine's "
                "audio threads; the threads still called sonvire.exe are the relay thread and winmm's device thread.", ""]
    passes = results.get("pass_cost")
    if passes:
        lines += ["### One relay pass against its copy floor (in process, under Wine)", ""] + \
            pass_cost_table(passes) + ["", "Ring of 20; a pass takes one captured buffer (noise), measures the "
                                       "peak of each of its channels, re-arms a capture header (zeroing its "
                                       "block), copies 2·S bytes and writes the playback header, and takes back "
                                       "one played header. Without the levels: the same passes, batch by batch in "
                                       "turn with those, with the levels not measured.", ""]
    return "\n".join(lines)


def soak_goal(soak):
    """Held: the delay in the last minute within one buffer of the first,
    and every correction counted."""
    drift = soak.get("drift_ms")
    within = drift is not None and abs(drift) <= soak["buffer_ms"]
    met = within and soak["every_correction_counted"]
    why = []
    if not within:
        why.append(f"the delay moved {value(drift, 2)} ms, more than one buffer ({soak['buffer_ms']} ms)")
    if not soak["every_correction_counted"]:
        g = soak["glitches"]
        why.append(f"the output's whole buffers left out {g.get('buffers_dropped')} and of silence "
                   f"{g.get('silences_inserted')} against {g.get('overflows_shown')} overflows and "
                   f"{corrections(g)} corrections counted, {g.get('whole_buffer_slips')} whole buffers unexplained")
    shorter = "" if soak["seconds"] >= 600 else f"; {soak['seconds']} s, shorter than the goal's 10 min"
    return (f"- Soak at {soak['config']} under full load with the hold on: delay in the last minute within one "
            f"buffer of the first, every correction counted: {'met' if met else 'missed: ' + '; '.join(why)} "
            f"({value(soak['delay_start_ms'], 2)} → {value(soak['delay_end_ms'], 2)} ms, drift "
            f"{value(drift, 2)} ms; corrections {corrections(soak['glitches'])}"
            f"{shorter}).")


def soak_table(soaks):
    lines = ["| soak | N/S | minutes | delay first minute, ms | delay last minute, ms | drift ms | "
             "hold corrections (left out/added) | in the output (buffers left out/silence added) | overflows | "
             "slips | sample-exact between corrections | memory kB (anonymous) | exit |",
             "|---" * 13 + "|"]
    for soak in soaks:
        g = soak["glitches"]
        start, end = soak.get("memory_start") or {}, soak.get("memory_end") or {}
        slips = g["slips"] if not g.get("slips") else \
            f"{g['slips']} (−{g['slip_frames_lost']}/+{g['slip_frames_inserted']} frames)"
        lines.append(f"| {soak['hold']} | {soak['config']} | {soak['seconds'] / 60:.3g} | "
                     f"{value(soak['delay_start_ms'], 2)} | {value(soak['delay_end_ms'], 2)} | "
                     f"{value(soak['drift_ms'], 2)} | {corrections(g)} | "
                     f"{g.get('buffers_dropped')}/{g.get('silences_inserted')} | {g['overflows_shown']} | {slips} | "
                     f"{yes_no(soak['exact_between_corrections'])} | {start.get('rss_anon_kb')} → "
                     f"{end.get('rss_anon_kb')} | {soak.get('exit')} |")
    return lines


def drift_table(drift):
    lines = ["| N/S | drift ppm | buffers drifted in 30 min | left out | silences added | overflows | "
             "delay about its steady level, buffers | corrections at a quiet buffer | checks |",
             "|---|---|---|---|---|---|---|---|---|"]
    for run in drift["runs"]:
        lines.append(f"| {run['config']} | {run['ppm']:+d} | {run['buffers_drifted']:.1f} | {run['left_out']} | "
                     f"{run['silences_added']} | {run['overflows']} | {run['delay_low_buffers']:+.3f} to "
                     f"{run['delay_high_buffers']:+.3f} | {run['at_quiet_buffer']} of {run['corrections']} | "
                     f"{'passed' if run['passed'] else 'FAILED'} |")
    return lines


def hold_markdown(results):
    """The delay hold's block: the soaks with the hold on and off, their goal,
    and the simulated drift table."""
    hold = results.get("hold") or {}
    lines = []
    soaks = hold.get("soaks", [])
    if soaks:
        m = hold["machine"]
        lines += [f"### Soak: {soaks[0]['config']} for {soaks[0]['seconds'] / 60:.3g} min each, the hold on and off, "
                  f"{soaks[0]['busy_loops']} busy loops", "",
                  f"Measured {hold['started']} ({hold.get('minutes')} min) on {m.get('nproc')} × {m.get('cpu')}, "
                  f"{m.get('wine')}; load average {m.get('load_average_at_start')} at the start, "
                  f"{m.get('load_average_at_end')} at the end.", ""] + soak_table(soaks) + [
            "", "Delay per minute (ms): " + "; ".join(
                f"{s['hold']}: " + ", ".join(value(w['delay_ms'], 1) for w in s["windows"]) for s in soaks) + ".",
            "", "Delay: the exact delay of each minute's recording (the first and the last minute). Hold "
                "corrections: what the overflow label's tooltip showed at Stop; in the output: the whole buffers "
                "the recording lacks (overflows and the hold's drops) and the whole buffers of inserted silence the "
                "hold's count explains. Slips: anything else lost or inserted. Sample-exact between corrections: "
                "every stretch between them an exact copy. With holddelay=0 nothing corrects the delay.", ""]
        held = [s for s in soaks if s.get("hold") == "hold-on"]
        if held:
            lines += ["Against the goal:", "", soak_goal(held[0]), ""]
    drift = results.get("drift")
    if drift and drift.get("runs"):
        lines += [f"### The delay hold on simulated drifting clocks ({drift['minutes']} simulated minutes a run)", ""] + \
            drift_table(drift) + [
            "", "From engine_tests.exe --gtest_filter=Rings/DriftingClockTest.* (the fake device with a clock: the "
                "output plays at 1 + d times the capture's rate; + is faster). Delay: the range of each buffer's "
                "delay about its level once the hold has learned the queue's level, in buffers. Every 40th captured "
                "buffer is quiet.", ""]
    return "\n".join(lines)


def two_clocks_markdown(section):
    """The two-clock runs: their goal, the table and the queue's level per minute."""
    two_clocks = section["runs"]
    first = two_clocks[0]
    machine = section.get("machine", {})
    held = [run for run in two_clocks if run["held"]]
    missed = [run["run"] for run in held if not two_clocks_met(run)]
    lines = [f"### Two clocks: {first['config']} for {first['seconds'] // 60} min per run, two null sinks", "",
             f"Measured {section.get('started', '')} on {machine.get('nproc')} × "
             f"{machine.get('cpu')}, {machine.get('wine')}, {machine.get('pulseaudio')}.", "",
             f"- Goal: two clocks (two null sinks), {first['seconds'] // 60} minutes: the playback queue's 20 s means "
             f"within the delay hold's band of the level it learned, audio exact between counted corrections: "
             f"{'met' if held and not missed else 'missed (' + ', '.join(missed or ['no held run']) + ')'}.", ""] + \
        two_clocks_table(two_clocks) + [
            "", "Sonvire captures the monitor of one null sink and plays into another (tests/shell/relay_audio_test.py "
                "--two-clocks, the suite's run made longer, with its checks). Clocks: each sink's rate against the "
                "system clock from its recorder's arrivals. Queue level: mean of the playback queue bar over the "
                "seconds in which the hold learns its level (read every 100 ms from the relay's first moment, the "
                "bar's figure turned back into buffers); every 20 s mean after them must lie within the hold's band "
                "of it (a device period and a buffer), and a buffer and a half more for what tells the bar's view "
                "from the hold's; a 20 s window in which (or in the 5 s before which) Wine's output ran dry more "
                "than once is left out, not judged. Whole delay: input to output as the two recorders timed them (10 s medians; reported, not "
                "held). The audio is judged against a tap of what Sonvire captured.", ""]
    for run in two_clocks:
        means = (run["facts"].get("queue") or {}).get("means_every_10s", [])
        lines.append(f"- {run['run']}: queue level per minute (20 s means) "
                     f"{', '.join(value(m, 2) for m in means[::6]) or '—'} buffers.")
    return "\n".join(lines)


def rates_table(rows):
    lines = ["| Sonvire at | bus | N/S | design ms | delay ms (median) | spread ms | excess ms | sample-exact | "
             "overflows | hold corrections (left out/added) | slips | resampled: correlation / signal to error dB | "
             "CPU ms per s |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        slips = "—" if row.get("slips") is None else str(row["slips"])
        resampled = "—" if row["rate"] == row["bus_rate"] else \
            f"{value(row.get('correlation_median'), 3)} / {value(row.get('signal_to_error_db_median'))}"
        lines.append(f"| {row['rate']} | {row['bus_rate']} | {row['config']} | {row['design_ms']} | "
                     f"{value(row.get('delay_ms'), 1)} | {value(row.get('spread_ms'), 1)} | "
                     f"{value(row.get('excess_ms'), 1)} | {yes_no(row.get('sample_exact'))} | "
                     f"{row.get('overflows_shown')} | {corrections(row)} | {slips} | {resampled} | "
                     f"{value(cpu_total(row), 1)} |")
    return lines


def rates_goals(rows):
    """The rate goals: the bus's own rate sample-exact within the excess goal
    at RATE_GOAL_CONFIGS; another rate than the bus's never called exact."""
    lines = []
    for rate in RATE_GOAL_RATES:
        judged = [r for r in rows if r["rate"] == r["bus_rate"] == rate and r["config"] in RATE_GOAL_CONFIGS]
        met = len(judged) == len(RATE_GOAL_CONFIGS) and all(
            r.get("sample_exact") and r.get("excess_ms") is not None and r["excess_ms"] <= EXCESS_GOAL_MS
            for r in judged)
        figures = "; ".join(f"{r['config']}: {'exact' if r.get('sample_exact') else 'not exact'}, excess "
                            f"{value(r.get('excess_ms'))} ms" for r in judged) or "not measured"
        lines.append(f"- {rate} on a {rate} Hz bus sample-exact, excess at most {EXCESS_GOAL_MS} ms, at "
                     f"{' and '.join(RATE_GOAL_CONFIGS)}: {'met' if met else 'missed'} ({figures}).")
    converted = [r for r in rows if r["rate"] != r["bus_rate"]]
    if converted:
        called_exact = [r["config"] for r in converted if r.get("sample_exact")]
        first = converted[0]
        lines.append(f"- {first['rate']} on a {first['bus_rate']} Hz bus (resampled both ways) never called "
                     f"sample-exact: {'met' if not called_exact else 'missed at ' + ', '.join(called_exact)}.")
    return lines


def rates_markdown(section):
    """The rate rows: Sonvire at every ring on buses at other rates."""
    machine = section.get("machine", {})
    baselines = "; ".join(f"{bus} Hz bus: daemon {value(b.get('daemon'), 2)} ms/s"
                          for bus, b in section.get("baselines", {}).items())
    lines = [f"### Sample rates: every ring on a bus at each rate, {section['seconds']} s each", "",
             f"Measured {section.get('started', '')} ({section.get('minutes')} min) on {machine.get('nproc')} × "
             f"{machine.get('cpu')}, {machine.get('wine')}, {machine.get('pulseaudio')}; load average "
             f"{machine.get('load_average_at_start')} at the start, {machine.get('load_average_at_end')} at the end.",
             ""] + rates_goals(section["rows"]) + [""] + rates_table(section["rows"]) + [
        "", "Each bus is a sound server of the run's own with the one-clock bus at that rate (tools/audio/pulse-bus.sh "
            "start DIR RATE); signal and recording are at the bus's rate. Sonvire at: its samplerate in config.ini "
            "(44100: no key). Design delay: N/2 buffers of S/2 frames at the rate Sonvire relays at. A relay at "
            "another rate than the bus's is converted by the sound server on the way in and out (speex-float-1): "
            "its delay is the noise bursts' cross-correlation, it is never a copy, and its correlation with the "
            "input and signal to error are the bursts' medians. CPU as in the table above, against a run without "
            f"a relay on the same bus ({baselines}).", ""]
    return "\n".join(lines)


def formats_table(rows):
    lines = ["| format | bus | N/S | design ms | delay ms (median) | spread ms | excess ms | sample-exact | "
             "frames of sound differing below 16 bits | overflows | hold corrections (left out/added) | slips | CPU ms per s |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        slips = "—" if row.get("slips") is None else str(row["slips"])
        low = "—" if row.get("low_bits_compared") is None else \
            f"{row['low_bits_differing']} of {row['low_bits_compared']}"
        lines.append(f"| {row['format']} | {row['bus_format']} | {row['config']} | {row['design_ms']} | "
                     f"{value(row.get('delay_ms'), 1)} | {value(row.get('spread_ms'), 1)} | "
                     f"{value(row.get('excess_ms'), 1)} | {yes_no(row.get('sample_exact'))} | {low} | "
                     f"{row.get('overflows_shown')} | {corrections(row)} | {slips} | {value(cpu_total(row), 1)} |")
    return lines


def formats_goals(rows):
    """Every format Sonvire relays at on a bus that carries it sample-exact
    (in every bit) within the excess goal, and its delay and cost beside
    16-bit stereo's at the same ring."""
    lines = []
    plain = {r["config"]: r for r in rows if r["format"] == "16-bit stereo" and r["bus_format"] == "s16le"}
    carried = [r for r in rows if not (r["bus_format"] == "s24le" and "bits" not in r["settings"])]
    for row in carried:
        met = row.get("sample_exact") and row.get("excess_ms") is not None and row["excess_ms"] <= EXCESS_GOAL_MS
        beside = plain.get(row["config"])
        compared = "" if not beside or beside is row else (
            f"; delay {value(row.get('delay_ms'))} ms against 16-bit stereo's {value(beside.get('delay_ms'))}, "
            f"CPU {value(cpu_total(row), 2)} against {value(cpu_total(beside), 2)} ms/s")
        lines.append(f"- {row['format']} at {row['config']}, sample-exact, excess at most {EXCESS_GOAL_MS} ms: "
                     f"{'met' if met else 'missed'} (excess {value(row.get('excess_ms'))} ms{compared}).")
    for row in rows:
        if row["bus_format"] == "s24le" and "bits" not in row["settings"]:
            lines.append(f"- {row['format']} on the 24-bit bus at {row['config']} keeps 16 bits only: "
                         f"{row.get('low_bits_differing')} of {row.get('low_bits_compared')} copied frames of sound "
                         "differ below their upper 16 bits.")
    return lines


def format_pass_table(passes):
    """The bare device's pass at every format and size, in ns, beside its copy floor."""
    sizes = sorted({p["buffer_size"] for p in passes})
    formats = []
    for p in passes:
        if (p["bits"], p["channels"]) not in formats:
            formats.append((p["bits"], p["channels"]))
    lines = ["| format | " + " | ".join(f"S = {size}: pass ns (copy; levels)" for size in sizes) + " |",
             "|---|" + "---|" * len(sizes)]
    for bits, channels in formats:
        cells = []
        for size in sizes:
            found = [p for p in passes if (p["bits"], p["channels"], p["buffer_size"]) == (bits, channels, size)
                     and p["device"] == "bare"]
            levels = f"; {found[0]['levels_share']:.0%}" if found and "levels_share" in found[0] else ""
            cells.append(f"{found[0]['pass_ns']:.0f} ({found[0]['copy_ns']:.0f}{levels})" if found else "—")
        lines.append(f"| {bits}-bit {channels} | " + " | ".join(cells) + " |")
    return lines


def formats_markdown(section):
    """The format rows: Sonvire in 24-bit and with one channel on both beside 16-bit stereo."""
    machine = section.get("machine", {})
    baselines = "; ".join(f"{bus} bus: daemon {value(b.get('daemon'), 2)} ms/s"
                          for bus, b in section.get("baselines", {}).items())
    lines = [f"### Formats: 24-bit and one channel on both beside 16-bit stereo, {section['rate']} Hz, "
             f"{section['seconds']} s each", "",
             f"Measured {section.get('started', '')} ({section.get('minutes')} min) on {machine.get('nproc')} × "
             f"{machine.get('cpu')}, {machine.get('wine')}, {machine.get('pulseaudio')}; load average "
             f"{machine.get('load_average_at_start')} at the start, {machine.get('load_average_at_end')} at the end.",
             ""] + formats_goals(section["rows"]) + [""] + formats_table(section["rows"]) + [
        "", "Each bus is a sound server of the run's own with the one-clock bus at the rate, in s16le or s24le "
            "(tools/audio/pulse-bus.sh, SONVIRE_BUS_FORMAT); the signal and the recording are in the bus's format, "
            "so on the 24-bit bus every sample's low byte is noise too. Format: Sonvire's channels and bits in "
            "config.ini. A 24-bit copy is placed by the upper 16 bits of its samples and then held against its "
            "input in all 24; the left input on both is held against the input's left channel on both. Design "
            "delay: N/2 buffers of S/2 frames, the same at every format. CPU as in the table above, against a run "
            f"without a relay on the same bus ({baselines}).", ""]
    if section.get("pass_cost"):
        lines += ["The relay pass in process at every format (bench/pass_cost.exe, the bare device, median ns; "
                  "in brackets the copy of a playback block alone, and the levels' share of the pass): the "
                  "channel rule's copies and the 24-bit blocks beside 16-bit stereo.", "",
                  levels_goal(section["pass_cost"]), ""] + format_pass_table(section["pass_cost"]) + [""]
    return "\n".join(lines)


def describe_glitch(row):
    parts = []
    if not row.get("sample_exact"):
        parts.append("not exact")
    if row.get("overflows_shown"):
        parts.append(f"{row['overflows_shown']} overflows")
    if row.get("slips"):
        parts.append(f"{row['slips']} slips")
    return ", ".join(parts) or "short"


def plot(rows, path):
    """Above: measured delay (median; bar from the smallest to the largest
    burst) against the ring configuration, for every relay, with the design
    delay. Below: the same as excess over the design delay."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no plot: matplotlib is missing (tools/setup.sh installs it)")
        return False
    configs = ordered_configs(rows)
    positions = {c: i for i, c in enumerate(configs)}
    figure, (delay_axes, excess_axes) = plt.subplots(2, 1, figsize=(9, 8), dpi=110, sharex=True,
                                                     gridspec_kw={"height_ratios": [3, 2]})
    design = [next(r["design_ms"] for r in rows if r["config"] == c) for c in configs]
    delay_axes.plot(range(len(configs)), design, "k--", lw=1, label="design delay (N/2 buffers)")
    excess_axes.axhline(0, color="k", ls="--", lw=1)
    excess_axes.axhline(EXCESS_GOAL_MS, color="grey", ls=":", lw=1)
    excess_axes.text(len(configs) - 0.6, EXCESS_GOAL_MS, f"goal for Sonvire: {EXCESS_GOAL_MS} ms ", color="grey",
                     fontsize=8, ha="right", va="bottom")
    styles = {"sonvire": ("o", "tab:red", -0.12), "loopback": ("s", "tab:blue", 0.0), "native": ("^", "tab:green", 0.12),
              "engine": ("D", "tab:purple", -0.24), "engine-old-start": ("v", "tab:grey", 0.24)}
    for relay, (marker, colour, shift) in styles.items():
        own = [r for r in rows if r["relay"] == relay and r.get("delay_ms") is not None]
        if not own:
            continue
        x = [positions[r["config"]] + shift for r in own]
        low = [r["delay_ms"] - r["delay_min_ms"] for r in own]
        high = [r["delay_max_ms"] - r["delay_ms"] for r in own]
        for axes, y in ((delay_axes, [r["delay_ms"] for r in own]), (excess_axes, [r["excess_ms"] for r in own])):
            axes.errorbar(x, y, yerr=[low, high], fmt="none", ecolor=colour, elinewidth=1, capsize=3)
            for exact, fill in ((True, colour), (False, "white")):
                chosen = [(a, b) for a, b, r in zip(x, y, own) if bool(r.get("sample_exact")) == exact]
                if chosen:
                    label = f"{RELAY_NAMES[relay]}, {'sample-exact' if exact else 'not exact'}"
                    axes.scatter(*zip(*chosen), marker=marker, facecolors=fill, edgecolors=colour, zorder=3,
                                 label=label if axes is delay_axes else None)
    delay_axes.set_yscale("log")
    delay_axes.set_ylabel("measured delay, ms (log scale)")
    delay_axes.set_title("Relay delay on one clock: Sonvire under Wine against PulseAudio's relays")
    delay_axes.legend(fontsize=8, loc="upper left")
    excess_axes.set_ylabel("measured − design, ms")
    excess_axes.margins(y=0.12)
    excess_axes.set_xticks(range(len(configs)))
    excess_axes.set_xticklabels([f"{c}\n({d:.0f} ms)" for c, d in zip(configs, design)])
    excess_axes.set_xlabel("ring N/S (design delay); bars: smallest to largest burst delay")
    for axes in (delay_axes, excess_axes):
        axes.grid(True, which="both", axis="y", alpha=0.3)
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)
    return True


def table_text(results):
    lines = [describe_row(r) for r in results.get("rows", [])]
    section = results.get("cpu_side_by_side")
    if section:
        for relay, figures in side_by_side_summary(section).items():
            lines.append(f"cpu side by side {section['config']}, {relay}: {value(figures['total'], 2)} ms/s "
                         f"(rounds {value(figures['low'], 2)}-{value(figures['high'], 2)}), main thread "
                         f"{value(figures['threads'].get('main thread'), 2)} ms/s")
    headline = results.get("headline")
    if headline:
        lines.append(f"headline ({headline['seconds']} s clean): {headline['config']}")
    lines += [describe_row(r) for r in results.get("start_comparison", []) + results.get("goal_rings", [])]
    lines += [describe_soak(s) for s in (results.get("hold") or {}).get("soaks", [])]
    for run in (results.get("drift") or {}).get("runs", []):
        lines.append(f"simulated drift {run['config']} {run['ppm']:+d} ppm: {run['left_out']} left out, "
                     f"{run['silences_added']} added, delay {run['delay_low_buffers']:+.3f}..{run['delay_high_buffers']:+.3f}")
    lines += [describe_two_clocks(run) for run in (results.get("two_clocks") or {}).get("runs", [])]
    lines += [describe_row(r) for r in (results.get("rates") or {}).get("rows", [])]
    lines += [f"{r['format']} on {r['bus_format']}: " + describe_row(r)
              for r in (results.get("formats") or {}).get("rows", [])]
    return "\n".join(lines)


def replace_marked(page, begin, end, text):
    """The page with the part between the marks replaced by text (added at the end when it has no such part)."""
    block = f"{begin}\n{text}\n{end}"
    if begin in page and end in page:
        before, rest = page.split(begin, 1)
        return before + block + rest.split(end, 1)[1]
    return page.rstrip() + "\n\n" + block + "\n"


def write_outputs(results, out, publish_to=None):
    """OUT/table.md and OUT/performance.png; with publish_to (docs/), the
    same into docs/performance.md (between the marks) and docs/performance.png."""
    plot_name = "performance.png"
    # The engine alone's two starts beside the relays.
    engine = results.get("start_comparison", [])
    # A plot against the configuration needs more than one (not the smoke run).
    have_plot = len(ordered_configs(results.get("rows", []))) > 1 and \
        plot(results["rows"] + engine, os.path.join(out, plot_name))
    # Each block with its marks, if this run measured it.
    blocks = []
    if results.get("rows"):
        blocks.append((MARK_BEGIN, markdown(results, plot_name if have_plot else None), MARK_END))
    if results.get("cpu_side_by_side"):
        blocks.append((CPU_MARK_BEGIN, side_by_side_markdown(results["cpu_side_by_side"]), CPU_MARK_END))
    if results.get("hold") or results.get("drift"):
        blocks.append((HOLD_MARK_BEGIN, hold_markdown(results), HOLD_MARK_END))
    if results.get("two_clocks"):
        blocks.append((TWO_CLOCKS_MARK_BEGIN, two_clocks_markdown(results["two_clocks"]), TWO_CLOCKS_MARK_END))
    if results.get("rates"):
        blocks.append((RATES_MARK_BEGIN, rates_markdown(results["rates"]), RATES_MARK_END))
    if results.get("formats"):
        blocks.append((FORMATS_MARK_BEGIN, formats_markdown(results["formats"]), FORMATS_MARK_END))
    with open(os.path.join(out, "table.md"), "w") as f:
        f.write("\n\n".join(text for _, text, _ in blocks) + "\n")
    if not publish_to:
        return
    page = os.path.join(publish_to, "performance.md")
    current = "# Performance\n"
    if os.path.exists(page):
        with open(page) as f:
            current = f.read()
    for begin, text, end in blocks:
        current = replace_marked(current, begin, end, text)
    with open(page, "w") as f:
        f.write(current)
    if have_plot:
        import shutil
        shutil.copy(os.path.join(out, plot_name), os.path.join(publish_to, plot_name))
