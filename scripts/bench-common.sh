# The start-up the benchmarks with paced simulated units share (sourced):
# the Release build, a work folder removed at exit, the simulator paced at the
# real link rate with its console on file descriptor 7, the sample image.
#   VELCOR_BUILD  build directory (default build-bench, configured as Release)
# After sourcing: ROOT, BUILD, CLI, WORK; bench_build TARGET...;
# bench_start_sim UNITS [simulator options...] (sets SIM_PID, waits for its
# ConfigRtq.ini in WORK); bench_image FILE KB; bench_on_exit COMMAND (run at
# exit, before the work folder goes). The Python side of the line counters
# and the JSON events is scripts/bench_paced.py.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELCOR_BUILD:-$ROOT/build-bench}
CLI=$BUILD/cli/velcor-cli
WORK=$(mktemp -d)
SIM_PID=
BENCH_AT_EXIT=()

bench_on_exit() { BENCH_AT_EXIT+=("$1"); }

bench_cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  local c
  for c in "${BENCH_AT_EXIT[@]}"; do eval "$c" || true; done
  exec 7>&- 2>/dev/null || true
  rm -rf "$WORK"
}
trap bench_cleanup EXIT

bench_build() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  nice ninja -C "$BUILD" -j1 "$@" >/dev/null
}

bench_image() {  # file KB
  python3 "$ROOT/scripts/make_sample_hex.py" "$1" "$2" --random 3 --record 32 >/dev/null
}

bench_start_sim() {  # units [simulator options...]
  local units=$1; shift
  mkfifo "$WORK/console"
  "$BUILD/sim/velcor-unitsim" --units "$units" --pace "$@" --config-out "$WORK/ConfigRtq.ini" \
    <"$WORK/console" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  exec 7>"$WORK/console"
  for _ in $(seq 200); do [ -s "$WORK/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/ConfigRtq.ini" ] || { echo "the simulator did not start: $(cat "$WORK/sim.err")"; exit 1; }
}
