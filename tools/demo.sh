#!/usr/bin/env bash
# From a fresh machine to sound: installs what the build needs (as root; else
# prints the apt-get line and stops), builds the plug-in and the command-line
# host, makes a short beat of its own and renders it through a few programs
# into out/.
# Usage: tools/demo.sh [program ...]   (default: a handful of contrasting ones)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPALEKILN_TESTS=OFF -DPALEKILN_TOOLS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
host=$build/palekiln-host

programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("Midnight Jazz" "Basement Crunch" "SP Grit" "Ghost Chops" "8-Bit Smash" "Seasick Tape")

mkdir -p out
"$host" generate-demo out/demo-dry.wav
made=(out/demo-dry.wav)
for program in "${programs[@]}"; do
  slug=$(printf '%s' "$program" | tr '[:upper:]' '[:lower:]' | tr -cs 'a-z0-9' '-' | sed 's/^-//; s/-$//')
  "$host" render out/demo-dry.wav "out/demo-$slug.wav" --program "$program" --quiet
  made+=("out/demo-$slug.wav")
done

echo
echo "Demo renders (44.1 kHz stereo WAV, 32-bit float):"
for f in "${made[@]}"; do echo "  $(pwd)/$f"; done
echo
echo "Plug-in: $(pwd)/$build/palekiln.so"
echo "Try:     $host info"
echo "         $host render IN.wav OUT.wav --program \"Dusty Horns\" --set Room=Hall --set Volume=-6"
