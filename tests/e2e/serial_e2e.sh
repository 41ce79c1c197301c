#!/usr/bin/env bash
# On-line serial numbers over three Auto runs on four simulated units, each
# run starting at the number the last one reported as next, with one chip
# failing in the second run: the numbers read back from the chips never
# repeat, and the only gap is the failed chip's number, which the log names.
# Then 50 downloads on ten units: every unit gets its run packet (the ports
# drain before they close).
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
fail() { echo "FAIL: $*"; echo "--- cli:"; tail -30 "$WORK/cli.out" 2>/dev/null; echo "--- sim:"; cat "$WORK/sim.err"; exit 1; }

python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 5 --record 32 --bin "$WORK/img.bin"

start_sim() {  # units, then simulator options
  local units=$1
  shift
  mkdir -p "$WORK/dump"
  rm -f "$WORK/ConfigRtq.ini" "$WORK"/dump/*
  mkfifo "$WORK/console" 2>/dev/null || true
  "$SIM" --units "$units" --config-out "$WORK/ConfigRtq.ini" --dump-dir "$WORK/dump" "$@" \
    <"$WORK/console" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/console"
  for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
}
stop_sim() { echo quit >&3; exec 3>&-; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }

next=$((0x500))
declare -A seen=()
skipped=()
for run in 1 2 3; do
  if [ $run -eq 2 ]; then start_sim 4 --chip 3:absent; else start_sim 4; fi
  timeout 120 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" \
    --sn "0x2000:$(printf '0x%X' $next):1" --sn-online auto >"$WORK/cli.out" 2>&1
  rc=$?
  if [ $run -eq 2 ]; then [ $rc -ne 0 ] || fail "run 2 with an absent chip exited 0"
  else [ $rc -eq 0 ] || fail "run $run exited $rc"; fi
  stop_sim
  for u in 1 2 3 4; do
    [ $run -eq 2 ] && [ $u -eq 3 ] && continue
    got=$((0x$(od -An -tx4 -j 8192 -N 4 "$WORK/dump/unit$u.main.bin" | tr -d ' ')))
    [ -z "${seen[$got]:-}" ] || fail "S/N $got handed out twice"
    seen[$got]=1
  done
  if [ $run -eq 2 ]; then
    line=$(grep -o 'S/N 0x[0-9A-F]* is skipped' "$WORK/cli.out") || fail "no skipped S/N line"
    skipped+=($((${line:4:10})))
  fi
  n=$(sed -n 's/.*next S\/N \(0x[0-9A-F]*\).*/\1/p' "$WORK/cli.out")
  [ -n "$n" ] || fail "run $run reported no next S/N"
  next=$((n))
done
# 12 numbers from 0x500 on: 11 on chips and the skipped one.
for s in "${skipped[@]}"; do [ -z "${seen[$s]:-}" ] || fail "skipped S/N $s is on a chip"; seen[$s]=1; done
for i in $(seq 0 11); do [ -n "${seen[$((0x500 + i))]:-}" ] || fail "S/N $((0x500 + i)) missing: a gap"; done
[ ${#seen[@]} -eq 12 ] || fail "expected 12 numbers, saw ${#seen[@]}"
[ $next -eq $((0x500 + 12)) ] || fail "next S/N after three runs is $next"

# 50 downloads on ten units: each unit ends in stand-alone mode.
for i in $(seq 1 50); do
  start_sim 10
  timeout 120 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" download >"$WORK/cli.out" 2>&1 \
    || fail "download $i exited $?"
  echo stats >&3
  for _ in $(seq 100); do [ "$(grep -c '^unit' "$WORK/sim.out")" -ge 10 ] && break; sleep 0.02; done
  n=$(grep -c 'stand-alone' "$WORK/sim.out")
  [ "$n" -eq 10 ] || { cat "$WORK/sim.out"; fail "download $i: $n of 10 units got their run packet"; }
  stop_sim
done
echo "e2e serial numbers and downloads: ok"
