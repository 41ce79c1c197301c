#!/usr/bin/env bash
# Four-channel barcode programming with simulated hardware: four programmer
# units take a barcode-mode job and run stand-alone, swapping their chip every
# 2.5 s; velcor-station sends a new set of four codes every second; and
# `velcor-cli station` programs each chip with the image plus its channel's
# code until CHIPS chips are done (default 12). With a display, the window's
# "BarCod Programming-X4" menu item (Other Command) connects to the same
# station instead: run it with WINDOW=1.
set -euo pipefail
cd "$(dirname "$0")/.."
CHIPS=${1:-12}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build velcor-unitsim velcor-cli velcor-station $( [ -n "${WINDOW:-}" ] && echo Velcor200EFM )

DEMO=$(mktemp -d /tmp/velcor-station-demo.XXXXXX)
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

PART=EFR32MG21A010F1024IM32
python3 scripts/make_sample_hex.py "$DEMO/sample.hex" 64
./build/sim/velcor-unitsim --units 4 --config-out "$DEMO/ConfigRtq.ini" --insert-every 2500 \
  --dump-dir "$DEMO/chips" >"$DEMO/ports.txt" 2>"$DEMO/sim.log" &
PIDS+=($!)
mkdir -p "$DEMO/chips"
for _ in $(seq 100); do [ -s "$DEMO/ConfigRtq.ini" ] && break; sleep 0.05; done
echo "Simulated units on:"; sed 's/^/  /' "$DEMO/ports.txt"
./build/cli/velcor-cli --app-dir "$DEMO" --part "$PART" --load "$DEMO/sample.hex" --barcode-mode download \
  | tail -n 4

# Codes of 16 characters: a new set for C1..C4 every second.
python3 - "$DEMO/messages" <<'PY'
import json, sys
with open(sys.argv[1], "w") as f:
    for m in range(1, 200):
        f.write(json.dumps({"datas": [{"KeyName": f"SN{c}", "KeyValue": f"DEMO{m:06d}-C{c}-XY"}
                                      for c in range(1, 5)]}) + "\n")
PY
./build/station/velcor-station --port 0 --pause 1000 --file "$DEMO/messages" >"$DEMO/station.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do grep -q 'listening on' "$DEMO/station.log" && break; sleep 0.05; done
STATION=$(sed -n 's/.*listening on \(.*\)$/\1/p' "$DEMO/station.log")
echo "Scanning station on $STATION"

if [ -n "${WINDOW:-}" ] && [ -n "${DISPLAY:-}" ]; then
  echo "In the window: Other Command > BarCod Programming-X4, set IP ${STATION%:*} and port ${STATION##*:}, connect."
  ./build/ui/Velcor200EFM --app-dir "$DEMO" --part "$PART"
else
  ./build/cli/velcor-cli --app-dir "$DEMO" station "$STATION" --address 0x1000 --length 16 --chips "$CHIPS" || true
fi
echo "Demo files (connection file, logs): $DEMO"
