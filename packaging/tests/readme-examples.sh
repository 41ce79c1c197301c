#!/usr/bin/env bash
# Every example block of the README is exercised here, taken from the README
# itself, so that the README and the programs cannot drift apart. The line
# before each ``` block says how ("<!-- readme-examples: KIND -->"); a block
# without such a line fails the test, so a new example is never forgotten:
#   run                  a ```sh block run as typed (bash -e: every line must
#                        succeed), in a fresh directory holding only a link to
#                        the build tree (`build/...` as in the README), with its
#                        /tmp/demo replaced by a folder that does not exist yet
#   connection-file      the text is a connection file: velcor-cli --config
#                        lists the ports it names, in its order
#   cli-synopsis         every option the synopsis names is one velcor-cli
#                        --help lists
#   json-events          every line is an event velcor-cli --json prints, with
#                        the same fields of the same types (simulated units,
#                        one with a verify mismatch)
#   configure            the block's cmake line configures a fresh build
#                        folder (the build and tests are what this runs in)
#   skip: REASON         not run here, for the reason given (printed)
#
# usage: readme-examples.sh README.md BUILD_DIR
set -euo pipefail
README=$(readlink -f "$1")
BUILD=$(readlink -f "$2")
SRC=$(dirname "$README")
CLI=$BUILD/cli/velcor-cli
SIM=$BUILD/sim/velcor-unitsim
WORK=$(mktemp -d)
cleanup() {
  # A block that left a background program running is stopped here.
  pkill -P $$ 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "readme-examples: $*" >&2; exit 1; }

mkdir -p "$WORK/tree" "$WORK/blocks"
ln -s "$BUILD" "$WORK/tree/build"
# Cuts the README into blocks: blocks/N.txt (the text) and blocks/N.kind (the
# marker's kind, "unmarked" without one); a block's line number in N.line.
awk -v dir="$WORK/blocks" '
  /^<!-- readme-examples: .* -->$/ { kind = $0; sub(/^<!-- readme-examples: /, "", kind); sub(/ -->$/, "", kind); next }
  !inblock && /^```/ {
    n++; inblock = 1; base = sprintf("%s/%02d", dir, n)
    print (kind == "" ? "unmarked" : kind) > (base ".kind"); close(base ".kind")
    print NR > (base ".line"); close(base ".line")
    printf "" > (base ".txt"); kind = ""; next
  }
  inblock && /^```$/ { inblock = 0; close(base ".txt"); next }
  inblock { print >> (base ".txt"); next }
  /[^[:space:]]/ { kind = "" }
' "$README"
ls "$WORK/blocks"/*.kind >/dev/null 2>&1 || fail "no example block in $README"

run_block() {  # text-file number
  local block=$WORK/run$2.sh
  sed "s|/tmp/demo|$WORK/demo|g" "$1" > "$block"
  sed 's/^/   $ /' "$block"
  (cd "$WORK/tree" && timeout 120 bash -e "$block" </dev/null) >"$WORK/out$2" 2>&1 ||
    { cat "$WORK/out$2"; fail "example $2 failed"; }
  sed 's/^/   /' "$WORK/out$2" | tail -n 12
}

connection_file() {  # text-file
  local want
  want=$(sed -n 's/^DEV[0-9]*=//p' "$1")
  [ -n "$want" ] || fail "the connection file example names no port"
  "$CLI" --config "$1" ports > "$WORK/ports" || fail "velcor-cli --config (the example) ports exited $?"
  [ "$(cat "$WORK/ports")" = "$want" ] || fail "the example's ports: $(tr '\n' ' ' <"$WORK/ports"), expected $want"
  echo "   velcor-cli --config lists: $(tr '\n' ' ' <"$WORK/ports")"
}

cli_synopsis() {  # text-file
  "$CLI" --help > "$WORK/help" || fail "velcor-cli --help exited $?"
  local opt missing=()
  for opt in $(grep -o -- '--[a-z][a-z-]*' "$1" | sort -u); do
    grep -q -- "$opt\b" "$WORK/help" || missing+=("$opt")
  done
  [ ${#missing[@]} -eq 0 ] || fail "the synopsis names options velcor-cli --help does not: ${missing[*]}"
  echo "   every option of the synopsis is in velcor-cli --help"
}

json_events() {  # text-file
  mkdir -p "$WORK/json"
  python3 "$SRC/scripts/make_sample_hex.py" "$WORK/json/img.hex" 8 >/dev/null
  "$SIM" --units 2 --chip 2:verify-mismatch=0x40 --config-out "$WORK/json/ConfigRtq.ini" </dev/null >/dev/null 2>&1 &
  local sim=$!
  for _ in $(seq 200); do [ -s "$WORK/json/ConfigRtq.ini" ] && break; sleep 0.1; done
  timeout 120 "$CLI" --app-dir "$WORK/json" --part EFM32GG990F1024 --load "$WORK/json/img.hex" --json auto \
    >"$WORK/json/events" 2>"$WORK/json/err" || true
  kill $sim 2>/dev/null; wait $sim 2>/dev/null || true
  python3 - "$1" "$WORK/json/events" <<'PY' || fail "the JSON example and velcor-cli --json disagree"
import json, sys
def shape(o):
    return tuple(sorted((k, type(v).__name__) for k, v in o.items()))
example = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
printed = [json.loads(l) for l in open(sys.argv[2]) if l.strip()]
seen = {shape(o) for o in printed}
bad = [o for o in example if shape(o) not in seen]
for o in bad:
    kin = sorted({shape(p) for p in printed if p.get("event") == o.get("event")})
    print(f"   example line {json.dumps(o)}: no such event printed; printed {o.get('event')} events: {kin}")
if not printed: print("   velcor-cli printed no event")
sys.exit(1 if bad or not printed else 0)
PY
  echo "   every example line has the fields of an event velcor-cli --json printed"
}

configure() {  # text-file
  local line
  line=$(grep -m1 '^cmake -S \. -B build' "$1") || fail "the block has no 'cmake -S . -B build' line"
  line=${line/-S ./-S $SRC}
  line=${line/-B build/-B $WORK/configure}
  echo "   \$ $line"
  (eval "timeout 300 $line") >"$WORK/configure.out" 2>&1 || { tail -20 "$WORK/configure.out"; fail "the configure line failed"; }
  echo "   configured"
}

ran=0 skipped=0
for kindfile in "$WORK/blocks"/*.kind; do
  base=${kindfile%.kind}; n=$(basename "$base"); kind=$(cat "$kindfile"); at=$(cat "$base.line")
  echo "-- README example $n (line $at): $kind"
  case $kind in
    run) run_block "$base.txt" "$n" ;;
    connection-file) connection_file "$base.txt" ;;
    cli-synopsis) cli_synopsis "$base.txt" ;;
    json-events) json_events "$base.txt" ;;
    configure) configure "$base.txt" ;;
    skip:*) skipped=$((skipped + 1)); continue ;;
    unmarked) fail "README line $at: an example block without a '<!-- readme-examples: KIND -->' line before it" ;;
    *) fail "README line $at: unknown kind '$kind'" ;;
  esac
  ran=$((ran + 1))
done
echo "readme-examples: $ran example(s) exercised, $skipped skipped (reasons above)"
