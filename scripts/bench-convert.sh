#!/usr/bin/env bash
# Whole-process conversion of a 4 MiB image to a binary file: velcor-cli
# against objcopy and srec_cat on the same four files (Intel HEX with 16 and
# 32 data bytes per record, S37 with 16 and 32), median of several runs each,
# plus velcor-cli's peak memory; then the in-process reader and view
# benchmarks. Prints the ratios; exits 1 when a goal is missed:
#   velcor-cli at least 2 times faster than objcopy on every file,
#   peak memory under 32 MiB, the three outputs identical.
#
# usage: scripts/bench-convert.sh [RUNS]
#   VELCOR_BUILD  build directory (default build-bench, configured as Release)
set -euo pipefail

RUNS=${1:-9}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELCOR_BUILD:-$ROOT/build-bench}

for tool in objcopy srec_cat /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-convert: $tool is missing (scripts/install-deps.sh)"; exit 2; }
done

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$BUILD" -j2 velcor-cli velcor_bench >/dev/null
CLI=$BUILD/cli/velcor-cli

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The image: 4 MiB of pseudo-random bytes, and its four text forms (no S5/S6
# record count: the S-record reader refuses S6 lines, as the units' host does).
head -c $((4 * 1024 * 1024)) /dev/urandom > "$WORK/image.bin"
srec_cat "$WORK/image.bin" -binary -o "$WORK/hex16.hex" -intel -output_block_size 16 -disable=exec-start-address -disable=data-count 2>/dev/null
srec_cat "$WORK/image.bin" -binary -o "$WORK/hex32.hex" -intel -output_block_size 32 -disable=exec-start-address -disable=data-count 2>/dev/null
srec_cat "$WORK/image.bin" -binary -o "$WORK/s37-16.s37" -motorola -address-length=4 -output_block_size 16 -disable=exec-start-address -disable=data-count 2>/dev/null
srec_cat "$WORK/image.bin" -binary -o "$WORK/s37-32.s37" -motorola -address-length=4 -output_block_size 32 -disable=exec-start-address -disable=data-count 2>/dev/null

# A typed part name with 4096 KiB of flash starting at 0, so that the whole
# image is saved.
PART=(--series "EFM32GG1xxFxx" --part EFM32GG11B820F4096)

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

# Children's user+system CPU time so far, in ms (bash's `times`, second line).
children_cpu_ms() {
  times >"$WORK/times"  # not in a pipeline: a subshell has no children of its own
  awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.0f", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1000 }' "$WORK/times"
}

# measure CMD...: runs the command RUNS times; sets WALL_MS (median wall time)
# and CPU_MS (mean user+system CPU time of the process).
measure() {
  local walls=() t0 t1 c0 c1
  children_cpu_ms >"$WORK/c0"
  for ((i = 0; i < RUNS; i++)); do
    t0=$(now_us)
    "$@" >/dev/null 2>&1
    t1=$(now_us)
    walls+=($((t1 - t0)))
  done
  children_cpu_ms >"$WORK/c1"
  c0=$(cat "$WORK/c0"); c1=$(cat "$WORK/c1")
  WALL_MS=$(printf '%s\n' "${walls[@]}" | sort -n | awk -v n="$RUNS" '{a[NR]=$1} END {printf "%.2f", a[int((n+1)/2)]/1000}')
  CPU_MS=$(awk -v a="$c0" -v b="$c1" -v n="$RUNS" 'BEGIN {printf "%.1f", (b - a) / n}')
}

status=0
echo "wall: median of $RUNS runs; cpu: mean user+system time per run; ratios of wall (and of cpu)"
printf '%-12s %6s %10s %10s %10s %15s %15s %11s\n' file MiB velcor objcopy srec_cat "objcopy/velcor" "srec_cat/velcor" "velcor RSS"
for f in hex16.hex hex32.hex s37-16.s37 s37-32.s37; do
  in=$WORK/$f
  case $f in *.hex) ofmt=ihex; sfmt=-intel ;; *) ofmt=srec; sfmt=-motorola ;; esac
  vel=("$CLI" "${PART[@]}" --load "$in" --save-main "$WORK/vel.bin" image)
  obj=(objcopy -I "$ofmt" -O binary "$in" "$WORK/obj.bin")
  src=(srec_cat "$in" "$sfmt" -o "$WORK/src.bin" -binary)
  "${vel[@]}" >/dev/null
  "${obj[@]}"
  "${src[@]}" 2>/dev/null
  if ! cmp -s "$WORK/vel.bin" "$WORK/image.bin" || ! cmp -s "$WORK/obj.bin" "$WORK/image.bin" ||
     ! cmp -s "$WORK/src.bin" "$WORK/image.bin"; then
    echo "bench-convert: $f: the outputs differ from the image"; status=1
  fi
  measure "${vel[@]}"; tv=$WALL_MS; cv=$CPU_MS
  measure "${obj[@]}"; to=$WALL_MS; co=$CPU_MS
  measure "${src[@]}"; ts=$WALL_MS; cs=$CPU_MS
  rss_kb=$( { /usr/bin/time -f '%M' "${vel[@]}" >/dev/null; } 2>&1 | tail -1)
  mib=$(awk -v s="$(stat -c %s "$in")" 'BEGIN {printf "%.1f", s/1048576}')
  ro=$(awk -v a="$to" -v b="$tv" 'BEGIN {printf "%.2f", a/b}')
  rs=$(awk -v a="$ts" -v b="$tv" 'BEGIN {printf "%.2f", a/b}')
  rco=$(awk -v a="$co" -v b="$cv" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  rcs=$(awk -v a="$cs" -v b="$cv" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  rss=$(awk -v k="$rss_kb" 'BEGIN {printf "%.1f MiB", k/1024}')
  printf '%-12s %6s %8sms %8sms %8sms %15s %15s %11s\n' "$f" "$mib" "$tv" "$to" "$ts" "$ro ($rco)" "$rs ($rcs)" "$rss"
  printf '%-12s %6s %8sms %8sms %8sms   (cpu)\n' "" "" "$cv" "$co" "$cs"
  if awk -v r="$ro" 'BEGIN {exit !(r < 2)}'; then echo "  goal missed: velcor-cli is not 2 times faster than objcopy"; status=1; fi
  if [ "$rss_kb" -ge $((32 * 1024)) ]; then echo "  goal missed: peak memory 32 MiB or more"; status=1; fi
done

echo
"$BUILD/bench/velcor_bench" --benchmark_filter='BM_ReadIntelHexFile|BM_ReadS37File|BM_ParseIntelHexText|BM_MainViewOpenAndScreen' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|Benchmark|----'
exit $status
