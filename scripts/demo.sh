#!/usr/bin/env bash
# Installs what is missing, builds, starts four simulated programmer units on
# pseudo-terminals and runs the main job on them: the window when a display is
# available, otherwise the command-line front-end.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build velcor-unitsim velcor-cli $( [ -n "${DISPLAY:-}" ] && echo Velcor200EFM )

DEMO=$(mktemp -d /tmp/velcor-demo.XXXXXX)
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
}
trap cleanup EXIT

# Four units on pseudo-terminals; the connection file lists them for the host.
./build/sim/velcor-unitsim --units 4 --config-out "$DEMO/ConfigRtq.ini" >"$DEMO/ports.txt" 2>"$DEMO/sim.log" &
SIM_PID=$!
for _ in $(seq 100); do [ -s "$DEMO/ConfigRtq.ini" ] && break; sleep 0.05; done
echo "Simulated units on:"; sed 's/^/  /' "$DEMO/ports.txt"

# A sample 128 KiB image for an EFM32 Giant Gecko part, as Intel HEX.
python3 scripts/make_sample_hex.py "$DEMO/sample.hex" 128
JOB=(--part EFM32GG990F1024 --load "$DEMO/sample.hex")

if [ -n "${DISPLAY:-}" ] && [ -x build/ui/Velcor200EFM ]; then
  echo "Starting the programmer window (close it to end the demo)..."
  echo "Part EFM32GG990F1024 and $DEMO/sample.hex are preset; press Auto (or Space) to program the four units."
  ./build/ui/Velcor200EFM --app-dir "$DEMO" "${JOB[@]}"
else
  echo "No display: running the automatic sequence with the command-line front-end."
  ./build/cli/velcor-cli --app-dir "$DEMO" "${JOB[@]}" --lock-main 0-3 auto
fi
echo "Demo files (connection file, logs): $DEMO"
