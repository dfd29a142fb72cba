#!/usr/bin/env bash
# Runs the timing-sensitive suites (the scanner, the controller and the system
# tests, transport switching, the cleaning history, the cloud link) again and
# again while busy loops keep every core loaded, and says how often each test
# failed. A test that passes on a quiet machine and fails here depends on how
# fast the machine is: that is a fault of the test or of the kit.
#
#   bash scripts/stress.sh [--repeat N] [--load F] [--jobs J] [--only GROUPS]
#
#   --repeat N   rounds of every suite (default 10)
#   --load F     busy loops per core (default 2; 0: no load)
#   --jobs J     tests at a time (default 4)
#   --only G,..  some of the groups: scanner controller system switching
#                history cloud (default all)
#
# Uses the dev build (configured and built first when it is missing; only the
# two test programs are brought up to date otherwise). Exits non-zero when any
# test failed in any round. The busy loops are this script's own children and
# stop with it, also on Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

repeat=10
load=2
jobs=4
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "stress.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$repeat" "$load" "$jobs"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "stress.sh: not a whole number: $n" >&2; exit 2; }
done
[ "$repeat" -ge 1 ] && [ "$jobs" -ge 1 ] || { echo "stress.sh: --repeat and --jobs need at least 1" >&2; exit 2; }

# The test suites of each group; "system" is every suite of tests/system, read
# from the sources (a parameterised suite as "Prefix/Suite").
system_suites=$(sed -n \
  -e 's/^TEST_F(\([A-Za-z0-9_]*\),.*/\1/p' -e 's/^TEST(\([A-Za-z0-9_]*\),.*/\1/p' \
  -e 's/^INSTANTIATE_TEST_SUITE_P(\([A-Za-z0-9_]*\), *\([A-Za-z0-9_]*\).*/\1\/\2/p' \
  tests/system/*.cpp | sort -u | tr '\n' ' ')
declare -A groups=(
  [scanner]='QuellarionBLEScannerTest QuellarionBLEScannerThreadTest'
  [controller]='ControllerSystemTest ControllerMendedFaultsTest QuellarionBLEManagerTest QuellarionBLEManagerDataPathTest'
  [system]="$system_suites"
  [switching]='QuellarionRobotControllerSwitchingTest Rows/SwitchToTheCloud MotorUnitSwitchTest'
  [history]='DynamoDBManagerTest QuellarionRobotControllerHistoryTest'
  [cloud]='CloudLinkTest CloudControllerSystemTest BleToCloudSystemTest QuellarionBLEManagerCloudTest IotCredentialsIntegrationTest'
)
order=(scanner controller system switching history cloud)
chosen=()
if [ -n "$only" ]; then
  IFS=',' read -r -a chosen <<<"$only"
  for g in "${chosen[@]}"; do
    [ -n "${groups[$g]:-}" ] || { echo "stress.sh: no group '$g' (${order[*]})" >&2; exit 2; }
  done
else
  chosen=("${order[@]}")
fi
# One ctest expression over "Suite.Test" (flat: ctest allows few groups).
regex=""
for g in "${chosen[@]}"; do
  for suite in ${groups[$g]}; do
    case "|$regex|" in *"|^$suite\\.|"*) continue ;; esac
    regex="${regex:+$regex|}^$suite\\."
  done
done

build=build/dev
if [ ! -f "$build/build.ninja" ]; then
  echo "== configuring the dev build"
  cmake --preset dev >/dev/null
fi
echo "== building the test programs"
mkdir -p "$build/stress"
if ! cmake --build --preset dev -j 4 --target integration_tests system_tests >"$build/stress/build.log" 2>&1; then
  tail -n 40 "$build/stress/build.log"
  echo "stress.sh: the build failed (all of it in $build/stress/build.log)" >&2
  exit 1
fi

loaders=()
stop_load() {
  local pid
  for pid in "${loaders[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${loaders[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  loaders=()
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cores=$(nproc)
busy=$((cores * load))
if [ "$busy" -gt 0 ]; then
  echo "== loading $cores cores with $busy busy loops"
  # Each loop also ends by itself within a moment of this script's end, even
  # one by SIGKILL that no trap sees.
  for _ in $(seq "$busy"); do
    sh -c 'while kill -0 "$1" 2>/dev/null; do i=0; while [ $i -lt 20000 ]; do i=$((i + 1)); done; done' \
      stress-load "$$" &
    loaders+=("$!")
  done
fi

log_dir="$build/stress"
declare -A failures=()
failed_rounds=0
ran=0
start=$(date +%s)
for round in $(seq "$repeat"); do
  log="$log_dir/round-$round.log"
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  if ctest --test-dir "$build" -R "$regex" -j "$jobs" --output-on-failure >"$log" 2>&1 &&
    grep -q 'tests passed, 0 tests failed out of [1-9]' "$log"; then
    status="passed"
  else
    status="FAILED"
    failed_rounds=$((failed_rounds + 1))
    if [ -f "$build/Testing/Temporary/LastTestsFailed.log" ]; then
      while IFS= read -r line; do
        name=${line#*:}
        failures[$name]=$(( ${failures[$name]:-0} + 1 ))
      done <"$build/Testing/Temporary/LastTestsFailed.log"
    else
      key="(no test result: see $log)"
      failures[$key]=$(( ${failures[$key]:-0} + 1 ))
    fi
  fi
  ran=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '(Skipped)' "$log" || true)
  echo "-- round $round/$repeat: $status ($(grep -o '[0-9]*% tests passed.*' "$log" | tail -n 1); $skipped skipped)"
done
stop_load

echo "== summary: ${chosen[*]}; ${ran:-?} tests a round; $repeat rounds with $busy busy loops on $cores cores in $(( $(date +%s) - start )) s"
if [ "$failed_rounds" -eq 0 ]; then
  echo "all $repeat rounds passed"
  exit 0
fi
echo "$failed_rounds of $repeat rounds failed; logs in $log_dir"
for name in "${!failures[@]}"; do
  printf '  %3d x %s\n' "${failures[$name]}" "$name"
done | sort -rn
exit 1
