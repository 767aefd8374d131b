#!/usr/bin/env bash
# Measures whether logcollector stores every row of a steady stream of
# firewall lines: runs the collector on a temporary registry and log root,
# sends RATE lines per second for SECONDS from SENDERS loopback senders, and
# compares the rows stored with the rows sent.
#
#   bench/collector_load.sh RATE SECONDS SENDERS   (build first: build/)
set -euo pipefail
cd "$(dirname "$0")/.."
rate="${1:-50000}"; seconds="${2:-30}"; senders="${3:-1}"
build="${BUILD_DIR:-build}"
work="$(mktemp -d)"
trap 'kill "$collector" 2>/dev/null || true; rm -rf "$work"' EXIT

export QV_REGISTRY_ROOT="$work/registry"
port=$(( 20000 + RANDOM % 20000 ))
mkdir -p "$work/log"
for ((s = 1; s <= senders; s++)); do mkdir -p "$work/log/127.0.0.$s"; done
key="$QV_REGISTRY_ROOT/HKEY_LOCAL_MACHINE/Software/QuorvelNet/varizevazave/1.0"
mkdir -p "$key"
printf 'Windows Registry Editor Version 5.00\n\n"logpath"="%s"\n"udpport"="%s"\n' "$work/log" "$port" > "$key/values.reg"

"$build/collector/logcollector" & collector=$!
sleep 1
"$build/bench/udp_load" --port "$port" --rate "$rate" --seconds "$seconds" --senders "$senders"
sleep 2
kill -TERM "$collector"; wait "$collector" || true
"$build/bench/udp_load" --count "$work/log" --senders "$senders"
