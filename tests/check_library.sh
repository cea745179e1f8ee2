#!/bin/sh
# Checks the built plug-in file as a host's loader sees it: its entry points
# (VSTPluginMain unless named; several as a comma- or space-separated list)
# are its only exports; it needs libc, libm and the
# loader only; every symbol version it asks for is a glibc one no newer than
# the floor (2.27: Ubuntu 18.04, Debian 10 and everything since), and it
# imports nothing of a C++ runtime or unwinder from the host.
# Usage: check_library.sh LIBRARY [ENTRY_POINTS [GLIBC_FLOOR]]
set -eu
lib=$1
entry=$(echo "${2:-VSTPluginMain}" | tr ', ' '\n\n' | sed '/^$/d' | sort -u)
floor=${3:-2.27}
fail=0

exports=$(readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && $5 != "LOCAL" && $8 != "" && NR > 3 {print $8}' | sed 's/@.*//' | sort -u)
if [ "$exports" != "$entry" ]; then
  echo "exported symbols are not exactly $(echo $entry):"; echo "$exports"; fail=1
fi

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
  case "$n" in
    libc.so.*|libm.so.*|ld-linux*.so.*) ;;
    *) echo "unexpected needed library: $n"; fail=1 ;;
  esac
done
echo "$needed" | grep -q '^libc\.so' || { echo "libc is not listed"; fail=1; }

# The version needs (.gnu.version_r), one name per line.
versions=$(readelf -V -W "$lib" | sed -n 's/.*Name: \([A-Za-z_][A-Za-z0-9_.]*\) *Flags.*/\1/p' | sort -u)
newest=""
for v in $versions; do
  case "$v" in
    GLIBC_PRIVATE) echo "needs GLIBC_PRIVATE"; fail=1 ;;
    GLIBC_[0-9]*)
      n=${v#GLIBC_}
      if [ "$(printf '%s\n%s\n' "$n" "$floor" | sort -V | tail -n 1)" != "$floor" ]; then
        echo "needs $v, newer than GLIBC_$floor:"
        readelf --dyn-syms -W "$lib" | awk -v v="@$v" 'index($8, v) {print "  " $8}'
        fail=1
      fi
      [ -z "$newest" ] || [ "$(printf '%s\n%s\n' "$n" "$newest" | sort -V | tail -n 1)" = "$n" ] && newest=$n ;;
    *) echo "needs a version that is not glibc's: $v"; fail=1 ;;
  esac
done
[ -n "$versions" ] || { echo "no version needs found (readelf -V output changed?)"; fail=1; }

runtime=$(readelf --dyn-syms -W "$lib" | awk '$7 == "UND" {print $8}' | sed 's/@.*//' |
  grep -E '^(_Z|__cxa_|__gxx_|_Unwind_|__gcc_|__aeabi_unwind|__gnu_Unwind)' | grep -vx '__cxa_finalize' || true)
if [ -n "$runtime" ]; then
  echo "imports C++ runtime or unwinder symbols from the host:"; echo "$runtime"; fail=1
fi

[ $fail -eq 0 ] && echo "ok: exports $(echo $entry) only; needs: $(echo $needed); newest glibc version: $newest (floor $floor)"
exit $fail
