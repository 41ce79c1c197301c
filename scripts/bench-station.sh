#!/usr/bin/env bash
# Four-channel barcode programming at simulator speed: four stand-alone units
# swap their chip every INSERT_MS, velcor-station sends a new set of four codes
# every PAUSE_MS, and `velcor-cli station --chips N` runs until N chips are
# done (programmed with a code, or refused for want of one). The CLI's
# resident set is sampled after the first tenth of the chips and at the end;
# goal: it grows by less than 2 MiB. Exits 1 when the goal is missed.
#
# usage: scripts/bench-station.sh [CHIPS]
#   VELCOR_BUILD  build directory (default build)
#   INSERT_MS, PAUSE_MS  (defaults 80 and 150)
set -euo pipefail
CHIPS=${1:-1000}
INSERT_MS=${INSERT_MS:-80}
PAUSE_MS=${PAUSE_MS:-150}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELCOR_BUILD:-$ROOT/build}
ninja -C "$BUILD" -j1 velcor-cli velcor-unitsim velcor-station >/dev/null
SIM=$BUILD/sim/velcor-unitsim
CLI=$BUILD/cli/velcor-cli
STATION=$BUILD/station/velcor-station
PART=EFR32MG21A010F1024IM32

WORK=$(mktemp -d)
SIM_PID=
STATION_PID=
CLI_PID=
cleanup() {
  for p in $CLI_PID $STATION_PID $SIM_PID; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

python3 "$ROOT/scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 3 --record 32 --bin "$WORK/img.bin"
python3 - "$WORK/messages" "$CHIPS" <<'PY'
import json, sys
with open(sys.argv[1], "w") as f:
    for m in range(int(sys.argv[2]) // 4 + 50):
        entries = [{"KeyName": f"SN{c}", "KeyValue": f"{m:08d}CODE{c:04d}"} for c in range(1, 5)]
        f.write(json.dumps({"datas": entries}) + "\n")
PY

# Chips are swapped only in stand-alone mode, so the download is not disturbed.
"$SIM" --units 4 --config-out "$WORK/ConfigRtq.ini" --insert-every "$INSERT_MS" >/dev/null 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 100); do [ -s "$WORK/ConfigRtq.ini" ] && grep -q DEV4 "$WORK/ConfigRtq.ini" && break; sleep 0.05; done
"$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" --barcode-mode download >"$WORK/cli.out" 2>&1

"$STATION" --port 0 --pause "$PAUSE_MS" --file "$WORK/messages" >"$WORK/station.out" 2>&1 &
STATION_PID=$!
for _ in $(seq 100); do grep -q 'listening on' "$WORK/station.out" && break; sleep 0.05; done
PORT=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$WORK/station.out")

start=$(date +%s.%N)
"$CLI" --app-dir "$WORK" --json station "127.0.0.1:$PORT" --chips "$CHIPS" >"$WORK/events" 2>"$WORK/cli.err" &
CLI_PID=$!
rss() { awk '/VmRSS/ {print $2}' "/proc/$CLI_PID/status" 2>/dev/null || echo 0; }
done_count() { grep -c '"event":"chip-done"' "$WORK/events" || true; }
first=0
while kill -0 "$CLI_PID" 2>/dev/null; do
  n=$(done_count)
  if [ "$first" -eq 0 ] && [ "$n" -ge $((CHIPS / 10)) ]; then first=$(rss); fi
  last=$(rss)
  [ "$last" -gt 0 ] && final=$last
  sleep 0.2
done
wait "$CLI_PID" || true
CLI_PID=
end=$(date +%s.%N)
ok=$(grep -c '"outcome":"ok"' "$WORK/events" || true)
n=$(done_count)
growth=$(( ${final:-0} - first ))
printf 'chips done: %d (programmed with a code: %d) in %.1f s\n' "$n" "$ok" "$(awk -v a="$start" -v b="$end" "BEGIN { print b - a }")"
printf 'RSS after %d chips: %d KiB, at the end: %d KiB, growth %d KiB\n' $((CHIPS / 10)) "$first" "${final:-0}" "$growth"
[ "$n" -ge "$CHIPS" ] || { echo "FAIL: only $n chips done"; exit 1; }
[ "$growth" -lt 2048 ] || { echo "FAIL: the resident set grew by $growth KiB"; exit 1; }
echo "goal met"
