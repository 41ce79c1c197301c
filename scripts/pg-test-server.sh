#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests: a cluster in a temporary
# directory, initdb and the server run as an unprivileged user (the caller,
# or "postgres" when the caller is root), listening only on a Unix socket in
# that directory, trust authentication (nothing leaves the machine).
#   pg-test-server.sh start DIR   -> prints the records URL; the server runs
#   pg-test-server.sh stop DIR    -> stops the server
#   pg-test-server.sh resume DIR  -> starts the stopped server again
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
    echo "postgresql://$owner@localhost/velcor?host=$DIR"
    ;;
  stop)
    as_owner "$BIN/pg_ctl" -D "$DIR/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
  resume)
    as_owner "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 30 \
      -o "-c listen_addresses='' -c unix_socket_directories='$DIR' -c fsync=off" start >/dev/null
    ;;
  *) echo "usage: pg-test-server.sh start|stop|resume DIR" >&2; exit 2 ;;
esac
