#!/usr/bin/env bash
# Installs everything the kit, its tests and its example need on Debian 12.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang lld libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libplist-dev libsqlite3-dev
  libsecret-1-dev libcpp-httplib-dev libicu-dev libpaho-mqtt-dev
  mosquitto
  openssl ca-certificates curl
  dbus-daemon dbus-bin gnome-keyring libsecret-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# node and npm run the independent signer the tests check ours against; a
# machine may have them from elsewhere already.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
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
if [ -f "$(dirname "$0")/../tests/peers/package.json" ]; then
  (cd "$(dirname "$0")/../tests/peers" && npm ci --no-audit --no-fund --loglevel=error)
fi
