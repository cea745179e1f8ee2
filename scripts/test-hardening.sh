#!/usr/bin/env bash
# Reliability under hostile hosts and files: every test under AddressSanitizer
# and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer,
# each fuzzer for a bounded time, and the soak through the shipped plug-in.
#
# Usage: scripts/test-hardening.sh [quick|long] [fuzz seconds] [soak seconds]
#   quick (default): 60 s per fuzzer, a 30 s soak, 5 s of concurrency
#   long:            1800 s per fuzzer, a 4 h soak, 60 s of concurrency
#
# A fuzzer's crash input lands in build/fuzz/artifacts/<name>/; once the fault
# is mended, copy it to fuzz/regressions/<name>/, where the fuzz preset's
# tests run it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

mode=${1:-quick}
case "$mode" in
  quick) fuzz_seconds=${2:-60}; soak_seconds=${3:-30}; concurrency_seconds=5 ;;
  long) fuzz_seconds=${2:-1800}; soak_seconds=${3:-14400}; concurrency_seconds=60 ;;
  *) echo "usage: $0 [quick|long] [fuzz seconds] [soak seconds]" >&2; exit 2 ;;
esac
jobs=${JOBS:-$(nproc)}

echo "=== asan: every test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
PALEKILN_CONCURRENCY_SECONDS=$concurrency_seconds ctest --preset asan -j "$jobs"

echo "=== tsan: the threaded tests under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target host_tests clap_host_tests vst3_host_tests
PALEKILN_CONCURRENCY_SECONDS=$concurrency_seconds ctest --preset tsan

echo "=== fuzz: each fuzzer over its corpus and regressions, then ${fuzz_seconds} s of fuzzing each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
fuzz_one() {
  local name=$1 work=build/fuzz/corpus-$1 artifacts=build/fuzz/artifacts/$1/ dict=()
  mkdir -p "$work" "$artifacts"
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  inputs=("$work" "fuzz/corpus/$name")  # new finds go to the first, outside the tree
  [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
  if build/fuzz/fuzz/fuzz_"$name" -max_total_time="$fuzz_seconds" -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$artifacts" "${inputs[@]}" >"build/fuzz/$name.log" 2>&1; then
    echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "build/fuzz/$name.log" | awk '{print $2}') executions, no failure"
  else
    echo "fuzz_$name FAILED; input in $artifacts, log:"; tail -40 "build/fuzz/$name.log"; return 1
  fi
}
pids=()
for name in chunk text dispatcher audio clap_state clap_events vst3_state vst3_queues; do
  fuzz_one "$name" & pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}" || failed=1; pids=("${pids[@]:1}"); fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ -z "${failed:-}" ] || exit 1

echo "=== soak: ${soak_seconds} s through the shipped plug-in"
cmake --preset x86_64 >/dev/null  # the shipped build
cmake --build --preset x86_64 -j "$jobs" --target palekiln_soak
build/x86_64/soak/palekiln_soak --seconds "$soak_seconds" --check-creep
