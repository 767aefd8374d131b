#!/usr/bin/env bash
# What one `logconfig --add-client` (and the `--remove-client` after it) costs
# on a short and on a long client list, for two logconfig programs in turn,
# so both meet the same machine load. Every listed client's directory already
# holds its host-name database, as after earlier saves.
#
#   bench/client_list_bench.sh OLD_LOGCONFIG NEW_LOGCONFIG ["10 10000"] [ROUNDS]
set -euo pipefail
old="$1"; new="$2"; sizes="${3:-10 10000}"; rounds="${4:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A program folder with `count` clients listed and provisioned, for `program`.
prepare() {
  local folder="$1" program="$2" count="$3"
  mkdir -p "$folder/program" "$folder/log"
  cp "$program" "$folder/program/logconfig"
  printf '[varizevazave]\nlogpath=%s\nudpport=514\nlan=English.lan\n' "$folder/log" > "$folder/program/setconfig.ini"
  export QV_REGISTRY_ROOT="$folder/registry"
  "$folder/program/logconfig" --add-client 10.255.255.254 > /dev/null
  local template="$folder/log/10.255.255.254/dnsname.xxx"
  : > "$folder/program/Clientip.dat"
  for ((c = 0; c < count; ++c)); do
    local address="10.$((c / 65536 % 256)).$((c / 256 % 256)).$((c % 256))"
    printf '%s\r\n' "$address" >> "$folder/program/Clientip.dat"
    mkdir -p "$folder/log/$address"
    cp "$template" "$folder/log/$address/dnsname.xxx"
  done
}

# Milliseconds of one run of the command.
timed() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $sizes; do
  for label in old new; do
    program="$old"; [ "$label" = new ] && program="$new"
    prepare "$work/$label-$size" "$program" "$size"
  done
  declare -A adds=() removes=()
  for ((r = 0; r < rounds; ++r)); do
    for label in old new; do
      export QV_REGISTRY_ROOT="$work/$label-$size/registry"
      tool="$work/$label-$size/program/logconfig"
      adds[$label]+="$(timed "$tool" --add-client 172.16.0.1) "
      removes[$label]+="$(timed "$tool" --remove-client 172.16.0.1) "
    done
  done
  for label in old new; do
    printf '%s list of %d: add %s ms, remove %s ms (median of %d)\n' "$label" "$size" \
      "$(printf '%s\n' ${adds[$label]} | median)" "$(printf '%s\n' ${removes[$label]} | median)" "$rounds"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
