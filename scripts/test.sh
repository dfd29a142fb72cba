#!/usr/bin/env bash
# Runs the whole test suite: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build, and every fuzz
# target for a bounded time. Beside the sanitizer builds, the release build
# (optimised, warnings are errors) is installed into a scratch prefix, hosts
# are built against that install, and its Debian package is built and checked.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=${QUELLARION_JOBS:-$(nproc)}
fuzz_seconds=${QUELLARION_FUZZ_SECONDS:-20}
fuzz_jobs=${QUELLARION_FUZZ_JOBS:-$(( jobs > 1 ? jobs / 2 : 1 ))}
started=$SECONDS

current_stage=""
stage() {
  current_stage=$*
  echo "== $* ($(( (SECONDS - started) / 60 ))m$(( (SECONDS - started) % 60 ))s)"
}
# On the way out: the release stage ends with the run, and a failed run names
# the stage it failed in.
release_pid=""
release_done=false
on_exit() {
  local status=$?
  if [ -n "$release_pid" ] && ! $release_done; then
    kill -- -"$release_pid" 2>/dev/null || true
  fi
  [ "$status" -eq 0 ] || echo "== FAILED: $current_stage"
}
trap on_exit EXIT

stage "normal build"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

# The release stage runs in the background, in a process group of its own
# (so that an early exit of this script ends all of it), at a lower priority
# than the sanitizer builds; its output goes to a log, and the last step it
# names is the one that failed.
mkdir -p build
release_log=build/release-stage.log
release_stage() {
  echo "-- release: configure"
  cmake --preset release -DQUELLARION_WARNINGS_AS_ERRORS=ON >/dev/null
  echo "-- release: build (warnings are errors)"
  cmake --build --preset release -j "$jobs"
  echo "-- release: API reference"
  cmake --build --preset release --target docs
  echo "-- release: install into a scratch prefix and build hosts against it"
  bash tests/package/check-package.sh build/release .
  echo "-- release: Debian package and its contents"
  bash tests/package/check-deb.sh build/release .
}
stage "release build, install, host build and package, beside the sanitizer builds (log: $release_log)"
set -m
( trap - EXIT; renice -n 5 -p "$BASHPID" >/dev/null; release_stage ) >"$release_log" 2>&1 &
release_pid=$!
set +m

finish_release() {
  $release_done && return 0
  local status=0
  wait "$release_pid" || status=$?
  release_done=true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$release_log"
    current_stage="release stage, at: $(grep '^-- release: ' "$release_log" | tail -n 1 | sed 's/^-- release: //') (log: $release_log)"
    return 1
  fi
  grep '^quellarion-sdk_' "$release_log" || true
  stage "release build, install, host build and package passed"
}
# A release stage that has ended is reported at once (a failure then stops the run).
release_if_ended() { kill -0 "$release_pid" 2>/dev/null || finish_release; }

stage "sanitizer build (address, undefined)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
release_if_ended

stage "thread sanitizer build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
release_if_ended

stage "fuzz targets (${fuzz_seconds}s each, ${fuzz_jobs} at a time)"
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

# In a subshell of its own, whose `wait -n` sees the fuzz targets only.
(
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
[ "$failed" -eq 0 ]
)

stage "waiting for the release stage"
finish_release
stage "all suites passed"
