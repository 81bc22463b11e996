#!/usr/bin/env bash
# Refreshes the pictures of Sonvire's window (README.md, docs/using.md)
# under Wine on a virtual display, cut out of the screen:
# docs/sonvire-window.png at 96 DPI (100 %) and
# docs/sonvire-window-144dpi.png at 144 DPI (150 %). The DPI is Wine's
# LogPixels, set in a Wine prefix of the script's own (the build's prefix,
# which the tests start from, is left as it is).
#   tools/screenshot.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ -x "$build/wine-run.sh" ] || { echo "screenshot.sh: build first (tools/build.sh)" >&2; exit 1; }
work=$(mktemp -d)
export SONVIRE_WINEPREFIX="$work/prefix"
trap '"$build/wine-run.sh" --stop; rm -rf "$work"' EXIT
cp "$build/bin/sonvire.exe" "$work/"
"$build/wine-run.sh" --boot

# shoot DPI PICTURE: the window at that DPI, trimmed out of the screen once
# it is drawn (two screens alike that are not blank).
shoot() {
  # On the display: the first program of a wine server starts its desktop there.
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$2/wine-run.sh" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$3" /f >/dev/null
    cd "$1" && "$2/wine-run.sh" ./sonvire.exe & pid=$!
    for attempt in $(seq 60); do
      sleep 1
      import -window root "$1/screen.png"
      case "$(/usr/bin/convert "$1/screen.png" -format "%@" info: 2>/dev/null)" in 0x0*) continue ;; esac
      if [ -f "$1/last.png" ] && /usr/bin/compare -metric AE "$1/screen.png" "$1/last.png" null: 2>/dev/null; then
        break
      fi
      cp "$1/screen.png" "$1/last.png"
    done
    kill $pid 2>/dev/null || true
    "$2/wine-run.sh" --stop
  ' _ "$work" "$build" "$1"
  rm -f "$work/last.png"
  /usr/bin/convert "$work/screen.png" -trim +repage "$root/docs/$2"
  echo "wrote docs/$2"
}
shoot 96 sonvire-window.png
shoot 144 sonvire-window-144dpi.png
