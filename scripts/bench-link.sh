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
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELCOR_BUILD:-$ROOT/build-bench}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
nice ninja -C "$BUILD" -j1 velcor-cli velcor-unitsim >/dev/null

WORK=$(mktemp -d)
SIM_PID=
PG_DIR=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  if [ -n "$PG_DIR" ]; then bash "$ROOT/scripts/pg-test-server.sh" stop "$PG_DIR/pg" || true; rm -rf "$PG_DIR"; fi
  exec 7>&- 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

python3 "$ROOT/scripts/make_sample_hex.py" "$WORK/img.hex" "$KB" --random 3 --record 32
mkfifo "$WORK/console"
"$BUILD/sim/velcor-unitsim" --units "$UNITS" --pace --latency "$LATENCY" --config-out "$WORK/ConfigRtq.ini" \
  <"$WORK/console" >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
exec 7>"$WORK/console"
for _ in $(seq 100); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done

# One Auto run on the store named ($1: sqlite or postgresql, $2: its URL or
# empty for the default store in the run's data directory).
run_auto() {
  local store=$1 url=$2 dir=$WORK/run-$1
  mkdir -p "$dir"
  cp "$WORK/ConfigRtq.ini" "$dir/"
  python3 - "$BUILD/cli/velcor-cli" "$WORK" "$dir" "$UNITS" "$LATENCY" "$store" "$url" <<'PY'
import datetime, json, re, subprocess, sys, time
cli, work, appdir, units, latency, store, url = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6], sys.argv[7]
records = ["--records", url] if url else []
# The simulator's line counters so far, to count only this run's bytes.
def line_stats():
    with open(work + "/sim.out") as f:
        mark = sum(1 for _ in f)
    with open(work + "/console", "w") as c:
        c.write("stats\n")
    stats = {}
    for _ in range(50):
        time.sleep(0.1)
        lines = open(work + "/sim.out").read().splitlines()[mark:]
        for l in lines:
            m = re.match(r"unit (\d+):.*rx bytes (\d+), tx bytes (\d+)", l)
            if m:
                stats[int(m.group(1))] = (int(m.group(2)), int(m.group(3)))
        if len(stats) >= units:
            break
    return stats
before = line_stats()
cmd = [cli, "--app-dir", appdir, *records, "--part", "EFM32GG990F1024", "--load", work + "/img.hex", "--json", "auto"]
t0 = time.monotonic()
p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
first_start, last_end, end_wall = {}, {}, {}
for line in p.stdout:
    now = time.monotonic()
    wall = time.time()
    try:
        ev = json.loads(line)
    except ValueError:
        continue
    if ev.get("event") == "start":
        first_start.setdefault(ev["channel"], now)
    elif ev.get("event") == "end":
        last_end[ev["channel"]] = now
        end_wall[ev["channel"]] = wall
rc = p.wait()
wall = time.monotonic() - t0
after = line_stats()
stats = {u: (after[u][0] - before.get(u, (0, 0))[0], after[u][1] - before.get(u, (0, 0))[1]) for u in after}
# The records of this run: each one's end as stamped before its commit.
q = subprocess.run([cli, "--app-dir", appdir, *records, "records", "--format", "json"], capture_output=True, text=True)
stamped = {}
try:
    for r in json.loads(q.stdout or "[]"):
        t = datetime.datetime.fromisoformat(r["ended_at"].replace("Z", "+00:00")).timestamp()
        stamped[r["channel"]] = max(stamped.get(r["channel"], 0.0), t)
except (ValueError, KeyError) as e:
    print(f"records could not be read: {e}")
ok = rc == 0 and len(last_end) == units
print(f"auto on {units} paced units, latency {latency} ms, records on {store}: exit {rc}, whole run {wall:.2f} s")
print(f"{'ch':>3} {'busy s':>8} {'line s':>8} {'host %':>7} {'record ms':>9} {'record %':>8}")
worst = worst_rec = 0.0
for ch in sorted(last_end):
    busy = last_end[ch] - first_start[ch]
    rx, tx = stats.get(ch, (0, 0))
    line = (rx + tx) * 11e-6
    share = 100.0 * (busy - line) / busy if busy > 0 else 100.0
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
