#!/usr/bin/env bash
# velcor-cli against four simulated units on pseudo-terminals: the automatic
# sequence programs every chip (blank, non-blank and protected ones), one
# unit's verify failure fails only that channel, an unplugged unit fails with
# its own exit code, and read-memory returns what was programmed.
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

# A 256 KiB image with varied bytes, as Intel HEX.
python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 256 --random 7 --record 32 --bin "$WORK/img.bin"

start_sim() {
  mkdir -p "$WORK/dump"
  rm -f "$WORK/ConfigRtq.ini" "$WORK"/dump/*
  "$SIM" --units 4 --config-out "$WORK/ConfigRtq.ini" --dump-dir "$WORK/dump" "$@" >"$WORK/paths" 2>"$WORK/sim.err" &
  SIM_PID=$!
  for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
}
stop_sim() { kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
cli() { timeout 120 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" "$@" >"$WORK/cli.out" 2>&1; }

# 1. Auto on four units: blank, non-blank and protected chips all end programmed and locked.
start_sim --chip 2:non-blank --chip 3:protected
cli --lock-main 0-3 auto; rc=$?
[ $rc -eq 0 ] || fail "auto exited $rc"
[ "$(grep -c 'Auto-Program Success!' "$WORK/cli.out")" -eq 4 ] || fail "not every channel succeeded"
stop_sim  # the simulator writes its dumps at exit
for u in 1 2 3 4; do
  head -c 262144 "$WORK/dump/unit$u.main.bin" | cmp -s - "$WORK/img.bin" || fail "unit $u does not hold the image"
  python3 - "$WORK/dump/unit$u.lock.bin" <<'PY' || fail "unit $u: lock bits not written"
import sys
page = open(sys.argv[1], "rb").read()
sys.exit(0 if any(b != 0xFF for b in page[:128]) else 1)
PY
done

# 1b. On-line serial numbers: the four chips of one run get consecutive numbers.
start_sim
cli --sn 0x1000:0x100:1 --sn-online auto; rc=$?
[ $rc -eq 0 ] || fail "auto with on-line S/N exited $rc"
stop_sim
for u in 1 2 3 4; do
  want=$(printf '%08x' $((0x100 + u - 1)))
  got=$(od -An -tx4 -j 4096 -N 4 "$WORK/dump/unit$u.main.bin" | tr -d ' ')
  [ "$got" = "$want" ] || fail "unit $u holds S/N $got, expected $want"
done

# 1c. Erase, download, program with the user-data page and a BSL image on four
#     units of a part that has both (EFM32GG11: 32 KiB BSL area).
head -c 2048 "$WORK/img.bin" >"$WORK/user.bin"
head -c 32768 "$WORK/img.bin" | tail -c 16384 >"$WORK/bsl-half.bin"
cat "$WORK/bsl-half.bin" "$WORK/bsl-half.bin" >"$WORK/bsl.bin"
start_sim
gg11() { timeout 120 "$CLI" --app-dir "$WORK" --part EFM32GG11B120F2048 --load "$WORK/img.hex" "$@" >"$WORK/cli.out" 2>&1; }
gg11 erase; rc=$?
[ $rc -eq 0 ] || fail "erase exited $rc"
gg11 download; rc=$?
[ $rc -eq 0 ] || fail "download exited $rc"
[ "$(grep -c 'Download Success!' "$WORK/cli.out")" -eq 4 ] || fail "not every unit completed the download"
gg11 --user-data "$WORK/user.bin" program; rc=$?
[ $rc -eq 0 ] || fail "program with user data exited $rc"
[ "$(grep -c 'Data FlashProgramming Success!' "$WORK/cli.out")" -eq 4 ] || fail "the user-data step did not run on every unit"
gg11 --bsl "$WORK/bsl.bin" write-bsl; rc=$?
[ $rc -eq 0 ] || fail "write-bsl exited $rc"
stop_sim
for u in 1 2 3 4; do
  head -c 262144 "$WORK/dump/unit$u.main.bin" | cmp -s - "$WORK/img.bin" || fail "unit $u: main flash differs after program"
  head -c 2048 "$WORK/dump/unit$u.user.bin" | cmp -s - "$WORK/user.bin" || fail "unit $u: user-data page differs"
  cmp -s "$WORK/dump/unit$u.bsl.bin" "$WORK/bsl.bin" || fail "unit $u: BSL area differs"
done

# 2. A verify failure on one unit fails that channel only, with the verify exit code.
start_sim --chip 4:verify-mismatch=0x1234
cli auto; rc=$?
[ $rc -eq 5 ] || fail "verify mismatch exited $rc, expected 5"
[ "$(grep -c 'Auto-Program Success!' "$WORK/cli.out")" -eq 3 ] || fail "the other three channels did not succeed"
stop_sim

# 3. An unplugged unit fails with the link-lost exit code; the others succeed.
start_sim --fault 2:unplug-after=3
cli auto; rc=$?
[ $rc -eq 7 ] || fail "unplugged unit exited $rc, expected 7"
[ "$(grep -c 'Auto-Program Success!' "$WORK/cli.out")" -eq 3 ] || fail "the other three channels did not succeed"
stop_sim

# 4. read-memory returns exactly what was programmed.
start_sim --units 1
cli program; rc=$?
[ $rc -eq 0 ] || fail "program exited $rc"
cli read-memory "$WORK/read.bin"; rc=$?
[ $rc -eq 0 ] || fail "read-memory exited $rc"
head -c 262144 "$WORK/read.bin" | cmp -s - "$WORK/img.bin" || fail "read-memory differs from the image"
stop_sim

# 5. A unit that stops answering after it identified: that channel times out
#    (10 s of silence), the others complete.
start_sim --fault 3:drop=2
cli blank; rc=$?
[ $rc -eq 6 ] || fail "a silent unit exited $rc, expected 6 (time-out)"
grep -q "C3: 操作超时！" "$WORK/cli.out" || fail "no time-out line for C3"
[ "$(grep -c 'Chip is Blank' "$WORK/cli.out")" -ge 3 ] || fail "the other channels did not finish"
stop_sim
echo "e2e program: ok"
