#!/usr/bin/env bash
# Four-channel barcode programming under load: four simulated units in
# stand-alone mode swap their chip every 120 ms, velcor-station sends a new set
# of four codes every 100..300 ms (every other message split in two TCP
# segments), and `velcor-cli station --chips N` runs until N chips are done.
# Then, from the simulator's own chip log (every cycle's result and the bytes
# each chip holds at the code's address) and the production records:
#   chips the units programmed = ok records = codes on the ok records,
#   each code on exactly one chip, and every chip the units failed on record.
set -u
. "$(dirname "$0")/station_port.sh"
SIM=$1
CLI=$2
STATION=$3
CHIPS=${STRESS_CHIPS:-300}
WORK=$(mktemp -d)
SIM_PID=
STATION_PID=
PART=EFR32MG21A010F1024IM32
ADDR=0x3000
cleanup() {
  [ -n "$STATION_PID" ] && kill "$STATION_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  [ -n "${KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- cli:"; tail -30 "$WORK/cli.err" 2>/dev/null
  echo "--- sim:"; tail -20 "$WORK/sim.err"
  exit 1
}

python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 5 --record 32 --bin "$WORK/img.bin"
python3 - "$WORK/messages" "$CHIPS" <<'PY'
import json, sys
with open(sys.argv[1], "w") as f:
    for m in range(int(sys.argv[2]) // 2 + 100):
        entries = [{"KeyName": f"SN{c}", "KeyValue": f"M{m:08d}CODE{c:03d}"} for c in range(1, 5)]
        f.write(json.dumps({"datas": entries}) + "\n")
PY

mkdir -p "$WORK/dump"
"$SIM" --units 4 --config-out "$WORK/ConfigRtq.ini" --dump-dir "$WORK/dump" --insert-every 120 \
  >/dev/null 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 100); do grep -q DEV4 "$WORK/ConfigRtq.ini" 2>/dev/null && break; sleep 0.05; done
grep -q DEV4 "$WORK/ConfigRtq.ini" 2>/dev/null || fail "simulator did not start"
timeout 120 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" --barcode-mode download \
  >"$WORK/download.out" 2>&1 || fail "download exited $?"
rm -f "$WORK"/dump/*.chips.log

"$STATION" --port 0 --pause 100 --pause-max 300 --split-at 37 --file "$WORK/messages" >"$WORK/station.out" 2>&1 &
STATION_PID=$!
PORT=$(station_port "$WORK/station.out")
[ -n "$PORT" ] || fail "station did not start"

timeout 150 "$CLI" --app-dir "$WORK" --json station "127.0.0.1:$PORT" --address $ADDR --length 16 --chips "$CHIPS" \
  >"$WORK/events" 2>"$WORK/cli.err"
rc=$?
kill "$STATION_PID" 2>/dev/null; wait "$STATION_PID" 2>/dev/null; STATION_PID=
# Chips without a code are refused (exit 1); nothing else may fail.
[ $rc -eq 0 ] || [ $rc -eq 1 ] || fail "station exited $rc"
# Let the units finish what they report, then stop them.
sleep 0.5
kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null; SIM_PID=

"$CLI" --app-dir "$WORK" records --format json >"$WORK/records.json" 2>"$WORK/records.err" || fail "records exited $?"
python3 - "$WORK" "$CHIPS" "$rc" <<'PY' || fail "the chips, the records and the codes do not agree"
import json, sys, glob
work, chips, rc = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
events = [json.loads(l) for l in open(f"{work}/events") if l.startswith("{")]
done = [e for e in events if e["event"] == "chip-done"]
assert len(done) >= chips, f"{len(done)} chips done, {chips} asked"
outcomes = {}
for e in done:
    outcomes[e["outcome"]] = outcomes.get(e["outcome"], 0) + 1
assert set(outcomes) <= {"ok", "refused"}, outcomes
assert outcomes.get("ok", 0) > chips // 4, outcomes
assert (rc == 1) == ("refused" in outcomes), (rc, outcomes)

# What the units did, chip by chip, from their own log.
programmed, failed = [], []
for path in sorted(glob.glob(f"{work}/dump/unit*.chips.log")):
    for line in open(path):
        result, sent, held = line.split()
        if result == "06":
            assert sent == held, f"{path}: the chip holds {held}, the host sent {sent}"
            programmed.append(bytes.fromhex(held).decode())
        else:
            failed.append((path, result, sent))
assert not failed, failed

rows = [r for r in [e for e in (json.loads(l) for l in open(f"{work}/records.json") if l.startswith("{")) if e.get("event") == "record"] if r["command"] == "station"]
ok_rows = [r for r in rows if r["outcome"] == "ok"]
codes = [r["code"] for r in ok_rows]
print(f"{len(done)} chips done: {outcomes}; units programmed {len(programmed)}, ok records {len(ok_rows)}")
assert len(rows) == len(done), f"{len(rows)} records for {len(done)} chips"
assert len(programmed) == len(ok_rows), f"units programmed {len(programmed)}, ok records {len(ok_rows)}"
assert len(set(codes)) == len(codes), "a code is on record twice"
assert sorted(codes) == sorted(programmed), "the codes on record are not the codes the chips hold"
assert len(set(programmed)) == len(programmed), "a code went on two chips"
assert all(r["code"] == "" for r in rows if r["outcome"] == "refused")
PY
echo "station stress e2e passed"
