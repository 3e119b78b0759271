#!/usr/bin/env bash
# Seeds a configuration folder that holds no store yet with the demo fleet:
# one group, a receiver on the simulator and three more standing on the
# demo map, and the map itself (drawn by vantor-demo-map). A folder that
# already holds a store is left alone.
#
#   bash scripts/seed-demo.sh BIN_DIR CONF_DIR [SIM_PORT]
set -euo pipefail
BIN="$1"
CONF="$2"
PORT="${3:-1234}"

if [ -e "$CONF/vantor.dev" ]; then
  echo "$CONF already holds a store; no demo seeded."
  exit 0
fi
mkdir -p "$CONF"
chmod 700 "$CONF"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$BIN/vantor-demo-map" "$WORK/demo-map.bmp"
# The places match the towns vantor-demo-map draws at its default size.
cat > "$WORK/fleet.json" <<JSON
{
  "groups": [ { "ID": 1, "Name": "Demo fleet" } ],
  "devices": [
    { "Config": { "GID": 1, "Name": "Norvik (simulated)", "Password": "0000", "TCPEnabled": true, "TCPDefault": true,
                  "TCPIP": "127.0.0.1", "TCPPort": $PORT, "MapX": 360, "MapY": 360 } },
    { "Config": { "GID": 1, "Name": "Eastholm", "TCPEnabled": true, "TCPDefault": true,
                  "TCPIP": "192.0.2.11", "TCPPort": 1234, "MapX": 864, "MapY": 240 } },
    { "Config": { "GID": 1, "Name": "Brannfjord", "TCPEnabled": true, "TCPDefault": true,
                  "TCPIP": "192.0.2.12", "TCPPort": 1234, "MapX": 660, "MapY": 560 } },
    { "Config": { "GID": 1, "Name": "Kelvik", "TCPEnabled": true, "TCPDefault": true,
                  "TCPIP": "192.0.2.13", "TCPPort": 1234, "MapX": 1020, "MapY": 624 } }
  ]
}
JSON
"$BIN/vantor-store" import --map "$WORK/demo-map.bmp" "$WORK/fleet.json" "$CONF"
