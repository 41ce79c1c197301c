#!/usr/bin/env bash
# Forwarding a backlog while a job runs: the automatic sequence of an image on
# ten simulated units paced at the real link rate, with the production records
# on a throw-away PostgreSQL server (scripts/pg-test-server.sh), once with an
# empty outbox and once with BACKLOG rows (default 10,000) waiting in
# Records/outbox.sqlite for that database. Per channel: the host's share of
# its time (the part the line was not busy: the simulator's byte counters
# against the time from the channel's start to its end, as bench-link.sh
# measures it). The backlog moves in small batches right after each chip's
# end and between runs, never inside an end: goal, the backlog adds under
# 0.5 percentage points to the worst channel's host share. Also printed: the
# rows forwarded while the job ran, at the process's end, and the CLI's
# whole time. Exits 1 when the goal is missed.
#
# usage: scripts/bench-forward.sh [UNITS] [KB]
#   VELCOR_BUILD  build directory (default build-bench, configured as Release)
#   BACKLOG       rows waiting before the run (default 10000)
set -euo pipefail
UNITS=${1:-10}
KB=${2:-1024}
BACKLOG=${BACKLOG:-10000}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELCOR_BUILD:-$ROOT/build-bench}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
nice ninja -C "$BUILD" -j1 velcor-cli velcor-unitsim >/dev/null
CLI=$BUILD/cli/velcor-cli

WORK=$(mktemp -d)
chmod 755 "$WORK"  # the server's own user reaches its socket directory
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  bash "$ROOT/scripts/pg-test-server.sh" stop "$WORK/pg" || true
  exec 7>&- 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
if ! URL=$(bash "$ROOT/scripts/pg-test-server.sh" start "$WORK/pg"); then
  echo "bench-forward: no PostgreSQL server here"
  exit 77
fi
OWNER=${URL#postgresql://}; OWNER=${OWNER%%@*}
DEST="postgresql://$OWNER@:5432/velcor?host=$WORK/pg"

python3 "$ROOT/scripts/make_sample_hex.py" "$WORK/img.hex" "$KB" --random 3 --record 32 >/dev/null
mkfifo "$WORK/console"
"$BUILD/sim/velcor-unitsim" --units "$UNITS" --pace --config-out "$WORK/ConfigRtq.ini" \
  <"$WORK/console" >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
exec 7>"$WORK/console"
for _ in $(seq 100); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done

# One Auto run ($1: a name, $2: rows to put in the outbox first).
run_auto() {
  local name=$1 backlog=$2 dir=$WORK/run-$1
  mkdir -p "$dir"
  cp "$WORK/ConfigRtq.ini" "$dir/"
  # The outbox made by the program itself, then the backlog put in it.
  "$CLI" --app-dir "$dir" --records "$URL" records >/dev/null 2>&1
  python3 - "$dir/Records/outbox.sqlite" "$DEST" "$backlog" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = [(sys.argv[2], f"backlog/{i}", "backlog", "2026-12-13T00:00:00.000Z", "2026-12-13T00:00:01.000Z", "old-station",
         1 + i % 10, "/dev/ttyUSB0", "Velcor200EFM", "H/W V2", "EFM32GG990F1024", "auto", "", "", "", i, "", "",
         "ok", 6, None, 1000) for i in range(int(sys.argv[3]))]
db.executemany("INSERT INTO outbox (destination, record_key, job_id, started_at, ended_at, station, channel, port, unit,"
               " hardware, part, command, sha256_main, sha256_user, sha256_bsl, serial_number, code, project_file,"
               " outcome, unit_status, mismatch_address, duration_ms) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
               rows)
db.commit()
PY
  python3 - "$CLI" "$WORK" "$dir" "$UNITS" "$name" "$URL" "$backlog" <<'PY'
import json, re, sqlite3, subprocess, sys, time
cli, work, appdir, units, name, url, backlog = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6], int(sys.argv[7])
def line_stats():
    with open(work + "/sim.out") as f:
        mark = sum(1 for _ in f)
    with open(work + "/console", "w") as c:
        c.write("stats\n")
    stats = {}
    for _ in range(50):
        time.sleep(0.1)
        for l in open(work + "/sim.out").read().splitlines()[mark:]:
            m = re.match(r"unit (\d+):.*rx bytes (\d+), tx bytes (\d+)", l)
            if m:
                stats[int(m.group(1))] = (int(m.group(2)), int(m.group(3)))
        if len(stats) >= units:
            break
    return stats
def waiting():
    return sqlite3.connect(appdir + "/Records/outbox.sqlite").execute("SELECT COUNT(*) FROM outbox").fetchone()[0]
before = line_stats()
cmd = [cli, "--app-dir", appdir, "--records", url, "--part", "EFM32GG990F1024", "--load", work + "/img.hex", "--json", "auto"]
t0 = time.monotonic()
p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
first_start, last_end = {}, {}
left_at_last_end = None
for line in p.stdout:
    now = time.monotonic()
    try:
        ev = json.loads(line)
    except ValueError:
        continue
    if ev.get("event") == "start":
        first_start.setdefault(ev["channel"], now)
    elif ev.get("event") == "end":
        last_end[ev["channel"]] = now
        if len(last_end) == units:
            left_at_last_end = waiting()
rc = p.wait()
wall = time.monotonic() - t0
after = line_stats()
stats = {u: (after[u][0] - before.get(u, (0, 0))[0], after[u][1] - before.get(u, (0, 0))[1]) for u in after}
left = waiting()
worst = 0.0
for ch in sorted(last_end):
    busy = last_end[ch] - first_start[ch]
    rx, tx = stats.get(ch, (0, 0))
    share = 100.0 * (busy - (rx + tx) * 11e-6) / busy if busy > 0 else 100.0
    worst = max(worst, share)
fwd_run = backlog - (left_at_last_end if left_at_last_end is not None else backlog)
print(f"{name:>10}: exit {rc}, CLI {wall:6.2f} s, worst host share {worst:5.2f} %, backlog {backlog}:"
      f" {fwd_run} forwarded by the last chip's end, {backlog - left} by the process's end, {left} left")
with open(work + "/shares", "a") as f:
    f.write(f"{name} {worst:.3f} {rc}\n")
PY
}

echo "auto on $UNITS paced units, $KB KiB, records on PostgreSQL"
run_auto empty 0
run_auto backlog "$BACKLOG"
python3 - "$WORK/shares" <<'PY'
import sys
s = {l.split()[0]: (float(l.split()[1]), int(l.split()[2])) for l in open(sys.argv[1])}
added = s["backlog"][0] - s["empty"][0]
print(f"host share: {s['empty'][0]:.2f} % without a backlog, {s['backlog'][0]:.2f} % with it:"
      f" {added:+.2f} percentage points (goal: under +0.5)")
sys.exit(0 if added < 0.5 and s["empty"][1] == 0 and s["backlog"][1] == 0 else 1)
PY
