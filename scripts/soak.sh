#!/usr/bin/env bash
# Soak (opt-in, about an hour): the program with a fleet of 20 simulated
# receivers carrying every fault the simulator has, plus disconnects and
# reconnects; prints a line a minute and a verdict at the end.
#
#   bash scripts/soak.sh                      # 60 minutes, 20 receivers
#   bash scripts/soak.sh --minutes 10 --receivers 8
#
# With --monitor, the headless monitor instead: 1,000 receivers over one
# simulator per fault profile; once a minute its memory, threads,
# descriptors, CPU and receivers up, and a verdict on receivers not measured
# again, threads or descriptors leaked and memory that does not level off.
#
#   bash scripts/soak.sh --monitor            # 60 minutes, 1,000 receivers
#   bash scripts/soak.sh --monitor --minutes 10 --receivers 500
#
# SOAK_NO_BUILD=1 runs what is already built in the build folder (for a
# machine whose builds go through a queue of their own).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

PROGRAM=soak_fleet
if [[ "${1:-}" == "--monitor" ]]; then
  PROGRAM=soak_monitor
  shift
fi

BUILD="${BUILD_DIR:-build-soak}"
if [[ "${SOAK_NO_BUILD:-0}" != 1 ]]; then
  bash scripts/deps.sh
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_TESTS=OFF -DVANTOR_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target "$PROGRAM" vantor-sim
fi
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BUILD/bin/$PROGRAM" "$@"
