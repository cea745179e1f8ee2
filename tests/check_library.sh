#!/bin/sh
# Checks the built plug-in file: VSTPluginMain is its only exported symbol and
# its dynamic section needs libc and libm only (the loader may be listed too).
set -eu
lib=$1
fail=0

exports=$(readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && $5 != "LOCAL" && $8 != "" && NR > 3 {print $8}' | sed 's/@.*//' | sort -u)
if [ "$exports" != "VSTPluginMain" ]; then
  echo "exported symbols are not exactly VSTPluginMain:"; echo "$exports"; fail=1
fi

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
  case "$n" in
    libc.so.*|libm.so.*|ld-linux*.so.*) ;;
    *) echo "unexpected needed library: $n"; fail=1 ;;
  esac
done
echo "$needed" | grep -q '^libc\.so' || { echo "libc is not listed"; fail=1; }

[ $fail -eq 0 ] && echo "ok: exports VSTPluginMain only; needs: $(echo $needed)"
exit $fail
