#!/bin/sh
# Builds the Debian package of one build tree and checks what a device user
# gets: the name, an Architecture field that matches the plug-in's machine code,
# exactly one file, /usr/lib/vst/palekiln.so, still exporting VSTPluginMain,
# and a libc6 dependency no older than the symbol versions the file uses.
# Usage: check_package.sh CPACK BUILD_DIR VERSION PLUGIN_FILE
set -eu
cpack=$1 build=$2 version=$3 plugin=$4
work=$build/package-check
rm -rf "$work"
mkdir -p "$work"
fail=0
problem() { echo "package: $*"; fail=1; }

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; exit 1
fi

# The architecture is read from the ELF header, not from the build settings.
header=$(readelf -h "$plugin")
machine=$(echo "$header" | sed -n 's/^ *Machine: *//p')
case "$machine" in
  *X86-64*) arch=amd64 ;;
  AArch64) arch=arm64 ;;
  ARM) echo "$header" | grep -q 'hard-float' && arch=armhf || arch=armel ;;
  *) echo "package: unknown machine '$machine'"; exit 1 ;;
esac

deb=$work/palekiln_${version}_${arch}.deb
[ -f "$deb" ] || { problem "expected $(basename "$deb"), cpack made: $(ls "$work" | grep '\.deb$' | tr '\n' ' ')"; exit 1; }
[ "$(ls "$work"/*.deb | wc -l)" -eq 1 ] || problem "more than one package: $(ls "$work"/*.deb)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = palekiln ] || problem "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || problem "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || problem "Architecture is '$(field Architecture)', the plug-in is $arch"

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort | tr '\n' ' ' || true)
lv2=./usr/lib/lv2/palekiln.lv2
expected="$lv2/manifest.ttl $lv2/palekiln.ttl $lv2/palekiln_lv2.so $lv2/presets.ttl ./usr/lib/vst/palekiln.so "
[ "$files" = "$expected" ] || problem "files are not exactly $expected: $files"
mode=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/vst/palekiln.so" {print $1}')
[ "$mode" = "-rw-r--r--" ] || [ "$mode" = "-rwxr-xr-x" ] || problem "palekiln.so has mode $mode"

dpkg-deb -x "$deb" "$work/root"
packaged=$work/root/usr/lib/vst/palekiln.so
[ "$(readelf -h "$packaged" | sed -n 's/^ *Machine: *//p')" = "$machine" ] || problem "packaged file is for another machine"
[ "$(readelf -h "$work/root/$lv2/palekiln_lv2.so" 2>/dev/null | sed -n 's/^ *Machine: *//p')" = "$machine" ] \
  || problem "the LV2 binary is missing or for another machine"
readelf --dyn-syms -W "$packaged" | awk '$7 != "UND" {print $8}' | grep -qx 'VSTPluginMain' \
  || problem "packaged palekiln.so does not export VSTPluginMain"

needed=$(readelf -V -W "$packaged" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
depends=$(field Depends)
floor=$(echo "$depends" | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
if [ -n "$needed" ]; then
  [ -n "$floor" ] || problem "Depends '$depends' gives no libc6 version; the file needs GLIBC $needed"
  [ -z "$floor" ] || [ "$(printf '%s\n%s\n' "$needed" "$floor" | sort -V | tail -n 1)" = "$floor" ] \
    || problem "Depends says libc6 >= $floor but the file needs GLIBC $needed"
fi

[ $fail -eq 0 ] && echo "ok: $(basename "$deb"): $files, Architecture $arch, Depends $depends"
exit $fail
