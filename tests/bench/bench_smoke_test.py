#!/usr/bin/python3
"""A smoke run of the relay benchmark: bench/run.sh --smoke relays a few
seconds through the real sonvire.exe at 20/512, times the relay pass and
runs one short round of the CPU side by side at 60/512.

Asserted about what it wrote:
- results.json has the Sonvire row for 20/512 with a measured delay (bursts
  found, a median that is not below the design delay: the first half-ring
  is held back before anything plays), its sample-exact flag computed (a
  bool), the window's overflow count and the delay hold's corrections read,
  and a CPU figure;
- table.md shows that row with the same numbers, the corrections among them;
- the pass cost has every buffer size for both devices, each pass costing
  more than its copy alone, with nothing dropped;
- the CPU side by side has a run of Sonvire, the engine alone and the
  minimal relay, each relaying (a measured delay not below the design) with
  a CPU figure from its threads, Sonvire's window thread among them, and
  table.md shows each relay's figure and both CPU goals.

  bench_smoke_test.py SOURCE_DIR BUILD_DIR OUT_DIR
"""
import json
import os
import shutil
import subprocess
import sys

DESIGN_MS = 58.0  # 10 buffers of 256 frames at 44100 Hz
SIZES = {256, 512, 1024, 2048}
CPU_DESIGN_MS = 174.1  # 30 buffers of 256 frames
CPU_NAMES = {"sonvire": "Sonvire (Wine)", "engine": "engine alone", "minimal": "minimal winmm relay"}


def main():
    source, build, out = sys.argv[1:4]
    shutil.rmtree(out, ignore_errors=True)
    run = subprocess.run([os.path.join(source, "bench", "run.sh"), build, "--smoke", "--no-build", "--out", out],
                         capture_output=True, text=True, timeout=170)
    print(run.stdout[-3000:], run.stderr[-3000:])
    failures = []

    def check(condition, text):
        if not condition:
            failures.append(text)

    check(run.returncode == 0, f"bench/run.sh --smoke exited with {run.returncode}")
    results_file = os.path.join(out, "results.json")
    if not os.path.exists(results_file):
        return finish(failures + ["no results.json"])
    with open(results_file) as f:
        results = json.load(f)
    rows = [r for r in results.get("rows", []) if r["relay"] == "sonvire" and r["config"] == "20/512"]
    check(len(rows) == 1, f"one Sonvire 20/512 row expected, got {len(rows)}")
    if rows:
        row = rows[0]
        delay = row.get("delay_ms")
        check(isinstance(delay, (int, float)), f"no measured delay: {delay!r}")
        check((row.get("bursts") or 0) >= 3, f"too few bursts measured: {row.get('bursts')}")
        check(row["design_ms"] == DESIGN_MS, f"design delay {row['design_ms']}, expected {DESIGN_MS}")
        if isinstance(delay, (int, float)):
            check(DESIGN_MS <= delay < 1000, f"delay {delay} ms is not at least the design delay, or absurd")
        check(isinstance(row.get("sample_exact"), bool), f"sample-exact not computed: {row.get('sample_exact')!r}")
        check(isinstance(row.get("overflows_shown"), int), f"overflow count not read: {row.get('overflows_shown')!r}")
        corrections = (row.get("held_drops"), row.get("held_silences"))
        check(all(isinstance(c, int) for c in corrections), f"hold corrections not read: {corrections!r}")
        check(row.get("latency_label") == "Latency 55 ms", f"latency label {row.get('latency_label')!r}")
        cpu = (row.get("cpu_ms_per_s") or {}).get("total")
        check(isinstance(cpu, (int, float)) and cpu > 0, f"no CPU figure: {cpu!r}")
        with open(os.path.join(out, "table.md")) as f:
            table = f.read()
        exact = "yes" if row.get("sample_exact") else "no"
        expected = f"| Sonvire (Wine) | 20/512 | {DESIGN_MS} | {delay:.1f} |" if isinstance(delay, (int, float)) else None
        check(expected is not None and expected in table, f"table.md lacks the row {expected!r}")
        line = next((l for l in table.splitlines() if expected and l.startswith(expected)), "")
        check(f"| {exact} |" in line, f"the table row does not show sample-exact {exact}: {line!r}")
        check(f"| {corrections[0]}/{corrections[1]} |" in line, f"the table row does not show the corrections: {line!r}")
    passes = results.get("pass_cost", [])
    for device in ("scripted fake", "bare"):
        own = [p for p in passes if p["device"] == device]
        check({p["buffer_size"] for p in own} == SIZES, f"pass cost sizes for {device}: {[p['buffer_size'] for p in own]}")
        for p in own:
            check(p["pass_ns"] > p["copy_ns"] > 0, f"pass {p['pass_ns']} ns not above its copy {p['copy_ns']} ns")
            check(p["overflows"] == 0 and p["relayed_every_buffer"], f"pass cost dropped buffers: {p}")
    check_cpu_side_by_side(results.get("cpu_side_by_side"), out, check)
    return finish(failures)


def check_cpu_side_by_side(section, out, check):
    if not section:
        check(False, "no CPU side by side")
        return
    runs = {run["relay"]: run for run in section.get("runs", []) if run["config"] == "60/512"}
    check(set(runs) == set(CPU_NAMES), f"side by side runs: {sorted(runs)}")
    with open(os.path.join(out, "table.md")) as f:
        table = f.read()
    for relay, run in runs.items():
        delay = run.get("delay_ms")
        check(isinstance(delay, (int, float)) and CPU_DESIGN_MS <= delay < 1000, f"{relay}: delay {delay!r}")
        cpu = run.get("cpu_schedstat") or {}
        check(isinstance(cpu.get("total"), (int, float)) and cpu["total"] > 0, f"{relay}: no CPU figure: {cpu!r}")
        check(cpu.get("metered_s", 0) >= 2, f"{relay}: metered only {cpu.get('metered_s')!r} s")
        if isinstance(cpu.get("total"), (int, float)):
            # One round: its median is its own figure.
            check(f"| {CPU_NAMES[relay]} | {cpu['total']:.1f} |" in table, f"table.md lacks the {relay} figure")
    window = ((runs.get("sonvire") or {}).get("cpu_schedstat") or {}).get("threads", {}).get("main thread")
    check(isinstance(window, (int, float)) and window > 0, f"no window thread figure: {window!r}")
    for goal in ("- Sonvire at most the engine alone + 5 ms/s: ", "- Window thread at most 5 ms/s: "):
        check(goal + "met" in table or goal + "missed" in table, f"table.md lacks the goal {goal!r}")


def finish(failures):
    for failure in failures:
        print(f"FAIL: {failure}")
    print("1 passed, 0 failed" if not failures else "0 passed, 1 failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
