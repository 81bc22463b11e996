#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine
# with a virtual display (xvfb-run), so GUI tests need no real display.
#   tools/test.sh [BUILD_DIR] [-- CTEST_ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then build=$1; shift; fi
[ "${1-}" = "--" ] && shift

bash "$root/tools/setup.sh"
start=$(date +%s)
bash "$root/tools/build.sh" "$build"
built=$(date +%s)
echo "build: $((built - start)) s"

status=0
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure "$@") || status=$?
# Whatever happened, leave no wine server or sound server behind.
"$build/wine-run.sh" --stop || true
"$root/tools/audio/pulse-bus.sh" stop "$build/test-runtime/pulse" || true
echo "tests: $(( $(date +%s) - built )) s"
exit $status
