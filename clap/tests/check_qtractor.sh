#!/bin/sh
# A real CLAP host's scanner: Qtractor's qtractor_plugin_scan reads
# "CLAP:<path>" on standard input and prints what it found, one plug-in a
# line: type|name|audio in:out|MIDI in:out|parameters in:out|flags|path|index|id.
# It must find Pale Kiln with two audio inputs and outputs, no MIDI and its
# ten parameters, and so must the VST 2.4 build through the same scanner.
# Usage: check_qtractor.sh CLAP_FILE VST_FILE   (exits 77, skipped, without Qtractor)
set -eu
clap=$1 vst=$2
scanner=$(ls /usr/lib/*/qtractor/qtractor_plugin_scan 2>/dev/null | head -n 1)
[ -n "$scanner" ] || { echo "qtractor_plugin_scan not installed (apt-get install qtractor)"; exit 77; }
fail=0
for probe in "CLAP:$clap" "VST:$vst"; do
  found=$(echo "$probe" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2>/dev/null || true)
  type=${probe%%:*}
  case "$found" in
    "$type|Pale Kiln|2:2|0:0|10:0|"*) echo "ok: $found" ;;
    *) echo "the scanner did not find Pale Kiln in ${probe#*:}: '$found'"; fail=1 ;;
  esac
done
exit $fail
