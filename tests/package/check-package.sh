#!/usr/bin/env bash
# Installs the kit into a scratch prefix, then builds and runs host programs
# that find it there (check-host-builds.sh).
#   check-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
bash "$(dirname "$0")/check-host-builds.sh" "$scratch/prefix" "$source_dir"
