#!/usr/bin/env bash
# One more station run into the shared records (line_page.py calls it while
# the page is open): line-B programs two chips.
set -eu
WORK=$LINE_WORK
rm -f "$WORK/more.ini" "$WORK/more.console"; mkfifo "$WORK/more.console"
"$LINE_SIM" --units 2 --config-out "$WORK/more.ini" <"$WORK/more.console" >/dev/null 2>&1 &
pid=$!
exec 4>"$WORK/more.console"
for _ in $(seq 100); do [ -s "$WORK/more.ini" ] && break; sleep 0.05; done
rc=0
timeout 120 "$LINE_CLI" --app-dir "$WORK" --config "$WORK/more.ini" --records "$LINE_URL" --station line-B \
  --part "$LINE_PART" --load "$WORK/img.hex" program >/dev/null 2>&1 || rc=$?
echo quit >&4; exec 4>&-; wait $pid
exit $rc
