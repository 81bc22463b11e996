#!/usr/bin/env bash
# One measured run of a relay on the test bus of a private sound server.
#
#   relay-session.sh [options] PULSE_DIR SECONDS 'RELAY COMMAND'
#
# Records bus.monitor (4 channels: the relay's input and output on one clock),
# plays the test signal into "feed", runs the relay command (a bash command
# line, in its own process group, with PULSE_SERVER set) for the warm-up plus
# SECONDS, stops everything and analyses the recording. The relay captures
# "feed_in" and plays into "relay_out" (the server's defaults).
#
# Options:
#   --out DIR        keep signal.raw, recording.raw, report.json, relay.log
#                    here (default: a new directory under /tmp)
#   --warmup S       seconds before anything is judged (default 3)
#   --relay-after S  start the relay this many seconds after the feed (default
#                    0); the run still lasts the warm-up plus SECONDS
#   --signal ARGS    more testsignal.py options, e.g. "--full-range"
#   --analyze ARGS   more analyze.py options, e.g. "--expect-transform negate --require-exact"
#   --no-analysis    keep the recording, analyse nothing (long runs: analyse
#                    it in pieces, the analyzer holds it all in memory)
#   --relay-running  the relay is on the bus already, or comes onto it by
#                    itself (one that resumes on its own): streams found on
#                    the bus are taken for its own
#
# Exit status: the analyzer's (0, or 1 with --require-exact and a faulty
# copy); 3 when the relay ended by itself before it was stopped; 2 on misuse.
set -u
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3   # Debian's, which has numpy
out="" warmup=3 relay_after=0 signal_args="" analyze_args="" analysis=yes relay_running=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --relay-after) relay_after=$2; shift 2 ;;
    --signal) signal_args=$2; shift 2 ;;
    --analyze) analyze_args=$2; shift 2 ;;
    --no-analysis) analysis=""; shift ;;
    --relay-running) relay_running=yes; shift ;;
    --) shift; break ;;
    -*) echo "relay-session.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 3 ]; then
  awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0" >&2
  exit 2
fi
pulse_dir=$1 seconds=$2 relay_command=$3
export PULSE_SERVER="unix:$pulse_dir/pulse/native"
if ! pactl info >/dev/null 2>&1; then
  echo "relay-session.sh: no sound server at $PULSE_SERVER (start it: pulse-bus.sh start $pulse_dir)" >&2
  exit 2
fi
# Anything else playing or recording on the bus (a relay left over from an
# earlier run, say) would be measured too.
others=$({ pactl list short sink-inputs; pactl list short source-outputs; } |
  awk '$4 !~ /^module-remap-(sink|source)\.c$/')
if [ -n "$others" ] && [ -z "$relay_running" ]; then
  printf 'relay-session.sh: the bus is in use by other streams:\n%s\n' "$others" >&2
  exit 2
fi
if [ -z "$out" ]; then out=$(mktemp -d /tmp/relay-session.XXXXXX); fi
mkdir -p "$out"

run_seconds=$(awk -v w="$warmup" -v s="$seconds" 'BEGIN { print w + s }')
# The signal outlasts the run, so the relay never sees the feed end.
signal_seconds=$(awk -v r="$run_seconds" 'BEGIN { print r + 3 }')
# shellcheck disable=SC2086  # the option strings are word lists on purpose
"$python" "$here/testsignal.py" --seconds "$signal_seconds" -o "$out/signal.raw" $signal_args || exit 2

format=(--format=s16le --rate=44100 --raw)
pause() {  # a sleep that a TERM interrupts at once
  sleep "$1" & wait $!
}
stop_group() {  # process group id: TERM, then KILL if it lingers
  [ -n "$1" ] || return 0
  kill -TERM -- "-$1" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 -- "-$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$1" 2>/dev/null
}
recorder="" feed="" relay=""
trap 'stop_group "$relay"; stop_group "$feed"; stop_group "$recorder"; exit 2' INT TERM

# Each background job leads its own process group, so a relay made of several
# processes (a pipeline, Wine's) is stopped as a whole.
set -m
# A small recording latency: the recorder reads often and never overruns.
parec --device=bus.monitor --channels=4 --channel-map=front-left,front-right,rear-left,rear-right \
  "${format[@]}" --latency-msec=20 >"$out/recording.raw" 2>"$out/recorder.log" &
recorder=$!
pacat --playback --device=feed --channels=2 "${format[@]}" "$out/signal.raw" 2>"$out/feed.log" &
feed=$!
pause "$relay_after"
bash -c "$relay_command" >"$out/relay.log" 2>&1 &
relay=$!
set +m  # no job notices ("Terminated") in the output

pause "$(awk -v r="$run_seconds" -v a="$relay_after" 'BEGIN { print (r > a) ? r - a : 0 }')"
relay_ended_early=""
if ! kill -0 "$relay" 2>/dev/null; then
  wait "$relay"
  relay_ended_early=$?
fi
stop_group "$relay"
# Some silence after the relay stopped, so its last output is recorded.
sleep 0.5
stop_group "$feed"
stop_group "$recorder"
wait 2>/dev/null
trap - INT TERM

status=0
if [ -n "$analysis" ]; then
  # shellcheck disable=SC2086
  "$python" "$here/analyze.py" "$out/recording.raw" --warmup "$warmup" --signal-file "$out/signal.raw" \
    --json "$out/report.json" $analyze_args
  status=$?
fi
echo "session files: $out"
if [ -n "$relay_ended_early" ]; then
  echo "relay-session.sh: the relay ended by itself before it was stopped (exit status $relay_ended_early; see $out/relay.log)" >&2
  exit 3
fi
exit $status
