#!/usr/bin/env bash
# A library-only configure (no tests, examples, benchmarks or fuzz targets; the
# developer tools stay, as in the release preset) needs none of the
# simulators' dependencies and builds no simulator and no test code.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -S "$source_dir" -B "$scratch/build" -G Ninja \
      -DQUELLARION_BUILD_TESTS=OFF -DQUELLARION_BUILD_EXAMPLES=OFF -DQUELLARION_BUILD_BENCH=OFF \
      -DQUELLARION_BUILD_FUZZ=OFF >"$scratch/configure.log"
if grep -qi 'httplib' "$scratch/build/CMakeCache.txt"; then
    echo "a library-only configure looked for the simulator's HTTP server library" >&2
    exit 1
fi
targets=$(ninja -C "$scratch/build" -t targets all)
# The simulators, GoogleTest, the example app and the test fakes.
test_code='simulator/|server.sim|gtest|gmock|host_app|ScopedRuntime|FakeSession|tests/'
if grep -qiE "$test_code" <<<"$targets"; then
    echo "a library-only configure builds test or simulator code:" >&2
    grep -iE "$test_code" <<<"$targets" | head >&2
    exit 1
fi
for wanted in libquellarion.so quellarion-frame; do
    grep -q "$wanted" <<<"$targets" || { echo "$wanted is not built" >&2; exit 1; }
done
