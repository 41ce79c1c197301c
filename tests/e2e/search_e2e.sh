#!/usr/bin/env bash
# velcor-unitsim with four units (the fourth reports another name) and
# velcor-cli search: the three real units are found in channel order, the
# other one is not connected; killing the simulator gives hang-ups, not a hang
# or a crash.
set -u
SIM=$1
CLI=$2
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$WORK"/out* 2>/dev/null; exit 1; }

start_sim() {
  "$SIM" --units 4 --fault 4:name=Other200EFM --config-out "$WORK/ConfigRtq.ini" >"$WORK/paths" 2>"$WORK/sim.err" &
  SIM_PID=$!
  for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
}

start_sim
PORTS=$(paste -sd, "$WORK/paths")

# 1. Ports given directly, in channel order.
"$CLI" --ports "$PORTS" --app-dir "$WORK" --wait-ms 1500 search >"$WORK/out1" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "search exited $rc"
grep -E "Found Device" "$WORK/out1" | sed -E 's/^> [0-9:]+ //' >"$WORK/found"
printf 'C1: Found Device : Velcor200EFM! - H/W V2\nC2: Found Device : Velcor200EFM! - H/W V2\nC3: Found Device : Velcor200EFM! - H/W V2\n' >"$WORK/expected"
diff -u "$WORK/expected" "$WORK/found" || fail "units not found in channel order"
grep -q "C4: Found Device" "$WORK/out1" && fail "the unit with another name was connected"
grep -q "查找设备4 : " "$WORK/out1" || fail "C4 was not searched"

# 2. The connection file in the program directory.
"$CLI" --app-dir "$WORK" --wait-ms 1500 search >"$WORK/out2" 2>&1 || fail "search by connection file failed"
[ "$(grep -c 'Found Device' "$WORK/out2")" -eq 3 ] || fail "connection-file search did not find 3 units"

# 3. Killing the simulator while the CLI waits: hang-ups, a clean exit.
"$CLI" --ports "$PORTS" --app-dir "$WORK" --wait-ms 4000 search >"$WORK/out3" 2>&1 &
CLI_PID=$!
sleep 0.7
kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null; SIM_PID=
for _ in $(seq 100); do kill -0 "$CLI_PID" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$CLI_PID" 2>/dev/null; then kill -9 "$CLI_PID"; fail "CLI hung after the simulator died"; fi
wait "$CLI_PID"; rc=$?
[ $rc -lt 128 ] || fail "CLI crashed (exit $rc)"
grep -q "lost" "$WORK/out3" || fail "no hang-up was reported"

# 4. No unit at all: a clear message and the no-unit exit code.
"$CLI" --ports /dev/null/none --app-dir "$WORK" --wait-ms 300 search >"$WORK/out4" 2>&1
rc=$?
[ $rc -eq 3 ] || fail "search without units exited $rc, expected 3"
grep -q "no programmer unit found" "$WORK/out4" || fail "no clear message without units"
echo "e2e search: ok"
