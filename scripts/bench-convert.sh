#!/usr/bin/env bash
# Whole-process conversion of an image to a binary file: velcor-cli against
# objcopy and srec_cat on the same files (a 1 MiB and a 4 MiB image; Intel
# HEX with 16 and 32 data bytes per record, S37 with 16 and 32), the three
# tools run in turn (interleaved, so a busy machine slows each alike), the
# median wall time and CPU time (user + system) of each, plus velcor-cli's
# peak memory and the load average around the runs; then the
# in-process reader and view benchmarks when they are built. Prints the
# ratios of wall and of CPU time; exits 1 when a goal is missed on either:
#   1 MiB: velcor-cli faster than objcopy on every file;
#   4 MiB: velcor-cli at least 3 times faster than objcopy on every file;
#   peak memory under 32 MiB, the three outputs identical.
#
# usage: scripts/bench-convert.sh [RUNS]   (15 by default)
#   VELCOR_BUILD  build directory (default build-bench, configured as Release)
set -euo pipefail

RUNS=${1:-15}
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

# interleaved A B C: runs the three commands (arrays named A, B and C) in
# turn RUNS times; sets MED_A, MED_B, MED_C (median wall time in ms) and
# CPU_A, CPU_B, CPU_C (median CPU time, user + system, in ms, from the
# kernel's accounting of each child: a busy machine inflates the wall time of
# every tool but hardly the CPU time each needs).
interleaved() {
  local -n a=$1 b=$2 c=$3
  local out
  out=$(python3 - "$RUNS" "${#a[@]}" "${a[@]}" "${#b[@]}" "${b[@]}" "${#c[@]}" "${c[@]}" <<'PY'
import os, statistics, sys, time
runs = int(sys.argv[1]); rest = sys.argv[2:]; cmds = []
while rest:
    n = int(rest[0]); cmds.append(rest[1:1 + n]); rest = rest[1 + n:]
null = os.open(os.devnull, os.O_WRONLY)
wall = [[] for _ in cmds]; cpu = [[] for _ in cmds]
for _ in range(runs):
    for i, cmd in enumerate(cmds):
        t0 = time.perf_counter()
        pid = os.posix_spawnp(cmd[0], cmd, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
        _, _, ru = os.wait4(pid, 0)
        wall[i].append((time.perf_counter() - t0) * 1000)
        cpu[i].append((ru.ru_utime + ru.ru_stime) * 1000)
print(" ".join("%.2f %.2f" % (statistics.median(w), statistics.median(c)) for w, c in zip(wall, cpu)))
PY
)
  read -r MED_A CPU_A MED_B CPU_B MED_C CPU_C <<<"$out"
}

status=0
# A goal missed on one basis (wall or CPU) is named with it.
check_goal() {  # basis ratio goal
  if awk -v r="$2" -v g="$3" 'BEGIN {exit !(r <= g)}'; then
    echo "  goal missed ($1): velcor-cli is not more than $3 times as fast as objcopy"; status=1
  fi
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) CPUs"
echo "median of $RUNS interleaved runs: wall time, and CPU time (user + system) in brackets; ratios of both"
printf '%-14s %5s %18s %18s %18s %14s %14s %14s %10s\n' file MiB velcor objcopy srec_cat "objcopy/velcor" "srec_cat/velcor" "(CPU o/v)" "velcor RSS"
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
    rss_kb=$( { /usr/bin/time -f '%M' "${vel[@]}" >/dev/null; } 2>&1 | tail -1)
    fmib=$(awk -v s="$(stat -c %s "$in")" 'BEGIN {printf "%.1f", s/1048576}')
    ro=$(awk -v a="$MED_B" -v b="$MED_A" 'BEGIN {printf "%.2f", a/b}')
    rs=$(awk -v a="$MED_C" -v b="$MED_A" 'BEGIN {printf "%.2f", a/b}')
    rco=$(awk -v a="$CPU_B" -v b="$CPU_A" 'BEGIN {printf "%.2f", a/b}')
    rcs=$(awk -v a="$CPU_C" -v b="$CPU_A" 'BEGIN {printf "%.2f", a/b}')
    rss=$(awk -v k="$rss_kb" 'BEGIN {printf "%.1f MiB", k/1024}')
    printf '%-14s %5s %18s %18s %18s %14s %14s %14s %10s\n' "$f" "$fmib" "${MED_A}ms (${CPU_A})" "${MED_B}ms (${CPU_B})" \
      "${MED_C}ms (${CPU_C})" "$ro" "$rs ($rcs)" "($rco)" "$rss"
    goal=$([ $mib = 1 ] && echo 1 || echo 3)
    check_goal wall "$ro" "$goal"
    check_goal CPU "$rco" "$goal"
    if [ "$rss_kb" -ge $((32 * 1024)) ]; then echo "  goal missed: peak memory 32 MiB or more"; status=1; fi
  done
done

# Where velcor-cli's time goes on the 4 MiB files of 32-byte records: the
# same conversion saved to a memory file system (no disk to wait for) beside
# the durable save to disk (fsync of the file and its folder, replacing the
# old file) that the table measures. Shown, not judged.
SHM=$(mktemp -d -p /dev/shm 2>/dev/null || true)
if [ -n "$SHM" ]; then
  for f in hex32-4m.hex s37-32-4m.s37; do
    disk=("$CLI" "${PART[@]}" --load "$WORK/$f" --save-main "$WORK/vel.bin" image)
    mem=("$CLI" "${PART[@]}" --load "$WORK/$f" --save-main "$SHM/vel.bin" image)
    none=(true)
    interleaved disk mem none
    echo "$f: velcor-cli saving to disk ${MED_A} ms wall (${CPU_A} CPU), to /dev/shm ${MED_B} ms wall (${CPU_B} CPU): the durable save waits $(awk -v a="$MED_A" -v b="$MED_B" 'BEGIN {printf "%.1f", a - b}') ms"
  done
  rm -rf "$SHM"
fi

# Start-up alone, beside /bin/true.
ver=("$CLI" --version); tru=(true); tru2=(true)
interleaved ver tru tru2
echo "velcor-cli --version: ${MED_A} ms wall, ${CPU_A} ms CPU (/bin/true: ${MED_B} ms wall, ${CPU_B} ms CPU; median of $RUNS)"
if awk -v t="$MED_A" 'BEGIN {exit !(t >= 5)}'; then echo "  goal missed (wall): --version takes 5 ms or more"; status=1; fi
if awk -v t="$CPU_A" 'BEGIN {exit !(t >= 5)}'; then echo "  goal missed (CPU): --version takes 5 ms or more"; status=1; fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -x "$BUILD/bench/velcor_bench" ]; then
echo
"$BUILD/bench/velcor_bench" --benchmark_filter='BM_ReadIntelHexFile|BM_ReadS37File|BM_ParseIntelHexText|BM_MainViewOpenAndScreen' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|Benchmark|----'
fi
exit $status
