#!/usr/bin/env bash
# Demo: installs what is needed, builds, starts the simulated receiver and
# the Device Manager. On the first run the program's folder (build-release/bin/conf)
# is seeded with a demo fleet: one group, a receiver on the simulator and three
# more on a demo map. Close the main window, press Ctrl-C or close the
# terminal to stop both; the program saves its files on the way out.
#
#   bash scripts/run.sh                 # simulator on 127.0.0.1:1234 and the Device Manager
#   bash scripts/run.sh --tcp HOST:PORT # one receiver's window on a real receiver (no simulator)
#
# The simulated receiver's station misbehaves now and then, as the demo scenario
# (tools/vantor-sim/scenarios/demo.scenario) has it, so its alarms raise and clear
# within the first minutes. VANTOR_DEMO_SCENARIO names another scenario file;
# set empty, the station behaves.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/deps.sh

# The Release build that scripts/test.sh builds and tests as the Debian package
# build: after the tests the programs are there already and nothing is built
# again. Made the first time as debian/rules makes it (Debian's flags), without
# the tests.
BUILD=build-release
if [ ! -f "$BUILD/build.ninja" ]; then
  DEB_BUILD_OPTIONS="nocheck terse parallel=$(nproc)" debian/rules build-arch
fi
cmake --build "$BUILD" -j "$(nproc)" --target vantor vantor-sim vantor-devwin vantor-store vantor-demo-map

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: run this from a desktop session (or under xvfb-run)." >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  exec "$BUILD/bin/vantor-devwin" "$@"
fi

PORT="${VANTOR_SIM_PORT:-1234}"
# The program's own folder in a build tree; seeded only while it holds no store.
bash scripts/seed-demo.sh "$BUILD/bin" "$BUILD/bin/conf" "$PORT"
SCENARIO="${VANTOR_DEMO_SCENARIO-$ROOT/tools/vantor-sim/scenarios/demo.scenario}"
SIM_ARGS=(--listen "127.0.0.1:$PORT")
if [ -n "$SCENARIO" ]; then
  SIM_ARGS+=(--scenario "$SCENARIO")
fi
"$BUILD/bin/vantor-sim" "${SIM_ARGS[@]}" &
SIM=$!
WIN=""
# The program goes first, so it can tell the simulated receiver it leaves and
# save its files; then the simulator. Both are waited for: nothing is left running.
stop_all() {
  if [ -n "$WIN" ]; then kill -TERM "$WIN" 2>/dev/null || true; wait "$WIN" 2>/dev/null || true; fi
  kill -TERM "$SIM" 2>/dev/null || true
  wait "$SIM" 2>/dev/null || true
}
trap stop_all EXIT
# Ctrl-C, a closed terminal or a TERM for this script: the program ends in
# order (it handles these signals itself), then everything ends.
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM
# The simulated receiver of the demo opens connected; a store without it only
# notes that on the terminal.
"$BUILD/bin/vantor" --connect "Norvik (simulated)" &
WIN=$!
# wait returns early when a trapped signal arrives; the EXIT trap does the rest.
status=0
wait "$WIN" || status=$?
WIN=""
exit "$status"
