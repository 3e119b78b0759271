#!/usr/bin/env bash
# Demo: installs what is needed, builds, starts the simulated receiver and
# opens a device window connected to it. Close the window, press Ctrl-C or
# close the terminal to stop both.
#
#   bash scripts/run.sh                 # simulator on 127.0.0.1:1234 and a window on it
#   bash scripts/run.sh --tcp HOST:PORT # a window on a real receiver instead (no simulator)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/deps.sh

BUILD="${BUILD_DIR:-build-run}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_TESTS=OFF -DVANTOR_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target vantor-sim vantor-devwin vantor-store

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: run this from a desktop session (or under xvfb-run)." >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  exec "$BUILD/bin/vantor-devwin" "$@"
fi

PORT="${VANTOR_SIM_PORT:-1234}"
"$BUILD/bin/vantor-sim" --listen "127.0.0.1:$PORT" &
SIM=$!
WIN=""
# The window goes first, so it can tell the simulated receiver it leaves;
# then the simulator. Both are waited for: nothing is left running.
stop_all() {
  if [ -n "$WIN" ]; then kill -TERM "$WIN" 2>/dev/null || true; wait "$WIN" 2>/dev/null || true; fi
  kill -TERM "$SIM" 2>/dev/null || true
  wait "$SIM" 2>/dev/null || true
}
trap stop_all EXIT
# Ctrl-C, a closed terminal or a TERM for this script: the window disconnects
# in order (it handles these signals itself), then everything ends.
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM
"$BUILD/bin/vantor-devwin" --tcp "127.0.0.1:$PORT" --name "Simulated receiver" &
WIN=$!
# wait returns early when a trapped signal arrives; the EXIT trap does the rest.
status=0
wait "$WIN" || status=$?
WIN=""
exit "$status"
