#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine,
# side by side: each test in a sandbox of its own (tools/test-sandbox.py:
# its own Wine prefix, virtual display and, when it needs one, sound server),
# so no display and no sound server are needed.
#   tools/test.sh [BUILD_DIR] [-- CTEST_ARGS...]
# SONVIRE_TEST_JOBS sets how many tests run at once (default: the usable
# cores, at most 16).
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

# nproc counts the cores this process may use (taskset, cgroups): one test
# per core. At most 16: the run is as long as its longest tests (the relay
# under load runs alone, the 200 Stop/Start cycles take a minute), so more
# jobs would finish no sooner and only load the live tests with more Wine.
jobs=$(nproc)
[ "$jobs" -le 16 ] || jobs=16
jobs=${SONVIRE_TEST_JOBS:-$jobs}
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@") || status=$?
# Whatever happened, leave no wine server or sound server of a test behind.
/usr/bin/python3 -B "$root/tools/test-sandbox.py" "$build/test-runtime" --stop-all || true
echo "tests: $(( $(date +%s) - built )) s"
exit $status
