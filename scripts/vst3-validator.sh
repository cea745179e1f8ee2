#!/usr/bin/env bash
# Builds Steinberg's VST3 validator, a test tool only, from Debian's vst3sdk
# source package for one target, and prints the program's path.
# Usage: scripts/vst3-validator.sh TARGET   (x86_64, aarch64 or armhf)
#
# The SDK is Debian 13's (trixie), fetched from the machine's Debian mirror
# through an apt configuration of our own under build/vst3sdk/apt, so the
# machine's package lists stay as they are.
# The signed Release file vouches for the Sources index, and the index for each
# tarball's size and SHA-256, which are checked here because the pool may not
# carry the .dsc that apt-get source would check them against. Only the parts
# the validator is built from are unpacked; nothing of the SDK leaves build/.
# ARM targets are cross-built with the project's toolchain files; run them
# under qemu as those files' CMAKE_CROSSCOMPILING_EMULATOR does.
set -euo pipefail

target=${1:-}
case "$target" in
  x86_64) toolchain= ;;
  aarch64) toolchain=cmake/toolchains/aarch64-linux-gnu.cmake ;;
  armhf) toolchain=cmake/toolchains/arm-linux-gnueabihf.cmake ;;
  *) echo "usage: $0 x86_64|aarch64|armhf" >&2; exit 2 ;;
esac

cd "$(dirname "$0")/.."
root=$PWD
top=$root/build/vst3sdk
build=$top/$target
validator=$build/bin/Release/validator

if [ -x "$validator" ]; then
  echo "$validator"
  exit 0
fi

package=vst3sdk
suite=trixie
# The machine's own Debian mirror, the one its main suite comes from, unless
# VST3SDK_MIRROR names another.
mirror=${VST3SDK_MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
                           awk '$2 !~ /-/ && $1 !~ /security/ { print $1; exit }')}
mirror=${mirror%/}
[ -n "$mirror" ] || { echo "no Debian mirror in the apt configuration; set VST3SDK_MIRROR" >&2; exit 1; }
# The orig tarballs the validator needs: the top-level CMakeLists.txt, the
# CMake modules, base, the interfaces and public.sdk (VSTGUI is left out), with
# the folder each one unpacks into.
components=(":" "cmake:cmake" "base:base" "pluginterfaces:pluginterfaces" "public-sdk:public.sdk")

apt_dir=$top/apt
src=$top/src
downloads=$top/downloads
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
         "$apt_dir/preferences.d" "$downloads"
echo "deb-src $mirror $suite main" >"$apt_dir/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::Etc::Preferences=$apt_dir/preferences"
  -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Get::List-Cleanup=false"
  # The download folder is ours, not apt's sandbox user's.
  -o "APT::Sandbox::User=root"
)

# The Sources stanza of the package, read once the index is there.
stanza() { apt-cache "${apt_opts[@]}" showsrc --only-source "$package" 2>/dev/null; }

if [ ! -f "$src/.unpacked" ]; then
  if ! stanza | grep -q '^Checksums-Sha256:'; then
    apt-get "${apt_opts[@]}" -qq update
  fi
  info=$(stanza | awk 'BEGIN { RS = "" } NR == 1')  # the first (newest) stanza
  [ -n "$info" ] || { echo "no $package in $suite's Sources index" >&2; exit 1; }
  directory=$(sed -n 's/^Directory: //p' <<<"$info")
  version=$(sed -n 's/^Version: //p' <<<"$info")
  upstream=${version#*:}
  upstream=${upstream%-*}
  # "sha256 size name" for every file of the source package.
  checksums=$(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $1, $2, $3 }' \
              <<<"$info")

  rm -rf "$src.partial"
  mkdir -p "$src.partial"
  for entry in "${components[@]}"; do
    component=${entry%%:*}
    folder=${entry#*:}
    suffix=orig${component:+-$component}.tar
    name=
    while read -r sha256 size candidate; do
      if [[ $candidate == "${package}_${upstream}.${suffix}."* ]]; then name=$candidate; break; fi
    done <<<"$checksums"
    [ -n "$name" ] || { echo "no ${suffix} tarball in the Sources index" >&2; exit 1; }
    file=$downloads/$name
    if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != "$size" ] ||
       [ "$(sha256sum "$file" | cut -d' ' -f1)" != "$sha256" ]; then
      rm -f "$file"
      /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "$mirror/$directory/$name" "$file" \
        "SHA256:$sha256" >/dev/null
    fi
    actual_size=$(stat -c %s "$file")
    actual_sha256=$(sha256sum "$file" | cut -d' ' -f1)
    if [ "$actual_size" != "$size" ] || [ "$actual_sha256" != "$sha256" ]; then
      echo "$name: size $actual_size, SHA-256 $actual_sha256; the index says $size, $sha256" >&2
      rm -f "$file"
      exit 1
    fi
    mkdir -p "$src.partial/$folder"
    tar -xf "$file" -C "$src.partial/$folder" --strip-components=1
  done
  rm -rf "$src"
  mv "$src.partial" "$src"
  touch "$src/.unpacked"
fi

configure=(
  -S "$src" -B "$build" -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF
  -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF
  -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF
  -DSMTG_RUN_VST_VALIDATOR=OFF
  -DSMTG_CREATE_PLUGIN_LINK=OFF
  -DSMTG_CREATE_MODULE_INFO=OFF
)
[ -z "$toolchain" ] || configure+=(-DCMAKE_TOOLCHAIN_FILE="$root/$toolchain")
cmake "${configure[@]}" >"$top/$target-configure.log" 2>&1 ||
  { cat "$top/$target-configure.log" >&2; exit 1; }
cmake --build "$build" --target validator -j "$(nproc)" >"$top/$target-build.log" 2>&1 ||
  { tail -n 50 "$top/$target-build.log" >&2; exit 1; }

echo "$validator"
