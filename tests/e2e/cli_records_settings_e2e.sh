#!/usr/bin/env bash
# velcor-cli reads the records settings in the window's order: the user's
# Records/records.ini in the data directory, else the station's records.ini
# in the system's settings folder (here a temporary one, VELCOR_CONFIG_DIR);
# VELCOR_RECORDS / VELCOR_STATION over the file; --records / --station over
# everything. Each case programs one simulated chip and finds its record, with
# its station, in the store the settings chose, and in no other.
set -u
SIM=$1
CLI=$2
WORK=$(mktemp -d)
SIM_PID=
PART=EFM32GG990F1024
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- cli:"; tail -20 "$WORK/cli.out" 2>/dev/null; cat "$WORK/cli.err" 2>/dev/null; exit 1; }

python3 "$(dirname "$0")/../../scripts/make_sample_hex.py" "$WORK/img.hex" 4 --random 3 --record 32 --bin "$WORK/img.bin"

start_sim() {
  rm -f "$WORK/app/ConfigRtq.ini" "$WORK/console"; mkfifo "$WORK/console"
  "$SIM" --config-out "$WORK/app/ConfigRtq.ini" --units 1 <"$WORK/console" >/dev/null 2>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/console"
  for _ in $(seq 400); do [ -s "$WORK/app/ConfigRtq.ini" ] && break; sleep 0.05; done
  [ -s "$WORK/app/ConfigRtq.ini" ] || fail "simulator did not start"
}
stop_sim() { echo quit >&3 2>/dev/null; exec 3>&-; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
ini() {  # file url station
  mkdir -p "$(dirname "$1")"
  printf '[Records]\nUrl=%s\nStation=%s\nReserveSerialNumbers=false\n' "$2" "$3" > "$1"
}

STORES="sys user env opt"
# name | user ini? | VELCOR_RECORDS/STATION? | options | store | station
CASES=(
  "station only|no|no||sys|SYS-1"
  "user over station|yes|no||user|USER-1"
  "environment over files|yes|yes||env|ENV-1"
  "options over all|yes|yes|--records sqlite://$WORK/opt.sqlite --station OPT-1|opt|OPT-1"
)
for c in "${CASES[@]}"; do
  IFS='|' read -r name user env opts store station <<<"$c"
  rm -rf "$WORK/app" "$WORK/etc" "$WORK"/*.sqlite*
  mkdir -p "$WORK/app/Log"
  ini "$WORK/etc/records.ini" "sqlite://$WORK/sys.sqlite" SYS-1
  [ "$user" = yes ] && ini "$WORK/app/Records/records.ini" "sqlite://$WORK/user.sqlite" USER-1
  envs=(-u VELCOR_RECORDS -u VELCOR_STATION -u VELCOR_DATA_DIR VELCOR_CONFIG_DIR="$WORK/etc")
  [ "$env" = yes ] && envs+=(VELCOR_RECORDS="sqlite://$WORK/env.sqlite" VELCOR_STATION=ENV-1)
  start_sim
  # shellcheck disable=SC2086
  env "${envs[@]}" timeout 60 "$CLI" --app-dir "$WORK/app" --part $PART --load "$WORK/img.hex" $opts blank \
    >"$WORK/cli.out" 2>"$WORK/cli.err"; rc=$?
  stop_sim
  [ $rc -eq 0 ] || fail "$name: blank exited $rc"
  [ -e "$WORK/app/Records/production.sqlite" ] && fail "$name: the data directory's own store was used"
  for s in $STORES; do
    if [ "$s" = "$store" ]; then
      [ -f "$WORK/$s.sqlite" ] || fail "$name: no store $s.sqlite"
      got=$(env "${envs[@]}" "$CLI" --app-dir "$WORK/app" --records "sqlite://$WORK/$s.sqlite" records --format csv 2>/dev/null |
            python3 -c 'import csv,sys; r=list(csv.DictReader(sys.stdin)); print(len(r), r[-1]["station"] if r else "")')
      [ "$got" = "1 $station" ] || fail "$name: records in $s.sqlite: '$got', expected '1 $station'"
    else
      [ -e "$WORK/$s.sqlite" ] && fail "$name: $s.sqlite was used as well"
    fi
  done
  # The query reads the same settings as the chip commands.
  env "${envs[@]}" "$CLI" --app-dir "$WORK/app" $opts records --format csv >"$WORK/q.csv" 2>"$WORK/cli.err" ||
    fail "$name: records exited $?"
  [ "$(grep -c "$station" "$WORK/q.csv")" = 1 ] || fail "$name: records without --records did not read $store: $(cat "$WORK/q.csv")"
done

# A records.ini that cannot be read (a FIFO, a folder, a device) is a
# configuration error, not the defaults: the defaults would put the rows in
# another store. The command does not hang, says why and exits 2, and no
# store is created.
for kind in fifo folder device; do
  rm -rf "$WORK/app" "$WORK/etc" "$WORK"/*.sqlite*
  mkdir -p "$WORK/app/Log" "$WORK/etc"
  case $kind in
    fifo) mkfifo "$WORK/etc/records.ini" ;;
    folder) mkdir "$WORK/etc/records.ini" ;;
    device) ln -s /dev/zero "$WORK/etc/records.ini" ;;
  esac
  env -u VELCOR_RECORDS -u VELCOR_DATA_DIR VELCOR_CONFIG_DIR="$WORK/etc" timeout 10 "$CLI" --app-dir "$WORK/app" records >/dev/null 2>"$WORK/cli.err"
  rc=$?
  [ $rc -eq 2 ] || fail "records with a $kind records.ini exited $rc, expected 2"
  grep -q "records settings $WORK/etc/records.ini not read" "$WORK/cli.err" || fail "no reason given for the $kind records.ini: $(cat "$WORK/cli.err")"
  [ -e "$WORK/app/Records/production.sqlite" ] && fail "a default store was created beside a $kind records.ini"
done
# A user records.ini that is not a settings file at all is refused the same way.
rm -rf "$WORK/app" "$WORK/etc"; mkdir -p "$WORK/app/Records" "$WORK/app/Log"
printf '[Records\nUrl=\x00\xff\n' >"$WORK/app/Records/records.ini"
env -u VELCOR_RECORDS -u VELCOR_DATA_DIR -u VELCOR_CONFIG_DIR timeout 10 "$CLI" --app-dir "$WORK/app" records >/dev/null 2>"$WORK/cli.err"
rc=$?
[ $rc -eq 2 ] || fail "records with a damaged records.ini exited $rc, expected 2"
grep -q "records.ini not read: not a settings file" "$WORK/cli.err" || fail "no reason given for the damaged records.ini: $(cat "$WORK/cli.err")"
echo "velcor-cli records settings: ok"
