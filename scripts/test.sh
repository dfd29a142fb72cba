#!/usr/bin/env bash
# Runs the whole test suite: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build, and every fuzz
# target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=${QUELLARION_JOBS:-$(nproc)}
fuzz_seconds=${QUELLARION_FUZZ_SECONDS:-20}

echo "== normal build"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

echo "== sanitizer build (address, undefined)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== thread sanitizer build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# The fuzz targets run side by side, half as many at a time as there are jobs
# (each uses one core), so that they add little to the run's length.
fuzz_parallel=$(( jobs / 2 > 0 ? jobs / 2 : 1 ))
echo "== fuzz targets (${fuzz_seconds}s each, ${fuzz_parallel} at a time)"
run_fuzz() {
  local target=$1 name corpus
  local seeds=()
  name=$(basename "$target")
  corpus="build/asan/fuzz-corpus/$name"
  mkdir -p "$corpus"
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    "$corpus" "${seeds[@]}" 2>"build/asan/fuzz-$name.log"; then
    echo "-- $name"
  else
    echo "-- $name FAILED"
    tail -n 50 "build/asan/fuzz-$name.log"
    return 1
  fi
}
shopt -s nullglob
failed=0
running=0
for target in build/asan/fuzz/*; do
  [ -x "$target" ] || continue
  if (( running >= fuzz_parallel )); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_fuzz "$target" &
  running=$((running + 1))
done
while (( running > 0 )); do
  wait -n || failed=1
  running=$((running - 1))
done
(( failed == 0 )) || exit 1
echo "== all suites passed"
