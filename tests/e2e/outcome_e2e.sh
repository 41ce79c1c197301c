#!/usr/bin/env bash
# velcor-cli --json against simulated units: every channel's "end" event names
# how it ended ("outcome") with the unit's own status code, taken from the
# engine's typed events: a unit's failure status, a verify mismatch with its
# address, a silent unit's time-out, and success.
set -u
SIM=$1
CLI=$2
WORK=$(mktemp -d)
SIM_PID=
PART=EFM32GG990F1024
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- cli:"; tail -40 "$WORK/cli.out" 2>/dev/null; echo "--- sim:"; cat "$WORK/sim.err"; exit 1; }

python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 3 --record 32 --bin "$WORK/img.bin"

start_sim() {
  rm -f "$WORK/ConfigRtq.ini"
  "$SIM" --units 2 --config-out "$WORK/ConfigRtq.ini" "$@" >"$WORK/paths" 2>"$WORK/sim.err" &
  SIM_PID=$!
  for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
}
stop_sim() { kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
cli() { timeout 120 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" --json "$@" >"$WORK/cli.out" 2>"$WORK/cli.err"; }

# The last "end" event of a channel, as "outcome status address".
end_of() {
  python3 - "$WORK/cli.out" "$1" <<'PY'
import json, sys
last = None
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.strip()
    if not line.startswith("{"):
        continue
    e = json.loads(line)
    if e.get("event") == "end" and e.get("channel") == int(sys.argv[2]):
        last = e
if last is None:
    print("none")
else:
    print(last["outcome"], last["status"], last.get("address", "-"), str(last["failed"]).lower())
PY
}

expect_end() {  # channel "outcome status address failed"
  local got
  got=$(end_of "$1")
  [ "$got" = "$2" ] || fail "C$1 ended '$got', expected '$2'"
}

# 1. A unit with no chip answers blank check with its status 0x02.
start_sim --chip 2:absent
cli blank; rc=$?
[ $rc -eq 4 ] || fail "a unit's failure status exited $rc, expected 4"
expect_end 2 "unit-status 2 - true"
expect_end 1 "ok 6 - false"
stop_sim

# 2. A verify mismatch names the first differing address.
start_sim --chip 1:verify-mismatch=0x1234
cli auto; rc=$?
[ $rc -eq 5 ] || fail "verify mismatch exited $rc, expected 5"
expect_end 1 "verify-mismatch 49 0x00001234 true"
expect_end 2 "ok 6 - false"
stop_sim

# 3. A unit that goes silent after it identified times out; no status came.
start_sim --fault 2:drop=2
cli blank; rc=$?
[ $rc -eq 6 ] || fail "a silent unit exited $rc, expected 6"
expect_end 2 "timeout -1 - true"
stop_sim
echo "e2e outcome: ok"
