#!/bin/sh
# Checks the built plug-in file: its entry point (VSTPluginMain unless named)
# is its only exported symbol and its dynamic section needs libc and libm only
# (the loader may be listed too).
# Usage: check_library.sh FILE [ENTRY_POINT]
set -eu
lib=$1
entry=${2:-VSTPluginMain}
fail=0

exports=$(readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && $5 != "LOCAL" && $8 != "" && NR > 3 {print $8}' | sed 's/@.*//' | sort -u)
if [ "$exports" != "$entry" ]; then
  echo "exported symbols are not exactly $entry:"; echo "$exports"; fail=1
fi

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
  case "$n" in
    libc.so.*|libm.so.*|ld-linux*.so.*) ;;
    *) echo "unexpected needed library: $n"; fail=1 ;;
  esac
done
echo "$needed" | grep -q '^libc\.so' || { echo "libc is not listed"; fail=1; }

[ $fail -eq 0 ] && echo "ok: exports $entry only; needs: $(echo $needed)"
exit $fail
