#!/usr/bin/env bash
# Installs what is missing, builds Sonvire and starts it under Wine on your
# display. When no sound server answers, a private PulseAudio daemon with
# null sinks is started for the run (and stopped afterwards).
#   tools/run.sh [SONVIRE_ARGS...]      e.g. tools/run.sh -start
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build

bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$build"

program=$build/bin/sonvire.exe
if [ ! -f "$program" ]; then
  echo "run.sh: $program has not been built yet" >&2
  exit 1
fi

export WINEPREFIX=$build/run-runtime/wineprefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Whatever ends the run (the window closed, Ctrl-C, TERM), nothing of its
# own is left: not the program, not its wine server, not a private daemon.
private_pulse=""
program_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$program_pid" ]; then wait "$program_pid" 2>/dev/null || true; fi
  if [ -n "$private_pulse" ]; then "$root/tools/audio/pulse-bus.sh" stop "$private_pulse"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! pactl info >/dev/null 2>&1; then
  private_pulse=$build/run-runtime/pulse
  "$root/tools/audio/pulse-bus.sh" start "$private_pulse"
  export PULSE_SERVER="unix:$private_pulse/pulse/native"
  echo "run.sh: no sound server was running; started a private one with null sinks"
fi

"$root/tools/wine-prefix.sh"
# In the background, so that a signal reaches the traps at once (bash runs
# them only after a foreground command has ended).
if [ -n "${DISPLAY-}" ]; then
  wine "$program" "$@" &
else
  echo "run.sh: no DISPLAY; running on a virtual display (xvfb-run)"
  xvfb-run -a wine "$program" "$@" &
fi
program_pid=$!
wait "$program_pid"
