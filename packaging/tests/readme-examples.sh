#!/usr/bin/env bash
# Runs the README's examples as typed: every ```sh block right after a line
# "<!-- run by packaging/tests/readme-examples.sh -->", in a fresh directory
# holding only a link to the build tree (`build/...` as in the README) and
# with its /tmp/demo replaced by a folder that does not exist yet, so a block
# that forgets to make its folders fails here as it would on a fresh machine.
#
# usage: readme-examples.sh README.md BUILD_DIR
set -euo pipefail
README=$(readlink -f "$1")
BUILD=$(readlink -f "$2")
WORK=$(mktemp -d)
cleanup() {
  # A block that left a background program running is stopped here.
  pkill -P $$ 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "readme-examples: $*" >&2; exit 1; }

mkdir -p "$WORK/tree"
ln -s "$BUILD" "$WORK/tree/build"
n=0
awk -v dir="$WORK" '
  /<!-- run by packaging\/tests\/readme-examples.sh -->/ { armed = 1; next }
  armed && /^```sh$/ { n++; out = sprintf("%s/block%d.sh", dir, n); inblock = 1; armed = 0; next }
  inblock && /^```$/ { inblock = 0; close(out); next }
  inblock { print > out; next }
  { armed = 0 }
' "$README"
blocks=("$WORK"/block*.sh)
[ -f "${blocks[0]}" ] || fail "no marked sh block in $README"
for block in "${blocks[@]}"; do
  n=$((n + 1))
  sed -i "s|/tmp/demo|$WORK/demo|g" "$block"
  echo "-- README example $n"
  sed 's/^/   $ /' "$block"
  # bash -e: every line must succeed, as a reader pasting them would see.
  (cd "$WORK/tree" && timeout 120 bash -e "$block" </dev/null) >"$WORK/out$n" 2>&1 ||
    { cat "$WORK/out$n"; fail "example $n failed"; }
  sed 's/^/   /' "$WORK/out$n" | tail -n 12
done
echo "readme-examples: ${#blocks[@]} example(s) ran"
