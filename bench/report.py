"""The benchmark's results as text: the console table, the Markdown page and
the plot of delay against ring configuration (bench/bench.py writes them).

The Markdown goes to OUT/table.md; published, it replaces the part of
docs/performance.md between the two marker lines, so that the findings
written around it stay.
"""
import os

RELAY_NAMES = {"sonvire": "Sonvire (Wine)", "loopback": "module-loopback", "native": "parec | pacat",
               "engine": "engine alone", "engine-paused": "engine alone, output paused for the first batch (experiment)"}
MARK_BEGIN = "<!-- bench:begin (written by bench/run.sh --publish; edit outside these marks) -->"
MARK_END = "<!-- bench:end -->"
# The two-clock runs have marks of their own: --two-clocks alone publishes them
# and leaves the rest of the page as the last full run wrote it.
TWO_CLOCKS_BEGIN = "<!-- bench:two-clocks:begin (written by bench/run.sh --publish; edit outside these marks) -->"
TWO_CLOCKS_END = "<!-- bench:two-clocks:end -->"
# The goals the numbers are held to.
EXCESS_GOAL_MS = 30
PASS_RATIO_GOAL = 3.0
EXACT_FROM = (10, 512)  # sample-exact, no overflow, no slip from this ring up
START_UP_NOTE = "0.5 s of output"


def value(number, digits=1, unit=""):
    return "—" if number is None else f"{number:.{digits}f}{unit}"


def yes_no(flag):
    return "—" if flag is None else ("yes" if flag else "no")


def cpu_total(row):
    return (row.get("cpu_ms_per_s") or {}).get("total")


def describe_row(row):
    return (f"{row['relay']} {row['config']}: delay {value(row.get('delay_ms'), 2)} ms "
            f"(design {row['design_ms']}, spread {value(row.get('spread_ms'), 2)}), "
            f"exact {yes_no(row.get('sample_exact'))}, overflows {row.get('overflows_shown')}, "
            f"slips {row.get('slips')}, cpu {value(cpu_total(row), 2)} ms/s")


def describe_two_clocks(run):
    facts = run["facts"]
    clocks, queue = facts.get("clocks") or {}, facts.get("queue") or {}
    corrections = facts.get("corrections_shown") or {}
    return (f"two clocks, {run['run']}: output clock {clocks.get('output_against_input_ppm')} ppm against the "
            f"input's; queue level {queue.get('level_buffers')} buffers, 20 s means {queue.get('deviation_min')} to "
            f"{queue.get('deviation_max')} off it; left out {corrections.get('left_out')}, silence added "
            f"{corrections.get('silences_added')}; {len(run['failures'])} failures")


def two_clocks_met(run):
    """Held within a buffer with the audio exact between the corrections: none of the checks failed,
    and the level was judged (not on a machine too busy for any level to be held)."""
    return run["held"] and not run["failures"] and not (run["facts"].get("queue") or {}).get("not_judged")


def two_clocks_table(runs):
    lines = ["| Run | output clock against the input's, ppm | queue level, buffers | 20 s means against it, "
             "buffers | whole delay, ms (spread in buffers) | buffers left out: overflows + hold | buffers of "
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
            f"{value(queue.get('deviation_min'), 2)} to {value(queue.get('deviation_max'), 2)} | "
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
             "sample-exact | overflows | slips | CPU ms per s |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for config in ordered_configs(rows):
        for row in (r for r in rows if r["config"] == config):
            overflows = "—" if row["relay"] != "sonvire" else str(row.get("overflows_shown"))
            slips = row.get("slips")
            if slips is None:
                slips = "—"
            elif slips:
                slips = f"{slips} (−{row['slip_frames_lost']}/+{row['slip_frames_inserted']} frames)"
            name = RELAY_NAMES[row["relay"]].replace("|", "\\|")  # a bar would end the cell
            lines.append(f"| {name} | {config} | {row['design_ms']} | "
                         f"{value(row.get('delay_ms'), 1)} | {value(row.get('spread_ms'), 1)} | "
                         f"{value(row.get('excess_ms'), 1)} | {value(row.get('ratio'), 2)} | "
                         f"{yes_no(row.get('sample_exact'))} | {overflows} | {slips} | "
                         f"{value(cpu_total(row), 1)} |")
    return lines


def goals(results):
    """Each goal with what was measured and whether it was met."""
    rows = results.get("rows", [])
    sonvire = [r for r in rows if r["relay"] == "sonvire"]
    lines = []
    if sonvire:
        worst = max(sonvire, key=lambda r: r.get("excess_ms") or 0)
        met = all((r.get("excess_ms") or 0) <= EXCESS_GOAL_MS for r in sonvire)
        lines.append(f"- Excess over the design delay at most {EXCESS_GOAL_MS} ms at every ring: "
                     f"{'met' if met else 'missed'} (largest {value(worst.get('excess_ms'))} ms at {worst['config']}).")
        upper = [r for r in sonvire if r["size"] >= EXACT_FROM[1] and r["count"] >= EXACT_FROM[0]]
        dirty = [r["config"] for r in upper if not r["clean"]]
        lines.append(f"- Sample-exact with no overflow and no slip from {EXACT_FROM[0]}/{EXACT_FROM[1]} up: "
                     f"{'met' if not dirty else 'missed at ' + ', '.join(dirty)}.")
        loop = {r["config"]: cpu_total(r) for r in rows if r["relay"] == "loopback"}
        costly = [r["config"] for r in sonvire
                  if cpu_total(r) is not None and loop.get(r["config"]) is not None and cpu_total(r) > loop[r["config"]]]
        if loop:
            lines.append(f"- CPU per relayed second no more than module-loopback's: "
                         f"{'met' if not costly else 'missed at ' + ', '.join(costly)}.")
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
    soak = results.get("soak")
    if soak:
        g = soak["glitches"]
        clean = not g["slips"] and not g["overflows_shown"] and soak["sample_exact"]
        lines.append(f"- Soak: zero overflows and slips, no drift, flat memory: "
                     f"{'met' if clean and not soak['drift_ms'] else 'see the soak below'}.")
    return lines


def pass_cost_table(passes):
    lines = ["| S | device | pass ns | copy ns (floor) | pass / floor | copy + zeroing ns | five queue operations ns |",
             "|---|---|---|---|---|---|---|"]
    for p in passes:
        lines.append(f"| {p['buffer_size']} | {p['device']} | {p['pass_ns']:.0f} | {p['copy_ns']:.0f} | "
                     f"{p['ratio']:.1f}x | {p['copy_and_zero_ns']:.0f} | {p.get('queue_ns', 0):.0f} |")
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
    experiment = results.get("experiment")
    if experiment:
        lines += ["### Experiment: the engine alone, with and without the output paused for the first batch", ""] + \
            start_up_table(experiment) + ["", "bench/engine_relay.exe runs the program's engine and relay thread "
                                          "on the mapper devices without the window; the paused variant calls "
                                          "waveOutPause before the first batch and waveOutRestart after it "
                                          "(not what the program does).", ""]
    sonvire = [r for r in rows if r["relay"] == "sonvire" and r.get("cpu_ms_per_s")]
    if sonvire:
        lines += ["### Where Sonvire's CPU goes (ms per second of relayed audio)", ""] + cpu_table(sonvire) + [
            "", "Threads of the Wine process of sonvire.exe by their Linux names: the main thread is the window's "
                "(the status display is redrawn ten times a second); winepulse_* and wine_mmdevapi_* are Wine's "
                "audio threads; the threads still called sonvire.exe are the relay thread and winmm's device thread.", ""]
    passes = results.get("pass_cost")
    if passes:
        lines += ["### One relay pass against its copy floor (in process, under Wine)", ""] + \
            pass_cost_table(passes) + ["", "Ring of 20; a pass takes one captured buffer, re-arms a capture header "
                                       "(zeroing its block), copies 2·S bytes and writes the playback header, and "
                                       "takes back one played header.", ""]
    soak = results.get("soak")
    if soak:
        g = soak["glitches"]
        start, end = soak.get("memory_start") or {}, soak.get("memory_end") or {}
        lines += [f"### Soak: {soak['config']} for {soak['seconds'] // 60} min, {soak['busy_loops']} busy loops", "",
                  f"- Sample-exact throughout: {yes_no(soak['sample_exact'])}; overflows shown {g['overflows_shown']}, "
                  f"slips {g['slips']} (−{g['slip_frames_lost']}/+{g['slip_frames_inserted']} frames).",
                  f"- Delay: {value(soak['delay_start_ms'], 2)} ms in the first minute, "
                  f"{value(soak['delay_end_ms'], 2)} ms in the last (drift {value(soak['drift_ms'], 2)} ms; design "
                  f"{soak['design_ms']} ms).",
                  f"- Delay per minute: {', '.join(value(w['delay_ms'], 0) for w in soak['windows'])} ms.",
                  f"- Wine process: anonymous resident memory {start.get('rss_anon_kb')} kB → {end.get('rss_anon_kb')} kB "
                  f"(largest {max((m.get('rss_anon_kb') or 0) for m in soak['memory'])} kB, read every "
                  f"{value(soak['memory'][1]['t_s'] if len(soak['memory']) > 1 else None, 0)} s), "
                  f"descriptors {start.get('descriptors')} → {end.get('descriptors')}, threads {start.get('threads')} → "
                  f"{end.get('threads')}.", ""]
    return "\n".join(lines)


def two_clocks_markdown(results):
    """The two-clock runs: their goal, the table and the queue's level per minute."""
    two_clocks = results.get("two_clocks")
    if not two_clocks:
        return None
    first = two_clocks[0]
    machine = results.get("machine", {})
    held = [run for run in two_clocks if run["held"]]
    missed = [run["run"] for run in held if not two_clocks_met(run)]
    lines = [f"### Two clocks: {first['config']} for {first['seconds'] // 60} min per run, two null sinks", "",
             f"Measured {first.get('started', results.get('started', ''))} on {machine.get('nproc')} × "
             f"{machine.get('cpu')}, {machine.get('wine')}, {machine.get('pulseaudio')}.", "",
             f"- Goal: two clocks (two null sinks), {first['seconds'] // 60} minutes: playback queue within one buffer "
             f"of its level, audio exact between corrections: "
             f"{'met' if held and not missed else 'missed (' + ', '.join(missed or ['no held run']) + ')'}.", ""] + \
        two_clocks_table(two_clocks) + [
            "", "Sonvire captures the monitor of one null sink and plays into another (tests/shell/relay_audio_test.py "
                "--two-clocks, the suite's run made longer, with its checks). Clocks: each sink's rate against the "
                "system clock from its recorder's arrivals. Queue level: mean of the playback queue bar over the 20 s "
                "after the start (read every 100 ms, the bar's figure turned back into buffers); every 20 s mean after "
                "it must lie within one buffer of it. Whole delay: input to output as the two recorders timed them "
                "(10 s medians; reported, not held). The audio is judged against a tap of what Sonvire captured.", ""]
    for run in two_clocks:
        means = (run["facts"].get("queue") or {}).get("means_every_10s", [])
        lines.append(f"- {run['run']}: queue level per minute (20 s means) "
                     f"{', '.join(value(m, 2) for m in means[::6]) or '—'} buffers.")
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
              "engine-paused": ("D", "tab:purple", -0.24)}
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
    headline = results.get("headline")
    if headline:
        lines.append(f"headline ({headline['seconds']} s clean): {headline['config']}")
    lines += [describe_two_clocks(run) for run in results.get("two_clocks", [])]
    soak = results.get("soak")
    if soak:
        g = soak["glitches"]
        lines.append(f"soak {soak['config']} {soak['seconds']} s: exact {soak['sample_exact']}, overflows "
                     f"{g['overflows_shown']}, slips {g['slips']}, delay {soak['delay_start_ms']} -> "
                     f"{soak['delay_end_ms']} ms, memory {soak.get('memory_start')} -> {soak.get('memory_end')}")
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
    # The experiment's paused start beside the program's own.
    paused = [r for r in results.get("experiment", []) if r["relay"] == "engine-paused"]
    # A plot against the configuration needs more than one (not the smoke run).
    have_plot = len(ordered_configs(results.get("rows", []))) > 1 and \
        plot(results["rows"] + paused, os.path.join(out, plot_name))
    text = markdown(results, plot_name if have_plot else None)
    two_clocks = two_clocks_markdown(results)
    with open(os.path.join(out, "table.md"), "w") as f:
        f.write(text + "\n" + (two_clocks + "\n" if two_clocks else ""))
    if not publish_to:
        return
    page = os.path.join(publish_to, "performance.md")
    current = open(page).read() if os.path.exists(page) else "# Performance\n"
    if results.get("rows"):  # a full run: the runs of --two-clocks alone leave this part alone
        current = replace_marked(current, MARK_BEGIN, MARK_END, text)
    if two_clocks:
        current = replace_marked(current, TWO_CLOCKS_BEGIN, TWO_CLOCKS_END, two_clocks)
    with open(page, "w") as f:
        f.write(current)
    if have_plot:
        import shutil
        shutil.copy(os.path.join(out, plot_name), os.path.join(publish_to, plot_name))
