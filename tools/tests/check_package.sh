#!/bin/sh
# Builds the Debian packages of one build tree and checks what a user gets:
# - palekiln: the name, an Architecture field that matches the plug-in's
#   machine code, exactly /usr/lib/vst/palekiln.so (stripped, mode 644, still
#   exporting VSTPluginMain), the LV2 bundle, /usr/lib/clap/palekiln.clap
#   (exporting clap_entry) and the VST3 bundle /usr/lib/vst3/palekiln.vst3
#   (this architecture's binary, exporting GetPluginFactory, ModuleEntry and
#   ModuleExit, and moduleinfo.json), with its copyright and changelog, and a libc6
#   dependency no older than the symbol versions the file uses and no newer
#   than 2.27;
# - palekiln-host (when HOST_FILE is given): /usr/bin/palekiln-host, its
#   manual page and docs, a dependency on the plug-in package of this version
#   and on libsndfile; unpacked together, the packaged host finds the packaged
#   plug-in in lib/vst without being told (cross builds run it under the
#   emulator named by PALEKILN_EMULATOR, e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu");
# - lintian reports no error and no warning on either, where lintian is
#   installed.
# Usage: check_package.sh CPACK BUILD_DIR VERSION PLUGIN_FILE [HOST_FILE]
set -eu
cpack=$1 build=$2 version=$3 plugin=$4 host=${5:-}
emulator=${PALEKILN_EMULATOR:-}
floor_goal=2.27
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

expected="palekiln_${version}_${arch}.deb"
[ -z "$host" ] || expected="$expected palekiln-host_${version}_${arch}.deb"
made=$(cd "$work" && ls *.deb 2>/dev/null | sort | tr '\n' ' ' | sed 's/ $//')
[ "$made" = "$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')" ] \
  || { problem "expected $expected, cpack made: $made"; exit 1; }

field() { dpkg-deb -f "$1" "$2"; }
files() { dpkg-deb -c "$1" | awk '{print $6}' | grep -v '/$' | sort | tr '\n' ' ' | sed 's/ $//'; }
mode() { dpkg-deb -c "$1" | awk -v f="$2" '$6 == f {print $1}'; }
stripped() { ! readelf -S -W "$1" | grep -q ' \.symtab '; }
newer() { [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$1" ] && [ "$1" != "$2" ]; }
common() {  # deb package
  [ "$(field "$1" Package)" = "$2" ] || problem "$2: Package is '$(field "$1" Package)'"
  [ "$(field "$1" Version)" = "$version" ] || problem "$2: Version is '$(field "$1" Version)', not $version"
  [ "$(field "$1" Architecture)" = "$arch" ] || problem "$2: Architecture is '$(field "$1" Architecture)', the build is $arch"
  [ "$(field "$1" Description | wc -l)" -ge 3 ] || problem "$2: the description has no long part"
  field "$1" Maintainer | grep -q '^[^<]* <[^@>]*@[^>]*>$' || problem "$2: Maintainer '$(field "$1" Maintainer)'"
}

deb=$work/palekiln_${version}_${arch}.deb
common "$deb" palekiln
lv2=./usr/lib/lv2/palekiln.lv2
vst3=./usr/lib/vst3/palekiln.vst3/Contents
case "$arch" in
  amd64) vst3_arch=x86_64 ;;
  arm64) vst3_arch=aarch64 ;;
  armhf) vst3_arch=armv7l ;;
  *) vst3_arch=$arch ;;
esac
vst3_so=$vst3/$vst3_arch-linux/palekiln.so
want="./usr/lib/clap/palekiln.clap $lv2/manifest.ttl $lv2/palekiln.ttl $lv2/palekiln_lv2.so $lv2/presets.ttl ./usr/lib/vst/palekiln.so $vst3/Resources/moduleinfo.json $vst3_so ./usr/share/doc/palekiln/changelog.gz ./usr/share/doc/palekiln/copyright"
[ "$(files "$deb")" = "$want" ] || problem "palekiln: files are not exactly $want: $(files "$deb")"
[ "$(mode "$deb" ./usr/lib/vst/palekiln.so)" = "-rw-r--r--" ] \
  || problem "palekiln.so has mode $(mode "$deb" ./usr/lib/vst/palekiln.so)"

root=$work/root
dpkg-deb -x "$deb" "$root"
packaged=$root/usr/lib/vst/palekiln.so
[ "$(readelf -h "$packaged" | sed -n 's/^ *Machine: *//p')" = "$machine" ] || problem "packaged file is for another machine"
[ "$(readelf -h "$root/$lv2/palekiln_lv2.so" 2>/dev/null | sed -n 's/^ *Machine: *//p')" = "$machine" ] \
  || problem "the LV2 binary is missing or for another machine"
readelf --dyn-syms -W "$packaged" | awk '$7 != "UND" {print $8}' | grep -qx 'VSTPluginMain' \
  || problem "packaged palekiln.so does not export VSTPluginMain"
clap=$root/usr/lib/clap/palekiln.clap
[ "$(readelf -h "$clap" 2>/dev/null | sed -n 's/^ *Machine: *//p')" = "$machine" ] \
  || problem "the CLAP module is missing or for another machine"
readelf --dyn-syms -W "$clap" | awk '$7 != "UND" {print $8}' | grep -qx 'clap_entry' \
  || problem "packaged palekiln.clap does not export clap_entry"
[ "$(mode "$deb" ./usr/lib/clap/palekiln.clap)" = "-rw-r--r--" ] \
  || problem "palekiln.clap has mode $(mode "$deb" ./usr/lib/clap/palekiln.clap)"
stripped "$clap" || problem "packaged palekiln.clap is not stripped"
[ "$(readelf -h "$root/$vst3_so" 2>/dev/null | sed -n 's/^ *Machine: *//p')" = "$machine" ] \
  || problem "the VST3 binary is missing or for another machine"
[ "$(readelf --dyn-syms -W "$root/$vst3_so" | awk '$7 != "UND" && $5 != "LOCAL" && $8 != "" && NR > 3 {print $8}' | sed 's/@.*//' | sort -u | tr '\n' ' ')" = "GetPluginFactory ModuleEntry ModuleExit " ] \
  || problem "packaged VST3 binary does not export exactly GetPluginFactory, ModuleEntry and ModuleExit"
[ "$(mode "$deb" "$vst3_so")" = "-rw-r--r--" ] || problem "the VST3 binary has mode $(mode "$deb" "$vst3_so")"
stripped "$root/$vst3_so" || problem "packaged VST3 binary is not stripped"
stripped "$packaged" || problem "packaged palekiln.so is not stripped"

needed=$(readelf -V -W "$packaged" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
depends=$(field "$deb" Depends)
floor=$(echo "$depends" | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
if [ -n "$needed" ]; then
  [ -n "$floor" ] || problem "Depends '$depends' gives no libc6 version; the file needs GLIBC $needed"
  [ -z "$floor" ] || ! newer "$needed" "$floor" || problem "Depends says libc6 >= $floor but the file needs GLIBC $needed"
fi
[ -z "$floor" ] || ! newer "$floor" "$floor_goal" || problem "Depends '$depends' shuts out systems with glibc $floor_goal"
summary="palekiln: Depends $depends"

if [ -n "$host" ]; then
  hdeb=$work/palekiln-host_${version}_${arch}.deb
  common "$hdeb" palekiln-host
  want="./usr/bin/palekiln-host ./usr/share/doc/palekiln-host/changelog.gz ./usr/share/doc/palekiln-host/copyright ./usr/share/doc/palekiln-host/host.md ./usr/share/man/man1/palekiln-host.1.gz"
  [ "$(files "$hdeb")" = "$want" ] || problem "palekiln-host: files are not exactly $want: $(files "$hdeb")"
  [ "$(mode "$hdeb" ./usr/bin/palekiln-host)" = "-rwxr-xr-x" ] \
    || problem "palekiln-host has mode $(mode "$hdeb" ./usr/bin/palekiln-host)"
  hdepends=$(field "$hdeb" Depends)
  echo "$hdepends" | grep -q "palekiln (= $version)" || problem "palekiln-host: Depends '$hdepends' lacks palekiln (= $version)"
  echo "$hdepends" | grep -q "libsndfile1 (>= [0-9.]*)" || problem "palekiln-host: Depends '$hdepends' lacks libsndfile1 (>= ...)"
  dpkg-deb -x "$hdeb" "$root"
  stripped "$root/usr/bin/palekiln-host" || problem "packaged palekiln-host is not stripped"
  [ "$(readelf -h "$root/usr/bin/palekiln-host" | sed -n 's/^ *Machine: *//p')" = "$machine" ] \
    || problem "packaged palekiln-host is for another machine"
  gzip -t "$root/usr/share/man/man1/palekiln-host.1.gz" || problem "manual page is not gzip"
  # The packaged host, run from the unpacked tree, must load the packaged plug-in.
  # shellcheck disable=SC2086 # the emulator is a command with its arguments
  if info=$($emulator "$root/usr/bin/palekiln-host" info --tsv 2>&1); then
    echo "$info" | grep -q "$root/usr/bin/../lib/vst/palekiln.so" \
      || problem "packaged host did not use the packaged plug-in: $(echo "$info" | grep -i plugin)"
  else
    problem "packaged host: $info"
  fi
  summary="$summary; palekiln-host: Depends $hdepends"
fi

if command -v lintian >/dev/null 2>&1; then
  for d in "$work"/*.deb; do
    status=0
    out=$(lintian --fail-on error,warning --tag-display-limit 0 "$d" 2>&1) || status=$?
    out=$(echo "$out" | grep -v 'running with root privileges' || true)
    if [ $status -ne 0 ]; then
      problem "lintian on $(basename "$d"):"; echo "$out"
    elif [ -n "$out" ]; then
      echo "lintian on $(basename "$d") (informational):"; echo "$out"
    fi
  done
  summary="$summary; lintian clean"
else
  summary="$summary; lintian not installed, not run"
fi

[ $fail -eq 0 ] && echo "ok: $made; $summary"
exit $fail
