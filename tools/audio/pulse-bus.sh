#!/usr/bin/env bash
# Starts or stops a private PulseAudio daemon with the one-clock test bus.
#   pulse-bus.sh start DIR [RATE]   daemon with its runtime files in DIR, the
#                                   bus at RATE Hz (default: SONVIRE_BUS_RATE,
#                                   else 44100), its samples in
#                                   SONVIRE_BUS_FORMAT (s16le, or s24le), its
#                                   input "feed_in" stereo, or with
#                                   SONVIRE_BUS_INPUT=mono the feed's left
#                                   channel alone (a device with one channel)
#   pulse-bus.sh stop DIR
#   pulse-bus.sh rate DIR           prints the running bus's rate
#   pulse-bus.sh format DIR         prints the running bus's sample format
#   pulse-bus.sh input DIR          prints the running bus's input: stereo or mono
# Clients reach it with PULSE_SERVER=unix:DIR/pulse/native.
# --disable-shm=yes: with shared memory a Wine client was seen to make the
# daemon abort mid-run.
set -u
action=${1:?start, stop or rate}
dir=${2:?runtime directory}
here=$(cd "$(dirname "$0")" && pwd)
export XDG_RUNTIME_DIR="$dir"
export PULSE_SERVER="unix:$dir/pulse/native"

case "$action" in
  start)
    rate=${3:-${SONVIRE_BUS_RATE:-44100}}
    case "$rate" in
      '' | *[!0-9]*) echo "pulse-bus.sh: the bus's rate is a whole number of Hz, not '$rate'" >&2; exit 2 ;;
    esac
    format=${SONVIRE_BUS_FORMAT:-s16le}
    case "$format" in
      s16le | s24le) ;;
      *) echo "pulse-bus.sh: the bus's samples are s16le or s24le, not '$format'" >&2; exit 2 ;;
    esac
    case "${SONVIRE_BUS_INPUT:-stereo}" in
      stereo) feed_in="channels=2 master_channel_map=front-left,front-right channel_map=front-left,front-right" ;;
      mono) feed_in="channels=1 master_channel_map=front-left channel_map=mono" ;;
      *) echo "pulse-bus.sh: the bus's input is stereo or mono, not '$SONVIRE_BUS_INPUT'" >&2; exit 2 ;;
    esac
    mkdir -p "$dir" && chmod 700 "$dir"
    if pactl info >/dev/null 2>&1; then exit 0; fi
    sed -e "s/@RATE@/$rate/" -e "s/@FORMAT@/$format/" -e "s/@FEED_IN@/$feed_in/" "$here/bus.pa" >"$dir/bus.pa"
    pulseaudio --daemonize=yes --exit-idle-time=-1 --disable-shm=yes -n \
      -F "$dir/bus.pa" --log-target=file:"$dir/pulseaudio.log" </dev/null >/dev/null 2>&1
    for _ in $(seq 1 100); do
      pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
    if ! pactl info >/dev/null 2>&1; then
      echo "pulse-bus.sh: the sound server did not start (see $dir/pulseaudio.log)" >&2
      exit 1
    fi
    # The daemon outlives a module it could not load (a rate it refuses):
    # a server without the bus is no test bed.
    if ! pactl list short sinks | awk '$2 == "bus" { found = 1 } END { exit !found }'; then
      echo "pulse-bus.sh: the sound server has no bus at $rate Hz (see $dir/pulseaudio.log)" >&2
      pulseaudio --kill >/dev/null 2>&1
      exit 1
    fi
    exit 0 ;;
  stop)
    pulseaudio --kill >/dev/null 2>&1 || true
    # The daemon writes into DIR as it ends: a caller that removes DIR
    # afterwards waits for it.
    for _ in $(seq 1 50); do
      pulseaudio --check >/dev/null 2>&1 || exit 0
      sleep 0.1
    done
    exit 0 ;;
  rate | format)
    # "0  bus  module-null-sink.c  s16le 4ch 48000Hz  RUNNING"
    pactl list short sinks | awk -v what="$action" '$2 == "bus" { sub(/Hz$/, "", $6); print what == "rate" ? $6 : $4
      found = 1 } END { exit !found }' || { echo "pulse-bus.sh: no bus at $PULSE_SERVER" >&2; exit 1; } ;;
  input)
    # "3  feed_in  module-remap-source.c  s24le 1ch 48000Hz  IDLE"
    pactl list short sources | awk '$2 == "feed_in" { print $5 == "1ch" ? "mono" : "stereo"; found = 1 }
      END { exit !found }' || { echo "pulse-bus.sh: no bus at $PULSE_SERVER" >&2; exit 1; } ;;
  *)
    echo "pulse-bus.sh: unknown action $action" >&2; exit 2 ;;
esac
