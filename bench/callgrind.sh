#!/bin/sh
# Instructions per stereo frame for Pale Kiln and the yardstick, per case, from
# callgrind: exact and repeatable where wall-clock times are not.
#   bench/callgrind.sh BUILD_DIR [case filter]   e.g. bench/callgrind.sh build/bench p05
set -eu
build=${1:?usage: callgrind.sh BUILD_DIR [filter]}
filter=${2:-}
exe="$build/bench/palekiln_icount"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.%p" \
    "$exe" $filter >/dev/null 2>"$out/log" || { cat "$out/log" >&2; exit 1; }
# Each dump names its case and frame count in its trigger; its totals line is
# the instruction count of that loop alone.
for f in $(ls "$out"/cg.*.* | awk -F. '{print $NF, $0}' | sort -n | cut -d" " -f2-); do
    desc=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    total=$(sed -n 's/^totals: //p' "$f")
    echo "$desc $total"
done | awk '
    { who=$1; name=$2; frames=$3; ir=$4 / frames }
    who == "pk"   { pk[name] = ir; order[n++] = name }
    who == "yard" { yard[name] = ir }
    who == "tail" { tail[name] = ir; torder[t++] = name }
    END {
        printf "| Case | Pale Kiln instr/frame | yardstick instr/frame | ratio |\n|---|---:|---:|---:|\n"
        worst = 0
        for (i = 0; i < n; i++) {
            c = order[i]; r = pk[c] / yard[c]; if (r > worst) { worst = r; wc = c }
            printf "| %s | %.1f | %.1f | %.3f |\n", c, pk[c], yard[c], r
        }
        if (n) printf "\nhighest ratio: %.3f (%s)\n", worst, wc
        for (i = 0; i < t; i++) printf "%s: %.1f instr/frame\n", torder[i], tail[torder[i]]
        if (t == 2) printf "silence after loud / loud: %.3f\n", tail["silence_after_loud/48000/512"] / tail["loud/48000/512"]
    }'
