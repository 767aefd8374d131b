#!/usr/bin/env bash
# Runs one Google Benchmark program of two builds in turn, ROUNDS times each,
# so that both meet the same machine load, and prints per benchmark the
# median time per item (nanoseconds; per iteration, in the benchmark's own
# unit, where it counts no items) of each build and their ratio (candidate /
# baseline).
#
#   bench/compare_benchmarks.sh BASELINE_BUILD CANDIDATE_BUILD PROGRAM [ROUNDS] [FILTER]
#   e.g. bench/compare_benchmarks.sh build-base/build build line_parser_bench 7
set -euo pipefail
cd "$(dirname "$0")/.."
baseline="$1"; candidate="$2"; program="$3"; rounds="${4:-5}"; filter="${5:-.}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for ((round = 1; round <= rounds; round++)); do
  for side in baseline candidate; do
    build="${!side}"
    "$build/bench/$program" --benchmark_filter="$filter" --benchmark_format=json \
      > "$work/$side-$round.json" 2>/dev/null
  done
done
python3 - "$work" "$rounds" <<'PYTHON'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for side in ("baseline", "candidate"):
    for round in range(1, rounds + 1):
        for entry in json.load(open(f"{work}/{side}-{round}.json"))["benchmarks"]:
            # Time per item where the benchmark counts items, else per iteration.
            per_item = 1e9 / entry["items_per_second"] if "items_per_second" in entry else entry["real_time"]
            times.setdefault(entry["name"], {}).setdefault(side, []).append(per_item)
print(f"{'benchmark':44} {'baseline':>12} {'candidate':>12} {'ratio':>7}")
for name, sides in times.items():
    if len(sides) < 2:
        print(f"{name:44} {'':>12} {statistics.median(sides['candidate']):12.1f} (candidate only)")
        continue
    old, new = statistics.median(sides["baseline"]), statistics.median(sides["candidate"])
    print(f"{name:44} {old:12.1f} {new:12.1f} {new / old:7.3f}")
PYTHON
