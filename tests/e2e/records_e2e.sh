#!/usr/bin/env bash
# Production records on SQLite against simulated units: every way a chip
# attempt ends is on record with its fields (success, a unit's failure status,
# a verify mismatch, a time-out, a lost link); the main-flash digest is the
# sha256sum of the bytes the chip holds; the query filters and formats; a
# killed CLI keeps the record of every chip whose end it reported, and its
# session log up to the last line it showed.
# With a third argument, the same checks run against that records URL (a
# fresh PostgreSQL database) instead of the SQLite file.
set -u
SIM=$1
CLI=$2
URL=${3:-}
REC=()
[ -n "$URL" ] && REC=(--records "$URL")
WORK=$(mktemp -d)
SIM_PID=
PART=EFM32GG990F1024
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- cli:"; tail -30 "$WORK/cli.out" 2>/dev/null; cat "$WORK/cli.err" 2>/dev/null; echo "--- sim:"; cat "$WORK/sim.err"; exit 1; }

python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 3 --record 32 --bin "$WORK/img.bin"
mkdir -p "$WORK/dump"

start_sim() {
  rm -f "$WORK/ConfigRtq.ini"
  rm -f "$WORK/console"; mkfifo "$WORK/console"
  "$SIM" --config-out "$WORK/ConfigRtq.ini" --dump-dir "$WORK/dump" "$@" \
    <"$WORK/console" >"$WORK/paths" 2>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/console"
  for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
}
stop_sim() { echo quit >&3 2>/dev/null; exec 3>&-; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
cli() { timeout 120 "$CLI" --app-dir "$WORK" "${REC[@]}" --station line-4 --part "$PART" --load "$WORK/img.hex" "$@" >"$WORK/cli.out" 2>"$WORK/cli.err"; }
records() { "$CLI" --app-dir "$WORK" "${REC[@]}" records "$@"; }

# The JSON records as "channel command outcome status address serial" lines,
# for the rows of one job (the last one unless a job id is given).
rows() {
  records --format json >"$WORK/rec.json" || fail "records exited $?"
  python3 - "$WORK/rec.json" <<'PY'
import json, sys
rows = [r for r in (json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")) if r.get("event") == "record"]
job = rows[-1]["job_id"]
for r in rows:
    if r["job_id"] != job:
        continue
    print(r["channel"], r["command"], r["outcome"], r["unit_status"], r["mismatch_address"], r["serial_number"])
PY
}
expect_rows() {  # expected lines, one argument each, in channel order
  local got want
  got=$(rows)
  want=$(printf '%s\n' "$@")
  [ "$got" = "$want" ] || fail "records of the last job:
$got
expected:
$want"
}

# 1. Success, with on-line serial numbers: every field of the two rows, and
#    the digest of the bytes each chip holds (its own serial number in them).
start_sim --units 2
cli --sn "0x2000:0x700:1" --sn-online auto; rc=$?
[ $rc -eq 0 ] || fail "auto exited $rc"
stop_sim
expect_rows "1 auto ok 6 None 1792" "2 auto ok 6 None 1793"
python3 - "$WORK/rec.json" "$WORK/dump" "$PART" <<'PY' || fail "fields of the successful rows"
import hashlib, json, re, sys
rows, dump, part = [r for r in (json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")) if r.get("event") == "record"], sys.argv[2], sys.argv[3]
iso = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
assert len({r["job_id"] for r in rows}) == 1, "one job id for one run"
assert len({r["record_key"] for r in rows}) == 2
for r in rows:
    ch = r["channel"]
    held = open(f"{dump}/unit{ch}.main.bin", "rb").read()[:16384]
    assert r["sha256_main"] == hashlib.sha256(held).hexdigest(), (ch, r["sha256_main"])
    assert int.from_bytes(held[0x2000:0x2004], "little") == r["serial_number"], ch
    assert r["sha256_user"] == "" and r["sha256_bsl"] == "", "no user page or BSL was sent"
    assert r["station"] == "line-4" and r["part"] == part and r["command"] == "auto"
    assert r["unit"] == "Velcor200EFM" and r["hardware"] == "H/W V2", (r["unit"], r["hardware"])
    assert r["port"].startswith("/dev/pts/"), r["port"]
    assert iso.match(r["started_at"]) and iso.match(r["ended_at"]) and r["started_at"] <= r["ended_at"]
    assert r["duration_ms"] >= 0 and r["project_file"] == ""
PY
# The two chips hold different bytes (their serial numbers), so do their digests.
[ "$(python3 -c 'import json,sys; print(len({r["sha256_main"] for r in [r for r in (json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")) if r.get("event") == "record"]}))' "$WORK/rec.json")" = 2 ] \
  || fail "two chips with different serial numbers share a digest"
# Without serial numbers the digest is the image file's.
start_sim --units 1
cli program; rc=$?
[ $rc -eq 0 ] || fail "program exited $rc"
stop_sim
expect_rows "1 program ok 6 None None"
want=$(sha256sum "$WORK/img.bin" | cut -d' ' -f1)
got=$(python3 -c 'import json,sys; print([r for r in (json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")) if r.get("event") == "record"][-1]["sha256_main"])' "$WORK/rec.json")
[ "$got" = "$want" ] || fail "program digest $got, sha256sum $want"

# 2. A unit's failure status (no chip in the socket).
start_sim --units 2 --chip 2:absent
cli blank; [ $? -eq 4 ] || fail "absent chip: exit code"
stop_sim
expect_rows "1 blank-check ok 6 None None" "2 blank-check unit-status 2 None None"

# 3. A verify mismatch with its address.
start_sim --units 2 --chip 1:verify-mismatch=0x1234
cli auto; [ $? -eq 5 ] || fail "verify mismatch: exit code"
stop_sim
expect_rows "1 auto verify-mismatch 49 4660 None" "2 auto ok 6 None None"

# 4. A unit that goes silent: a time-out, no status.
start_sim --units 2 --fault 2:drop=2
cli blank; [ $? -eq 6 ] || fail "silent unit: exit code"
stop_sim
expect_rows "1 blank-check ok 6 None None" "2 blank-check timeout None None None"

# 5. A unit unplugged mid-way: a lost link.
start_sim --units 2 --fault 2:unplug-after=3
cli auto; [ $? -eq 7 ] || fail "unplugged unit: exit code"
stop_sim
expect_rows "1 auto ok 6 None None" "2 auto link-lost None None None"

# 6. Queries: filters and formats.
total=$(records --format csv | tail -n +2 | wc -l)
[ "$total" -eq 11 ] || fail "11 chip attempts on record, the CSV has $total"
records --format csv | head -1 | grep -q '^started_at,ended_at,station,channel,port,' || fail "CSV header"
fails=$(records --outcome fail --format csv | tail -n +2 | wc -l)
[ "$fails" -eq 4 ] || fail "4 failed attempts, --outcome fail lists $fails"
oks=$(records --outcome ok --format csv | tail -n +2 | wc -l)
[ "$oks" -eq 7 ] || fail "7 successful attempts, --outcome ok lists $oks"
[ "$(records --serial 1793 --format csv | tail -n +2 | wc -l)" -eq 1 ] || fail "--serial 1793"
[ "$(records --part EFM8BB10F8G --format csv | tail -n +2 | wc -l)" -eq 0 ] || fail "--part of another part"
[ "$(records --since 2999-01-01 --format csv | tail -n +2 | wc -l)" -eq 0 ] || fail "--since in the future"
[ "$(records --until 2999-01-01T00:00:00Z --format csv | tail -n +2 | wc -l)" -eq 11 ] || fail "--until in the future"
records | tail -1 | grep -qx '11 record(s)' || fail "table count line"
for bad in "--outcome maybe" "--since yesterday" "--serial x" "--format xml"; do
  # shellcheck disable=SC2086
  records $bad >/dev/null 2>"$WORK/bad.err"; rc=$?
  [ $rc -eq 2 ] || fail "records $bad exited $rc, expected 2"
  [ -s "$WORK/bad.err" ] || fail "records $bad said nothing"
done
"$CLI" --app-dir "$WORK" --records mysql://x/y records >/dev/null 2>"$WORK/bad.err" && fail "a mysql URL was taken"
grep -q "postgresql://" "$WORK/bad.err" || fail "a bad records URL is not explained"
if [ -z "$URL" ]; then
  [ "$(sqlite3 "$WORK/Records/production.sqlite" 'PRAGMA journal_mode')" = wal ] || fail "the SQLite file is not in WAL mode"
  [ "$(sqlite3 "$WORK/Records/production.sqlite" 'SELECT MAX(version) FROM records_schema')" = 3 ] || fail "schema version"
else
  [ ! -e "$WORK/Records/production.sqlite" ] || fail "records went to SQLite although --records named a database"
fi

# 7. A killed CLI: every end it reported is on record; its log file holds
#    every line it showed.
rm -rf "$WORK/Log"
before=$(records --format csv | tail -n +2 | wc -l)
python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/big.hex" 512 --random 5 --record 32 --bin "$WORK/big.bin"
start_sim --units 3 --pace --chip 3:flash-kb=1024
"$CLI" --app-dir "$WORK" "${REC[@]}" --part "$PART" --load "$WORK/big.hex" --json auto >"$WORK/cli.out" 2>"$WORK/cli.err" &
CLI_PID=$!
for _ in $(seq 600); do grep -q '"event":"end"' "$WORK/cli.out" 2>/dev/null && break; sleep 0.05; done
kill -9 $CLI_PID; wait $CLI_PID 2>/dev/null
stop_sim
ends=$(grep -c '"event":"end"' "$WORK/cli.out")
[ "$ends" -ge 1 ] || fail "no channel ended before the kill"
onrec=$(( $(records --format csv | tail -n +2 | wc -l) - before ))
[ "$onrec" -ge "$ends" ] || fail "$ends ends reported, $onrec on record"
log=$(ls "$WORK"/Log/EFM_*.log 2>/dev/null | head -1)
[ -n "$log" ] || fail "the killed run left no session log"
python3 - "$WORK/cli.out" "$log" <<'PY' || fail "the session log lacks lines the killed run showed"
import json, sys
shown = [json.loads(l)["text"] for l in open(sys.argv[1], encoding="utf-8") if '"event":"log"' in l]
held = open(sys.argv[2], encoding="utf-8").read().split("\n")
assert shown and held[:len(shown)] == shown, (len(shown), len(held))
PY
# 8. Serial numbers reserved in the store: consecutive runs from the same
#    start number, then two CLI processes at once on one job, never hand out
#    a number twice; without --sn-reserve the start number is used as given.
serials_of() {  # dump dir, units -> the numbers the chips hold
  for u in $(seq "$2"); do echo $((0x$(od -An -tx4 -j 8192 -N 4 "$1/unit$u.main.bin" | tr -d ' '))); done
}
> "$WORK/serials"
for run in 1 2; do
  rm -rf "$WORK/dump"; mkdir -p "$WORK/dump"
  start_sim --units 2
  cli --sn "0x2000:0x900:1" --sn-online --sn-reserve auto; rc=$?
  [ $rc -eq 0 ] || fail "reserved run $run exited $rc"
  grep -q "reserved in the production records" "$WORK/cli.out" || fail "run $run does not say it reserved"
  stop_sim
  serials_of "$WORK/dump" 2 >>"$WORK/serials"
done
[ "$(sort -n "$WORK/serials" | tr '\n' ' ')" = "2304 2305 2306 2307 " ] || fail "two reserved runs placed $(tr '\n' ' ' <"$WORK/serials")"
pids=()
for p in a b; do
  mkdir -p "$WORK/$p/dump"
  rm -f "$WORK/$p/console"; mkfifo "$WORK/$p/console"
  "$SIM" --units 3 --pace --config-out "$WORK/$p/ConfigRtq.ini" --dump-dir "$WORK/$p/dump" \
    <"$WORK/$p/console" >/dev/null 2>>"$WORK/sim.err" &
  eval "SIM_$p=\$!"
  eval "exec {fd_$p}>\"\$WORK/\$p/console\""
done
for _ in $(seq 100); do [ -s "$WORK/a/ConfigRtq.ini" ] && [ -s "$WORK/b/ConfigRtq.ini" ] && break; sleep 0.05; done
for p in a b; do
  timeout 120 "$CLI" --app-dir "$WORK" --config "$WORK/$p/ConfigRtq.ini" "${REC[@]}" --part "$PART" \
    --load "$WORK/img.hex" --sn "0x2000:0x900:1" --sn-online --sn-reserve auto >"$WORK/$p/cli.out" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a concurrent reserved run failed: $(tail -5 "$WORK/a/cli.out" "$WORK/b/cli.out")"; done
echo quit >&"$fd_a"; echo quit >&"$fd_b"; exec {fd_a}>&- {fd_b}>&-
wait "$SIM_a" "$SIM_b" 2>/dev/null
{ serials_of "$WORK/a/dump" 3; serials_of "$WORK/b/dump" 3; cat "$WORK/serials"; } >"$WORK/all-serials"
[ "$(sort -n "$WORK/all-serials" | uniq -d | wc -l)" -eq 0 ] || fail "a serial number twice: $(sort -n "$WORK/all-serials" | uniq -d | tr '\n' ' ')"
[ "$(wc -l <"$WORK/all-serials")" -eq 10 ] || fail "10 chips, $(wc -l <"$WORK/all-serials") numbers"

# 9. The shared database stopped mid-job: the chips' records queue in the
#    local outbox (and the CLI says so), and arrive once each when it is back.
if [ -n "${PG_STOP:-}" ]; then
  before=$(records --format csv | tail -n +2 | wc -l)
  $PG_STOP
  start_sim --units 2
  cli program; rc=$?
  [ $rc -eq 0 ] || fail "a run without its shared database exited $rc"
  grep -q "cannot be reached" "$WORK/cli.err" || fail "the CLI does not say the records queue locally"
  [ "$(sqlite3 "$WORK/Records/outbox.sqlite" 'SELECT COUNT(*) FROM outbox')" = 2 ] || fail "2 records not queued"
  $PG_RESUME
  cli program; rc=$?
  [ $rc -eq 0 ] || fail "the run after the database came back exited $rc"
  grep -q "2 queued record(s) forwarded" "$WORK/cli.out" || fail "the forwarding is not logged"
  stop_sim
  after=$(records --format csv | tail -n +2 | wc -l)
  [ $((after - before)) -eq 4 ] || fail "$((after - before)) records arrived, expected 4"
  [ "$(sqlite3 "$WORK/Records/outbox.sqlite" 'SELECT COUNT(*) FROM outbox')" = 0 ] || fail "the outbox was not emptied"
  # The record key's column found by its name in the header line.
  [ "$(records --format csv | python3 -c 'import csv, sys, collections; keys = [r["record_key"] for r in csv.DictReader(sys.stdin)]; print(sum(1 for n in collections.Counter(keys).values() if n > 1))')" -eq 0 ] || fail "a record arrived twice"
fi

echo "e2e records: ok"
