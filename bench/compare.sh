#!/bin/sh
# Times two built plug-ins against each other in one run: palekiln_bench loads
# both (--plugin, --against) and, in every case, runs them and the yardstick
# batch for batch, so all three see the same moments of the machine. Prints
# per case the medians over the repetitions.
#   bench/compare.sh [-r REPETITIONS] [-f FILTER] [-b BENCH] BEFORE AFTER
# BEFORE and AFTER are plug-in files (a build's palekiln_generic.so is its
# plug-in on the generic kernels, without the AVX2 clones). Defaults: 7
# repetitions, the defaults and every program at 48 kHz with 512-frame blocks,
# build/bench's benchmark.
set -eu
reps=7
filter='Process/.*/48000/512'
bench=build/bench/bench/palekiln_bench
while getopts r:f:b: opt; do
  case $opt in
    r) reps=$OPTARG ;;
    f) filter=$OPTARG ;;
    b) bench=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { echo "usage: $0 [-r REPETITIONS] [-f FILTER] [-b BENCH] BEFORE AFTER" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" --plugin="$1" --against="$2" --benchmark_filter="$filter" \
  --benchmark_repetitions="$reps" --benchmark_min_time=0.2 \
  --benchmark_out="$out/run.json" --benchmark_out_format=json >/dev/null 2>"$out/log" ||
  { cat "$out/log" >&2; exit 1; }
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out/run.json" "$1" "$2" <<'EOF'
import json, statistics, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type") == "iteration" and "against_time" in b]
cases = {}
for b in runs:
    cases.setdefault(b["run_name"], []).append(b)
print(f"\nA = {sys.argv[2]}\nB = {sys.argv[3]}\nmedians over the repetitions\n")
print("| case | A ns/frame | B ns/frame | B / A | A / yardstick | B / yardstick |")
print("|---|---:|---:|---:|---:|---:|")
for name, rs in cases.items():
    med = lambda f: statistics.median(f(r) for r in rs)
    print(f"| {name} | {med(lambda r: r['frame_time']) * 1e9:.1f} "
          f"| {med(lambda r: r['against_time']) * 1e9:.1f} "
          f"| {med(lambda r: r['against_ratio']):.3f} | {med(lambda r: r['ratio']):.3f} "
          f"| {med(lambda r: r['against_time'] / r['yard_time']):.3f} |")
EOF
