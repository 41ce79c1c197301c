#!/usr/bin/env bash
# Shows the firmware-upgrade wizard under Xvfb after it has detected the
# simulated boot loader, and saves a screenshot to screenshots/fwup.png.
#
#   scripts/screenshot-fwup.sh [BUILD_DIR]     (default: build)
#
# Needs the targets Velcor200EFMV3_FwUp and velcor-unitsim in BUILD_DIR, and
# Xvfb and imagemagick (scripts/install-deps.sh installs them).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
TOOL="$BUILD/upgrade/Velcor200EFMV3_FwUp"
SIM="$BUILD/sim/velcor-unitsim"
OUT="$ROOT/screenshots/fwup.png"
for f in "$TOOL" "$SIM"; do
  [ -x "$f" ] || { echo "screenshot-fwup: $f is missing; build it first" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "screenshot-fwup: xvfb-run is missing" >&2; exit 1; }
command -v import >/dev/null || { echo "screenshot-fwup: import (imagemagick) is missing" >&2; exit 1; }

WORK=$(mktemp -d)
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# A firmware image of the right size (generated, never committed).
head -c 28672 /dev/urandom > "$WORK/firmware.bin"

"$SIM" --bootloader > "$WORK/sim.out" &
SIM_PID=$!
for _ in $(seq 1 100); do
  [ -s "$WORK/sim.out" ] && break
  sleep 0.05
done
PTY=$(head -n 1 "$WORK/sim.out")
[ -n "$PTY" ] || { echo "screenshot-fwup: the simulator printed no pseudo-terminal" >&2; exit 1; }
echo "screenshot-fwup: simulated boot loader on $PTY"

mkdir -p "$ROOT/screenshots"
export TOOL PTY OUT WORK
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  "$TOOL" --port "$PTY" --firmware "$WORK/firmware.bin" &
  APP=$!
  sleep 3
  import -window root "$OUT"
  kill "$APP"
  wait "$APP" 2>/dev/null || true
'
echo "screenshot-fwup: wrote $OUT"
