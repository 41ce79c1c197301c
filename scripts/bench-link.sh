#!/usr/bin/env bash
# The whole automatic sequence of a 1 MiB image on ten simulated units paced at
# the real link rate (1,000,000 baud, 11 bits a byte), against the link's own
# limit for the same bytes. For each channel: the time from its start to its
# end (from velcor-cli --json events, stamped on arrival) and the bytes that
# crossed its line in both directions (the simulator's counters); the host's
# share is the part of the channel's time the line was not busy. Goal: under
# 2 % on every channel. Exits 1 when a goal is missed.
#
# The recording cost: the run is made once with the production records on
# SQLite (the default store, in the --app-dir data directory) and once on a
# throw-away PostgreSQL server (scripts/pg-test-server.sh, --records URL). A
# chip's record is committed between the end the record stamps (ended_at) and
# the end event the CLI prints; that time, against the channel's time, is the
# share of the line recording takes. Goal: under 0.5 percentage points.
#
# usage: scripts/bench-link.sh [UNITS] [KB]
#   VELCOR_BUILD  build directory (default build-bench, configured as Release)
#   LATENCY       every frame a unit sends waits this many ms, as behind a USB
#                 adapter's latency timer (velcor-unitsim --latency); the goal
#                 is then not checked, the figures show what the timer costs
#   STORES        the record stores to run on (default "sqlite postgresql")
set -euo pipefail
UNITS=${1:-10}
KB=${2:-1024}
LATENCY=${LATENCY:-0}
STORES=${STORES:-sqlite postgresql}
source "$(dirname "$0")/bench-common.sh"
bench_build velcor-cli velcor-unitsim
PG_DIR=
bench_on_exit 'if [ -n "$PG_DIR" ]; then bash "$ROOT/scripts/pg-test-server.sh" stop "$PG_DIR/pg" || true; rm -rf "$PG_DIR"; fi'
bench_image "$WORK/img.hex" "$KB"
bench_start_sim "$UNITS" --latency "$LATENCY"

# One Auto run on the store named ($1: sqlite or postgresql, $2: its URL or
# empty for the default store in the run's data directory).
run_auto() {
  local store=$1 url=$2 dir=$WORK/run-$1
  mkdir -p "$dir"
  cp "$WORK/ConfigRtq.ini" "$dir/"
  python3 - "$CLI" "$WORK" "$dir" "$UNITS" "$LATENCY" "$store" "$url" "$ROOT/scripts" <<'PY'
import datetime, json, subprocess, sys
cli, work, appdir, units, latency, store, url = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6], sys.argv[7]
sys.path.insert(0, sys.argv[8])
from bench_paced import Run
records = ["--records", url] if url else []
run = Run(work, units, [cli, "--app-dir", appdir, *records, "--part", "EFM32GG990F1024", "--load", work + "/img.hex", "--json", "auto"])
rc, wall, first_start, last_end, end_wall = run.rc, run.wall, run.first_start, run.last_end, run.end_wall
# The records of this run: each one's end as stamped before its commit.
q = subprocess.run([cli, "--app-dir", appdir, *records, "records", "--format", "json"], capture_output=True, text=True)
stamped = {}
try:
    # JSON lines: the records as "record" events, then a summary.
    for r in (json.loads(l) for l in q.stdout.splitlines() if l.startswith("{")):
        if r.get("event") != "record":
            continue
        t = datetime.datetime.fromisoformat(r["ended_at"].replace("Z", "+00:00")).timestamp()
        stamped[r["channel"]] = max(stamped.get(r["channel"], 0.0), t)
except (ValueError, KeyError) as e:
    print(f"records could not be read: {e}")
ok = rc == 0 and len(last_end) == units
print(f"auto on {units} paced units, latency {latency} ms, records on {store}: exit {rc}, whole run {wall:.2f} s")
print(f"{'ch':>3} {'busy s':>8} {'line s':>8} {'host %':>7} {'record ms':>9} {'record %':>8}")
worst = worst_rec = 0.0
for ch in sorted(last_end):
    busy, line, share = run.busy(ch), run.line_s(ch), run.host_share(ch)
    worst = max(worst, share)
    # The record's own end stamp has millisecond steps.
    rec = max(0.0, end_wall[ch] - stamped[ch]) if ch in stamped else float("nan")
    rec_share = 100.0 * rec / busy if busy > 0 else 100.0
    if ch in stamped:
        worst_rec = max(worst_rec, rec_share)
    print(f"{ch:>3} {busy:8.3f} {line:8.3f} {share:7.2f} {rec * 1000:9.1f} {rec_share:8.3f}")
missing = units - len(stamped)
if missing:
    print(f"{missing} channel(s) without a record")
    ok = False
with open(work + "/shares", "a") as f:
    f.write(f"{store} {worst:.2f} {worst_rec:.3f}\n")
if latency:
    print(f"worst idle line share: {worst:.2f} % (with a {latency} ms latency timer: no goal)")
    sys.exit(0 if ok else 1)
print(f"worst host share: {worst:.2f} % (goal: under 2 %); recording: {worst_rec:.3f} % of a channel's time (goal: under 0.5)")
sys.exit(0 if ok and worst < 2.0 and worst_rec < 0.5 else 1)
PY
}

failed=0
for store in $STORES; do
  url=
  if [ "$store" = postgresql ]; then
    PG_DIR=$(mktemp -d)
    chmod 755 "$PG_DIR"  # the server's own user reaches its socket directory
    if ! url=$(bash "$ROOT/scripts/pg-test-server.sh" start "$PG_DIR/pg"); then
      echo "records on postgresql: no PostgreSQL server here, run skipped"
      continue
    fi
  fi
  echo
  run_auto "$store" "$url" || failed=1
done
if [ -s "$WORK/shares" ]; then
  echo
  printf '%-12s %9s %10s\n' store "host %" "record %"
  while read -r store host rec; do printf '%-12s %9s %10s\n' "$store" "$host" "$rec"; done <"$WORK/shares"
fi
exit $failed
