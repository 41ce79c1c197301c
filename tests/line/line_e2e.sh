#!/usr/bin/env bash
# velcor-line end to end: a private PostgreSQL, two stations' records from
# simulated runs (velcor-unitsim + velcor-cli --records --station), a record
# whose code carries markup, then velcor-line and its page in headless
# Chromium (line_page.py): the yield figures equal those of the records
# velcor-cli lists, a search by serial number finds its chip, the markup shows
# as text, new records appear without a reload. Also: the API refuses bad
# ranges, and a database that stops answering gives an error object within
# the time limit, never a hung server. Exit 77 (skipped) without PostgreSQL,
# Chromium or its driver. LINE_SCREENSHOTS=DIR keeps the screenshots there.
set -u
SIM=$1
CLI=$2
LINE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT="$HERE/../.."
for need in chromium chromedriver; do
  command -v "$need" >/dev/null || { echo "SKIP: $need not installed"; exit 77; }
done
# Debian's python3-selenium belongs to the system's python3 (another python3 may come first on the PATH).
PY=
for p in python3 /usr/bin/python3; do "$p" -c 'import selenium' 2>/dev/null && { PY=$p; break; }; done
[ -n "$PY" ] || { echo "SKIP: python3-selenium not installed"; exit 77; }
WORK=$(mktemp -d)
chmod 755 "$WORK"  # the server's own user reaches its socket directory
SIM_PID=
LINE_PID=
STOPPED=
cleanup() {
  [ -n "$STOPPED" ] && bash "$ROOT/scripts/pg-test-server.sh" cont "$WORK/pg"
  [ -n "$LINE_PID" ] && kill "$LINE_PID" 2>/dev/null && wait "$LINE_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  bash "$ROOT/scripts/pg-test-server.sh" stop "$WORK/pg"
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- line:"; cat "$WORK/line.out" "$WORK/line.err" 2>/dev/null; echo "--- cli:"; tail -20 "$WORK/cli.out" "$WORK/cli.err" 2>/dev/null; exit 1; }

# The command line: help and version without a display, exit 2 on bad options
# or a store that is not there, never a file created in its place.
env -u DISPLAY -u WAYLAND_DISPLAY "$LINE" --help | grep -q -- "--records STORE" || fail "--help"
env -u DISPLAY "$LINE" --version | grep -q "^velcor-line " || fail "--version"
mkfifo "$WORK/fifo"
for bad in "" "--bogus" "--records" "--records mysql://x/y" "--records $WORK/none.sqlite" "--records $WORK" \
           "--records $WORK/fifo" "--records sqlite:///$WORK/none.sqlite" "--records postgresql://u@h" \
           "--records x.sqlite --listen nowhere" "--records x.sqlite --listen 1.2.3.4:99999" \
           "--records x.sqlite --lang fr" "--records x.sqlite --timeout 0"; do
  # shellcheck disable=SC2086
  timeout 10 "$LINE" $bad >/dev/null 2>"$WORK/bad.err"; rc=$?
  [ $rc -eq 2 ] || fail "velcor-line $bad exited $rc, expected 2"
  [ -s "$WORK/bad.err" ] || fail "velcor-line $bad said nothing"
done
[ ! -e "$WORK/none.sqlite" ] || fail "a records file was created"

URL=$(bash "$ROOT/scripts/pg-test-server.sh" start "$WORK/pg"); rc=$?
[ $rc -eq 77 ] && exit 77
[ $rc -eq 0 ] || { echo "FAIL: the PostgreSQL test server did not start"; exit 1; }
PGHOST="$WORK/pg"
OWNER=${URL#postgresql://}; OWNER=${OWNER%%@*}
psql_do() { psql -X -q -h "$PGHOST" -U "$OWNER" -d velcor -v ON_ERROR_STOP=1 "$@"; }

python3 "$ROOT/scripts/make_sample_hex.py" "$WORK/img.hex" 16 --random 3 --record 32 --bin "$WORK/img.bin"
PART=EFM32GG990F1024
start_sim() {
  rm -f "$WORK/ConfigRtq.ini" "$WORK/console"; mkfifo "$WORK/console"
  "$SIM" --config-out "$WORK/ConfigRtq.ini" "$@" <"$WORK/console" >/dev/null 2>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/console"
  for _ in $(seq 100); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || fail "simulator did not start"
}
stop_sim() { echo quit >&3 2>/dev/null; exec 3>&-; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
run_station() {  # station, units, expected exit code, sim options..., -- cli options...
  local station=$1 units=$2 want=$3; shift 3
  local simopts=() ; while [ $# -gt 0 ] && [ "$1" != -- ]; do simopts+=("$1"); shift; done; shift
  start_sim --units "$units" "${simopts[@]}"
  timeout 120 "$CLI" --app-dir "$WORK" --records "$URL" --station "$station" --part "$PART" --load "$WORK/img.hex" \
    "$@" >"$WORK/cli.out" 2>"$WORK/cli.err"; local rc=$?
  stop_sim
  [ $rc -eq "$want" ] || fail "$station: velcor-cli $* exited $rc, expected $want"
}

# Two stations: line-A programs two chips with serial numbers (twice), line-B
# three chips of which one socket has no chip.
run_station line-A 2 0 -- --sn "0x2000:0x700:1" --sn-online auto
run_station line-A 2 0 -- --sn "0x2000:0x702:1" --sn-online auto
run_station line-B 3 4 --chip 2:absent -- blank
# A code with markup, on record as any station would put it.
MARKUP='<script>window.__pwned=1</script><img src=x onerror="window.__pwned=2">'
psql_do -v code="$MARKUP" <<'SQL' || fail "inserting the markup record"
INSERT INTO chip_records (record_key, job_id, started_at, ended_at, station, channel, port, unit, hardware, part,
  command, sha256_main, sha256_user, sha256_bsl, serial_number, code, project_file, outcome, unit_status,
  mismatch_address, duration_ms)
VALUES ('line-B/markup/1', 'markup', to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
  to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), 'line-B', 4, '/dev/pts/99', 'Velcor200EFM',
  'H/W V2', 'EFM32GG990F1024', 'barcode', '', '', '', NULL, :'code', '', 'ok', 6, NULL, 10);
SQL

# The admin's index script for a large store, as the README gives it.
psql_do -f "$ROOT/line/sql/indexes.sql" || fail "line/sql/indexes.sql"
# A role that may only read, as the README tells the admin to create it.
psql_do -v pw="'line-pw'" -f "$ROOT/line/sql/readonly-role.sql" >/dev/null || fail "the read-only role script"
RO_URL="postgresql://velcor_line:line-pw@localhost/velcor?host=$PGHOST"

"$LINE" --records "$RO_URL" --listen 127.0.0.1:0 --timeout 2 >"$WORK/line.out" 2>"$WORK/line.err" &
LINE_PID=$!
for _ in $(seq 100); do grep -q "serving" "$WORK/line.out" 2>/dev/null && break; sleep 0.05; done
BASE=$(sed -n 's/.* on \(http:[^ ]*\)$/\1/p' "$WORK/line.out")
[ -n "$BASE" ] || fail "velcor-line did not start"
grep -q "PostgreSQL" "$WORK/line.out" || fail "velcor-line does not say which store it serves"

# The API: answers, bad parameters refused with 400 and a reason.
api() { curl -s -o "$WORK/api.json" -w '%{http_code}' --max-time 20 "$BASE$1"; }
[ "$(api api/stations)" = 200 ] || fail "api/stations: $(cat "$WORK/api.json")"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert {s["station"] for s in d["stations"]} == {"line-A","line-B"}, d' \
  "$WORK/api.json" || fail "api/stations lists the wrong stations"
for bad in "api/yield?by=colour" "api/yield?since=2020-01-01&until=2021-01-01" "api/yield?since=soon" \
           "api/search?q=" "api/recent?limit=100000" "api/stations?hours=0"; do
  code=$(api "$bad")
  [ "$code" = 400 ] || fail "$bad answered $code"
  grep -q '"ok":false' "$WORK/api.json" || fail "$bad gave no error object"
done
# The role velcor-line connects as cannot write, and velcor-line itself opens read-only sessions.
psql -X -q -h "$PGHOST" -U velcor_line -d velcor -c "DELETE FROM chip_records" 2>/dev/null && fail "the read-only role could delete"

# The yield figures as velcor-cli computes them from its own listing.
"$CLI" --app-dir "$WORK" --records "$URL" records --format json >"$WORK/records.json" || fail "velcor-cli records"

export LINE_BASE="$BASE" LINE_RECORDS="$WORK/records.json" LINE_MARKUP="$MARKUP" LINE_WORK="$WORK"
export LINE_SHOTS=${LINE_SCREENSHOTS:-$WORK}
# The page's last step: new records from another run, which it must show without a reload.
export LINE_MORE="bash $HERE/line_more.sh"
export LINE_SIM="$SIM" LINE_CLI="$CLI" LINE_URL="$URL" LINE_PART="$PART"
timeout 240 "$PY" "$HERE/line_page.py" || fail "the page in Chromium"

# A database that stops answering: every backend and the server stopped.
# velcor-line answers with an error object within its limit and serves
# again once the database is back.
bash "$ROOT/scripts/pg-test-server.sh" pause "$PGHOST"; STOPPED=1
start=$(date +%s%N)
code=$(api "api/yield?by=station")
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$code" = 503 ] || fail "a stopped database answered $code: $(cat "$WORK/api.json")"
grep -q '"ok":false' "$WORK/api.json" || fail "a stopped database gave no error object"
[ "$took" -lt 8000 ] || fail "the error took $took ms"
# Meanwhile the page and the status still come.
[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$BASE")" = 200 ] || fail "the page is not served while the database hangs"
bash "$ROOT/scripts/pg-test-server.sh" cont "$PGHOST"; STOPPED=
ok=
for _ in $(seq 40); do [ "$(api api/stations)" = 200 ] && { ok=1; break; }; sleep 0.5; done
[ -n "$ok" ] || fail "velcor-line did not recover after the database came back: $(cat "$WORK/api.json")"
# A request with a flood of a body is cut; the server goes on serving.
head -c 8000000 /dev/zero | curl -s -o /dev/null --max-time 20 --data-binary @- "$BASE/api/stations" && \
  fail "an 8 MB request body was taken"
[ "$(api api/stations)" = 200 ] || fail "velcor-line does not serve after a flood"
kill "$LINE_PID"; wait "$LINE_PID"; rc=$?; LINE_PID=
[ $rc -eq 0 ] || fail "velcor-line exited $rc on SIGTERM"

# A station's own SQLite file, read as it is: the same figures, the file unchanged.
mkdir -p "$WORK/sq"
"$CLI" --app-dir "$WORK/sq" records >/dev/null 2>&1 || fail "velcor-cli could not create an SQLite store"
DB="$WORK/sq/Records/production.sqlite"
sqlite3 "$DB" "INSERT INTO chip_records (record_key, job_id, started_at, ended_at, station, channel, port, unit,
  hardware, part, command, sha256_main, sha256_user, sha256_bsl, project_file, outcome, unit_status, duration_ms)
  SELECT 'k' || value, 'j', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'solo',
  1 + value % 4, 'p', 'u', 'h', 'P', 'auto', '', '', '', '', CASE WHEN value % 5 = 0 THEN 'timeout' ELSE 'ok' END,
  NULL, 1 FROM (WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n WHERE value < 20) SELECT value FROM n)" \
  || fail "filling the SQLite store"
before=$(sha256sum "$DB" | cut -d' ' -f1)
"$LINE" --records "$DB" --listen 127.0.0.1:0 >"$WORK/line.out" 2>"$WORK/line.err" &
LINE_PID=$!
for _ in $(seq 100); do grep -q "serving" "$WORK/line.out" 2>/dev/null && break; sleep 0.05; done
BASE=$(sed -n 's/.* on \(http:[^ ]*\)$/\1/p' "$WORK/line.out")
[ "$(api "api/yield?by=station")" = 200 ] || fail "SQLite: api/yield: $(cat "$WORK/api.json")"
grep -q '"ok":16,"station":"solo","total":20' "$WORK/api.json" || fail "SQLite: yield $(cat "$WORK/api.json")"
kill "$LINE_PID"; wait "$LINE_PID"; LINE_PID=
[ "$(sha256sum "$DB" | cut -d' ' -f1)" = "$before" ] || fail "velcor-line changed the SQLite file"
echo "line e2e: ok"
