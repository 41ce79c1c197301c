#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, runs
# every test (ctest), then the core tests again under ASan+UBSan, and a short
# libFuzzer run of the receive path.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
# A compiler cache, when the machine has one, keeps repeated runs short.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
fi

bash scripts/install-deps.sh

echo "== layers of the core"
bash scripts/check-layers.sh

echo "== build (warnings are errors)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELCOR_WERROR=ON -DVELCOR_BENCH=ON "${LAUNCHER[@]}"
ninja -C build -j "$JOBS"

echo "== tests"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS" --timeout 300)

echo "== core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELCOR_WERROR=ON -DVELCOR_SANITIZE=ON \
  -DVELCOR_CORE_ONLY=ON -DVELCOR_BENCH=OFF "${LAUNCHER[@]}"
ninja -C build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$JOBS" --timeout 600)

echo "== fuzzing the receive path (short run)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELCOR_CORE_ONLY=ON \
  -DVELCOR_BENCH=OFF -DVELCOR_FUZZ=ON "${LAUNCHER[@]}" >/dev/null
ninja -C build-fuzz -j "$JOBS" fuzz_receive_path fuzz_project_reader fuzz_key_files fuzz_station_message
./build-fuzz/fuzz/fuzz_receive_path -runs=200000 -max_len=20000 -seed=1 2>&1 | tail -n 2
echo "== fuzzing the project reader and the key-file and MCU-flag readers (short runs)"
./build-fuzz/fuzz/fuzz_project_reader -runs=50000 -max_len=70000 -seed=1 2>&1 | tail -n 1
./build-fuzz/fuzz/fuzz_key_files -runs=100000 -max_len=4096 -seed=1 2>&1 | tail -n 1
echo "== fuzzing the scanning station's messages (short run)"
./build-fuzz/fuzz/fuzz_station_message -runs=200000 -max_len=20000 -seed=1 2>&1 | tail -n 2

echo "== Debian package (content, programs from the extracted package, desktop entries, udev rule, man pages)"
JOBS=$JOBS bash scripts/package-check.sh "$ROOT/build"

echo "== all tests passed"
