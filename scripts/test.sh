#!/usr/bin/env bash
# Runs the whole test suite: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, and every fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${QUELLARION_FUZZ_SECONDS:-20}
fuzz_jobs=${QUELLARION_FUZZ_JOBS:-$(( jobs > 1 ? jobs / 2 : 1 ))}

echo "== normal build"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

echo "== sanitizer build (address, undefined)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== fuzz targets (${fuzz_seconds}s each, ${fuzz_jobs} at a time)"
# Each target runs on its own core; a target's <name>.options file beside its
# source may set a larger maximum input ("max_len = N").
run_fuzz() {
  local target=$1 name corpus max_len options
  name=$(basename "$target")
  corpus="build/asan/fuzz-corpus/$name"
  mkdir -p "$corpus"
  local args=(-max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0)
  options="tests/fuzz/$name.options"
  if [ -f "$options" ]; then
    max_len=$(sed -n 's/^[[:space:]]*max_len[[:space:]]*=[[:space:]]*\([0-9][0-9]*\).*/\1/p' "$options")
    [ -n "$max_len" ] && args+=(-max_len="$max_len")
  fi
  local seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$target" "${args[@]}" "$corpus" "${seeds[@]}" >"build/asan/fuzz-$name.log" 2>&1 \
    || { echo "-- $name failed"; tail -n 50 "build/asan/fuzz-$name.log"; return 1; }
  echo "-- $name"
}

shopt -s nullglob
failed=0
running=0
for target in build/asan/fuzz/*; do
  [ -x "$target" ] || continue
  if [ "$running" -ge "$fuzz_jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_fuzz "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || exit 1
echo "== all suites passed"
