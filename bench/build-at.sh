#!/bin/sh
# Builds the plug-in of another commit, with this tree's build files' flags as
# they were at that commit, into DIR/palekiln.so, for bench/compare.sh.
#   bench/build-at.sh COMMIT DIR      e.g. bench/build-at.sh 716d357 /tmp/pk-716d357
set -eu
commit=${1:?usage: build-at.sh COMMIT DIR}
dir=${2:?usage: build-at.sh COMMIT DIR}
mkdir -p "$dir/src"
git archive "$commit" | tar -x -C "$dir/src"
cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPALEKILN_TESTS=OFF -DPALEKILN_LV2=OFF >/dev/null
cmake --build "$dir/build" --target palekiln
cp "$dir/build/palekiln.so" "$dir/palekiln.so"
echo "$dir/palekiln.so"
