#!/bin/sh
# The bundle as Linux audio tools see it: lv2_validate accepts every TTL, lv2ls
# lists the plug-in, lv2info shows its ports and the 21 presets. Given the
# command-line host and the VST 2.4 library (a native build), also: the preset
# names are the program names, and lv2apply (one frame per run() call) renders
# bit for bit what palekiln-host renders through the VST 2.4 library in blocks
# of 512, with the defaults and with each preset's values as sordi reads them
# from presets.ttl, given with -c. The description is the same for every
# target, so a cross build's bundle is checked by the build machine's tools.
# Usage: check_lv2_tools.sh WORK_DIR BUNDLES_DIR [PALEKILN_HOST VST_PLUGIN]
set -eu
work=$1 bundles=$(cd "$2" && pwd) host=${3:-} vst=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
bundle=$bundles/palekiln.lv2
uri=urn:wexal:palekiln
wav="python3 $here/wavtool.py"
export LV2_PATH=$bundles
rm -rf "$work"
mkdir -p "$work"
fail=0
problem() { echo "lv2 tools: $*"; fail=1; }

# Alone, the manifest must hold; the other files with the manifest, as a host
# loads them; all of them together.
lv2_validate "$bundle/manifest.ttl" >"$work/validate.log" 2>&1 || { cat "$work/validate.log"; problem "lv2_validate manifest.ttl"; }
for f in palekiln.ttl presets.ttl; do
  lv2_validate "$bundle/manifest.ttl" "$bundle/$f" >"$work/validate.log" 2>&1 \
    || { cat "$work/validate.log"; problem "lv2_validate $f"; }
done
lv2_validate "$bundle"/*.ttl >"$work/validate.log" 2>&1 || { cat "$work/validate.log"; problem "lv2_validate of the bundle"; }

[ "$(lv2ls)" = "$uri" ] || problem "lv2ls lists '$(lv2ls | tr '\n' ' ')', not $uri alone"

lv2info "$uri" >"$work/info.txt" 2>"$work/info.err" || { cat "$work/info.err"; problem "lv2info failed"; }
symbols=$(sed -n 's/^[[:space:]]*Symbol:[[:space:]]*//p' "$work/info.txt" | tr '\n' ' ')
[ "$symbols" = "in_l in_r out_l out_r vol model tone verb drive size mix swirl bits rate " ] \
  || problem "lv2info shows the ports '$symbols'"
sed -n '/^[[:space:]]*Presets:/,/^[[:space:]]*$/p' "$work/info.txt" | sed '1d;/^[[:space:]]*$/d;s/^[[:space:]]*//' \
  | sort >"$work/lv2-presets.txt"
[ "$(wc -l <"$work/lv2-presets.txt")" -eq 21 ] || problem "lv2info shows $(wc -l <"$work/lv2-presets.txt") presets"
if [ -z "$host" ]; then
  [ $fail -eq 0 ] && echo "ok: lv2_validate, lv2ls, lv2info (14 ports, 21 presets)"
  exit $fail
fi
"$host" info --plugin "$vst" | sed -n '/^Programs:/,$p' | sed '1d;s/^[ *]*[0-9]*  //' | sort >"$work/vst-programs.txt"
cmp -s "$work/lv2-presets.txt" "$work/vst-programs.txt" \
  || { diff "$work/lv2-presets.txt" "$work/vst-programs.txt"; problem "preset names differ from the program names"; }

$wav make "$work/in.wav" 30000 48000
same() {  # what, lv2apply arguments...
  what=$1; shift
  if ! lv2apply -i "$work/in.wav" -o "$work/lv2.wav" "$@" "$uri" >"$work/apply.log" 2>&1; then
    cat "$work/apply.log"; problem "lv2apply failed for $what"; return
  fi
  $wav same "$work/lv2.wav" "$work/vst.wav" >"$work/same.log" 2>&1 \
    || problem "$what: lv2apply differs from palekiln-host: $(cat "$work/same.log")"
}

"$host" render "$work/in.wav" "$work/vst.wav" --plugin "$vst" --tail 0 --quiet
same "the defaults"

sordi "$bundle/presets.ttl" >"$work/presets.nt"
$wav presets "$work/presets.nt" >"$work/presets.txt"
[ "$(wc -l <"$work/presets.txt")" -eq 21 ] || problem "sordi reads $(wc -l <"$work/presets.txt") presets"
tab=$(printf '\t')
while IFS="$tab" read -r name values; do
  set --
  for kv in $values; do set -- "$@" -c "${kv%%=*}" "${kv#*=}"; done
  "$host" render "$work/in.wav" "$work/vst.wav" --plugin "$vst" --program "$name" --tail 0 --quiet
  same "$name" "$@"
  if [ "$name" = "8-Bit Smash" ]; then
    # The comparison itself: Bits one float above the program's 8 must not pass.
    lv2apply -i "$work/in.wav" -o "$work/lv2.wav" "$@" -c bits 8.00000095 "$uri" >/dev/null 2>&1
    ! $wav same "$work/lv2.wav" "$work/vst.wav" >/dev/null 2>&1 || problem "a one-float change went unseen"
  fi
done <"$work/presets.txt"

[ $fail -eq 0 ] && echo "ok: lv2_validate, lv2ls, lv2info (14 ports, 21 presets), lv2apply bit-identical to palekiln-host for the defaults and 21 presets"
exit $fail
