#!/usr/bin/env bash
# Installs what is missing, builds the engine and plays the bundled demo game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target orvane demo
exec ./build/orvane "$@" build/demo
