#!/usr/bin/env bash
# Unattended production from a project: velcor-cli saves the job, then the
# window (offscreen) started as `Velcor200EFM job.PJV OFF` loads it, waits for
# every listed unit, downloads to all, writes "Download Success." to ResDW.Txt
# and closes by itself; every unit ends in stand-alone mode with the job.
set -u
SIM=$1
CLI=$2
WINDOW=$3
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; tail -20 "$WORK/window.out" 2>/dev/null; cat "$WORK/window.err" 2>/dev/null; exit 1; }

python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 4 --record 32 --bin "$WORK/img.bin"
"$CLI" --app-dir "$WORK" --part EFM32GG990F1024 --load "$WORK/img.hex" save-project "$WORK/job.PJV" >"$WORK/cli.out" 2>&1 \
  || fail "save-project exited $?"

mkfifo "$WORK/console"
"$SIM" --units 3 --config-out "$WORK/ConfigRtq.ini" <"$WORK/console" >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
exec 3>"$WORK/console"
for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
[ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"

QT_QPA_PLATFORM=offscreen timeout 120 "$WINDOW" --app-dir "$WORK" "$WORK/job.PJV" OFF >"$WORK/window.out" 2>"$WORK/window.err"
rc=$?
[ $rc -eq 0 ] || fail "the unattended window exited $rc"
[ "$(tr -d '\r\n' <"$WORK/ResDW.Txt" 2>/dev/null)" = "Download Success." ] || fail "ResDW.Txt: '$(cat "$WORK/ResDW.Txt" 2>/dev/null)'"
echo stats >&3
for _ in $(seq 100); do [ "$(grep -c '^unit' "$WORK/sim.out")" -ge 3 ] && break; sleep 0.02; done
[ "$(grep -c 'stand-alone' "$WORK/sim.out")" -eq 3 ] || { cat "$WORK/sim.out"; fail "not every unit runs the job stand-alone"; }
echo quit >&3
exec 3>&-
echo "e2e window unattended: ok"
