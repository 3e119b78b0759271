#!/usr/bin/env bash
# Soak (opt-in, about an hour): the program with a fleet of 20 simulated
# receivers carrying every fault the simulator has, plus disconnects and
# reconnects; prints a line a minute and a verdict at the end.
#
#   bash scripts/soak.sh                      # 60 minutes, 20 receivers
#   bash scripts/soak.sh --minutes 10 --receivers 8
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/deps.sh

BUILD="${BUILD_DIR:-build-soak}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_TESTS=OFF -DVANTOR_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target soak_fleet vantor-sim
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BUILD/bin/soak_fleet" "$@"
