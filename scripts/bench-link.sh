#!/usr/bin/env bash
# The whole automatic sequence of a 1 MiB image on ten simulated units paced at
# the real link rate (1,000,000 baud, 11 bits a byte), against the link's own
# limit for the same bytes. For each channel: the time from its start to its
# end (from velcor-cli --json events, stamped on arrival) and the bytes that
# crossed its line in both directions (the simulator's counters); the host's
# share is the part of the channel's time the line was not busy. Goal: under
# 2 % on every channel. Exits 1 when a goal is missed.
#
# usage: scripts/bench-link.sh [UNITS] [KB]
#   VELCOR_BUILD  build directory (default build-bench, configured as Release)
#   LATENCY       every frame a unit sends waits this many ms, as behind a USB
#                 adapter's latency timer (velcor-unitsim --latency); the goal
#                 is then not checked, the figures show what the timer costs
set -euo pipefail
UNITS=${1:-10}
KB=${2:-1024}
LATENCY=${LATENCY:-0}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELCOR_BUILD:-$ROOT/build-bench}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$BUILD" -j2 velcor-cli velcor-unitsim >/dev/null

WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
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

python3 - "$BUILD/cli/velcor-cli" "$WORK" "$UNITS" "$LATENCY" <<'PY'
import json, re, subprocess, sys, time
cli, work, units, latency = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
cmd = [cli, "--app-dir", work, "--part", "EFM32GG990F1024", "--load", work + "/img.hex", "--json", "auto"]
t0 = time.monotonic()
p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
first_start, last_end = {}, {}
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
rc = p.wait()
wall = time.monotonic() - t0
# The simulator's line counters.
with open(work + "/console", "w") as c:
    c.write("stats\n")
time.sleep(0.5)
stats = {}
for l in open(work + "/sim.out"):
    m = re.match(r"unit (\d+):.*rx bytes (\d+), tx bytes (\d+)", l)
    if m:
        stats[int(m.group(1))] = (int(m.group(2)), int(m.group(3)))
ok = rc == 0 and len(last_end) == units
print(f"auto on {units} paced units, latency {latency} ms: exit {rc}, whole run {wall:.2f} s")
print(f"{'ch':>3} {'busy s':>8} {'line s':>8} {'host %':>7}")
worst = 0.0
for ch in sorted(last_end):
    busy = last_end[ch] - first_start[ch]
    rx, tx = stats.get(ch, (0, 0))
    line = (rx + tx) * 11e-6
    share = 100.0 * (busy - line) / busy if busy > 0 else 100.0
    worst = max(worst, share)
    print(f"{ch:>3} {busy:8.3f} {line:8.3f} {share:7.2f}")
if latency:
    print(f"worst idle line share: {worst:.2f} % (with a {latency} ms latency timer: no goal)")
    sys.exit(0 if ok else 1)
print(f"worst host share: {worst:.2f} % (goal: under 2 %)")
sys.exit(0 if ok and worst < 2.0 else 1)
PY
