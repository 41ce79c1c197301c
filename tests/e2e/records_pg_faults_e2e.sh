#!/usr/bin/env bash
# The shared records database attacked: two databases on one server with an
# outage between runs (each row arrives in its own database, once); a row the
# database refuses (kept aside, the rest forwarded); a stopped server (SIGSTOP:
# the run ends within its normal time plus a bounded delay, the rows arrive
# after SIGCONT); a wrong password, role or database, a password in the URL,
# an unknown parameter (exit 2, nothing sent); four processes reserving serial
# numbers on one job, two of them loading it from its saved project (no number
# twice, read back from the chips).
# Exit 77 (skipped) when no PostgreSQL server is installed.
set -u
SIM=$1
CLI=$2
HERE=$(cd "$(dirname "$0")" && pwd)
PGS="bash $HERE/../../scripts/pg-test-server.sh"
WORK=$(mktemp -d)
chmod 755 "$WORK"  # the server's own user reaches its socket directory
SIM_PID=
PART=EFM32GG990F1024
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  $PGS cont "$WORK/pg" 2>/dev/null
  $PGS stop "$WORK/pg"
  rm -rf "$WORK"
}
trap cleanup EXIT
URL_A=$($PGS start "$WORK/pg"); rc=$?
[ $rc -eq 77 ] && exit 77
[ $rc -eq 0 ] || { echo "FAIL: the PostgreSQL test server did not start"; exit 1; }
$PGS sql "$WORK/pg" velcor "CREATE DATABASE velcor_b" >/dev/null
SOCK=$WORK/pg
OWNER=${URL_A#postgresql://}; OWNER=${OWNER%%@*}
# The same database as A, spelt otherwise (default port named, ?host= and ?port=).
URL_B="postgresql://$OWNER@localhost:5432/velcor_b?host=$SOCK"
sql() { $PGS sql "$SOCK" "$@"; }

fail() { echo "FAIL: $*"; echo "--- cli:"; tail -20 "$WORK/cli.out" 2>/dev/null; tail -20 "$WORK/cli.err" 2>/dev/null; exit 1; }

python3 "$HERE/../../scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 3 --record 32 >/dev/null
start_sim() {  # units [dump dir] [simulator options]
  rm -f "$WORK/ConfigRtq.ini" "$WORK/console"; mkfifo "$WORK/console"
  "$SIM" --units "$1" --config-out "$WORK/ConfigRtq.ini" ${2:+--dump-dir "$2"} "${@:3}" <"$WORK/console" >/dev/null 2>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/console"
  for _ in $(seq 400); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
}
stop_sim() { echo quit >&3 2>/dev/null; exec 3>&-; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
run() {  # url, then options and command
  local url=$1; shift
  timeout 120 "$CLI" --app-dir "$WORK" --records "$url" --station line-7 --part "$PART" --load "$WORK/img.hex" "$@" \
    >"$WORK/cli.out" 2>"$WORK/cli.err"
}
keys() { sql "$1" "SELECT record_key FROM chip_records ORDER BY record_key"; }
waiting() { sqlite3 "$WORK/Records/outbox.sqlite" "SELECT COUNT(*) FROM outbox WHERE destination LIKE '%/$1?%'"; }

# 1. Two databases, an outage between runs: the rows queued for A while the
#    server was down never go to B, whichever database the next run names.
start_sim 2
run "$URL_A" program || fail "run on A exited $?"
[ "$(sql velcor 'SELECT COUNT(*) FROM chip_records')" = 2 ] || fail "2 rows in A"
$PGS stop "$SOCK"
run "$URL_A" program || fail "run on A without its server exited $?"
grep -q "cannot be reached" "$WORK/cli.err" || fail "the outage is not reported"
run "$URL_B" program || fail "run on B without its server exited $?"
[ "$(waiting velcor)" = 2 ] && [ "$(waiting velcor_b)" = 2 ] || fail "2 rows queued for each database"
$PGS resume "$SOCK"
run "$URL_B" program || fail "run on B with its server back exited $?"
[ "$(sql velcor_b 'SELECT COUNT(*) FROM chip_records')" = 4 ] || fail "B holds $(sql velcor_b 'SELECT COUNT(*) FROM chip_records') rows, expected its own 4"
[ "$(sql velcor 'SELECT COUNT(*) FROM chip_records')" = 2 ] || fail "rows meant for A went elsewhere"
[ "$(waiting velcor)" = 2 ] || fail "A's queued rows are gone from the outbox"
"$CLI" --app-dir "$WORK" --records "$URL_B" records >/dev/null 2>"$WORK/cli.err" || fail "records on B exited $?"
grep -q "2 record(s) wait in .* for postgresql://$OWNER@:5432/velcor?host=" "$WORK/cli.err" \
  || fail "records does not say what waits for A: $(cat "$WORK/cli.err")"
"$CLI" --app-dir "$WORK" --records "$URL_A" records >/dev/null 2>"$WORK/cli.err" || fail "records on A exited $?"
[ "$(sql velcor 'SELECT COUNT(*) FROM chip_records')" = 4 ] || fail "A holds $(sql velcor 'SELECT COUNT(*) FROM chip_records') rows after records forwarded, expected 4"
[ "$(waiting velcor)" = 0 ] || fail "the outbox still holds A's rows"
[ -z "$(comm -12 <(keys velcor) <(keys velcor_b))" ] || fail "a row is in both databases"
[ "$(sql velcor 'SELECT COUNT(DISTINCT record_key) FROM chip_records')" = 4 ] || fail "a row twice in A"

# 2. A row the database refuses (here a check on the channel): kept aside
#    with the reason, reported, and the rows behind it forwarded; as a
#    backlog and directly at a chip's end. The dead letters are listed, and
#    sent again once the cause is mended.
sql velcor_b "ALTER TABLE chip_records ADD CONSTRAINT no_c2 CHECK (channel <> 2) NOT VALID" >/dev/null
$PGS stop "$SOCK"
run "$URL_B" program || fail "queued run on B exited $?"
run "$URL_B" program || fail "second queued run on B exited $?"
[ "$(waiting velcor_b)" = 4 ] || fail "4 rows queued for B"
$PGS resume "$SOCK"
"$CLI" --app-dir "$WORK" --records "$URL_B" records >/dev/null 2>"$WORK/cli.err" || fail "records on B exited $?"
[ "$(sql velcor_b 'SELECT COUNT(*) FROM chip_records')" = 6 ] || fail "B holds $(sql velcor_b 'SELECT COUNT(*) FROM chip_records') rows, expected 4 + the 2 C1 rows"
[ "$(waiting velcor_b)" = 0 ] || fail "refused rows block the outbox"
[ "$(grep -c 'refused the record of C2' "$WORK/cli.err")" = 2 ] || fail "the refusals are not reported once each: $(cat "$WORK/cli.err")"
run "$URL_B" program || fail "a run with a refused row exited $?"
grep -q "refused the record of C2" "$WORK/cli.err" || fail "a refusal at a chip's end is not reported"
[ "$(sql velcor_b 'SELECT COUNT(*) FROM chip_records')" = 7 ] || fail "the C1 row of a run with a refused C2 row is missing"
[ "$(sqlite3 "$WORK/Records/outbox.sqlite" "SELECT COUNT(*) FROM dead_letters WHERE reason LIKE '%no_c2%' AND channel = 2")" = 3 ] \
  || fail "3 dead letters with their reason expected"
"$CLI" --app-dir "$WORK" --records "$URL_B" records >/dev/null 2>"$WORK/cli.err"
grep -q "3 record(s) refused by .*(dead letters)" "$WORK/cli.err" || fail "records does not mention the dead letters: $(cat "$WORK/cli.err")"
"$CLI" --app-dir "$WORK" --records "$URL_B" records --dead-letters >"$WORK/dead.out" 2>"$WORK/cli.err" \
  || fail "records --dead-letters exited $?"
[ "$(grep -c "velcor_b.*  C2  line-7  .*no_c2" "$WORK/dead.out")" = 3 ] && grep -q "^3 dead letter(s)" "$WORK/dead.out" \
  || fail "records --dead-letters: $(cat "$WORK/dead.out")"
# The cause mended, the dead letters go again, once each; the refused ones stay.
"$CLI" --app-dir "$WORK" --records "$URL_B" records --resend-dead-letters >/dev/null 2>"$WORK/cli.err" \
  || fail "records --resend-dead-letters exited $?"
[ "$(grep -c 'refused the record of C2' "$WORK/cli.err")" = 3 ] || fail "a dead letter sent again before its cause was mended: $(cat "$WORK/cli.err")"
[ "$(sqlite3 "$WORK/Records/outbox.sqlite" "SELECT COUNT(*) FROM dead_letters")" = 3 ] || fail "dead letters lost when refused again"
sql velcor_b "ALTER TABLE chip_records DROP CONSTRAINT no_c2" >/dev/null
"$CLI" --app-dir "$WORK" --records "$URL_B" records --resend-dead-letters >/dev/null 2>"$WORK/cli.err" \
  || fail "records --resend-dead-letters exited $?"
grep -q "3 dead letter(s) put back in the queue" "$WORK/cli.err" || fail "resend: $(cat "$WORK/cli.err")"
[ "$(sql velcor_b 'SELECT COUNT(*) FROM chip_records')" = 10 ] || fail "B holds $(sql velcor_b 'SELECT COUNT(*) FROM chip_records') rows after the dead letters went again, expected 10"
[ "$(sql velcor_b 'SELECT COUNT(*) FROM chip_records WHERE channel = 2')" = 5 ] || fail "the 3 C2 rows did not arrive beside the 2 of section 1"
[ "$(sqlite3 "$WORK/Records/outbox.sqlite" "SELECT COUNT(*) FROM dead_letters") $(waiting velcor_b)" = "0 0" ] \
  || fail "the outbox still holds dead letters or rows for B"
"$CLI" --app-dir "$WORK" records --resend-dead-letters >/dev/null 2>"$WORK/cli.err"; rc=$?
[ $rc -eq 2 ] && grep -q "shared database" "$WORK/cli.err" || fail "--resend-dead-letters on SQLite: exit $rc"

# 3. A stopped server (SIGSTOP, sockets open, nothing answers) as the run
#    starts: the run ends
#    within its normal time plus a bounded delay; the rows arrive after SIGCONT.
t0=$(date +%s%N); run "$URL_A" program || fail "a normal run exited $?"; t1=$(date +%s%N)
normal=$(( (t1 - t0) / 1000000 ))
before=$(sql velcor 'SELECT COUNT(*) FROM chip_records')
$PGS pause "$SOCK"
t0=$(date +%s%N); run "$URL_A" program; rc=$?; t1=$(date +%s%N)
stopped=$(( (t1 - t0) / 1000000 ))
[ $rc -eq 0 ] || { $PGS cont "$SOCK"; fail "a run against a stopped server exited $rc"; }
[ "$stopped" -le $((normal + 12000)) ] || { $PGS cont "$SOCK"; fail "a stopped server held the run ${stopped} ms (normal ${normal} ms)"; }
[ "$(waiting velcor)" = 2 ] || { $PGS cont "$SOCK"; fail "the rows are not queued locally"; }
# Stopped while connected: the statement's watchdog lets go.
$PGS cont "$SOCK"
echo "stopped server: run ${stopped} ms, normal ${normal} ms"
"$CLI" --app-dir "$WORK" --records "$URL_A" records >/dev/null 2>"$WORK/cli.err" || fail "records after SIGCONT exited $?"
[ "$(sql velcor 'SELECT COUNT(*) FROM chip_records')" = $((before + 2)) ] || fail "the queued rows did not arrive after SIGCONT"
stop_sim

# 3b. The server stops answering in the middle of a run, its connection
#     open: the chips end (the run within its normal time plus a bounded
#     delay), their rows queue locally and arrive once each after SIGCONT
#     (a row the stopped server took before it went silent is no second row).
python3 "$HERE/../../scripts/make_sample_hex.py" "$WORK/big.hex" 192 --random 5 --record 32 >/dev/null
start_sim 3 "" --pace
mid_run() {  # runs a paced job in the background; its pid in MID_PID
  timeout 120 "$CLI" --app-dir "$WORK" --records "$URL_A" --station line-7 --part "$PART" --load "$WORK/big.hex" \
    --json program >"$WORK/cli.out" 2>"$WORK/cli.err" &
  MID_PID=$!
}
t0=$(date +%s%N); mid_run; wait "$MID_PID" || fail "a normal paced run exited $?"; t1=$(date +%s%N)
normal=$(( (t1 - t0) / 1000000 ))
before=$(sql velcor 'SELECT COUNT(*) FROM chip_records')
t0=$(date +%s%N); mid_run
for _ in $(seq 400); do grep -q '"event":"start"' "$WORK/cli.out" && break; sleep 0.05; done
grep -q '"event":"start"' "$WORK/cli.out" || fail "the paced run did not start"
sleep 0.3
$PGS pause "$SOCK"
wait "$MID_PID"; rc=$?; t1=$(date +%s%N)
stopped=$(( (t1 - t0) / 1000000 ))
queued_mid=$(waiting velcor)
arrived_stopped=$(grep -c '"event":"end"' "$WORK/cli.out")
$PGS cont "$SOCK"
echo "server stopped mid-run: run ${stopped} ms, normal ${normal} ms, ${queued_mid} row(s) queued"
[ $rc -eq 0 ] || fail "a run whose server stopped mid-run exited $rc"
[ "$arrived_stopped" = 3 ] || fail "$arrived_stopped of 3 chips ended while the server was stopped"
[ "$(grep -c '"event":"end".*"outcome":"ok"' "$WORK/cli.out")" = 3 ] || fail "a chip failed while the server was stopped"
[ "$stopped" -le $((normal + 12000)) ] || fail "a server stopped mid-run held the run ${stopped} ms (normal ${normal} ms)"
[ "$queued_mid" -ge 2 ] || fail "the rows of the run are not queued locally (${queued_mid})"
grep -q "was lost" "$WORK/cli.err" "$WORK/cli.out" || fail "the loss is not reported: $(cat "$WORK/cli.err")"
"$CLI" --app-dir "$WORK" --records "$URL_A" records >/dev/null 2>"$WORK/cli.err" || fail "records after SIGCONT exited $?"
[ "$(waiting velcor)" = 0 ] || fail "rows still wait after SIGCONT: $(cat "$WORK/cli.err")"
[ "$(sql velcor 'SELECT COUNT(*) FROM chip_records')" = $((before + 3)) ] \
  || fail "$(( $(sql velcor 'SELECT COUNT(*) FROM chip_records') - before )) rows arrived for the 3 chips of the run"
[ "$(sql velcor 'SELECT COUNT(DISTINCT record_key) FROM chip_records')" = "$(sql velcor 'SELECT COUNT(*) FROM chip_records')" ] \
  || fail "a row twice"
stop_sim

# 4. A configuration the line cannot work with: exit 2, nothing sent to a
#    unit or queued.
printf '*:*:*:velcor_pw:wrong-password\n' >"$WORK/pgpass"; chmod 600 "$WORK/pgpass"
rm -rf "$WORK/dump"; mkdir -p "$WORK/dump"
start_sim 1 "$WORK/dump"
queued=$(sqlite3 "$WORK/Records/outbox.sqlite" "SELECT COUNT(*) FROM outbox")
for c in "postgresql://velcor_pw@localhost/velcor?host=$SOCK|password authentication failed" \
         "postgresql://nobody_here@localhost/velcor?host=$SOCK|role \"nobody_here\" does not exist" \
         "postgresql://$OWNER@localhost/no_such_db?host=$SOCK|database \"no_such_db\" does not exist" \
         "postgresql://$OWNER:secret@localhost/velcor?host=$SOCK|~/.pgpass" \
         "postgresql://$OWNER@localhost/velcor?host=$SOCK&sslmodee=require|parameter 'sslmodee' is not supported" \
         "postgresql://$OWNER@localhost/velcor?host=$SOCK&connect_timeout=0|connect_timeout takes" \
         "postgresql://$OWNER@[::1/velcor|not a postgresql://"; do
  url=${c%%|*}; says=${c#*|}
  PGPASSFILE=$WORK/pgpass run "$url" program; rc=$?
  [ $rc -eq 2 ] || fail "$url: exit $rc, expected 2"
  grep -qF -- "$says" "$WORK/cli.err" || fail "$url: the error does not say '$says': $(cat "$WORK/cli.err")"
  grep -q "开始" "$WORK/cli.out" && fail "$url: a chip was started"
done
[ "$(sqlite3 "$WORK/Records/outbox.sqlite" "SELECT COUNT(*) FROM outbox")" = "$queued" ] || fail "a refused configuration queued rows"
# The right password from the password file; ?port= is honoured.
sql velcor "GRANT ALL ON ALL TABLES IN SCHEMA public TO velcor_pw" >/dev/null
printf '*:*:*:velcor_pw:velcor-pw-secret\n' >"$WORK/pgpass"
stop_sim
python3 -c 'import sys; sys.exit(any(b != 0xFF for b in open(sys.argv[1], "rb").read()))' "$WORK/dump/unit1.main.bin" \
  || fail "a unit was programmed although the records were refused"
start_sim 1
PGPASSFILE=$WORK/pgpass run "postgresql://velcor_pw@localhost/velcor?host=$SOCK" program || fail "the right password: exit $?"
run "postgresql://$OWNER@localhost/velcor?host=$SOCK&port=5439" program || fail "?port=5439: exit $?"
grep -q "PGSQL.5439" "$WORK/cli.err" || fail "?port= is not honoured: $(cat "$WORK/cli.err")"
stop_sim
"$CLI" --app-dir "$WORK" --records "$URL_A" records >/dev/null 2>&1  # forwards nothing for port 5439
# A station name with a line break.
"$CLI" --app-dir "$WORK" --station $'line\n7' --part "$PART" --load "$WORK/img.hex" program >/dev/null 2>"$WORK/cli.err"; rc=$?
[ $rc -eq 2 ] && grep -q "printable" "$WORK/cli.err" || fail "a station name with a line break: exit $rc"

# 5. Four processes reserve serial numbers on one job at once; two load it
#    with --load, two from the project saved from the same options. No number
#    twice on the chips, and every block on record.
SN=(--sn "0x2000:0x100:1" --sn-online)
"$CLI" --app-dir "$WORK" --part "$PART" --load "$WORK/img.hex" "${SN[@]}" save-project "$WORK/job.PJV" >/dev/null 2>&1 \
  || fail "save-project exited $?"
pids=(); sims=()
for p in a b c d; do
  mkdir -p "$WORK/$p/dump"; rm -f "$WORK/$p/console"; mkfifo "$WORK/$p/console"
  "$SIM" --units 3 --pace --config-out "$WORK/$p/ConfigRtq.ini" --dump-dir "$WORK/$p/dump" \
    <"$WORK/$p/console" >/dev/null 2>>"$WORK/sim.err" &
  sims+=($!)
  eval "exec {fd_$p}>\"\$WORK/\$p/console\""
done
for p in a b c d; do for _ in $(seq 100); do [ -s "$WORK/$p/ConfigRtq.ini" ] && break; sleep 0.05; done; done
for p in a b c d; do
  case $p in
    a|b) job=(--part "$PART" --load "$WORK/img.hex" "${SN[@]}") ;;
    *) job=(--project "$WORK/job.PJV") ;;
  esac
  timeout 120 "$CLI" --app-dir "$WORK" --config "$WORK/$p/ConfigRtq.ini" --records "$URL_A" "${job[@]}" --sn-reserve auto \
    >"$WORK/$p/cli.out" 2>&1 &
  pids+=($!)
done
for i in 0 1 2 3; do wait "${pids[$i]}" || fail "reserved run $i failed: $(tail -5 "$WORK/${i}/cli.out" 2>/dev/null)"; done
for p in a b c d; do eval "echo quit >&\$fd_$p; exec {fd_$p}>&-"; done
wait "${sims[@]}" 2>/dev/null
for p in a b c d; do
  for u in 1 2 3; do echo $((0x$(od -An -tx4 -j 8192 -N 4 "$WORK/$p/dump/unit$u.main.bin" | tr -d ' '))); done
done >"$WORK/serials"
[ "$(wc -l <"$WORK/serials")" -eq 12 ] || fail "12 chips, $(wc -l <"$WORK/serials") numbers"
[ -z "$(sort -n "$WORK/serials" | uniq -d)" ] || fail "a serial number twice: $(sort -n "$WORK/serials" | uniq -d | tr '\n' ' ')"
[ "$(sort -n "$WORK/serials" | tr '\n' ' ')" = "$(seq 256 267 | tr '\n' ' ')" ] || fail "the numbers are not 256..267: $(sort -n "$WORK/serials" | tr '\n' ' ')"
[ "$(sql velcor 'SELECT COUNT(DISTINCT job_key) FROM serial_reservations')" = 1 ] || fail "the job has more than one identity"
"$CLI" --app-dir "$WORK" --records "$URL_A" records --serials >"$WORK/blocks.out" 2>&1 || fail "records --serials exited $?"
grep -q "^4 block(s)" "$WORK/blocks.out" || fail "records --serials: $(cat "$WORK/blocks.out")"
[ "$(grep -c '3 number(s), gain 1, 3 on record' "$WORK/blocks.out")" = 4 ] || fail "blocks and their use: $(cat "$WORK/blocks.out")"
# A gain of 0 is refused with reservation: nothing is sent.
start_sim 1
run "$URL_A" --sn "0x2000:0x100:0" --sn-online --sn-reserve auto; rc=$?
[ $rc -ne 0 ] && grep -q "gain of 0" "$WORK/cli.err" "$WORK/cli.out" || fail "gain 0 with reservation: exit $rc"
# A placement the chip refuses reserves nothing.
n=$(sql velcor 'SELECT COUNT(*) FROM serial_reservations')
run "$URL_A" --sn "0x0FE10000:0x100:1" --sn-online --sn-reserve auto
[ "$(sql velcor 'SELECT COUNT(*) FROM serial_reservations')" = "$n" ] || fail "a refused placement reserved numbers"
stop_sim

echo "e2e records faults: ok"
