#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests: a cluster in a temporary
# directory, initdb and the server run as an unprivileged user (the caller,
# or "postgres" when the caller is root), listening only on a Unix socket in
# that directory, trust authentication (nothing leaves the machine) except for
# the role "velcor_pw", which must give its password ("velcor-pw-secret",
# scram-sha-256), for the tests of a wrong password.
#   pg-test-server.sh start DIR       -> prints the records URL; the server runs
#   pg-test-server.sh stop DIR        -> stops the server
#   pg-test-server.sh resume DIR      -> starts the stopped server again
#   pg-test-server.sh pause DIR       -> SIGSTOP to the server and its backends (silent, sockets open)
#   pg-test-server.sh cont DIR        -> SIGCONT to them
#   pg-test-server.sh sql DIR DB SQL  -> runs SQL in database DB, prints the rows (unaligned, tab-separated)
set -euo pipefail
cmd=${1:?start|stop}
DIR=${2:?directory}
BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$BIN" ] && [ -x "$BIN/initdb" ] || { echo "pg-test-server: PostgreSQL server not installed" >&2; exit 77; }
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
owner=$( [ "$(id -u)" -eq 0 ] && echo postgres || id -un )
case $cmd in
  start)
    mkdir -p "$DIR"
    [ "$(id -u)" -eq 0 ] && chown postgres "$DIR"
    as_owner "$BIN/initdb" -D "$DIR/data" -U "$owner" --auth=trust -E UTF8 --no-locale >"$DIR/initdb.log" 2>&1 \
      || { cat "$DIR/initdb.log" >&2; exit 1; }
    as_owner "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 30 \
      -o "-c listen_addresses='' -c unix_socket_directories='$DIR' -c fsync=off" start >/dev/null \
      || { cat "$DIR/server.log" >&2; exit 1; }
    as_owner "$BIN/createdb" -h "$DIR" -U "$owner" velcor
    as_owner "$BIN/psql" -h "$DIR" -U "$owner" -d velcor -qc \
      "SET password_encryption = 'scram-sha-256'; CREATE ROLE velcor_pw LOGIN PASSWORD 'velcor-pw-secret'; GRANT ALL ON SCHEMA public TO velcor_pw" >/dev/null
    { echo "local all velcor_pw scram-sha-256"; cat "$DIR/data/pg_hba.conf"; } >"$DIR/pg_hba.new"
    as_owner cp "$DIR/pg_hba.new" "$DIR/data/pg_hba.conf"
    as_owner "$BIN/pg_ctl" -D "$DIR/data" reload >/dev/null
    echo "postgresql://$owner@localhost/velcor?host=$DIR"
    ;;
  stop)
    as_owner "$BIN/pg_ctl" -D "$DIR/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
  resume)
    as_owner "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 30 \
      -o "-c listen_addresses='' -c unix_socket_directories='$DIR' -c fsync=off" start >/dev/null
    ;;
  pause|cont)
    sig=$([ "$cmd" = pause ] && echo STOP || echo CONT)
    pid=$(head -1 "$DIR/data/postmaster.pid")
    # The postmaster and every process it started, by their ids.
    # shellcheck disable=SC2046
    kill -s "$sig" "$pid" $(ps -o pid= --ppid "$pid") 2>/dev/null || true
    ;;
  sql)
    as_owner "$BIN/psql" -h "$DIR" -U "$owner" -d "${3:?database}" -AtF $'\t' -qc "${4:?SQL}"
    ;;
  *) echo "usage: pg-test-server.sh start|stop|resume|pause|cont|sql DIR" >&2; exit 2 ;;
esac
