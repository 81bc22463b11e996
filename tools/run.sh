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

private_pulse=""
if ! pactl info >/dev/null 2>&1; then
  private_pulse=$build/run-runtime/pulse
  "$root/tools/audio/pulse-bus.sh" start "$private_pulse"
  export PULSE_SERVER="unix:$private_pulse/pulse/native"
  echo "run.sh: no sound server was running; started a private one with null sinks"
fi
cleanup() {
  [ -n "$private_pulse" ] && "$root/tools/audio/pulse-bus.sh" stop "$private_pulse"
  return 0
}
trap cleanup EXIT

"$root/tools/wine-prefix.sh"
if [ -n "${DISPLAY-}" ]; then
  wine "$program" "$@"
else
  echo "run.sh: no DISPLAY; running on a virtual display (xvfb-run)"
  xvfb-run -a wine "$program" "$@"
fi
