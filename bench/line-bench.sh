#!/usr/bin/env bash
# velcor-line's dashboard questions over a line's year of records: ROWS chip
# attempts of 10 stations x 10 sockets, spread evenly over the 365 days up to
# now, generated with generate_series in a private PostgreSQL
# (scripts/pg-test-server.sh). The schema and its indexes are the stations'
# own (velcor-cli creates them). Each question the page asks is sent to
# velcor-line RUNS times; the median time of each is printed, with the
# verdict against the goal of 200 ms for every question the page and the
# operator ask (the page polls one question a panel, one after the other;
# the combined overview, which the page does not ask, is printed for scale).
#
# usage: bench/line-bench.sh [ROWS]   (default 30000000; 1000000 takes ~1 min)
#   VELCOR_BUILD  build directory (default build)
#   RUNS          times each question is asked (default 7)
#   KEEP=DIR      keep the cluster in DIR (a later run with the same DIR and
#                 ROWS reuses its rows)
#   LINE_INDEXES=0  without line/sql/indexes.sql (the stations' indexes only)
set -euo pipefail
ROWS=${1:-30000000}
RUNS=${RUNS:-7}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELCOR_BUILD:-$ROOT/build}
ninja -C "$BUILD" -j1 velcor-cli velcor-line >/dev/null
CLI=$BUILD/cli/velcor-cli
LINE=$BUILD/line/velcor-line
WORK=${KEEP:-$(mktemp -d)}
mkdir -p "$WORK"; chmod 755 "$WORK"
LINE_PID=
cleanup() {
  [ -n "$LINE_PID" ] && kill "$LINE_PID" 2>/dev/null
  bash "$ROOT/scripts/pg-test-server.sh" stop "$WORK/pg"
  [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
PG=$WORK/pg
if [ -f "$PG/url" ]; then
  bash "$ROOT/scripts/pg-test-server.sh" resume "$PG"
  URL=$(cat "$PG/url")
else
  URL=$(bash "$ROOT/scripts/pg-test-server.sh" start "$PG")
  echo "$URL" >"$PG/url"
fi
OWNER=${URL#postgresql://}; OWNER=${OWNER%%@*}
q() { psql -X -q -At -h "$PG" -U "$OWNER" -d velcor -v ON_ERROR_STOP=1 "$@"; }

have=$(q -c "SELECT to_regclass('chip_records') IS NOT NULL AND EXISTS (SELECT 1 FROM chip_records)" 2>/dev/null || echo f)
if [ "$have" = t ] && [ "$(q -c 'SELECT COUNT(*) FROM chip_records')" = "$ROWS" ]; then
  echo "rows: $ROWS already there"
else
  # The stations' schema, then the rows without indexes, then the indexes again.
  "$CLI" --app-dir "$WORK" --records "$URL" records --since 2999-01-01 >/dev/null
  q -c "TRUNCATE chip_records, serial_blocks"
  # The stations' own indexes as they made them, made again after the rows
  # (a station opening a store of its schema version creates nothing).
  q -c "SELECT indexdef || ';' FROM pg_indexes WHERE tablename = 'chip_records' AND indexname <> 'chip_records_pkey'" \
    >"$WORK/indexes.sql"
  indexes=$(q -c "SELECT indexname FROM pg_indexes WHERE tablename = 'chip_records' AND indexname <> 'chip_records_pkey'")
  for i in $indexes; do q -c "DROP INDEX $i"; done
  q -c "ALTER TABLE chip_records SET UNLOGGED" 2>/dev/null || true
  echo "generating $ROWS rows ..."
  t0=$(date +%s)
  q <<SQL
INSERT INTO chip_records (record_key, job_id, started_at, ended_at, station, channel, port, unit, hardware, part,
  command, sha256_main, sha256_user, sha256_bsl, serial_number, code, project_file, outcome, unit_status,
  mismatch_address, duration_ms)
SELECT 'line-' || (i % 10) || '/bench-' || (i / 1000) || '/' || i,
       'bench-' || (i / 1000),
       to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
       to_char((t + interval '4 seconds') AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
       'line-' || (i % 10), 1 + (i / 10) % 10, '/dev/ttyUSB' || ((i / 10) % 10), 'Velcor200EFM', 'H/W V2',
       (ARRAY['EFM32GG990F1024', 'EFR32MG21A010F1024IM32', 'EFM8BB10F8G'])[1 + (i / 500000) % 3],
       CASE WHEN i % 7 = 0 THEN 'barcode' ELSE 'auto' END,
       CASE WHEN i % 7 = 0 THEN '' ELSE md5((i / 200000)::text) || md5((i / 200000)::text || 'x') END,
       '', '',
       CASE WHEN i % 7 = 0 THEN NULL ELSE i END,
       CASE WHEN i % 7 = 0 THEN 'SN-' || lpad(i::text, 10, '0') ELSE '' END,
       '',
       CASE WHEN i % 53 = 0 THEN 'unit-status' WHEN i % 211 = 0 THEN 'verify-mismatch'
            WHEN i % 997 = 0 THEN 'timeout' ELSE 'ok' END,
       CASE WHEN i % 53 = 0 THEN 2 WHEN i % 211 = 0 THEN 49 WHEN i % 997 = 0 THEN NULL ELSE 6 END,
       CASE WHEN i % 211 = 0 AND i % 53 <> 0 THEN 4660 ELSE NULL END,
       4000
FROM generate_series(0, $ROWS - 1) AS i,
     LATERAL (SELECT now() - interval '365 days' + interval '365 days' * (i::float8 / $ROWS) AS t) AS s;
INSERT INTO serial_blocks SELECT 'job-' || g, g * 100000 FROM generate_series(1, 50) g;
SQL
  q -c "ALTER TABLE chip_records SET LOGGED" 2>/dev/null || true
  echo "rows: $ROWS in $(( $(date +%s) - t0 )) s; building the stations' indexes ..."
  t0=$(date +%s)
  q -f "$WORK/indexes.sql"
  q -c "VACUUM ANALYZE chip_records"
  echo "indexes and VACUUM ANALYZE: $(( $(date +%s) - t0 )) s"
fi
if [ "${LINE_INDEXES:-1}" = 1 ]; then
  # The admin's script for a large store (README): the dashboard's covering index.
  t0=$(date +%s)
  q -f "$ROOT/line/sql/indexes.sql"
  q -c "VACUUM ANALYZE chip_records"
  echo "line/sql/indexes.sql and VACUUM ANALYZE: $(( $(date +%s) - t0 )) s"
fi
echo "table: $(q -c "SELECT pg_size_pretty(pg_total_relation_size('chip_records'))") with indexes" \
  "$(q -c "SELECT string_agg(indexname, ', ' ORDER BY indexname) FROM pg_indexes WHERE tablename = 'chip_records'")"

"$LINE" --records "$URL" --listen 127.0.0.1:0 --timeout 10 >"$WORK/line.out" 2>&1 &
LINE_PID=$!
for _ in $(seq 100); do grep -q serving "$WORK/line.out" 2>/dev/null && break; sleep 0.05; done
BASE=$(sed -n 's/.* on \(http:[^ ]*\)$/\1/p' "$WORK/line.out")
iso() { date -u -d "$1" +%Y-%m-%dT%H:%M:%S.000Z; }
DAY="since=$(iso '-24 hours')&until=$(iso '+1 hour')"
HOUR="since=$(iso '-1 hour')&until=$(iso '+1 hour')"
WEEK="since=$(iso '-7 days')&until=$(iso '+1 hour')"
MONTH="since=$(iso '-30 days')&until=$(iso '+1 hour')"
TODAY="since=$(iso '-24 hours')&until=$(iso '+1 hour')&hour=$(iso '-1 hour')"
SERIAL=$(( ROWS - 8 )); [ $((SERIAL % 7)) -eq 0 ] && SERIAL=$((SERIAL - 1))
CODE="SN-$(printf %010d $(( (ROWS - 1) / 7 * 7 )))"
echo
printf '%-44s %9s %8s %s\n' "question (the page's, over the last 24 h)" "median ms" "max ms" "bytes"
worst=0
polled=0
ask() {  # label, path
  local times=() bytes=0
  for _ in $(seq "$RUNS"); do
    read -r code secs size < <(curl -s -o /dev/null -w '%{http_code} %{time_total} %{size_download}\n' --max-time 30 "$BASE$2")
    [ "$code" = 200 ] || { echo "$1: HTTP $code"; curl -s "$BASE$2"; echo; return 1; }
    times+=("$(awk -v s="$secs" 'BEGIN { printf "%d", s * 1000 }')"); bytes=$size
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  med=${sorted[$(( RUNS / 2 ))]}; max=${sorted[$(( RUNS - 1 ))]}
  printf '%-44s %9d %8d %s\n' "$1" "$med" "$max" "$bytes"
  [ -n "${3:-}" ] || { [ "$med" -gt "$worst" ] && worst=$med; }
  polled=$((polled + med))
  return 0
}
echo "-- the page's poll: one question a panel, asked one after the other --"
ask "stations (24 h)" "api/stations?hours=24"
ask "yield by station (24 h)" "api/yield?by=station&$DAY"
ask "yield by station (this hour)" "api/yield?by=station&$HOUR"
ask "yield by socket (24 h)" "api/yield?by=socket&$DAY"
ask "yield by hour (24 h)" "api/yield?by=hour&$DAY"
ask "yield by part (24 h)" "api/yield?by=part&$DAY"
ask "failures by reason (24 h)" "api/failures?$DAY"
ask "serial numbers and blocks (24 h)" "api/serials?$DAY"
ask "newest 25 records" "api/recent?limit=25"
poll=$polled
echo "-- asked by the operator --"
ask "search by serial number" "api/search?q=$SERIAL"
ask "search by code" "api/search?q=$CODE"
echo "-- not asked by the page (API clients; for scale) --"
ask "overview: every figure in one answer" "api/overview?hours=24&limit=25&$TODAY" x
echo "-- longer ranges (not asked by the page; for scale) --"
ask "yield by socket (7 days)" "api/yield?by=socket&$WEEK" x
ask "yield by hour (30 days)" "api/yield?by=hour&$MONTH" x
echo
echo "one poll of the page (its questions one after the other): $poll ms of medians in all, every 5 s"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
if [ "$worst" -lt 200 ]; then
  echo "goal met: every question of the page answers in under 200 ms (slowest median $worst ms) over $ROWS rows"
else
  echo "goal missed: the slowest question of the page took $worst ms (median) over $ROWS rows"
  exit 1
fi
