#!/usr/bin/env bash
# Builds and runs every test on every target: x86-64 natively, AArch64 and
# 32-bit ARM cross-compiled with their tests under qemu-user.
# Usage: scripts/test-all.sh [target ...]   (default: x86_64 aarch64 armhf)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(x86_64 aarch64 armhf)
jobs=$(nproc)
for t in "${targets[@]}"; do
  echo "=== $t ==="
  cmake --preset "$t" >/dev/null
  cmake --build --preset "$t" -j "$jobs"
  ctest --preset "$t" -j "$jobs"
done
