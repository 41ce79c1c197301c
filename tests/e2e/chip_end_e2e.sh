#!/usr/bin/env bash
# Every barcode chip ends once, on record, with the truth, and the exit says
# so: a unit silent after it started the chip (time-out, exit 6), a port lost
# mid-chip (link lost, exit 7), a unit's failure reply to the dynamic-code
# packet (its status on record with the code, exit 4), the end of the codes'
# input between chips and during one (exit 0 at once), SIGTERM mid-chip
# (interrupted, exit 8), codes of the wrong length (refused, exit 1, never
# sent), and a store that cannot be written -- locked, past the file-size
# limit, on a full disk, or refusing the row -- (not recorded, exit 9, and no
# further code is sent).
set -u
SIM=$1
CLI=$2
WORK=$(mktemp -d)
SIM_PID=
CLI_PID=
LOCK_PID=
PART=EFR32MG21A010F1024IM32
ADDR=0x3000
C1=AAAA1111BBBB2222
C2=CCCC3333DDDD4444
cleanup() {
  for p in $CLI_PID $LOCK_PID $SIM_PID; do kill "$p" 2>/dev/null; done
  mountpoint -q "$WORK/small" 2>/dev/null && umount "$WORK/small"
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- cli:"; tail -25 "$WORK/cli.out" 2>/dev/null; tail -10 "$WORK/cli.err" 2>/dev/null
  echo "--- sim:"; tail -10 "$WORK/sim.err"
  exit 1
}
python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 4 --record 32 --bin "$WORK/img.bin"

start_sim() {  # [sim options]; with a barcode-mode job unless NOJOB=1
  mkdir -p "$WORK/dump"
  rm -f "$WORK/ConfigRtq.ini"
  "$SIM" --units 1 --config-out "$WORK/ConfigRtq.ini" --dump-dir "$WORK/dump" "$@" >/dev/null 2>"$WORK/sim.err" &
  SIM_PID=$!
  for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
  if [ "${NOJOB:-0}" != 1 ]; then
    timeout 60 "$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" --barcode-mode download \
      >"$WORK/download.out" 2>&1 || fail "download exited $?"
  fi
}
stop_sim() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
barcode() { "$CLI" --app-dir "$WORK" --json barcode --address $ADDR "$@"; }
wait_for() {  # pattern file seconds
  for _ in $(seq $(($3 * 20))); do grep -q "$1" "$2" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}
# The chip-done events as "outcome status code", one a line.
dones() {
  python3 - "$WORK/cli.out" <<'PY'
import json, sys
for l in open(sys.argv[1]):
    if l.startswith("{"):
        e = json.loads(l)
        if e["event"] == "chip-done":
            print(e["outcome"], e["status"], e["code"])
PY
}
# The newest record of the barcode command as "outcome unit_status code".
last_record() {
  "$CLI" --app-dir "$WORK" records --format json >"$WORK/records.json" 2>/dev/null || echo '[]' >"$WORK/records.json"
  python3 - "$WORK/records.json" <<'PY'
import json, sys
rows = [r for r in [e for e in (json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")) if e.get("event") == "record"] if r["command"] == "barcode"]
r = rows[-1] if rows else None
print(f'{r["outcome"]} {r["unit_status"]} {r["code"]}' if r else "none")
PY
}
expect() {  # what rc want-rc want-done want-record
  local what=$1 rc=$2 want_rc=$3 want_done=$4 want_record=$5
  [ "$rc" -eq "$want_rc" ] || fail "$what: exit $rc, expected $want_rc"
  local got
  got=$(dones | tail -1)
  [ "$got" = "$want_done" ] || fail "$what: chip-done '$got', expected '$want_done'"
  got=$(last_record)
  [ "$got" = "$want_record" ] || fail "$what: record '$got', expected '$want_record'"
  echo "ok: $what"
}

# 1. The unit starts the chip and then says nothing: a time-out after 10 s.
start_sim --fault 1:stall-cycle
printf '%s\n' "$C1" | timeout 60 "$CLI" --app-dir "$WORK" --json barcode --address $ADDR >"$WORK/cli.out" 2>"$WORK/cli.err"
expect "silent after start" $? 6 "timeout -1 $C1" "timeout None $C1"
stop_sim

# 2. The port is lost in the middle of the chip: link lost at once.
start_sim --fault 1:unplug-in-cycle
printf '%s\n%s\n' "$C1" "$C2" | timeout 30 "$CLI" --app-dir "$WORK" --json barcode --address $ADDR >"$WORK/cli.out" 2>"$WORK/cli.err"
expect "port lost mid-chip" $? 7 "link-lost -1 $C1" "link-lost None $C1"
stop_sim

# 3. No job in the unit: it answers the dynamic-code packet with 0x5F. The chip
#    ends with that status and its code, and counts toward --chips.
NOJOB=1 start_sim
printf '%s\n%s\n%s\n' "$C1" "$C2" "$C1" | timeout 30 "$CLI" --app-dir "$WORK" --part "$PART" --json barcode \
  --address $ADDR --chips 2 >"$WORK/cli.out" 2>"$WORK/cli.err"
expect "failure reply to the dynamic code" $? 4 "unit-status 95 $C2" "unit-status 95 $C2"
[ "$(dones | wc -l)" -eq 2 ] || fail "--chips 2 did not stop after two refused chips"
stop_sim

# 4. The input ends between chips (after one chip) and before any: the
#    command ends at once. Then it ends during a chip: that chip finishes.
start_sim
printf '%s\n' "$C1" | timeout 20 "$CLI" --app-dir "$WORK" --json barcode --address $ADDR >"$WORK/cli.out" 2>"$WORK/cli.err"
expect "end of input between chips" $? 0 "ok 6 $C1" "ok 6 $C1"
start=$(date +%s%N)
timeout 20 "$CLI" --app-dir "$WORK" --json barcode --address $ADDR </dev/null >"$WORK/cli.out" 2>"$WORK/cli.err"
rc=$?
[ $rc -eq 0 ] || fail "empty input: exit $rc"
[ $(( ($(date +%s%N) - start) / 1000000 )) -lt 8000 ] || fail "empty input did not end at once"
mkfifo "$WORK/scanner"
timeout 30 "$CLI" --app-dir "$WORK" --json barcode --address $ADDR <"$WORK/scanner" >"$WORK/cli.out" 2>"$WORK/cli.err" &
CLI_PID=$!
exec 4>"$WORK/scanner"
wait_for '进如条码扫描控制烧写模式' "$WORK/cli.out" 20 || fail "barcode mode not entered"
echo "insert 1" >/dev/null
printf '%s\n' "$C2" >&4
wait_for '"event":"chip-start"' "$WORK/cli.out" 10 || fail "the code was not sent"
exec 4>&-
wait "$CLI_PID"; rc=$?; CLI_PID=
expect "end of input during a chip" $rc 0 "ok 6 $C2" "ok 6 $C2"
stop_sim

# 5. A stop request while the chip is in progress: recorded as interrupted,
#    exit 8. The same request may come twice at once (`timeout`, a shell or a
#    service manager signal the process and then its group): still one
#    orderly shutdown, not an end at once that loses the record.
start_sim --fault 1:stall-cycle
mkfifo "$WORK/scanner2"
while read -r signals; do
  "$CLI" --app-dir "$WORK" --json barcode --address $ADDR <"$WORK/scanner2" >"$WORK/cli.out" 2>"$WORK/cli.err" &
  CLI_PID=$!
  exec 4>"$WORK/scanner2"
  printf '%s\n' "$C1" >&4
  wait_for 'Initial Programming Interface' "$WORK/cli.out" 20 || fail "$signals: the chip did not start"
  for sig in $signals; do kill -"$sig" "$CLI_PID" 2>/dev/null; done
  wait "$CLI_PID"; rc=$?; CLI_PID=
  exec 4>&-
  expect "$signals mid-chip" $rc 8 "interrupted -1 $C1" "interrupted None $C1"
done <<'CASES'
TERM
INT
TERM TERM
INT TERM
CASES
stop_sim

# 6. Codes of the wrong length are refused with a message and never sent.
start_sim
printf '%s\n%s\n' "${C1}X" "${C1:0:12}" | timeout 20 "$CLI" --app-dir "$WORK" --json barcode --address $ADDR \
  >"$WORK/cli.out" 2>"$WORK/cli.err"
rc=$?
[ $rc -eq 1 ] || fail "wrong lengths: exit $rc, expected 1"
[ "$(grep -c 'the set length is 16: refused' "$WORK/cli.err")" -eq 2 ] || fail "wrong lengths not refused with a message"
grep -q '"event":"chip-start"' "$WORK/cli.out" && fail "a code of the wrong length was sent"
echo "ok: wrong lengths"

# 7. The store is locked by another writer when the chip ends: not recorded,
#    exit 9, and no further code is sent.
"$CLI" --app-dir "$WORK" records >/dev/null 2>&1
DB=$(find "$WORK" -name production.sqlite | head -1)
[ -n "$DB" ] || fail "no records file"
mkfifo "$WORK/scanner3"
timeout 60 "$CLI" --app-dir "$WORK" --json barcode --address $ADDR <"$WORK/scanner3" >"$WORK/cli.out" 2>"$WORK/cli.err" &
CLI_PID=$!
exec 4>"$WORK/scanner3"
wait_for '进如条码扫描控制烧写模式' "$WORK/cli.out" 20 || fail "barcode mode not entered (locked store)"
python3 - "$DB" >"$WORK/lock.out" <<'PY' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], timeout=1, isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
time.sleep(40)
PY
LOCK_PID=$!
wait_for locked "$WORK/lock.out" 10 || fail "could not lock the store"
printf '%s\n%s\n' "$C1" "$C2" >&4
exec 4>&-
wait "$CLI_PID"; rc=$?; CLI_PID=
kill "$LOCK_PID" 2>/dev/null; wait "$LOCK_PID" 2>/dev/null; LOCK_PID=
[ $rc -eq 9 ] || fail "locked store: exit $rc, expected 9"
[ "$(dones)" = "not-recorded 6 $C1" ] || fail "locked store: chip-done '$(dones)'"
grep -q "\"code\":\"$C2\",\"code_hex\"" "$WORK/cli.out" && grep -q "\"event\":\"chip-start\".*$C2\|$C2.*\"event\":\"chip-start\"" "$WORK/cli.out" &&
  fail "a chip was started while the store could not be written"
echo "ok: locked store"

# 8. The store breaks between the start and the chip's end: the chip ends
#    "not recorded" (exit 9) and the next code is not sent. Each case names
#    its store (empty: the default one) and the fault, made by `break_store`
#    once the command has opened the store.
#    - fsize: the file-size limit is lowered under the running command (as
#      `ulimit -f 4` would set it; the store's open itself needs more): the
#      journal's first page goes past it. The write fails (EFBIG); SIGXFSZ
#      must not end the process.
#    - full: the store on a small file system that is then filled up.
#    - reject: the database refuses the chip's row (a trigger RAISEs ABORT).
break_store() {  # case pid
  case $1 in
    fsize) prlimit --pid "$2" --fsize=4096 ;;
    full) dd if=/dev/zero of="$WORK/small/filler" bs=4k 2>/dev/null; [ -s "$WORK/small/filler" ] ;;
    reject) true ;;
  esac
}
prepare_store() {  # case; prints the --records URL, or nothing for the default store
  case $1 in
    fsize) ;;
    full)
      mkdir -p "$WORK/small"
      mount -t tmpfs -o size=256k tmpfs "$WORK/small" 2>/dev/null || return 1
      "$CLI" --app-dir "$WORK" records --records "sqlite://$WORK/small/production.sqlite" >/dev/null 2>&1
      echo "sqlite://$WORK/small/production.sqlite" ;;
    reject)
      "$CLI" --app-dir "$WORK" records --records "sqlite://$WORK/reject.sqlite" >/dev/null 2>&1
      python3 - "$WORK/reject.sqlite" <<'PY' || return 1
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TRIGGER no_rows BEFORE INSERT ON chip_records BEGIN SELECT RAISE(ABORT, 'no more rows'); END")
db.commit()
PY
      echo "sqlite://$WORK/reject.sqlite" ;;
  esac
}
mkfifo "$WORK/scanner4" "$WORK/out4"
for what in fsize full reject; do
  if ! url=$(prepare_store $what); then
    echo "skipped: $what store (cannot mount a small file system here)"
    continue
  fi
  cat "$WORK/out4" >"$WORK/cli.out" &   # standard output is not under the file-size limit
  CAT_PID=$!
  "$CLI" --app-dir "$WORK" --json ${url:+--records "$url"} barcode --address $ADDR \
    <"$WORK/scanner4" >"$WORK/out4" 2>"$WORK/cli.err" &
  CLI_PID=$!
  exec 4>"$WORK/scanner4"
  wait_for '进如条码扫描控制烧写模式' "$WORK/cli.out" 20 || fail "$what store: barcode mode not entered"
  break_store $what "$CLI_PID" || fail "$what store: could not break the store"
  printf '%s\n%s\n' "$C1" "$C2" >&4
  exec 4>&-
  wait "$CLI_PID"; rc=$?; CLI_PID=
  wait "$CAT_PID"
  [ $rc -eq 9 ] || fail "$what store: exit $rc, expected 9"
  [ "$(dones)" = "not-recorded 6 $C1" ] || fail "$what store: chip-done '$(dones)'"
  grep -q "\"code\":\"$C2\",\"code_hex\":\"[0-9A-F]*\",\"event\":\"chip-start\"" "$WORK/cli.out" &&
    fail "$what store: a chip was started while the store could not be written"
  grep -q "records: cannot write the record of C1" "$WORK/cli.err" || fail "$what store: the failed write was not reported"
  echo "ok: $what store"
  rm -f "$WORK/small/filler"
  mountpoint -q "$WORK/small" 2>/dev/null && umount "$WORK/small"
done
stop_sim
echo "chip end e2e passed"
