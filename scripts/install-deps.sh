#!/usr/bin/env bash
# Installs everything the kit, its tests and its example need on Debian 12;
# with --library-only, just what a host needs to build and link the kit.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

# What a host needs to build and link the kit (the library-only configure).
library_packages=(
  build-essential cmake ninja-build pkg-config ca-certificates
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libplist-dev libsqlite3-dev
  libsecret-1-dev libicu-dev libpaho-mqtt-dev libsdbus-c++-dev
)
# What the tests, the simulators, the tools, the benchmarks and the example add,
# and what building the Debian package needs (dpkg-shlibdeps, file).
test_packages=(
  clang libclang-rt-14-dev clang-format doxygen
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcpp-httplib-dev
  mosquitto curl
  dbus-daemon dbus-bin python3-dbus python3-gi
  gnome-keyring
  dpkg-dev file
)

library_only=false
if [ "${1:-}" = "--library-only" ]; then
  library_only=true
fi
packages=("${library_packages[@]}")
if ! $library_only; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# node and npm run the independent signer the tests check ours against; a
# machine may have them from elsewhere already.
if ! $library_only && { ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; }; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node packages of the test peers live in the repository's own node folder.
if ! $library_only && [ -f "$(dirname "$0")/../tests/peers/package.json" ]; then
  (cd "$(dirname "$0")/../tests/peers" && npm ci --no-audit --no-fund --loglevel=error)
fi
