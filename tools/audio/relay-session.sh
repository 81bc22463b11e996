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
# Signal, recordings and analysis are at the bus's rate (pulse-bus.sh rate) and
# in its sample format (pulse-bus.sh format: 16 or 24 bits).
# The relay command finds its devices in its environment: RELAY_SOURCE and
# RELAY_SINK (the sound server's names), RELAY_INPUT_NAME and
# RELAY_OUTPUT_NAME (as Wine lists them; empty on the bus, whose devices are
# the defaults), and the bus's rate in RELAY_RATE and its bits per sample in
# RELAY_BITS.
#
# Options:
#   --out DIR        keep signal.raw, recording.raw, report.json, relay.log
#                    here (default: a new directory under /tmp)
#   --warmup S       seconds before anything is judged (default 3)
#   --relay-after S  start the relay this many seconds after the feed (default
#                    0); the run still lasts the warm-up plus SECONDS
#   --signal ARGS    more testsignal.py options, e.g. "--full-range"
#   --analyze ARGS   more analyze.py options, e.g. "--expect-transform negate --require-exact",
#                    "--relay-rate 44100" for a relay at another rate than the bus's
#   --no-analysis    keep the recording, analyse nothing (long runs: analyse
#                    it in pieces, the analyzer holds it all in memory)
#   --relay-running  the relay is on the bus already, or comes onto it by
#                    itself (one that resumes on its own): streams found on
#                    the bus are taken for its own
#   --two-clocks     input and output on two null sinks of their own, each
#                    its own clock, loaded for the session: the signal is
#                    played into clock_a, the relay captures clock_a.monitor
#                    and plays into clock_b. input.raw and output.raw record
#                    the two monitors (stereo, each on its sink's clock),
#                    clocks.json holds each sink's rate against the system
#                    clock and B's against A's, and the output is placed
#                    against the signal by its content. The two sinks run at
#                    the bus's rate.
#   --pace-input MS  with --two-clocks, also a stream of digital silence into
#                    clock_a at a latency of MS: a null sink's clock runs the
#                    faster the smaller the latency its streams ask for, so
#                    the input's clock then runs ahead of the output's (8 ms:
#                    by about 400 ppm; README.md has the figures). Mixed with
#                    silence, the signal stays what it was.
#   --pace-output MS the same into clock_b instead: the output's clock then
#                    runs further ahead of the input's (9 ms: by about 400
#                    ppm); the relay's output, mixed with silence, stays
#                    what it was.
#   --bus NAME       a bus of the session's own in place of the test bus,
#                    loaded for the session and made as the test bus is
#                    (bus.pa), at its rate: the 4-channel null sink NAME, the
#                    remaps NAME_feed, NAME_out and NAME_in, each described
#                    (and listed by Wine) by its own name. Sessions on buses
#                    of their own run side by side, each relay on one clock.
#
# Exit status: the analyzer's (0, or 1 with --require-exact and a faulty
# copy); 3 when the relay ended by itself before it was stopped; 2 on misuse.
set -u
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3   # Debian's, which has numpy
out="" warmup=3 relay_after=0 signal_args="" analyze_args="" analysis=yes relay_running="" two_clocks=""
pace_ms="" pace_sink="" bus=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --relay-after) relay_after=$2; shift 2 ;;
    --signal) signal_args=$2; shift 2 ;;
    --analyze) analyze_args=$2; shift 2 ;;
    --no-analysis) analysis=""; shift ;;
    --relay-running) relay_running=yes; shift ;;
    --two-clocks) two_clocks=yes; shift ;;
    --pace-input) pace_ms=$2 pace_sink=clock_a; shift 2 ;;
    --pace-output) pace_ms=$2 pace_sink=clock_b; shift 2 ;;
    --bus) bus=$2; shift 2 ;;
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
rate=$("$here/pulse-bus.sh" rate "$pulse_dir") || exit 2
sample_format=$("$here/pulse-bus.sh" format "$pulse_dir") || exit 2
case "$sample_format" in
  s16le) bits=16 ;;
  s24le) bits=24 ;;
  *) echo "relay-session.sh: a bus in $sample_format is none of the test bus's" >&2; exit 2 ;;
esac
export RELAY_RATE=$rate RELAY_BITS=$bits
if [ -n "$two_clocks" ] && [ "$bits" != 16 ]; then
  echo "relay-session.sh: --two-clocks records 16-bit sinks; this bus is $sample_format" >&2
  exit 2
fi
if [ -n "$two_clocks" ] && [ -n "$bus" ]; then
  echo "relay-session.sh: --two-clocks and --bus are two set-ups: choose one" >&2
  exit 2
fi
# Anything else playing or recording on the bus (a relay left over from an
# earlier run, say) would be measured too. A bus of the session's own is new:
# whatever else runs on the server is on other sinks.
others=$({ pactl list short sink-inputs; pactl list short source-outputs; } |
  awk '$4 !~ /^module-remap-(sink|source)\.c$/')
if [ -n "$others" ] && [ -z "$relay_running" ] && [ -z "$bus" ]; then
  printf 'relay-session.sh: the bus is in use by other streams:\n%s\n' "$others" >&2
  exit 2
fi
if [ -z "$out" ]; then out=$(mktemp -d /tmp/relay-session.XXXXXX); fi
mkdir -p "$out"

run_seconds=$(awk -v w="$warmup" -v s="$seconds" 'BEGIN { print w + s }')
# The signal outlasts the run, so the relay never sees the feed end.
signal_seconds=$(awk -v r="$run_seconds" 'BEGIN { print r + 3 }')
# shellcheck disable=SC2086  # the option strings are word lists on purpose
"$python" "$here/testsignal.py" --seconds "$signal_seconds" --rate "$rate" --bits "$bits" -o "$out/signal.raw" \
  $signal_args || exit 2

format=(--format="$sample_format" --rate="$rate" --raw)
# The two sinks of --two-clocks, and the names Wine lists them by (their
# descriptions).
clock_sinks=(clock_a:ClockA clock_b:ClockB)
unload_clocks() {
  pactl list short modules |
    awk '$2 == "module-null-sink" && $3 ~ /^sink_name=clock_[ab]$/ { print $1 }' |
    while read -r module; do pactl unload-module "$module"; done
}
# The bus of --bus: its modules, by the sink names they carry.
unload_bus() {
  pactl list short modules |
    awk -v bus="$bus" '$2 ~ /^module-(null-sink|remap-sink|remap-source)$/ &&
      ($3 ~ "^(sink|source)_name=" bus "(_feed|_out|_in)?$") { print $1 }' |
    sort -rn | while read -r module; do pactl unload-module "$module"; done
}
monitor=bus.monitor
if [ -n "$bus" ]; then
  unload_bus  # left by a session that was killed
  described() { echo "$1_properties=device.description=$2"; }
  { pactl load-module module-null-sink "sink_name=$bus" rate="$rate" format="$sample_format" channels=4 \
      channel_map=front-left,front-right,rear-left,rear-right norewinds=1 "$(described sink "$bus")" &&
    pactl load-module module-remap-sink "sink_name=${bus}_feed" "master=$bus" channels=2 \
      master_channel_map=front-left,front-right channel_map=front-left,front-right remix=no \
      "$(described sink "${bus}_feed")" &&
    pactl load-module module-remap-sink "sink_name=${bus}_out" "master=$bus" channels=2 \
      master_channel_map=rear-left,rear-right channel_map=front-left,front-right remix=no \
      "$(described sink "${bus}_out")" &&
    pactl load-module module-remap-source "source_name=${bus}_in" "master=$bus.monitor" channels=2 \
      master_channel_map=front-left,front-right channel_map=front-left,front-right remix=no \
      "$(described source "${bus}_in")"; } >/dev/null || { unload_bus; exit 2; }
  export RELAY_SOURCE="${bus}_in" RELAY_SINK="${bus}_out" RELAY_INPUT_NAME="${bus}_in" RELAY_OUTPUT_NAME="${bus}_out"
  feed_sink="${bus}_feed" monitor="$bus.monitor"
elif [ -n "$two_clocks" ]; then
  unload_clocks  # left by a session that was killed
  for sink in "${clock_sinks[@]}"; do
    pactl load-module module-null-sink "sink_name=${sink%%:*}" rate="$rate" channels=2 norewinds=1 \
      "sink_properties=device.description=${sink#*:}" >/dev/null || { unload_clocks; exit 2; }
  done
  export RELAY_SOURCE=clock_a.monitor RELAY_SINK=clock_b
  export RELAY_INPUT_NAME="Monitor of ${clock_sinks[0]#*:}" RELAY_OUTPUT_NAME="${clock_sinks[1]#*:}"
  feed_sink=clock_a
else
  export RELAY_SOURCE=feed_in RELAY_SINK=relay_out RELAY_INPUT_NAME="" RELAY_OUTPUT_NAME=""
  feed_sink=feed
fi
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
recorder="" input_recorder="" feed="" pacer="" relay=""
trap 'stop_group "$relay"; stop_group "$feed"; stop_group "$pacer"; stop_group "$recorder"
  stop_group "$input_recorder"; [ -z "$two_clocks" ] || unload_clocks; [ -z "$bus" ] || unload_bus; exit 2' INT TERM

# Each background job leads its own process group, so a relay made of several
# processes (a pipeline, Wine's) is stopped as a whole.
set -m
if [ -n "$two_clocks" ]; then
  "$python" "$here/clock_rate.py" record clock_b.monitor "$out/output.raw" "$out/output.timing" --rate "$rate" \
    2>"$out/recorder.log" &
  recorder=$!
  "$python" "$here/clock_rate.py" record clock_a.monitor "$out/input.raw" "$out/input.timing" --rate "$rate" \
    2>"$out/input-recorder.log" &
  input_recorder=$!
else
  # A small recording latency: the recorder reads often and never overruns.
  parec --device="$monitor" --channels=4 --channel-map=front-left,front-right,rear-left,rear-right \
    "${format[@]}" --latency-msec=20 >"$out/recording.raw" 2>"$out/recorder.log" &
  recorder=$!
fi
pacat --playback --device="$feed_sink" --channels=2 "${format[@]}" "$out/signal.raw" 2>"$out/feed.log" &
feed=$!
if [ -n "$two_clocks" ] && [ -n "$pace_ms" ]; then
  pacat --playback --device="$pace_sink" --channels=2 "${format[@]}" --latency-msec="$pace_ms" </dev/zero \
    2>"$out/pacer.log" &
  pacer=$!
fi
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
stop_group "$pacer"
stop_group "$recorder"
stop_group "$input_recorder"
wait 2>/dev/null
[ -z "$two_clocks" ] || unload_clocks
[ -z "$bus" ] || unload_bus
trap - INT TERM

status=0
if [ -n "$two_clocks" ]; then
  "$python" "$here/clock_rate.py" measure "$out/input.timing" "$out/output.timing" --rate "$rate" \
    --json "$out/clocks.json"
fi
if [ -n "$analysis" ]; then
  if [ -n "$two_clocks" ]; then
    recording=("$out/output.raw" --two-clocks "$out/input.raw")
  else
    recording=("$out/recording.raw")
  fi
  # shellcheck disable=SC2086
  "$python" "$here/analyze.py" "${recording[@]}" --rate "$rate" --bits "$bits" --warmup "$warmup" \
    --signal-file "$out/signal.raw" --json "$out/report.json" $analyze_args
  status=$?
fi
echo "session files: $out"
if [ -n "$relay_ended_early" ]; then
  echo "relay-session.sh: the relay ended by itself before it was stopped (exit status $relay_ended_early; see $out/relay.log)" >&2
  exit 3
fi
exit $status
