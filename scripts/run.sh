#!/usr/bin/env bash
# Demo: installs what is needed, builds, starts the simulated receiver and
# opens a device window connected to it. Close the window to stop both.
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
trap 'kill "$SIM" 2>/dev/null || true' EXIT
"$BUILD/bin/vantor-devwin" --tcp "127.0.0.1:$PORT" --name "Simulated receiver"
