#!/usr/bin/env bash
# The reference relay: PulseAudio's own clients, feed_in piped to relay_out.
# A sample-exact copy on the one-clock bus.
#   native-relay.sh [PLAYBACK_LATENCY_MS [RECORD_LATENCY_MS]]
# Run by relay-session.sh: from RELAY_SOURCE to RELAY_SINK at RELAY_RATE, the
# bus's rate, in its RELAY_BITS (16 unless said).
# Defaults 60 and 30 ms: about 30 ms of delay measured, and no slips (at
# 15/15 ms the pipe was seen to slip by 28-37 frames).
playback_ms=${1:-60}
record_ms=${2:-30}
format=(--format="s${RELAY_BITS:-16}le" --rate="${RELAY_RATE:?the bus rate (run by relay-session.sh)}" --channels=2 --raw)
parec --device="${RELAY_SOURCE:?}" "${format[@]}" --latency-msec="$record_ms" |
  pacat --playback --device="${RELAY_SINK:?}" "${format[@]}" --latency-msec="$playback_ms"
