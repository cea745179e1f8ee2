#!/bin/sh
# Times two built plug-ins against each other on the same machine: rounds of
# palekiln_bench alternate between them (A B, then B A, so a drift in load
# falls on both alike), and the medians over rounds are compared per case.
#   bench/compare.sh [-r ROUNDS] [-f FILTER] [-b BENCH] BEFORE AFTER
# BEFORE and AFTER are plug-in files; prefix one with "generic:" to run it with
# PALEKILN_NO_AVX2=1 (its generic kernels). Defaults: 7 rounds, the defaults
# and every program at 48 kHz with 512-frame blocks, build/bench's benchmark.
set -eu
rounds=7
filter='Process/.*/48000/512'
bench=build/bench/bench/palekiln_bench
while getopts r:f:b: opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    f) filter=$OPTARG ;;
    b) bench=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { echo "usage: $0 [-r ROUNDS] [-f FILTER] [-b BENCH] BEFORE AFTER" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() {  # side round
  spec=$1
  case $spec in
    generic:*) lib=${spec#generic:}; generic=1 ;;
    *) lib=$spec; generic= ;;
  esac
  PALEKILN_NO_AVX2=$generic "$bench" --plugin="$lib" --benchmark_filter="$filter" \
    --benchmark_repetitions=1 --benchmark_min_time=0.2 \
    --benchmark_out="$out/$2.json" --benchmark_out_format=json >/dev/null 2>"$out/log" ||
    { cat "$out/log" >&2; exit 1; }
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
r=1
while [ $r -le "$rounds" ]; do
  if [ $((r % 2)) -eq 1 ]; then run "$1" "a$r"; run "$2" "b$r"; else run "$2" "b$r"; run "$1" "a$r"; fi
  r=$((r + 1))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out" "$rounds" "$1" "$2" <<'EOF'
import json, statistics, sys
out, rounds, before, after = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def load(side):
    runs = []
    for r in range(1, rounds + 1):
        with open(f"{out}/{side}{r}.json") as f:
            runs.append({b["name"]: b for b in json.load(f)["benchmarks"]})
    return runs
a, b = load("a"), load("b")
print(f"\nA = {before}\nB = {after}\n{rounds} rounds, medians; B/A is the median of the rounds' ratios\n")
print("| case | A ns/frame | B ns/frame | B/A | A / yardstick | B / yardstick |")
print("|---|---:|---:|---:|---:|---:|")
for name in a[0]:
    ta = [r[name]["frame_time"] * 1e9 for r in a]
    tb = [r[name]["frame_time"] * 1e9 for r in b]
    ra = [r[name].get("ratio", 0.0) for r in a]
    rb = [r[name].get("ratio", 0.0) for r in b]
    paired = statistics.median(y / x for x, y in zip(ta, tb))
    print(f"| {name} | {statistics.median(ta):.1f} | {statistics.median(tb):.1f} | {paired:.3f} "
          f"| {statistics.median(ra):.3f} | {statistics.median(rb):.3f} |")
EOF
