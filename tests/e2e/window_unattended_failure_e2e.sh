#!/usr/bin/env bash
# An unattended run that cannot succeed ends by itself and says so: the
# window started as `Velcor200EFM job.PJV OFF` with a damaged, missing or
# pipe project, or with a good project and no unit to download it to, writes
# "Download Failed." over an older "Download Success." in ResDW.Txt and exits
# with a non-zero code, in seconds.
set -u
CLI=$1
WINDOW=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; tail -20 "$WORK/window.out" 2>/dev/null; cat "$WORK/window.err" 2>/dev/null; exit 1; }

python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 8 --random 4 --record 32 --bin "$WORK/img.bin"
"$CLI" --app-dir "$WORK" --part EFM32GG990F1024 --load "$WORK/img.hex" save-project "$WORK/good.PJV" >/dev/null 2>&1 \
  || fail "save-project exited $?"
head -c 3000 "$WORK/good.PJV" >"$WORK/damaged.PJV"
mkfifo "$WORK/pipe.PJV"
mkdir "$WORK/folder.PJV"

for project in damaged.PJV pipe.PJV folder.PJV missing.PJV good.PJV; do
  APP="$WORK/app-$project"
  mkdir -p "$APP"
  : >"$APP/ConfigRtq.ini"  # no unit listed
  printf 'Download Success.\n' >"$APP/ResDW.Txt"
  start=$(date +%s)
  QT_QPA_PLATFORM=offscreen timeout -s KILL 30 "$WINDOW" --app-dir "$APP" "$WORK/$project" OFF \
    >"$WORK/window.out" 2>"$WORK/window.err"
  rc=$?
  [ $rc -ne 0 ] || fail "$project: the window exited 0"
  [ $rc -ne 137 ] || fail "$project: the window did not end by itself"
  [ $(( $(date +%s) - start )) -lt 20 ] || fail "$project: the window took too long"
  [ "$(tr -d '\r\n' <"$APP/ResDW.Txt")" = "Download Failed." ] || fail "$project: ResDW.Txt says '$(cat "$APP/ResDW.Txt")'"
done
[ -p "$WORK/pipe.PJV" ] || fail "the pipe project was replaced"
echo "e2e window unattended failure: ok"
