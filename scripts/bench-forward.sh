#!/usr/bin/env bash
# Forwarding a backlog while a job runs: the automatic sequence of an image on
# ten simulated units paced at the real link rate, with the production records
# on a throw-away PostgreSQL server (scripts/pg-test-server.sh), in ROUNDS
# interleaved pairs: a run with an empty outbox and a run with BACKLOG rows
# (default 10,000) waiting in Records/outbox.sqlite for that database (the
# order alternates round by round, so a load that drifts weighs on both).
#
# Two measures:
# - over the wire, per run: the host's share of a channel's time (the part
#   the line was not busy: the simulator's byte counters against the time
#   from the channel's start to its end, as bench-link.sh measures it), the
#   worst channel's; the medians of the two kinds of run and their
#   difference. Goal: the backlog adds under 0.5 percentage points. On a
#   loaded machine this figure is noisy (a point either way);
# - inside the program, independent of the line: each forwarding batch's own
#   time on the core thread (steady clock, VELCOR_RECORDS_TRACE) while chips
#   run (from the first start to the last end); its sum over the run against the
#   worst channel's time is the most the backlog can take from the line, and
#   the longest batch is the most one chip's end is held. Also the CPU time
#   of the whole process with and without the backlog (medians).
# Exits 1 when a run fails or the wire goal is missed.
#
# usage: scripts/bench-forward.sh [UNITS] [KB]
#   VELCOR_BUILD  build directory (default build-bench, configured as Release)
#   BACKLOG       rows waiting before a run (default 10000)
#   ROUNDS        pairs of runs (default 3)
set -euo pipefail
UNITS=${1:-10}
KB=${2:-1024}
BACKLOG=${BACKLOG:-10000}
ROUNDS=${ROUNDS:-3}
source "$(dirname "$0")/bench-common.sh"
bench_build velcor-cli velcor-unitsim
chmod 755 "$WORK"  # the server's own user reaches its socket directory
bench_on_exit 'bash "$ROOT/scripts/pg-test-server.sh" stop "$WORK/pg"'
if ! URL=$(bash "$ROOT/scripts/pg-test-server.sh" start "$WORK/pg"); then
  echo "bench-forward: no PostgreSQL server here"
  exit 77
fi
OWNER=${URL#postgresql://}; OWNER=${OWNER%%@*}
DEST="postgresql://$OWNER@:5432/velcor?host=$WORK/pg"
bench_image "$WORK/img.hex" "$KB"
bench_start_sim "$UNITS"

# One Auto run ($1: a name, $2: rows to put in the outbox first).
run_auto() {
  local name=$1 backlog=$2 dir=$WORK/run-$1
  rm -rf "$dir"; mkdir -p "$dir"
  cp "$WORK/ConfigRtq.ini" "$dir/"
  # The outbox made by the program itself, then the backlog put in it.
  "$CLI" --app-dir "$dir" --records "$URL" records --since 2999-01-01 >/dev/null 2>&1
  python3 - "$dir/Records/outbox.sqlite" "$DEST" "$backlog" "$name" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = [(sys.argv[2], f"backlog/{sys.argv[4]}/{i}", "backlog", "2026-12-13T00:00:00.000Z", "2026-12-13T00:00:01.000Z",
         "old-station", 1 + i % 10, "/dev/ttyUSB0", "Velcor200EFM", "H/W V2", "EFM32GG990F1024", "auto", "", "", "", i, "",
         "", "ok", 6, None, 1000) for i in range(int(sys.argv[3]))]
db.executemany("INSERT INTO outbox (destination, record_key, job_id, started_at, ended_at, station, channel, port, unit,"
               " hardware, part, command, sha256_main, sha256_user, sha256_bsl, serial_number, code, project_file,"
               " outcome, unit_status, mismatch_address, duration_ms) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
               rows)
db.commit()
PY
  python3 - "$CLI" "$WORK" "$dir" "$UNITS" "$name" "$URL" "$backlog" "$ROOT/scripts" <<'PY'
import os, sqlite3, sys
cli, work, appdir, units, name, url, backlog = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6], int(sys.argv[7])
sys.path.insert(0, sys.argv[8])
from bench_paced import Run
def waiting():
    return sqlite3.connect(appdir + "/Records/outbox.sqlite").execute("SELECT COUNT(*) FROM outbox").fetchone()[0]
left_at_last_end = [None]
def on_end(run):
    if len(run.last_end) == units:
        left_at_last_end[0] = waiting()
trace = appdir + "/forward.trace"
env = dict(os.environ, VELCOR_RECORDS_TRACE=trace)
run = Run(work, units, [cli, "--app-dir", appdir, "--records", url, "--part", "EFM32GG990F1024", "--load",
                        work + "/img.hex", "--json", "auto"], on_end, env)
left = waiting()
worst = run.worst_share()
busy = max((run.busy(ch) for ch in run.last_end), default=0.0)
# The batches that ran while chips ran (between the first start and the last
# end; the steady clock is the monotonic one), each kind apart.
batches, kinds = [], {}
t_first = min(run.first_start.values(), default=0.0)
t_last = max(run.last_end.values(), default=0.0)
if os.path.exists(trace):
    for l in open(trace):
        when, rows, us, at = l.split()
        if t_first <= int(at) / 1e6 <= t_last:
            batches.append((int(rows), int(us)))
            n, r, u = kinds.get(when, (0, 0, 0))
            kinds[when] = (n + 1, r + int(rows), u + int(us))
kinds_text = ", ".join(f"{k} {n}x/{r} rows/{u / 1000:.1f} ms" for k, (n, r, u) in sorted(kinds.items())) or "none"
core_ms = sum(us for _, us in batches) / 1000.0
longest = max((us for _, us in batches), default=0) / 1000.0
core_share = 100.0 * core_ms / 1000.0 / busy if busy > 0 else 0.0
fwd_run = backlog - (left_at_last_end[0] if left_at_last_end[0] is not None else backlog)
print(f"{name:>10}: exit {run.rc}, CLI {run.wall:6.2f} s, CPU {run.cpu:5.2f} s, worst host share {worst:5.2f} %;"
      f" {len(batches)} batches while chips ran ({kinds_text}), {sum(r for r, _ in batches)} rows, {core_ms:7.1f} ms on the core thread"
      f" ({core_share:.3f} % of a channel's time), {core_ms / len(batches) if batches else 0:.1f} ms a batch,"
      f" longest {longest:5.1f} ms; backlog {backlog}:"
      f" {fwd_run} forwarded by the last chip's end, {backlog - left} by the process's end")
with open(work + "/shares", "a") as f:
    f.write(f"{name.split('-')[0]} {worst:.3f} {run.rc} {run.cpu:.3f} {core_ms:.3f} {core_share:.4f} {longest:.3f}\n")
PY
}

echo "auto on $UNITS paced units, $KB KiB, records on PostgreSQL; $ROUNDS interleaved pairs; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for r in $(seq "$ROUNDS"); do
  if [ $((r % 2)) -eq 1 ]; then
    run_auto "empty-$r" 0; run_auto "backlog-$r" "$BACKLOG"
  else
    run_auto "backlog-$r" "$BACKLOG"; run_auto "empty-$r" 0
  fi
done
python3 - "$WORK/shares" "$UNITS" <<'PY'
import statistics, sys
runs = [l.split() for l in open(sys.argv[1])]
units = int(sys.argv[2])
def med(kind, col):
    return statistics.median(float(r[col]) for r in runs if r[0] == kind)
def spread(kind, col):
    v = [float(r[col]) for r in runs if r[0] == kind]
    return min(v), max(v)
failed = any(int(r[2]) != 0 for r in runs)
e, b = med("empty", 1), med("backlog", 1)
added = b - e
print(f"wire: worst host share, median {e:.2f} % without a backlog ({spread('empty', 1)[0]:.2f}..{spread('empty', 1)[1]:.2f}),"
      f" {b:.2f} % with it ({spread('backlog', 1)[0]:.2f}..{spread('backlog', 1)[1]:.2f}):"
      f" {added:+.2f} percentage points (goal: under +0.5)")
print(f"core thread: forwarding while chips ran {med('backlog', 4):.1f} ms a run (median), {med('backlog', 4) / units:.1f} ms"
      f" a chip's end; at most {med('backlog', 5):.3f} % of a channel's time (median; an upper bound: the units"
      f" program on while the host forwards); longest batch {max(float(r[6]) for r in runs):.1f} ms")
print(f"CPU time of the CLI: median {med('empty', 3):.2f} s without a backlog, {med('backlog', 3):.2f} s with it")
print(f"load average at the end: {open('/proc/loadavg').read().split()[0]}")
sys.exit(0 if added < 0.5 and not failed else 1)
PY
