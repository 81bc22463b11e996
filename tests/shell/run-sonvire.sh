#!/usr/bin/env bash
# The relay command for tools/audio/relay-session.sh: runs the real
# sonvire.exe under Wine from WORK_DIR (which holds sonvire.exe and its
# config.ini) until it is sent TERM, then stops it the way a user would.
#   run-sonvire.sh BUILD_DIR WORK_DIR [SONVIRE_ARGS...]
# With SONVIRE_PROGRAM_DIR set, sonvire.exe lies there instead (one program
# folder for several copies); with SONVIRE_SETTINGS=NAME.ini it runs on that
# settings file of its folder ("-config NAME.ini", its window "Sonvire -
# NAME"). WORK_DIR keeps the records either way. With SONVIRE_STOP_BY_EXIT=1
# it is stopped as a script would stop it: "sonvire.exe -exit" on its file,
# whose exit code is left in WORK_DIR/exit-command.txt.
# Leaves in WORK_DIR: status.txt (the window's state line when the relay was
# stopped), corrections.txt (the delay corrections it showed then), exit.txt
# (Sonvire's exit code after the close).
# With RELAY_INPUT_NAME and RELAY_OUTPUT_NAME set (relay-session.sh sets them),
# Sonvire relays between the devices Wine lists by those names.
# With SONVIRE_TOGGLE_BYPASS_EVERY=S in the environment, the Bypass box is
# pressed every S seconds while the relay runs. With
# SONVIRE_QUEUE_TRACE_EVERY_MS=MS the two queue bars are read every MS
# milliseconds into WORK_DIR/queues.txt (sonvire-probe queues-every) until
# the relay is stopped. Without -start among SONVIRE_ARGS, Start is pressed
# once the window is up and the trace (if any) has its first reading, so
# that the trace holds the relay's first moment.
set -u
build=$1 work=$2
shift 2
program=${SONVIRE_PROGRAM_DIR:-$work}
settings=${SONVIRE_SETTINGS:-config.ini}
config=()
SONVIRE_PROBE_TITLE=Sonvire
if [ -n "${SONVIRE_SETTINGS-}" ]; then
  config=(-config "$settings")
  SONVIRE_PROBE_TITLE="Sonvire - ${settings%.*}"
fi
probe() { "$build/wine-run.sh" "$build/tests/support/sonvire-probe.exe" "$@"; }
# The probe reads this Sonvire's window, not another test's.
SONVIRE_PROBE_PROGRAM="Z:$(cd "$program" && pwd | tr / '\\')\\sonvire.exe"
export SONVIRE_PROBE_PROGRAM SONVIRE_PROBE_TITLE

rm -f "$work/status.txt" "$work/corrections.txt" "$work/exit.txt" "$work/exit-command.txt"
# The session's devices by name, when it names them (relay-session.sh
# --two-clocks, --bus); otherwise the settings file's own choice.
if [ -n "${RELAY_INPUT_NAME-}" ]; then
  printf 'indevicename=%s\r\noutdevicename=%s\r\n' "$RELAY_INPUT_NAME" "$RELAY_OUTPUT_NAME" >>"$program/$settings"
fi
# Sonvire runs in a session of its own, so the TERM meant for this script
# never reaches Wine; the watcher that records its exit code ignores TERM.
(
  trap '' TERM
  cd "$program" && setsid -w "$build/wine-run.sh" ./sonvire.exe "$@" "${config[@]}" >"$work/sonvire.log" 2>&1
  echo $? >"$work/exit.txt"
) &

toggler="" tracer=""
stop_like_a_user() {
  [ -n "$toggler" ] && kill "$toggler" 2>/dev/null
  [ -n "$tracer" ] && kill "$tracer" 2>/dev/null
  probe status >"$work/status.txt" 2>>"$work/probe.log"
  probe corrections >"$work/corrections.txt" 2>>"$work/probe.log"
  if [ "${SONVIRE_STOP_BY_EXIT-}" = 1 ]; then
    # In a session of its own, as Sonvire is: the command outlives this script.
    setsid bash -c 'cd "$1" && shift && "$@" >>"$0/probe.log" 2>&1; echo $? >"$0/exit-command.txt"' \
      "$work" "$program" "$build/wine-run.sh" ./sonvire.exe -exit "${config[@]}" &
    exit 0
  fi
  probe press-start 2>>"$work/probe.log"
  # Closing takes a moment under Wine: it goes on after this script ends.
  probe close 2>>"$work/probe.log" &
  exit 0
}
trap stop_like_a_user TERM
probe wait 60 >>"$work/probe.log" 2>&1 || echo "no window" >>"$work/probe.log"
if [ -n "${SONVIRE_TOGGLE_BYPASS_EVERY-}" ]; then
  bypass_index=19  # the Bypass box's place in the window's creation order
  while sleep "$SONVIRE_TOGGLE_BYPASS_EVERY"; do probe press $bypass_index; done &
  toggler=$!
fi
if [ -n "${SONVIRE_QUEUE_TRACE_EVERY_MS-}" ]; then
  # exec: the id is the probe's own, so the trace ends when the relay stops.
  (exec "$build/wine-run.sh" "$build/tests/support/sonvire-probe.exe" queues-every \
    "$SONVIRE_QUEUE_TRACE_EVERY_MS" >"$work/queues.txt" 2>>"$work/probe.log") &
  tracer=$!
  while [ ! -s "$work/queues.txt" ] && kill -0 "$tracer" 2>/dev/null; do sleep 0.05; done
fi
case " $* " in
  *" -start "*) ;;
  *) probe press-start 2>>"$work/probe.log" ;;
esac
while [ ! -f "$work/exit.txt" ]; do sleep 0.2; done
