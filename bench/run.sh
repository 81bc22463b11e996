#!/usr/bin/env bash
# The relay benchmark, in one command: builds, starts what it needs, measures
# Sonvire against PulseAudio's module-loopback and parec | pacat on the
# one-clock test bus, and writes the results.
#
#   bench/run.sh [BUILD_DIR] [--quick | --smoke] [--soak | --only-soak | --only-cpu | --two-clocks | --rates |
#                --formats]
#                [--publish] [--render-only] [--no-build] [--out DIR]
#
#   (none)       every relay at every ring (15 s each), the excess breakdown,
#                the start comparison (the engine alone with the program's
#                start and the old one at every ring), Sonvire for 60 s at
#                the goal's short rings, the simulated drift table, the CPU
#                side by side (three rounds of 24 s), the headline search
#                (60 s runs): about 25 minutes
#   --quick      the same with shorter runs (8 s, CPU two rounds of 14 s,
#                20 s for the short rings and the headline)
#   --smoke      one short Sonvire run at 20/512 and one short round of the
#                CPU side by side (the ctest smoke test)
#   --soak       also the two 10-minute soaks at 60/512 with every core busy,
#                the delay hold on and off (holddelay=0), and the drift table;
#                and the two-clock runs: 20/512 for 10 minutes across two null
#                sinks, the output's clock ahead by about 150 and 400 ppm,
#                the input's by as much, and the first again unheld, side by
#                side (with --quick 2 minutes each)
#   --only-soak  only the soaks and the drift table, added to an earlier
#                run's results in --out (if any); --publish writes only
#                their own block
#   --only-cpu   only the CPU side by side at 60/512 (Sonvire, the engine
#                alone, the minimal winmm relay), added to an earlier run's
#                results in --out; with --quick shorter (about 2 minutes,
#                else about 5); --publish writes only its own block
#   --two-clocks only the two-clock runs, added to an earlier run's results
#                in --out (about 15 minutes)
#   --rates      only the rate rows, added to an earlier run's results in
#                --out: Sonvire at every ring on buses of the run's own, at
#                44100 on a 44.1 kHz bus, 48000 and 44100 on a 48 kHz bus,
#                96000 on a 96 kHz bus (about 15 minutes, with --quick 11);
#                --publish writes its own block
#   --formats    only the format rows, added to an earlier run's results in
#                --out: Sonvire at 20/512 and 60/512 at 48000 in 16-bit
#                stereo, 16-bit with the left input on both, 24-bit stereo on
#                a 24-bit bus, and 16-bit stereo on that bus, on buses of the
#                run's own, and the relay pass in process at 16 and 24 bits
#                in stereo, left on both and mono (about 6 minutes);
#                --publish writes its own block
#   --publish    write the table and the plot into docs/performance.md/.png
#   --render-only  measure nothing: write the outputs (and, with --publish,
#                docs/) again from DIR/results.json
#   --no-build   use the build as it is
#   --out DIR    results directory (default BUILD_DIR/bench-results)
#
# BUILD_DIR defaults to build/. Writes DIR/results.json, DIR/table.md,
# DIR/performance.png and keeps every run's recording and logs in DIR/runs.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi
build=$(mkdir -p "$build" && cd "$build" && pwd)
out="" do_build=yes pass=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --no-build) do_build=""; shift ;;
    --quick|--smoke|--soak|--only-soak|--only-cpu|--two-clocks|--rates|--formats|--publish|--render-only)
      pass+=("$1"); shift ;;
    *) awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0" >&2; exit 2 ;;
  esac
done
out=${out:-$build/bench-results}
mkdir -p "$out"
bench=(/usr/bin/python3 -B "$root/bench/bench.py" --source "$root" --build "$build" --out "$out" "${pass[@]}")
case " ${pass[*]-} " in *" --render-only "*) exec "${bench[@]}" ;; esac

if [ -n "$do_build" ]; then
  bash "$root/tools/setup.sh"  # a fresh machine has none of the tools
  "$root/tools/build.sh" "$build" >"$out/build.log" 2>&1 || { tail -20 "$out/build.log" >&2; exit 1; }
fi
for needed in "$build/bin/sonvire.exe" "$build/bench/pass_cost.exe" "$build/bench/engine_relay.exe" \
    "$build/bench/minimal_relay.exe" "$build/tests/support/sonvire-probe.exe"; do
  [ -f "$needed" ] || { echo "run.sh: $needed is missing (build first)" >&2; exit 1; }
done
"$build/wine-run.sh" --boot || exit 1

# The build's private sound server (or a test sandbox's own): started here
# unless it already runs, and then stopped again at the end.
pulse=$("$build/wine-run.sh" --pulse-dir)
if ! PULSE_SERVER="unix:$pulse/pulse/native" pactl info >/dev/null 2>&1; then
  "$root/tools/audio/pulse-bus.sh" start "$pulse" || exit 1
  trap '"$root/tools/audio/pulse-bus.sh" stop "$pulse"' EXIT
fi

if [ -z "${DISPLAY:-}" ]; then
  # Sonvire is a window: a virtual display when there is none.
  xvfb-run -a -s "-screen 0 1280x1024x24" "${bench[@]}"
else
  "${bench[@]}"
fi
