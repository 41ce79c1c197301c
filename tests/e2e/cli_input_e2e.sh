#!/usr/bin/env bash
# velcor-cli on bad command lines and against simulated units: unknown
# options and bad values are exit 2 with a line naming the option, option
# flags win over what a load sets whatever their order, --expect-units stops
# a job before anything is sent, more than ten ports are refused, and SIGTERM
# runs the normal shutdown.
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
fail() { echo "FAIL: $*"; echo "--- out:"; tail -20 "$WORK/out" 2>/dev/null; echo "--- err:"; cat "$WORK/err" 2>/dev/null; exit 1; }

python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 8 --random 9 --record 32 --bin "$WORK/img.bin"

# --- the command line ---------------------------------------------------------------
expect_refused() {  # expected text on stderr, then the arguments
  local want=$1
  shift
  "$CLI" --app-dir "$WORK" "$@" >"$WORK/out" 2>"$WORK/err"
  local rc=$?
  [ $rc -eq 2 ] || fail "'$*' exited $rc, expected 2"
  grep -qF -- "$want" "$WORK/err" || fail "'$*': stderr does not say '$want'"
}
expect_refused "unknown option '--lock-debgu' (did you mean '--lock-debug'?)" --part EFM32GG990F1024 --lock-debgu auto
expect_refused "unknown option '--bogus'" --bogus search
expect_refused "--sn: 'zz' is not ADDR:VALUE[:GAIN]" --part EFM32GG990F1024 --load "$WORK/img.hex" --sn zz auto
expect_refused "--lock-main: the first page 5 lies above the last page 2" --part EFM32GG990F1024 \
  --load "$WORK/img.hex" --lock-main 5-2 auto
expect_refused "--chip-in-delay:" --part EFM32GG990F1024 --load "$WORK/img.hex" --chip-in-delay 99999 auto
expect_refused "11 ports are listed" --ports /dev/a,/dev/b,/dev/c,/dev/d,/dev/e,/dev/f,/dev/g,/dev/h,/dev/i,/dev/j,/dev/k search
mkfifo "$WORK/pipe.hex"
expect_refused "not a regular file" --part EFM32GG990F1024 --load "$WORK/pipe.hex" image

# A file with no byte for the chip's flash.
printf ':020000040900F1\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n' >"$WORK/elsewhere.hex"
expect_refused "holds no data for the chip's flash" --part EFM32GG990F1024 --load "$WORK/elsewhere.hex" image

# Every command honours --json: each line is a JSON object, the last one the summary.
json_ok() {  # command line...
  "$CLI" --app-dir "$WORK" "$@" --json >"$WORK/out" 2>"$WORK/err"
  python3 - "$WORK/out" "$*" <<'PY' || fail "--json output of '$*' is not JSON lines ending in a summary"
import json, sys
lines = [l for l in open(sys.argv[1], encoding="utf-8").read().splitlines() if l.strip()]
events = [json.loads(l) for l in lines]
assert events and events[-1]["event"] == "summary", sys.argv[2]
PY
}
json_ok parts
json_ok --part EFM32GG990F1024 chip
json_ok --part EFM32GG990F1024 --load "$WORK/img.hex" image
json_ok --ports /dev/velcor-none search
json_ok --ports /dev/velcor-none ports

# --- against units --------------------------------------------------------------------
start_sim() {
  rm -f "$WORK/ConfigRtq.ini"
  "$SIM" --config-out "$WORK/ConfigRtq.ini" "$@" >"$WORK/paths" 2>"$WORK/sim.err" &
  SIM_PID=$!
  for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
}
stop_sim() { kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }

# The settings line each command logs: flags typed before or after --load win
# over what the load set (the EFM8 lock byte from the image, the user-data erase).
control_line() { grep -o 'Control Setting(Hex): [0-9A-F,]*' "$WORK/out" | tail -1 | cut -d' ' -f3; }
start_sim --units 1
for order in before after; do
  if [ $order = before ]; then
    "$CLI" --app-dir "$WORK" --part EFM8BB10F8Gxxx --efm8-lock 0x7E --load "$WORK/img.hex" blank >"$WORK/out" 2>"$WORK/err"
  else
    "$CLI" --app-dir "$WORK" --part EFM8BB10F8Gxxx --load "$WORK/img.hex" --efm8-lock 0x7E blank >"$WORK/out" 2>"$WORK/err"
  fi
  fields=$(control_line)
  [ "$(echo "$fields" | cut -d, -f12)" = "7E" ] || fail "--efm8-lock $order --load: lock byte field is '$fields'"
  "$CLI" --app-dir "$WORK" --part EFM32GG990F1024 --erase-user-data --load "$WORK/img.hex" blank >"$WORK/out" 2>"$WORK/err"
  lock=$(control_line | cut -d, -f5)
  [ $((0x$lock & 0x40)) -ne 0 ] || fail "--erase-user-data with --load: lock options $lock without bit 6"
done
stop_sim

# --expect-units: three units where four are expected is exit 3, nothing sent.
start_sim --units 3
"$CLI" --app-dir "$WORK" --part EFM32GG990F1024 --load "$WORK/img.hex" --expect-units 4 auto >"$WORK/out" 2>"$WORK/err"
rc=$?
[ $rc -eq 3 ] || fail "--expect-units 4 with 3 units exited $rc"
grep -q "4 unit(s) expected, 3 identified" "$WORK/err" || fail "no expect-units message"
grep -q "开始芯片擦除" "$WORK/out" && fail "a channel was started"
json_ok offline
stop_sim

# SIGTERM during a job: exit 8 after the shutdown (the session log is written).
start_sim --units 2 --fault all:delay=400
"$CLI" --app-dir "$WORK" --part EFM32GG990F1024 --load "$WORK/img.hex" auto >"$WORK/out" 2>"$WORK/err" &
CLI_PID=$!
for _ in $(seq 100); do grep -q "开始芯片擦除" "$WORK/out" 2>/dev/null && break; sleep 0.05; done
kill -TERM $CLI_PID
wait $CLI_PID
rc=$?
[ $rc -eq 8 ] || fail "SIGTERM during auto exited $rc, expected 8"
grep -q "Stopped by signal 15" "$WORK/out" || fail "no shutdown line"
# Every chip the signal stopped is on record as interrupted, one row each.
stopped=$(grep -c "Stopped while the chip was in progress" "$WORK/out")
[ "$stopped" -ge 1 ] || fail "SIGTERM during auto stopped no chip"
"$CLI" --app-dir "$WORK" records --format json >"$WORK/records.json" 2>>"$WORK/err" || fail "records exited $?"
[ "$(grep '"command":"auto"' "$WORK/records.json" | grep -c '"outcome":"interrupted"')" -eq "$stopped" ] ||
  fail "the chips SIGTERM stopped are not on record as interrupted"
ls "$WORK"/Log/EFM_*.log >/dev/null 2>&1 || fail "no session log written"
stop_sim
echo "e2e cli input: ok"
