#!/usr/bin/env bash
# Refreshes docs/sonvire-window.png: Sonvire's window under Wine on a
# virtual display, cut out of the screen.
#   tools/screenshot.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ -x "$build/wine-run.sh" ] || { echo "screenshot.sh: build first (tools/build.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/bin/sonvire.exe" "$work/"
"$build/wine-run.sh" --boot
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  cd "$1" && "$2/wine-run.sh" ./sonvire.exe & pid=$!
  sleep 10
  import -window root "$1/screen.png"
  kill $pid 2>/dev/null || true
  "$2/wine-run.sh" --stop
' _ "$work" "$build"
/usr/bin/convert "$work/screen.png" -trim +repage "$root/docs/sonvire-window.png"
echo "wrote docs/sonvire-window.png"
