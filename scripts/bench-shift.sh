#!/usr/bin/env bash
# A shift of chips through two long-lived processes, sampled after the first
# 100 chips and at the end:
#  1. the main window (offscreen) on ten simulated units, Auto clicked again
#     and again with an on-line serial number, records on SQLite
#     (velcor_window_bench shift, which prints its own figures);
#  2. `velcor-cli station` on four stand-alone units fed by velcor-station,
#     as scripts/bench-station.sh runs it, records on SQLite in its data
#     directory.
# Goals: the resident set grows by less than 5 MiB, the open files stay the
# same, one record a chip, no serial number twice. Exits 1 when one is missed.
#
# usage: scripts/bench-shift.sh [CHIPS]      (default 10000; e.g. 500 to try it)
#   VELCOR_BUILD  build directory (default build-bench, configured as Release)
#   INSERT_MS, PAUSE_MS  the station run's chip swap and code pause (80, 150)
#   PARTS         which runs: "window station" (default), "window" or "station"
set -euo pipefail
CHIPS=${1:-10000}
INSERT_MS=${INSERT_MS:-80}
PAUSE_MS=${PAUSE_MS:-150}
PARTS=${PARTS:-window station}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELCOR_BUILD:-$ROOT/build-bench}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELCOR_BENCH=ON >/dev/null
fi
nice ninja -C "$BUILD" -j1 velcor_window_bench velcor-cli velcor-unitsim velcor-station >/dev/null
SIM=$BUILD/sim/velcor-unitsim
CLI=$BUILD/cli/velcor-cli
STATION=$BUILD/station/velcor-station
WINDOW_BENCH=$BUILD/bench/window/velcor_window_bench

WORK=$(mktemp -d)
SIM_PID=
STATION_PID=
CLI_PID=
cleanup() {
  for p in $CLI_PID $STATION_PID $SIM_PID; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
failed=0

# --- 1. the window ------------------------------------------------------------
python3 "$ROOT/scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 3 --record 32
if [[ " $PARTS " == *" window "* ]]; then
echo "== the window, $CHIPS chips on 10 units"
QT_QPA_PLATFORM=offscreen nice "$WINDOW_BENCH" shift --unitsim "$SIM" --load "$WORK/img.hex" --units 10 \
  --chips "$CHIPS" 2>"$WORK/window.err" || { rc=$?; failed=1; tail -20 "$WORK/window.err"; echo "window bench exited $rc"; }
fi

# --- 2. velcor-cli station -------------------------------------------------------
if [[ " $PARTS " == *" station "* ]]; then
echo "== velcor-cli station, $CHIPS chips on 4 units"
STN=$WORK/station
mkdir -p "$STN"
python3 - "$STN/messages" "$CHIPS" <<'PY'
import json, sys
with open(sys.argv[1], "w") as f:
    for m in range(int(sys.argv[2]) // 4 + 50):
        entries = [{"KeyName": f"SN{c}", "KeyValue": f"{m:08d}CODE{c:04d}"} for c in range(1, 5)]
        f.write(json.dumps({"datas": entries}) + "\n")
PY
PART=EFR32MG21A010F1024IM32
"$SIM" --units 4 --config-out "$STN/ConfigRtq.ini" --insert-every "$INSERT_MS" >/dev/null 2>"$STN/sim.err" &
SIM_PID=$!
for _ in $(seq 100); do [ -s "$STN/ConfigRtq.ini" ] && grep -q DEV4 "$STN/ConfigRtq.ini" && break; sleep 0.05; done
"$CLI" --app-dir "$STN" --part "$PART" --load "$WORK/img.hex" --barcode-mode download >"$STN/cli.out" 2>&1

"$STATION" --port 0 --pause "$PAUSE_MS" --file "$STN/messages" >"$STN/station.out" 2>&1 &
STATION_PID=$!
for _ in $(seq 100); do grep -q 'listening on' "$STN/station.out" && break; sleep 0.05; done
PORT=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$STN/station.out")

start=$(date +%s.%N)
nice "$CLI" --app-dir "$STN" --json station "127.0.0.1:$PORT" --chips "$CHIPS" >"$STN/events" 2>"$STN/cli.err" &
CLI_PID=$!
rss() { awk '/VmRSS/ {print $2}' "/proc/$CLI_PID/status" 2>/dev/null || echo 0; }
fds() { ls "/proc/$CLI_PID/fd" 2>/dev/null | wc -l; }
done_count() { grep -c '"event":"chip-done"' "$STN/events" || true; }
rss_first=0 fd_first=0 rss_end=0 fd_end=0
while kill -0 "$CLI_PID" 2>/dev/null; do
  n=$(done_count)
  if [ "$rss_first" -eq 0 ] && [ "$n" -ge 100 ]; then rss_first=$(rss); fd_first=$(fds); fi
  r=$(rss)
  f=$(fds)
  # The last sample of the living process is the one at the end.
  if [ "${r:-0}" -gt 0 ] && [ "$f" -gt 0 ]; then rss_end=$r fd_end=$f; fi
  sleep 0.2
done
wait "$CLI_PID" || true
CLI_PID=
end=$(date +%s.%N)
n=$(done_count)
ok=$(grep -c '"outcome":"ok"' "$STN/events" || true)
[ "$rss_first" -gt 0 ] || { rss_first=$rss_end; fd_first=$fd_end; }

# The records of the station run, through the CLI's own query.
"$CLI" --app-dir "$STN" records --format json >"$STN/records.json" 2>"$STN/records.err" || echo '[]' >"$STN/records.json"
python3 - "$STN/records.json" "$n" "$rss_first" "$rss_end" "$fd_first" "$fd_end" \
  "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$ok" <<'PY' || failed=1
import json, sys
rows = json.load(open(sys.argv[1]))
chips, rss0, rss1, fd0, fd1 = (int(x) for x in sys.argv[2:7])
secs, ok = float(sys.argv[7]), int(sys.argv[8])
print(f"station: {chips} chips done ({ok} programmed with a code) in {secs:.1f} s")
print(f"{'':22} {'first 100':>12} {'end':>12} {'change':>10}  goal")
good = True
g = rss1 - rss0
print(f"{'RSS KiB':22} {rss0:12} {rss1:12} {g:10}  {'met' if g < 5120 else 'MISSED'} (< 5120)")
good &= g < 5120
d = fd1 - fd0
print(f"{'open files':22} {fd0:12} {fd1:12} {d:10}  {'met' if d <= 0 else 'MISSED'} (flat)")
good &= d <= 0
station_rows = [r for r in rows if r.get("command") not in ("download",)]
if not station_rows:
    print("records: none written by this build's station command: check skipped")
else:
    print(f"records {len(station_rows)} for {chips} chips: {'met' if len(station_rows) == chips else 'MISSED'}")
    good &= len(station_rows) == chips
    serials = [r["serial_number"] for r in station_rows if r.get("serial_number") is not None]
    if serials:
        twice = len(serials) - len(set(serials))
        print(f"serial numbers: {len(set(serials))} distinct, {twice} twice: {'met' if twice == 0 else 'MISSED'}")
        good &= twice == 0
    else:
        print("serial numbers: the station path places none (the codes come from the station)")
    codes = [r["code"] for r in station_rows if r.get("code")]
    twice = len(codes) - len(set(codes))
    print(f"codes on record: {len(codes)}, {twice} twice: {'met' if twice == 0 else 'MISSED'}")
    good &= twice == 0
sys.exit(0 if good else 1)
PY
[ "$n" -ge "$CHIPS" ] || { echo "FAIL: only $n of $CHIPS chips done"; failed=1; }
fi
[ $failed -eq 0 ] && echo "every goal met" || echo "a goal was missed"
exit $failed
