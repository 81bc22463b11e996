#!/usr/bin/env bash
# Starts or stops a private PulseAudio daemon with the one-clock test bus.
#   pulse-bus.sh start DIR [RATE]   daemon with its runtime files in DIR, the
#                                   bus at RATE Hz (default: SONVIRE_BUS_RATE,
#                                   else 44100)
#   pulse-bus.sh stop DIR
#   pulse-bus.sh rate DIR           prints the running bus's rate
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
    mkdir -p "$dir" && chmod 700 "$dir"
    if pactl info >/dev/null 2>&1; then exit 0; fi
    sed "s/@RATE@/$rate/" "$here/bus.pa" >"$dir/bus.pa"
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
  rate)
    # "0  bus  module-null-sink.c  s16le 4ch 48000Hz  RUNNING"
    pactl list short sinks | awk '$2 == "bus" { sub(/Hz$/, "", $6); print $6; found = 1 }
      END { exit !found }' || { echo "pulse-bus.sh: no bus at $PULSE_SERVER" >&2; exit 1; } ;;
  *)
    echo "pulse-bus.sh: unknown action $action" >&2; exit 2 ;;
esac
