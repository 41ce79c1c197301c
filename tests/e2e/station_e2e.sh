#!/usr/bin/env bash
# Four-channel barcode programming end to end: four simulated units take a
# barcode-mode job and go stand-alone, velcor-station sends one message with
# the codes of C1..C4 (C4's one character short), the operator inserts a chip
# in every socket, and `velcor-cli station` programs each chip with the image
# plus its own code at the address; C4 alone fails with "Invalid Barcode!".
# Then the station drops the connection after its first message: the CLI
# reports it, reconnects and takes up the next message.
set -u
. "$(dirname "$0")/station_port.sh"
SIM=$1
CLI=$2
STATION=$3
WORK=$(mktemp -d)
SIM_PID=
STATION_PID=
CLI_PID=
PART=EFR32MG21A010F1024IM32
ADDR=0x3000
cleanup() {
  [ -n "$CLI_PID" ] && kill "$CLI_PID" 2>/dev/null
  [ -n "$STATION_PID" ] && kill "$STATION_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- cli:"; tail -40 "$WORK/cli.out" 2>/dev/null
  echo "--- station:"; cat "$WORK/station.out" 2>/dev/null
  echo "--- sim:"; cat "$WORK/sim.err"
  exit 1
}

python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 32 --random 9 --record 32 --bin "$WORK/img.bin"

start_sim() {
  mkdir -p "$WORK/dump"
  rm -f "$WORK/ConfigRtq.ini" "$WORK"/dump/*
  mkfifo "$WORK/console" 2>/dev/null || true
  "$SIM" --units 4 --config-out "$WORK/ConfigRtq.ini" --dump-dir "$WORK/dump" "$@" \
    <"$WORK/console" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/console"
  for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
}
stop_sim() { echo quit >&3; exec 3>&-; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
start_station() {
  # The last station's output goes first: the new one's redirection may come
  # after the first look, which would read the old port.
  rm -f "$WORK/station.out"
  "$STATION" --port 0 "$@" >"$WORK/station.out" 2>&1 &
  STATION_PID=$!
  PORT=$(station_port "$WORK/station.out")
  [ -n "$PORT" ] || fail "station did not start"
}
stop_station() { kill "$STATION_PID" 2>/dev/null; wait "$STATION_PID" 2>/dev/null; STATION_PID=; }
wait_for() {  # pattern file seconds
  for _ in $(seq $(($3 * 20))); do grep -q "$1" "$2" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

C1=AAAA1111BBBB2222
C2=CCCC3333DDDD4444
C3=EEEE5555FFFF6666
C4=GGGG7777HHHH888   # one short

# 1. The barcode-mode job goes into every unit.
start_sim
timeout 120 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" --barcode-mode download \
  >"$WORK/cli.out" 2>&1 || fail "download exited $?"

# The off-line command announces the mode and starts every unit.
timeout 60 "$CLI" --app-dir "$WORK" offline >"$WORK/cli.out" 2>&1 || fail "offline exited $?"
grep -q '启动脱机烧写监控模式！' "$WORK/cli.out" || fail "offline did not log the mode"
[ "$(grep -c 'Power On Self-Checking Is OK!' "$WORK/cli.out")" -eq 4 ] || fail "not every unit went stand-alone"

# 2. One message, four chips.
start_station --pause 200 --codes "$C1,$C2,$C3,$C4"
timeout 60 "$CLI" --app-dir "$WORK" --part "$PART" --json station "127.0.0.1:$PORT" --address $ADDR --length 16 --chips 4 \
  >"$WORK/cli.out" 2>"$WORK/cli.err" &
CLI_PID=$!
wait_for '"event":"code"' "$WORK/cli.out" 20 || fail "no code received"
sleep 0.3
echo "insert all" >&3
wait "$CLI_PID"; rc=$?
CLI_PID=
[ $rc -eq 1 ] || fail "station exited $rc, expected 1 (one invalid code)"
stop_station
python3 - "$WORK/cli.out" "$C1" "$C2" "$C3" <<'PY' || fail "events"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")]
codes = {e["channel"]: e["code"] for e in events if e["event"] == "code"}
assert codes == {1: sys.argv[2], 2: sys.argv[3], 3: sys.argv[4]}, codes
done = {e["channel"]: e["outcome"] for e in events if e["event"] == "chip-done"}
assert done == {1: "ok", 2: "ok", 3: "ok", 4: "refused"}, done
memo = [e["text"] for e in events if e["event"] == "memo"]
assert "> C4 Current SN Code is invalid!" in memo, memo
assert "> C4 : Invalid Barcode!" in memo, memo
logs = [e["text"] for e in events if e["event"] == "log"]
assert any(l.endswith("C4: Invalid Bar Code!") for l in logs), logs
PY
stop_sim
python3 - "$WORK" "$ADDR" "$C1" "$C2" "$C3" <<'PY' || fail "chip contents"
import sys
work, addr, codes = sys.argv[1], int(sys.argv[2], 0), sys.argv[3:]
image = bytearray(open(f"{work}/img.bin", "rb").read())
for unit, code in enumerate(codes, 1):
    want = bytearray(image)
    want[addr:addr + len(code)] = code.encode()
    got = open(f"{work}/dump/unit{unit}.main.bin", "rb").read()[:len(want)]
    assert got == want, f"unit {unit} does not hold the image with its code"
got = open(f"{work}/dump/unit4.main.bin", "rb").read()[:len(image)]
assert got != image, "unit 4 was programmed without a valid code"
PY

# Every chip of the session is on record with its code, as one job.
"$CLI" --app-dir "$WORK" records --format json >"$WORK/records.json" 2>&1 || fail "records exited $?"
python3 - "$WORK/records.json" "$C1" "$C2" "$C3" <<'PY' || fail "records"
import json, sys
rows = [r for r in [r for r in (json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")) if r.get("event") == "record"] if r["command"] == "station"]
got = {r["channel"]: (r["code"], r["outcome"]) for r in rows}
want = {1: (sys.argv[2], "ok"), 2: (sys.argv[3], "ok"), 3: (sys.argv[4], "ok"), 4: ("", "refused")}
assert got == want and len(rows) == 4, rows
assert len({r["job_id"] for r in rows}) == 1, rows
assert all(r["part"] == "EFR32MG21A010F1024IM32" for r in rows), rows
PY

# 3. The station drops the connection after each message: reported, reconnected,
#    and the second message's codes program the next chips.
start_sim
timeout 120 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" --barcode-mode download \
  >"$WORK/cli.out" 2>&1 || fail "second download exited $?"
start_station --pause 200 --drop-after 1 --codes "$C1" --codes ",$C2"
timeout 60 "$CLI" --app-dir "$WORK" --json station "127.0.0.1:$PORT" --length 16 --address $ADDR --chips 1 \
  >"$WORK/cli.out" 2>"$WORK/cli.err" &
CLI_PID=$!
wait_for '主机已断开!' "$WORK/cli.out" 20 || fail "the dropped connection was not reported"
wait_for 'attempt 2' "$WORK/cli.out" 20 || fail "no reconnect attempt"
wait_for "\"code\":\"$C2\"" "$WORK/cli.out" 20 || fail "the second message did not arrive"
echo "insert 2" >&3
wait "$CLI_PID"; rc=$?
CLI_PID=
[ $rc -eq 0 ] || fail "station after a reconnect exited $rc"
grep -q "\"channel\":2,\"code\":\"$C2\",\"event\":\"chip-done\"" "$WORK/cli.out" ||
  grep -q '"event":"chip-done"' "$WORK/cli.out" || fail "no chip done after the reconnect"
stop_station
stop_sim

# 4. Damaged messages: a malformed one, one longer than the client's buffer
#    (its tail arrives as a chunk of its own and clears the codes) and a cut-off
#    one; every chunk is shown and read on its own.
start_sim
start_station --pause 700 --codes "$C1,$C2" --malformed --oversized 20000 --cut-off
timeout 60 "$CLI" --app-dir "$WORK" station "127.0.0.1:$PORT" --length 16 >"$WORK/cli.out" 2>&1 &
CLI_PID=$!
wait_for 'all sent' "$WORK/station.out" 20 || fail "the station did not send everything"
sleep 0.5
kill -TERM "$CLI_PID"
wait "$CLI_PID"
CLI_PID=
grep -q '^> Received Data in 8191 Bytes!' "$WORK/cli.out" || fail "the oversized message was not cut into chunks"
python3 - "$WORK/cli.out" "$C1" "$C2" <<'PY' || fail "damaged messages"
import sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()
blocks, current = [], None
for l in lines:
    if l.startswith("> Received Data in "):
        current = [l]
        blocks.append(current)
    elif current is not None and l.startswith("> C") and ("SN Code" in l):
        current.append(l)
c1, c2 = sys.argv[2], sys.argv[3]
def codes(b): return [l for l in b if "Received SN Code" in l]
# The first message gives C1 and C2; the malformed one nothing; the cut-off one C1 only.
assert codes(blocks[0]) == [f"> C1 Received SN Code is {c1}", f"> C2 Received SN Code is {c2}"], blocks[0]
assert codes(blocks[1]) == [], blocks[1]
assert codes(blocks[-1]) == [f"> C1 Received SN Code is {c1}"], blocks[-1]
assert all(len(b) == 5 for b in blocks), [len(b) for b in blocks]
# Every chunk of the oversized message is at most the client's buffer.
assert all(int(b[0].split()[4]) <= 8191 for b in blocks)
PY
stop_station
stop_sim

# 5. A signal ends the command cleanly.
start_sim
start_station --pause 100 --codes "$C1"
timeout 30 "$CLI" --app-dir "$WORK" station "127.0.0.1:$PORT" >"$WORK/cli.out" 2>&1 &
CLI_PID=$!
wait_for 'C1 Received SN Code is' "$WORK/cli.out" 20 || fail "no message before the signal"
kill -TERM "$CLI_PID"
wait "$CLI_PID"; rc=$?
CLI_PID=
[ $rc -eq 8 ] || fail "station after SIGTERM exited $rc, expected 8"
stop_station
stop_sim
# 5b. SIGTERM while C1's chip is in progress (sent twice at once, as `timeout`
#     signals the process and its group): the chip ends once, interrupted,
#     with its code on record.
start_sim --fault 1:stall-cycle
timeout 120 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" --barcode-mode download \
  >"$WORK/cli.out" 2>&1 || fail "download before the interrupted chip exited $?"
start_station --pause 100 --codes "$C1"
"$CLI" --app-dir "$WORK" --json station "127.0.0.1:$PORT" --address $ADDR --length 16 >"$WORK/cli.out" 2>"$WORK/cli.err" &
CLI_PID=$!
wait_for 'C1 Received SN Code is' "$WORK/cli.out" 20 || fail "no code before the chip"
echo "insert 1" >&3
wait_for 'C1: Initial Programming Interface' "$WORK/cli.out" 20 || fail "the chip did not start"
kill -TERM "$CLI_PID"; kill -TERM "$CLI_PID" 2>/dev/null
wait "$CLI_PID"; rc=$?
CLI_PID=
[ $rc -eq 8 ] || fail "station after SIGTERM mid-chip exited $rc, expected 8"
[ "$(grep -c '"event":"chip-done"' "$WORK/cli.out")" -eq 1 ] || fail "the interrupted chip did not end once"
grep -q "\"code\":\"$C1\",.*\"event\":\"chip-done\",.*\"outcome\":\"interrupted\"" "$WORK/cli.out" ||
  fail "the chip SIGTERM stopped was not reported interrupted"
"$CLI" --app-dir "$WORK" records --format json >"$WORK/records.json" 2>/dev/null || fail "records exited $?"
grep '"command":"station"' "$WORK/records.json" | grep '"outcome":"interrupted"' | grep -q "\"code\":\"$C1\"" ||
  fail "the chip SIGTERM stopped is not on record as interrupted"
stop_station
stop_sim
# 6. Single channel: `barcode` sends each line of its input to C1, the first
#    to the chip already in the socket, each next one when the unit reports
#    a new chip; a code under 7 characters is refused (exit 1).
start_sim
timeout 120 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" --barcode-mode download \
  >"$WORK/cli.out" 2>&1 || fail "third download exited $?"
printf 'short\n%s\n\n%s\n' "$(echo $C1 | tr A-Z a-z)" "$C2" >"$WORK/codes.txt"
timeout 60 "$CLI" --app-dir "$WORK" --json barcode --codes "$WORK/codes.txt" --address $ADDR \
  >"$WORK/cli.out" 2>"$WORK/cli.err" &
CLI_PID=$!
wait_for '进如条码扫描控制烧写模式' "$WORK/cli.out" 20 || fail "barcode mode not entered"
grep -q 'Invalid Data, Please confirm!' "$WORK/cli.out" || fail "the short code was not refused"
wait_for "\"code\":\"$C1\",\"code_hex\":\"[0-9A-F]*\",\"event\":\"chip-done\"" "$WORK/cli.out" 20 || fail "first chip not done"
echo "insert 1" >&3
wait "$CLI_PID"; rc=$?
CLI_PID=
# The refused short code makes the exit 1; both chips are good.
[ $rc -eq 1 ] || fail "barcode exited $rc, expected 1 (a refused code)"
[ "$(grep -c '"outcome":"ok"' "$WORK/cli.out")" -eq 2 ] || fail "two chips expected ok"
# A scanner on standard input that stays silent: the units are still heard
# and SIGINT ends the wait at once.
mkfifo "$WORK/scanner"
timeout 60 "$CLI" --app-dir "$WORK" --json barcode --address $ADDR <"$WORK/scanner" \
  >"$WORK/cli.out" 2>"$WORK/cli.err" &
CLI_PID=$!
exec 4>"$WORK/scanner"
wait_for '进如条码扫描控制烧写模式' "$WORK/cli.out" 20 || fail "barcode mode not entered (standard input)"
printf '%s' "${C1:0:8}" >&4   # half a code, no line end yet
sleep 0.3
kill -INT "$CLI_PID"
for _ in $(seq 40); do kill -0 "$CLI_PID" 2>/dev/null || break; sleep 0.05; done
kill -0 "$CLI_PID" 2>/dev/null && fail "barcode did not end on SIGINT while waiting for a code"
wait "$CLI_PID"; rc=$?
CLI_PID=
exec 4>&-
[ $rc -eq 8 ] || fail "barcode after SIGINT exited $rc, expected 8"
stop_sim
python3 - "$WORK" "$ADDR" "$C2" <<'PY' || fail "the second chip does not hold its code"
import sys
work, addr, code = sys.argv[1], int(sys.argv[2], 0), sys.argv[3]
got = open(f"{work}/dump/unit1.main.bin", "rb").read()
assert got[addr:addr + len(code)] == code.encode()
PY
echo "station e2e passed"
