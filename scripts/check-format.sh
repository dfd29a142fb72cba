#!/usr/bin/env bash
# Every C++ file of the tree is formatted with the repository's .clang-format.
set -euo pipefail
cd "$1"
mapfile -t files < <(find src include tests tools simulator examples bench \
    -path tests/peers/node_modules -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)
clang-format --dry-run -Werror "${files[@]}"
