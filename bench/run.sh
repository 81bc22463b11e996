#!/usr/bin/env bash
# The relay benchmark, in one command: builds, starts what it needs, measures
# Sonvire against PulseAudio's module-loopback and parec | pacat on the
# one-clock test bus, and writes the results.
#
#   bench/run.sh [BUILD_DIR] [--quick | --smoke] [--soak | --only-soak | --two-clocks]
#                [--publish] [--render-only] [--no-build] [--out DIR]
#
#   (none)       every relay at every ring (15 s each), the excess breakdown,
#                the start-up experiment, the headline search (60 s runs):
#                about 12 minutes
#   --quick      the same with shorter runs (8 s, 20 s headline)
#   --smoke      one short Sonvire run at 20/512 (the ctest smoke test)
#   --soak       also the 10-minute soak at 60/512 with every core busy, and
#                the two-clock runs: 20/512 for 10 minutes across two null
#                sinks, the output's clock ahead, the input's ahead, and the
#                first again unheld (30 minutes more)
#   --only-soak  only the soak and the two-clock runs, added to an earlier
#                run's results in --out
#   --two-clocks only the two-clock runs, added to an earlier run's results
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
    --quick|--smoke|--soak|--only-soak|--two-clocks|--publish|--render-only) pass+=("$1"); shift ;;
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
for needed in "$build/bin/sonvire.exe" "$build/bench/pass_cost.exe" "$build/tests/support/sonvire-probe.exe"; do
  [ -f "$needed" ] || { echo "run.sh: $needed is missing (build first)" >&2; exit 1; }
done
"$build/wine-run.sh" --boot || exit 1

# The build's private sound server: started here unless it already runs (the
# ctest fixture starts it), and then stopped again at the end.
pulse=$build/test-runtime/pulse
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
