#!/usr/bin/env bash
# velcor-cli is strict with every command: a bad value names its option,
# extra arguments and job options a command does not use are refused, image
# honours --project, --json is JSON lines for every command, more than ten
# ports is exit 2 for `ports` too, a failed write to standard output is a
# failure, and names read from a project reach a terminal only printable.
set -u
CLI=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; echo "--- out:"; head -20 "$WORK/out" 2>/dev/null; echo "--- err:"; cat "$WORK/err" 2>/dev/null; exit 1; }

PART=EFM32GG990F1024
python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 8 --random 5 --record 32 --bin "$WORK/img.bin"
JOB=(--part $PART --load "$WORK/img.hex")

# expected exit | text on stderr | arguments
CASES=(
  "2|--voltage: |${JOB[*]} --voltage 4.2 image"
  "2|--lock-main: the first page 9 lies above the last page 3|${JOB[*]} --lock-main 9-3 image"
  "2|--sn: 'zz' is not a number|${JOB[*]} --sn 0x100:zz image"
  "2|--sn-gain: 'q' is not a number|${JOB[*]} --sn-gain q image"
  "2|option --auto-detect takes on or off, not 'maybe'|${JOB[*]} --auto-detect maybe image"
  "2|option --since needs a value|records --since"
  "2|--wait-ms takes|--ports /dev/velcor-none --wait-ms soon search"
  "2|image takes no argument|${JOB[*]} image extra"
  "2|parts takes no argument|parts extra"
  "2|chip takes no argument|--part $PART chip extra"
  "2|search takes no argument|--ports /dev/velcor-none search extra"
  "2|ports takes no argument|ports extra"
  "2|save-project takes one argument|${JOB[*]} save-project a b"
  "2|project-info takes one argument|project-info"
  "2|parts does not use --project|--project $WORK/job.PJV parts"
  "2|search does not use --project|--project $WORK/job.PJV --ports /dev/velcor-none search"
  "2|records does not use --load|--load $WORK/img.hex records"
  "2|11 ports are listed|--ports a,b,c,d,e,f,g,h,i,j,k ports"
  "2|--barcode-mode: the part $PART has no barcode programming mode|${JOB[*]} --barcode-mode image"
)
"$CLI" --app-dir "$WORK" "${JOB[@]}" save-project "$WORK/job.PJV" >/dev/null 2>&1 || fail "save-project"
for c in "${CASES[@]}"; do
  IFS='|' read -r want text line <<<"$c"
  read -r -a argv <<<"$line"
  "$CLI" --app-dir "$WORK" "${argv[@]}" >"$WORK/out" 2>"$WORK/err"
  rc=$?
  [ $rc -eq "$want" ] || fail "'$line' exited $rc, expected $want"
  grep -qF -- "$text" "$WORK/err" || fail "'$line': stderr does not say '$text'"
done

# Barcode mode is the session's: saving a job in barcode mode says that the
# project does not keep it.
"$CLI" --app-dir "$WORK" --part EFR32MG21A010F512IM32 --load "$WORK/img.hex" --barcode-mode \
  save-project "$WORK/barcode.PJV" >"$WORK/out" 2>"$WORK/err" || fail "save-project in barcode mode exited $?"
grep -qF "a project does not keep barcode mode" "$WORK/err" || fail "save-project in barcode mode gave no note"

# image honours --project: the main flash saved from the project is the image's.
"$CLI" --app-dir "$WORK" --project "$WORK/job.PJV" --save-main "$WORK/from-project.bin" image >"$WORK/out" 2>"$WORK/err" \
  || fail "image --project exited $?"
"$CLI" --app-dir "$WORK" "${JOB[@]}" --save-main "$WORK/from-hex.bin" image >"$WORK/out" 2>"$WORK/err" || fail "image"
cmp -s "$WORK/from-project.bin" "$WORK/from-hex.bin" || fail "image --project saved other bytes than the image"

# --json: JSON lines, the last one the summary, for these commands too.
json_lines() {  # arguments...
  "$CLI" --app-dir "$WORK" "$@" --json >"$WORK/out" 2>"$WORK/err"
  python3 - "$WORK/out" "$*" <<'PY' || fail "--json output of '$*' is not JSON lines ending in a summary"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()]
assert events and events[-1]["event"] == "summary", sys.argv[2]
PY
}
json_lines "${JOB[@]}" save-project "$WORK/job2.PJV"
json_lines records
json_lines records --format json

# A write to standard output that fails is a failure.
for line in "records --format csv" "parts" "--version" "--part $PART chip" "project-info $WORK/job.PJV"; do
  read -r -a argv <<<"$line"
  "$CLI" --app-dir "$WORK" "${argv[@]}" >/dev/full 2>"$WORK/err"
  rc=$?
  [ $rc -ne 0 ] || fail "'$line' > /dev/full exited 0"
done

# A part name with control characters, as a damaged or crafted project
# could carry, is printed with the controls escaped.
"$CLI" --app-dir "$WORK" --part $'EFM32\e]0;owned\aGG990F1024' --series EFM32GG9xxFxx chip >"$WORK/out" 2>"$WORK/err"
if grep -q $'\e' "$WORK/out" "$WORK/err"; then fail "an escape character reached the terminal"; fi
echo "e2e cli strict: ok"
