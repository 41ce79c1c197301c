#!/usr/bin/env bash
# Files that are not what they claim, wherever velcor-cli takes a file: a
# named pipe, /dev/zero, a folder, a huge sparse file, an unreadable file and
# a missing one. Every case is exit 2 within 2 s with a line that names the
# option and says what the file is, memory stays small, and nothing is
# written. Saves onto a device node, a pipe and a symbolic link are refused
# or written through, never replaced. A blocked command ends on SIGTERM.
set -u
CLI=$1
WORK=$(mktemp -d)
cleanup() { chmod -R u+rwx "$WORK" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- err:"; cat "$WORK/err" 2>/dev/null; exit 1; }

PART=EFM32GG990F1024
APP="$WORK/app"
mkdir -p "$APP"
python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 8 --random 3 --record 32 --bin "$WORK/img.bin"
"$CLI" --app-dir "$APP" --part $PART --load "$WORK/img.hex" save-project "$WORK/good.PJV" >/dev/null 2>&1 \
  || fail "save-project of a good job"

# The hostile files.
H="$WORK/hostile"
mkdir -p "$H"
mkfifo "$H/fifo"
mkdir "$H/folder"
truncate -s 8G "$H/sparse"
printf 'x\n' >"$H/unreadable"
chmod 000 "$H/unreadable"
KINDS=(fifo zero folder sparse unreadable missing)
path_of() {
  case $1 in
    zero) echo /dev/zero ;;
    missing) echo "$H/missing" ;;
    *) echo "$H/$1" ;;
  esac
}
reason_of() {  # what the message must say
  case $1 in
    fifo) echo "named pipe" ;;
    zero) echo "character device" ;;
    folder) echo "folder" ;;
    sparse) echo "more than the" ;;
    unreadable) echo "Permission denied" ;;
    missing) echo "No such file" ;;
  esac
}

# Every file-taking option and command; FILE stands for the hostile file.
CASES=(
  "--load|--part $PART --load FILE image"
  "--load-more|--part $PART --load $WORK/img.hex --load-more FILE image"
  "--user-data|--part $PART --user-data FILE image"
  "--bsl|--part $PART --bsl FILE image"
  "--project|--project FILE image"
  "--project|--project FILE --ports /dev/velcor-none auto"
  "--project|--project FILE save-project $WORK/out.PJV"
  "project-info|project-info FILE"
  "--aes-key|--part EFR32MG21A010F1024 --load $WORK/img.hex --aes-key FILE image"
  "--sign-key|--part EFR32MG21A010F1024 --load $WORK/img.hex --sign-key FILE image"
  "--command-key|--part EFR32MG21A010F1024 --load $WORK/img.hex --command-key FILE image"
  "--mcu-flags|--part EFR32MG21A010F1024 --load $WORK/img.hex --mcu-flags FILE image"
  "--se-firmware|--part EFR32MG21A010F1024 --load $WORK/img.hex --se-firmware FILE image"
  "--config|--config FILE ports"
  "--config|--config FILE search"
  "--codes|--ports /dev/velcor-none --codes FILE barcode"
)

for kind in "${KINDS[@]}"; do
  if [ "$kind" = unreadable ] && [ "$(id -u)" = 0 ]; then
    continue  # root reads it anyway
  fi
  file=$(path_of "$kind")
  want=$(reason_of "$kind")
  for c in "${CASES[@]}"; do
    opt=${c%%|*}
    line=${c#*|}
    read -r -a argv <<<"${line//FILE/$file}"
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$WORK/rss" timeout -s KILL 5 "$CLI" --app-dir "$APP" "${argv[@]}" \
      >"$WORK/out" 2>"$WORK/err" </dev/null
    rc=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    what="$kind as $opt ($line)"
    [ $rc -eq 2 ] || fail "$what: exit $rc, expected 2"
    [ $ms -lt 2000 ] || fail "$what: took $ms ms"
    rss=$(tail -1 "$WORK/rss")
    [ "$rss" -lt 200000 ] || fail "$what: $rss KiB of memory"
    grep -qF -- "$opt" "$WORK/err" || fail "$what: the message does not name $opt"
    grep -qF -- "$want" "$WORK/err" || fail "$what: the message does not say '$want'"
  done
done
[ ! -e "$WORK/out.PJV" ] || fail "a refused save-project wrote its file"
[ -z "$(ls -A "$APP")" ] || fail "the refused commands wrote into the program directory: $(ls -A "$APP")"

# The connection file the program directory holds, not named by --config.
for kind in fifo folder; do
  D="$WORK/appdir-$kind"
  mkdir -p "$D"
  if [ $kind = fifo ]; then mkfifo "$D/ConfigRtq.ini"; else mkdir "$D/ConfigRtq.ini"; fi
  timeout -s KILL 5 "$CLI" --app-dir "$D" ports >"$WORK/out" 2>"$WORK/err"
  rc=$?
  [ $rc -eq 2 ] || fail "ports with a $kind as ConfigRtq.ini: exit $rc"
  grep -qF "ConfigRtq.ini" "$WORK/err" || fail "ports with a $kind as ConfigRtq.ini: the file is not named"
done

# A codes file given as "-" is standard input (not refused as a pipe).
"$CLI" --app-dir "$APP" --ports /dev/velcor-none --codes - barcode </dev/null >"$WORK/out" 2>"$WORK/err"
grep -q "not a regular file" "$WORK/err" && fail "--codes - was refused as a file"

# --- saves onto what is not a regular file --------------------------------------------
save_main() {  # target
  "$CLI" --app-dir "$APP" --part $PART --load "$WORK/img.hex" --save-main "$1" image >"$WORK/out" 2>"$WORK/err"
}
save_project() {
  "$CLI" --app-dir "$APP" --part $PART --load "$WORK/img.hex" save-project "$1" >"$WORK/out" 2>"$WORK/err"
}
for save in save_main save_project; do
  T="$WORK/targets-$save"
  mkdir -p "$T"
  # A FIFO stays a FIFO.
  mkfifo "$T/pipe"
  $save "$T/pipe" && fail "$save onto a FIFO succeeded"
  [ -p "$T/pipe" ] || fail "$save replaced the FIFO"
  grep -q "not a regular file" "$WORK/err" || fail "$save onto a FIFO: no reason given"
  # A private device node (root only) stays a device node.
  if mknod "$T/null" c 1 3 2>/dev/null; then
    $save "$T/null" && fail "$save onto a device node succeeded"
    [ -c "$T/null" ] || fail "$save replaced the device node"
  fi
  # A folder stays a folder.
  mkdir "$T/dir"
  $save "$T/dir" && fail "$save onto a folder succeeded"
  [ -d "$T/dir" ] || fail "$save replaced the folder"
  # A symbolic link is written through: the link stays, its target gets the bytes.
  mkdir "$T/real"
  printf old >"$T/real/target"
  ln -s real/target "$T/link"
  $save "$T/link" || fail "$save through a symbolic link failed"
  [ -L "$T/link" ] || fail "$save replaced the symbolic link"
  cmp -s "$T/real/target" <(printf old) && fail "$save did not write the link's target"
  # A dangling link creates its target.
  ln -s real/new "$T/dangling"
  $save "$T/dangling" || fail "$save through a dangling link failed"
  [ -L "$T/dangling" ] && [ -s "$T/real/new" ] || fail "$save through a dangling link"
  [ -z "$(find "$T" -name '.*tmp*')" ] || fail "$save left a temporary file"
done

# --- SIGTERM while a command waits ---------------------------------------------------
# A FIFO project does not block (it is refused at once); a unit search over a
# port that never answers waits, and SIGTERM ends it within 2 s.
python3 - "$WORK/pty" <<'PY' &
import os, pty, sys, time
m, s = pty.openpty()
os.symlink(os.ttyname(s), sys.argv[1])
time.sleep(30)
PY
PTY_PID=$!
for _ in $(seq 50); do [ -e "$WORK/pty" ] && break; sleep 0.05; done
for cmd in "--ports $WORK/pty --wait-ms 20000 search" "--project $H/fifo image"; do
  read -r -a argv <<<"$cmd"
  "$CLI" --app-dir "$APP" "${argv[@]}" >"$WORK/out" 2>"$WORK/err" &
  pid=$!
  sleep 1
  kill -TERM $pid 2>/dev/null
  start=$(date +%s%N)
  for _ in $(seq 40); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  kill -0 $pid 2>/dev/null && { kill -KILL $pid; fail "'$cmd' still runs 2 s after SIGTERM"; }
  wait $pid
  rc=$?
  [ $rc -eq 8 ] || [ $rc -eq 2 ] || fail "'$cmd' ended with $rc after SIGTERM"
  (( ($(date +%s%N) - start) / 1000000 < 2000 )) || fail "'$cmd' took too long to end"
done
kill $PTY_PID 2>/dev/null

echo "e2e hostile inputs: ok"
