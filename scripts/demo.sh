#!/usr/bin/env bash
# Sets up, builds and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DMORVANE_BENCH=OFF >/dev/null
cmake --build build --target morvane_demo
./build/bin/morvane_demo
