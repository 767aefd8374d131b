#!/usr/bin/env bash
# Runs bench/collector_load.sh for two collector programs, interleaved, at
# each rate and sender count, so both meet the same machine load.
#
#   bench/collector_compare.sh BASELINE_PROGRAM CANDIDATE_PROGRAM SECONDS "RATES" "SENDER_COUNTS"
#   e.g. bench/collector_compare.sh build-old/collector/logcollector build/collector/logcollector 65 "20000 50000 80000" "1 20"
set -euo pipefail
cd "$(dirname "$0")/.."
baseline="$1"; candidate="$2"; seconds="${3:-65}"; rates="${4:-20000 50000 80000}"; sender_counts="${5:-1 20}"
for senders in $sender_counts; do
  for rate in $rates; do
    for program in "$baseline" "$candidate"; do
      printf '%s ' "$program"
      COLLECTOR="$program" bench/collector_load.sh "$rate" "$seconds" "$senders"
    done
  done
done
