#!/usr/bin/env bash
# Demo: installs what is needed, builds, starts the simulated receiver, the
# Device Manager and the monitor. On the first run the program's folder
# (build-release/bin/conf) is seeded with a demo fleet: one group, a receiver on
# the simulator and three more on a demo map. The monitor watches the same fleet
# (its own store in build-release/bin/monitor-conf, the simulated receiver on
# the next port) with its web console on 127.0.0.1:9465, and keeps the day
# statistics and compliance reports in build-release/bin/monitor-data;
# yesterday is played once on the simulator's virtual clock, so yesterday's
# report is there from the start. Close the main window, press Ctrl-C or close
# the terminal to stop them all; the programs save their files on the way out.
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
cmake --build "$BUILD" -j "$(nproc)" --target vantor vantor-sim vantor-devwin vantor-store vantor-demo-map \
  vantor-monitor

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
# The monitor's receiver is a second simulated receiver (a receiver takes one
# client at a time) playing the same station.
MONITOR_PORT=$((PORT + 1))
MONITOR_CONF="$BUILD/bin/monitor-conf"
MONITOR_DATA="$BUILD/bin/monitor-data"
WEB="${VANTOR_DEMO_WEB:-127.0.0.1:9465}"
bash scripts/seed-demo.sh "$BUILD/bin" "$MONITOR_CONF" "$MONITOR_PORT" >/dev/null
bash scripts/demo-yesterday.sh "$BUILD/bin" "$MONITOR_CONF" "$MONITOR_DATA" "$MONITOR_PORT" "$SCENARIO"
SIM_ARGS=(--listen "127.0.0.1:$PORT" --listen "127.0.0.1:$MONITOR_PORT")
if [ -n "$SCENARIO" ]; then
  SIM_ARGS+=(--scenario "$SCENARIO")
fi
"$BUILD/bin/vantor-sim" "${SIM_ARGS[@]}" &
SIM=$!
"$BUILD/bin/vantor-monitor" --conf "$MONITOR_CONF" --data "$MONITOR_DATA" --metrics "$WEB" \
  >"$BUILD/demo-monitor.log" 2>&1 &
MON=$!
cat <<EOF
The monitor's web console: http://$WEB/ (log: $BUILD/demo-monitor.log). The Receiver page of
"Norvik (simulated)" lists its day reports, yesterday's among them, and makes today's so far on
request; the files are in $MONITOR_DATA/. Today's so far from the command line:
  $BUILD/bin/vantor-monitor report --today --conf $MONITOR_CONF --data $MONITOR_DATA
EOF
WIN=""
# The program goes first, so it can tell the simulated receiver it leaves and
# save its files; then the monitor (it keeps today's statistics on the way
# out), then the simulator. All are waited for: nothing is left running.
stop_all() {
  if [ -n "$WIN" ]; then kill -TERM "$WIN" 2>/dev/null || true; wait "$WIN" 2>/dev/null || true; fi
  kill -TERM "$MON" 2>/dev/null || true
  wait "$MON" 2>/dev/null || true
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
