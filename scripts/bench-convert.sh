#!/usr/bin/env bash
# Whole-process conversion of an image to a binary file: velcor-cli against
# objcopy and srec_cat on the same files (a 1 MiB and a 4 MiB image; Intel
# HEX with 16 and 32 data bytes per record, S37 with 16 and 32), the three
# tools run in turn (interleaved, so a busy machine slows each alike), the
# median wall time of each, plus velcor-cli's peak memory; then the
# in-process reader and view benchmarks when they are built. Prints the
# ratios; exits 1 when a goal is missed:
#   1 MiB: velcor-cli faster than objcopy on every file;
#   4 MiB: velcor-cli at least 3 times faster than objcopy on every file;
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
ninja -C "$BUILD" -j2 velcor-cli >/dev/null
ninja -C "$BUILD" -j2 velcor_bench >/dev/null 2>&1 || true  # the in-process part is optional
CLI=$BUILD/cli/velcor-cli

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The images: 1 and 4 MiB of pseudo-random bytes, and their four text forms
# each (no S5/S6 record count: the S-record reader refuses S6 lines, as the
# units' host does).
for mib in 1 4; do
  head -c $((mib * 1024 * 1024)) /dev/urandom > "$WORK/image$mib.bin"
  srec_cat "$WORK/image$mib.bin" -binary -o "$WORK/hex16-${mib}m.hex" -intel -output_block_size 16 -disable=exec-start-address -disable=data-count 2>/dev/null
  srec_cat "$WORK/image$mib.bin" -binary -o "$WORK/hex32-${mib}m.hex" -intel -output_block_size 32 -disable=exec-start-address -disable=data-count 2>/dev/null
  srec_cat "$WORK/image$mib.bin" -binary -o "$WORK/s37-16-${mib}m.s37" -motorola -address-length=4 -output_block_size 16 -disable=exec-start-address -disable=data-count 2>/dev/null
  srec_cat "$WORK/image$mib.bin" -binary -o "$WORK/s37-32-${mib}m.s37" -motorola -address-length=4 -output_block_size 32 -disable=exec-start-address -disable=data-count 2>/dev/null
done

# A typed part name with 4096 KiB of flash starting at 0, so that the whole
# image is saved.
PART=(--series "EFM32GG1xxFxx" --part EFM32GG11B820F4096)

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

# interleaved A B C: runs the three commands (arrays named A, B and C) in
# turn RUNS times; sets MED_A, MED_B, MED_C (median wall time in ms).
median_ms() { sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'; }
interleaved() {
  local -n a=$1 b=$2 c=$3
  local ta=() tb=() tc=() t0
  for ((i = 0; i < RUNS; i++)); do
    t0=$(now_us); "${a[@]}" >/dev/null 2>&1; ta+=($(($(now_us) - t0)))
    t0=$(now_us); "${b[@]}" >/dev/null 2>&1; tb+=($(($(now_us) - t0)))
    t0=$(now_us); "${c[@]}" >/dev/null 2>&1; tc+=($(($(now_us) - t0)))
  done
  MED_A=$(printf '%s\n' "${ta[@]}" | median_ms)
  MED_B=$(printf '%s\n' "${tb[@]}" | median_ms)
  MED_C=$(printf '%s\n' "${tc[@]}" | median_ms)
}

status=0
echo "wall: median of $RUNS interleaved runs; ratios of wall time"
printf '%-16s %6s %10s %10s %10s %15s %15s %11s\n' file MiB velcor objcopy srec_cat "objcopy/velcor" "srec_cat/velcor" "velcor RSS"
for mib in 1 4; do
  for f in hex16-${mib}m.hex hex32-${mib}m.hex s37-16-${mib}m.s37 s37-32-${mib}m.s37; do
    in=$WORK/$f
    case $f in *.hex) ofmt=ihex; sfmt=-intel ;; *) ofmt=srec; sfmt=-motorola ;; esac
    if [ $mib = 1 ]; then part=(--part EFM32GG990F1024); else part=("${PART[@]}"); fi
    vel=("$CLI" "${part[@]}" --load "$in" --save-main "$WORK/vel.bin" image)
    obj=(objcopy -I "$ofmt" -O binary "$in" "$WORK/obj.bin")
    src=(srec_cat "$in" "$sfmt" -o "$WORK/src.bin" -binary)
    "${vel[@]}" >/dev/null
    "${obj[@]}"
    "${src[@]}" 2>/dev/null
    # velcor-cli saves the whole flash of the part (1 or 4 MiB): the image.
    size=$(stat -c %s "$WORK/image$mib.bin")
    if ! cmp -s -n "$size" "$WORK/vel.bin" "$WORK/image$mib.bin" || ! cmp -s "$WORK/obj.bin" "$WORK/image$mib.bin" ||
       ! cmp -s "$WORK/src.bin" "$WORK/image$mib.bin"; then
      echo "bench-convert: $f: the outputs differ from the image"; status=1
    fi
    interleaved vel obj src
    tv=$MED_A; to=$MED_B; ts=$MED_C
    rss_kb=$( { /usr/bin/time -f '%M' "${vel[@]}" >/dev/null; } 2>&1 | tail -1)
    fmib=$(awk -v s="$(stat -c %s "$in")" 'BEGIN {printf "%.1f", s/1048576}')
    ro=$(awk -v a="$to" -v b="$tv" 'BEGIN {printf "%.2f", a/b}')
    rs=$(awk -v a="$ts" -v b="$tv" 'BEGIN {printf "%.2f", a/b}')
    rss=$(awk -v k="$rss_kb" 'BEGIN {printf "%.1f MiB", k/1024}')
    printf '%-16s %6s %8sms %8sms %8sms %15s %15s %11s\n' "$f" "$fmib" "$tv" "$to" "$ts" "$ro" "$rs" "$rss"
    goal=$([ $mib = 1 ] && echo 1 || echo 3)
    if awk -v r="$ro" -v g="$goal" 'BEGIN {exit !(r <= g)}'; then
      echo "  goal missed: velcor-cli is not more than $goal times as fast as objcopy"; status=1
    fi
    if [ "$rss_kb" -ge $((32 * 1024)) ]; then echo "  goal missed: peak memory 32 MiB or more"; status=1; fi
  done
done

# Start-up alone.
ver=("$CLI" --version); tru=(true); tru2=(true)
interleaved ver tru tru2
echo "velcor-cli --version: ${MED_A} ms (median of $RUNS)"
if awk -v t="$MED_A" 'BEGIN {exit !(t >= 5)}'; then echo "  goal missed: --version takes 5 ms or more"; status=1; fi

if [ -x "$BUILD/bench/velcor_bench" ]; then
echo
"$BUILD/bench/velcor_bench" --benchmark_filter='BM_ReadIntelHexFile|BM_ReadS37File|BM_ParseIntelHexText|BM_MainViewOpenAndScreen' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|Benchmark|----'
fi
exit $status
