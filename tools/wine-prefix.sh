#!/usr/bin/env bash
# Makes the Wine prefix $WINEPREFIX when it is missing and gives it (a new
# one or an old one alike) the settings in wine-prefix.reg. The caller sets
# WINEPREFIX, WINEARCH and WINEDLLOVERRIDES. Cheap when nothing changed: the
# settings applied are kept in the prefix and compared, together with Wine's
# own update stamp (an update of the prefix by a new Wine resets them).
#   wine-prefix.sh
set -eu
: "${WINEPREFIX:?wine-prefix.sh: set WINEPREFIX}"
settings=$(cd "$(dirname "$0")" && pwd)/wine-prefix.reg
applied=$WINEPREFIX/applied-settings.reg

wanted() { cat "$settings"; cat "$WINEPREFIX/.update-timestamp" 2>/dev/null || true; }
if [ -f "$WINEPREFIX/system.reg" ] && wanted | cmp -s - "$applied"; then
  exit 0
fi

mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi
wine reg import "Z:$settings"
# The registry is on disk once the server has ended.
wineserver -w >/dev/null 2>&1 || true
[ -f "$WINEPREFIX/system.reg" ] || { echo "wine-prefix.sh: no wine prefix was made in $WINEPREFIX" >&2; exit 1; }
wanted >"$applied"
