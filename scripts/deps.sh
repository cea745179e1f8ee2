#!/usr/bin/env bash
# Installs the Debian packages a step needs when they are missing: as root it
# runs apt-get; otherwise it prints the exact apt-get line and fails.
# Usage: scripts/deps.sh build|test|all
set -euo pipefail

build=(cmake ninja-build g++ make libsndfile1-dev binutils lv2-dev)
test=(googletest g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user dpkg-dev lintian
      python3-numpy python3-matplotlib sox
      clang libclang-rt-14-dev llvm  # sanitizers, libFuzzer and the symbolizer
      libbenchmark-dev valgrind      # benchmarks and instruction counts
      lilv-utils sordi python3       # the LV2 bundle through lv2ls, lv2info, lv2apply and sordi
      qtractor                       # a real CLAP and VST 2.4 host's scanner
      libsndfile1-dev:arm64 libsndfile1-dev:armhf)  # the cross-built command-line host

case "${1:-all}" in
  build) want=("${build[@]}") ;;
  test|all) want=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 build|test|all" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture (Debian multiarch) need it added before
# apt-get update lists them.
for p in "${missing[@]}"; do
  case "$p" in
    *:*) a=${p##*:}
         [ "$a" = "$(dpkg --print-architecture)" ] || dpkg --print-foreign-architectures | grep -qx "$a" \
           || { echo "adding architecture $a"; dpkg --add-architecture "$a"; } ;;
  esac
done
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
