#!/usr/bin/env bash
# The records checks against a real PostgreSQL server started for the test
# (scripts/pg-test-server.sh: a temporary cluster on a Unix socket, stopped
# afterwards). Exit 77 (skipped) when no PostgreSQL server is installed.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PGDIR=$(mktemp -d)
chmod 755 "$PGDIR"  # the server's own user reaches its socket directory
cleanup() { bash "$HERE/../../scripts/pg-test-server.sh" stop "$PGDIR/pg"; rm -rf "$PGDIR"; }
trap cleanup EXIT
URL=$(bash "$HERE/../../scripts/pg-test-server.sh" start "$PGDIR/pg"); rc=$?
[ $rc -eq 77 ] && exit 77
[ $rc -eq 0 ] || { echo "FAIL: the PostgreSQL test server did not start"; exit 1; }
export PG_STOP="bash $HERE/../../scripts/pg-test-server.sh stop $PGDIR/pg"
export PG_RESUME="bash $HERE/../../scripts/pg-test-server.sh resume $PGDIR/pg"
bash "$HERE/records_e2e.sh" "$1" "$2" "$URL"
