#!/usr/bin/env bash
# The demo monitor's yesterday: a newcomer finds a whole day's compliance
# report of the simulated station beside today's. When the demo's data folder
# holds no report of yesterday (UTC) for it, yesterday is played once on the
# simulator's virtual clock (a day in about a minute, the demo scenario's
# faults and all) into a scratch folder, and that day's statistics and
# reports are kept. Statistics of yesterday without a report (the demo ran
# yesterday but was stopped before midnight) are reported as they are.
#
#   bash scripts/demo-yesterday.sh BIN_DIR MONITOR_CONF DATA_DIR SIM_PORT [SCENARIO]
set -euo pipefail
BIN="$1"
CONF="$2"
DATA="$3"
PORT="$4"
SCENARIO="${5:-}"
STATION="Norvik"

YESTERDAY="$(date -u -d yesterday +%F)"
shopt -s nullglob
reports=("$DATA"/*-"$STATION"*/report-"$YESTERDAY".pdf)
if [ ${#reports[@]} -gt 0 ]; then
  exit 0
fi
statistics=("$DATA"/*-"$STATION"*/statistics-"$YESTERDAY".txt)
if [ ${#statistics[@]} -gt 0 ]; then
  "$BIN/vantor-monitor" report --day "$YESTERDAY" --conf "$CONF" --data "$DATA"
  exit 0
fi

echo "Playing yesterday ($YESTERDAY, UTC) on the simulator's virtual clock for the demo's reports (once; about a minute)..."
WORK="$(mktemp -d)"
SIM=""
MON=""
finish() {
  if [ -n "$MON" ]; then kill -TERM "$MON" 2>/dev/null || true; wait "$MON" 2>/dev/null || true; fi
  if [ -n "$SIM" ]; then kill -TERM "$SIM" 2>/dev/null || true; wait "$SIM" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap finish EXIT
SIM_ARGS=(--clock-start "${YESTERDAY}T00:00:00Z" --listen "127.0.0.1:$PORT")
if [ -n "$SCENARIO" ]; then
  SIM_ARGS+=(--scenario "$SCENARIO")
fi
"$BIN/vantor-sim" "${SIM_ARGS[@]}" >"$WORK/sim.log" 2>&1 &
SIM=$!
"$BIN/vantor-monitor" --conf "$CONF" --data "$WORK/data" --metrics 127.0.0.1:0 --receiver-clock \
  >"$WORK/monitor.log" 2>&1 &
MON=$!
# The monitor writes the day's reports once the receiver's stamps pass midnight.
for _ in $(seq 600); do
  done_reports=("$WORK/data"/*-"$STATION"*/report-"$YESTERDAY".pdf)
  if [ ${#done_reports[@]} -gt 0 ]; then
    break
  fi
  if ! kill -0 "$SIM" 2>/dev/null || ! kill -0 "$MON" 2>/dev/null; then
    echo "The simulated yesterday stopped early; the demo goes on without it:" >&2
    tail -n 5 "$WORK/monitor.log" "$WORK/sim.log" >&2 || true
    exit 0
  fi
  sleep 1
done
done_reports=("$WORK/data"/*-"$STATION"*/report-"$YESTERDAY".pdf)
if [ ${#done_reports[@]} -eq 0 ]; then
  echo "The simulated yesterday took longer than ten minutes; the demo goes on without it." >&2
  exit 0
fi
# Only yesterday is kept: the few virtual seconds after midnight, and the logs
# the scratch monitor wrote on this host's clock, are not today's.
for folder in "$WORK/data"/*/; do
  name="$(basename "$folder")"
  files=("$folder"statistics-"$YESTERDAY".txt "$folder"report-"$YESTERDAY".*)
  if [ ${#files[@]} -gt 0 ]; then
    mkdir -p "$DATA/$name"
    cp "${files[@]}" "$DATA/$name/"
    for f in "${files[@]}"; do echo "  $DATA/$name/$(basename "$f")"; done
  fi
done
fleet=("$WORK/data"/report-"$YESTERDAY".*)
if [ ${#fleet[@]} -gt 0 ]; then
  cp "${fleet[@]}" "$DATA/"
fi
