#!/usr/bin/env bash
# A reference relay that is not sample-exact: PulseAudio's module-loopback
# (it always resamples to hold its latency), from feed_in to relay_out, for
# as long as this script runs.
#   loopback-relay.sh [LATENCY_MS]   (default 60)
latency_ms=${1:-60}
module=$(pactl load-module module-loopback source=feed_in sink=relay_out latency_msec="$latency_ms") || exit 1
trap 'pactl unload-module "$module"; exit 0' TERM INT
while :; do sleep 1; done
