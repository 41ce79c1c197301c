#!/usr/bin/env bash
# Screenshots of the main window of both editions with four simulated units:
# screenshots/main-en.png (Velcor200EFM) and screenshots/main-cn.png
# (Velcor200EFM_CN). Builds what is missing first.
#
#   scripts/screenshot-main.sh            # build dir: build-gui
#   BUILD_DIR=/path/to/build scripts/screenshot-main.sh
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-gui}
OUT=$ROOT/screenshots
UNITS=4
WAIT_MS=${WAIT_MS:-2500}

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DVELCOR_BENCH=OFF
fi
ninja -C "$BUILD" -j2 Velcor200EFM Velcor200EFM_CN velcor-unitsim

SIM="$BUILD/sim/velcor-unitsim"
WORK=$(mktemp -d)
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$OUT"
for edition in en cn; do
  case $edition in
    en) program=Velcor200EFM ;;
    cn) program=Velcor200EFM_CN ;;
  esac
  app="$WORK/app-$edition"
  mkdir -p "$app"
  # The simulator serves until it is stopped; its stdin reaching its end does not stop it.
  "$SIM" --units "$UNITS" --config-out "$app/ConfigRtq.ini" </dev/null >"$WORK/sim-$edition.out" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 50); do
    [ -f "$app/ConfigRtq.ini" ] && break
    sleep 0.1
  done
  if [ ! -f "$app/ConfigRtq.ini" ]; then
    echo "screenshot-main: the simulator wrote no connection file" >&2
    cat "$WORK/sim-$edition.out" >&2
    exit 1
  fi
  xvfb-run -a -s "-screen 0 1280x800x24" \
    "$BUILD/ui/$program" --app-dir "$app" --screenshot "$OUT/main-$edition.png" --quit-after "$WAIT_MS"
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=""
  if ! grep -q "Found Device" "$app"/Log/*.log 2>/dev/null; then
    echo "screenshot-main: warning: $program logged no unit (see $OUT/main-$edition.png)" >&2
  fi
  echo "wrote $OUT/main-$edition.png"
done

# The window after Auto on four simulated units: a sample image, part chosen,
# the automatic sequence run on every unit (gauges, log, counter).
app="$WORK/app-auto"
mkdir -p "$app"
python3 "$ROOT/scripts/make_sample_hex.py" "$app/sample.hex" 128
"$SIM" --units "$UNITS" --config-out "$app/ConfigRtq.ini" </dev/null >"$WORK/sim-auto.out" 2>&1 &
SIM_PID=$!
for _ in $(seq 50); do [ -f "$app/ConfigRtq.ini" ] && break; sleep 0.1; done
xvfb-run -a -s "-screen 0 1280x800x24" \
  "$BUILD/ui/Velcor200EFM" --app-dir "$app" --part EFM32GG990F1024 --load "$app/sample.hex" --auto \
  --screenshot "$OUT/main-auto.png" --quit-after $((WAIT_MS + 3000))
kill "$SIM_PID" 2>/dev/null || true
wait "$SIM_PID" 2>/dev/null || true
SIM_PID=""
echo "wrote $OUT/main-auto.png"

# The main-flash tab after choosing an EFR32MG24 part in the selection dialog
# and loading a HEX file (the GUI test of that path saves it).
ninja -C "$BUILD" -j2 velcor_gui_tests
VELCOR_SCREENSHOT_DIR="$OUT" QT_QPA_PLATFORM=offscreen \
  "$BUILD/tests/gui/velcor_gui_tests" --gtest_filter='ChipDialogFlow.*' >/dev/null
echo "wrote $OUT/main-flash.png"
