#!/usr/bin/env bash
# Builds and runs host programs against the kit installed under a prefix: a
# CMake project with find_package(QuellarionSDK) that sets no C++ standard of
# its own (the package raises it to C++20), and a plain compiler call with
# pkg-config on the compiler's default standard; every example's own code
# builds against the installed headers alone.
#   check-host-builds.sh PREFIX SOURCE_DIR
set -euo pipefail
prefix=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Warnings-as-errors are the kit's own business, never a host's.
targets=$(find "$prefix" -name 'QuellarionSDKTargets*.cmake')
[ -n "$targets" ] || { echo "no CMake package under $prefix" >&2; exit 1; }
if grep -q -- '-Werror' $targets; then
    echo "the installed package hands -Werror to its hosts" >&2
    exit 1
fi
grep -q 'cxx_std_20' $targets || { echo "the installed target does not carry C++20" >&2; exit 1; }

cmake -S "$source_dir/tests/package" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libquellarion.so' | head -1)")
LD_LIBRARY_PATH="$libdir" "$scratch/build/consumer"

pc_dir=$(dirname "$(find "$prefix" -name 'quellarion.pc' | head -1)")
export PKG_CONFIG_PATH="$pc_dir"
pkg-config --exists quellarion
# shellcheck disable=SC2046
# The public headers are clean under a strict host's warnings.
c++ -Wall -Wextra -Wpedantic -Werror -o "$scratch/consumer-pc" "$source_dir/tests/package/consumer.cpp" \
    $(pkg-config --cflags --libs quellarion)
LD_LIBRARY_PATH="$libdir" "$scratch/consumer-pc"

# Every example's own code builds against the installed headers alone (its
# demo peers, which reach into the kit's runtime, are linked in-tree).
for example in "$source_dir"/examples/*/main.cpp; do
    c++ -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" \
        -I"$source_dir/examples/common" "$example" \
        || { echo "$example does not build against the installed headers" >&2; exit 1; }
done
