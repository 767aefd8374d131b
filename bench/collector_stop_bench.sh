#!/usr/bin/env bash
# How long logcollector takes to stop while thousands of firewalls send, and
# how many rows it stored: each build's collector runs in turn on the same
# traffic (firewall_sender, one loopback address per firewall) and is told to
# stop half way through the sending; the sending goes on to its end, as
# firewalls do not stop for a collector.
#
#   bench/collector_stop_bench.sh FIREWALLS RATE_EACH SECONDS BUILD_DIR...
#
# BUILD_DIR holds collector/logcollector; firewall_sender comes from the
# first build. Per build: the seconds from SIGTERM until the process ended,
# rows stored in the minute files, and the kernel's drop counter of the socket
# read just before the stop.
set -euo pipefail
firewalls="$1"; rate="$2"; seconds="$3"; shift 3
sender="$1/bench/firewall_sender"
for build in "$@"; do
  work="$(mktemp -d)"
  export QV_REGISTRY_ROOT="$work/registry"
  port=$(( 20000 + RANDOM % 20000 ))
  for ((f = 1; f <= firewalls; f++)); do mkdir -p "$work/log/127.1.$((f / 256)).$((f % 256))"; done
  key="$QV_REGISTRY_ROOT/HKEY_LOCAL_MACHINE/Software/QuorvelNet/varizevazave/1.0"
  mkdir -p "$key"
  printf 'Windows Registry Editor Version 5.00\n\n"logpath"="%s"\n"udpport"="%s"\n' "$work/log" "$port" > "$key/values.reg"
  (ulimit -n $((firewalls * 3 + 1000)); exec "$build/collector/logcollector" 2> "$work/journal") & collector=$!
  sleep 1
  "$sender" --port "$port" --firewalls "$firewalls" --rate "$rate" --seconds "$seconds" --summary "$work/sent" > /dev/null & sending=$!
  sleep "$(awk -v s="$seconds" 'BEGIN {print s / 2}')"
  hexport=$(printf '%04X' "$port")
  drops=$(awk -v p=":$hexport" '$2 ~ p"$" {print $NF}' /proc/net/udp6 /proc/net/udp | head -1)
  load="$(cut -d' ' -f1 /proc/loadavg)"
  started=$(date +%s.%N)
  kill -TERM "$collector"; wait "$collector" || true
  stop=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a}')
  wait "$sending" || true
  rows=$(python3 - "$work/log" <<'PY'
import pathlib, sqlite3, sys
total = 0
for f in pathlib.Path(sys.argv[1]).glob("*/*.ldt"):
    total += sqlite3.connect(f).execute("select count(*) from logdbtbl").fetchone()[0]
print(total)
PY
)
  echo "build=$build stop_seconds=$stop rows_stored=$rows socket_drops_before_stop=${drops:-?} load=$load"
  rm -rf "$work"
done
