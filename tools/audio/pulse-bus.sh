#!/usr/bin/env bash
# Starts or stops a private PulseAudio daemon with the one-clock test bus.
#   pulse-bus.sh start DIR   daemon with its runtime files in DIR
#   pulse-bus.sh stop DIR
# Clients reach it with PULSE_SERVER=unix:DIR/pulse/native.
# --disable-shm=yes: with shared memory a Wine client was seen to make the
# daemon abort mid-run.
set -u
action=${1:?start or stop}
dir=${2:?runtime directory}
here=$(cd "$(dirname "$0")" && pwd)
export XDG_RUNTIME_DIR="$dir"
export PULSE_SERVER="unix:$dir/pulse/native"

case "$action" in
  start)
    mkdir -p "$dir" && chmod 700 "$dir"
    if pactl info >/dev/null 2>&1; then exit 0; fi
    pulseaudio --daemonize=yes --exit-idle-time=-1 --disable-shm=yes -n \
      -F "$here/bus.pa" --log-target=file:"$dir/pulseaudio.log" </dev/null >/dev/null 2>&1
    for _ in $(seq 1 100); do
      pactl info >/dev/null 2>&1 && exit 0
      sleep 0.1
    done
    echo "pulse-bus.sh: the sound server did not start (see $dir/pulseaudio.log)" >&2
    exit 1 ;;
  stop)
    pulseaudio --kill >/dev/null 2>&1 || true
    exit 0 ;;
  *)
    echo "pulse-bus.sh: unknown action $action" >&2; exit 2 ;;
esac
