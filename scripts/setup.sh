#!/usr/bin/env bash
# Installs every dependency, builds the kit and runs the main job: the example
# host app in examples/host_app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target quellarion_host_app
./build/dev/examples/host_app/quellarion_host_app
