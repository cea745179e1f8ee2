#!/bin/sh
# Instructions per stereo frame on AArch64 or armhf, counted under qemu-user
# with a TCG plugin, for Pale Kiln (defaults and every factory program) and the
# yardstick, at 48 kHz with 512-frame blocks. Each figure is two runs, of N and
# 3N frames, whose difference over 2N frames leaves out loading, preparing and
# generating the material.
#   bench/armcount/count.sh BUILD_DIR aarch64|armhf [case filter]
#   e.g. bench/armcount/count.sh build/aarch64 aarch64 p13      (FRAMES=N, default 49152, whole blocks)
# BUILD_DIR is a build of that target with the tests (it holds
# palekiln_armcount_host); the counting plugin is compiled for the build machine.
set -eu
build=${1:?usage: count.sh BUILD_DIR aarch64|armhf [filter]}
arch=${2:?usage: count.sh BUILD_DIR aarch64|armhf [filter]}
filter=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
case $arch in
  aarch64) qemu=qemu-aarch64; sysroot=/usr/aarch64-linux-gnu ;;
  armhf) qemu=qemu-arm; sysroot=/usr/arm-linux-gnueabihf ;;
  *) echo "ARCH is aarch64 or armhf" >&2; exit 2 ;;
esac
host="$build/bench/armcount/palekiln_armcount_host"
[ -x "$host" ] || { echo "no $host: build the $arch preset first" >&2; exit 1; }
plugin="$build/bench/armcount/icount.so"
if [ ! -f "$plugin" ] || [ "$here/icount.c" -nt "$plugin" ]; then
  cc -O2 -Wall -Wextra -Werror -shared -fPIC -fvisibility=hidden -o "$plugin" "$here/icount.c"
fi
n=${FRAMES:-49152}  # a whole number of blocks
rate=48000
block=512

count() {  # who frames program
  "$qemu" -L "$sysroot" -E LD_LIBRARY_PATH="$sysroot/lib" -plugin "$plugin" "$host" "$1" "$2" "$3" "$rate" "$block" 2>&1 >/dev/null |
    sed -n 's/^icount //p'
}
perFrame() {  # who program
  a=$(count "$1" "$n" "$2"); c=$(count "$1" $((3 * n)) "$2")
  [ -n "$a" ] && [ -n "$c" ] || { echo "count failed for $1 $2" >&2; exit 1; }
  awk -v a="$a" -v c="$c" -v n="$n" 'BEGIN { printf "%.1f", (c - a) / (2 * n) }'
}

yard=$(perFrame yard -1)
names=$("$qemu" -L "$sysroot" "$host" names)
echo "| Case | Pale Kiln instr/frame | yardstick instr/frame | ratio |"
echo "|---|---:|---:|---:|"
program=-1
printf 'defaults\n%s\n' "$names" | while IFS= read -r name; do
  label="$name/$rate/$block"
  case $label in *"$filter"*)
    pk=$(perFrame pk "$program")
    awk -v l="$label" -v p="$pk" -v y="$yard" 'BEGIN { printf "| %s | %.1f | %.1f | %.3f |\n", l, p, y, p / y }'
  esac
  program=$((program + 1))
done
