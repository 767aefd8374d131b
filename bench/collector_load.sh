#!/usr/bin/env bash
# Measures whether logcollector stores every row of a steady stream of
# firewall lines: runs the collector on a temporary registry and log root,
# sends RATE lines per second for SECONDS from SENDERS loopback senders, and
# compares the rows stored with the rows sent. Also reports the collector's
# CPU time per 10,000 lines, its peak resident memory, and the datagrams the
# kernel dropped (from its journal lines on stderr).
#
#   bench/collector_load.sh RATE SECONDS SENDERS   (build first: build/)
#   COLLECTOR=path/to/logcollector bench/collector_load.sh ...   (another build)
set -euo pipefail
cd "$(dirname "$0")/.."
rate="${1:-50000}"; seconds="${2:-30}"; senders="${3:-1}"
build="${BUILD_DIR:-build}"
collector_program="${COLLECTOR:-$build/collector/logcollector}"
work="$(mktemp -d)"
trap 'kill "$collector" 2>/dev/null || true; rm -rf "$work"' EXIT

export QV_REGISTRY_ROOT="$work/registry"
port=$(( 20000 + RANDOM % 20000 ))
mkdir -p "$work/log"
for ((s = 1; s <= senders; s++)); do mkdir -p "$work/log/127.0.0.$s"; done
key="$QV_REGISTRY_ROOT/HKEY_LOCAL_MACHINE/Software/QuorvelNet/varizevazave/1.0"
mkdir -p "$key"
printf 'Windows Registry Editor Version 5.00\n\n"logpath"="%s"\n"udpport"="%s"\n' "$work/log" "$port" > "$key/values.reg"

"$collector_program" 2> "$work/journal" & collector=$!
sleep 1
sent="$("$build/bench/udp_load" --port "$port" --rate "$rate" --seconds "$seconds" --senders "$senders")"
sleep 2
ticks=$(awk '{print $14 + $15}' "/proc/$collector/stat")
peak_kb=$(awk '/^VmHWM/ {print $2}' "/proc/$collector/status")
kill -TERM "$collector"; wait "$collector" || true
stored="$("$build/bench/udp_load" --count "$work/log" --senders "$senders")"
expected=${sent##*expected_rows=}; expected=${expected%% *}
lines=${sent#sent_lines=}; lines=${lines%% *}
reached=${sent##*sent_per_second=}
rows=${stored#stored_rows=}
kernel_drops=$( (grep -o '[0-9]* datagrams dropped by the kernel' "$work/journal" || true) | awk '{s += $1} END {print s + 0}')
hz=$(getconf CLK_TCK)
awk -v r="$rate" -v n="$senders" -v l="$lines" -v e="$expected" -v s="$rows" -v t="$ticks" -v hz="$hz" \
    -v m="$peak_kb" -v d="$kernel_drops" -v a="$reached" 'BEGIN {
  printf "rate=%d reached=%d senders=%d lines=%d expected_rows=%d stored_rows=%d stored=%.1f%% cpu_ms_per_10k_lines=%.0f peak_rss_mb=%.0f kernel_drops=%d\n",
         r, a, n, l, e, s, 100 * s / e, 1000 * t / hz / l * 10000, m / 1024, d }'
