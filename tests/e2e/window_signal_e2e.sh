#!/usr/bin/env bash
# The window (offscreen) on SIGTERM runs its normal close: the ports are
# closed and the session log is written.
set -u
SIM=$1
WINDOW=$2
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; cat "$WORK/window.err" 2>/dev/null; exit 1; }

"$SIM" --units 4 --config-out "$WORK/ConfigRtq.ini" >"$WORK/paths" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
[ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
QT_QPA_PLATFORM=offscreen "$WINDOW" --app-dir "$WORK" >"$WORK/window.out" 2>"$WORK/window.err" &
WIN_PID=$!
sleep 2
kill -TERM $WIN_PID
for _ in $(seq 100); do kill -0 $WIN_PID 2>/dev/null || break; sleep 0.05; done
kill -0 $WIN_PID 2>/dev/null && fail "the window did not end on SIGTERM"
wait $WIN_PID
rc=$?
[ $rc -eq 0 ] || fail "the window exited $rc on SIGTERM"
log=$(ls "$WORK"/Log/EFM_*.log 2>/dev/null | head -1)
[ -n "$log" ] || fail "no session log written"
grep -q "Found Device" "$log" || fail "the session log lacks the search"
echo "e2e window signal: ok"
