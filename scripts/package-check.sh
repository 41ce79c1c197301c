#!/usr/bin/env bash
# Builds the Debian package and checks it the way a line PC would meet it:
# lists its content (programs, desktop entries, icons, udev rule, man pages,
# completion, documents) and fails when something is missing; extracts it
# into a temporary root and runs the programs from there (--version of all
# five, `velcor-cli parts`) with nothing but the system's libraries; validates
# the desktop entries, checks the udev rule's syntax (udevadm verify when the
# system's udevadm has it, else scripts/check-udev-rule.py), renders the man
# pages and loads the bash completion.
#
# usage: scripts/package-check.sh [BUILD_DIR]     (default: build, configured when missing)
#   JOBS  parallel build jobs (default: the number of processors)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}
START=$SECONDS
PKG=velcor200efm
PROGRAMS=(Velcor200EFM Velcor200EFM_CN velcor-cli velcor-unitsim velcor-station Velcor200EFMV3_FwUp)

fail() { echo "package-check: $*" >&2; exit 1; }

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELCOR_BENCH=OFF >/dev/null
fi
ninja -C "$BUILD" -j "$JOBS" "${PROGRAMS[@]}" velcor_packaging_files >/dev/null

echo "-- package"
rm -f "$BUILD/${PKG}"_*.deb
(cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD/cpack.log"; fail "cpack failed"; }
debs=("$BUILD/${PKG}"_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one ${PKG}_<version>_<arch>.deb in $BUILD"
DEB=${debs[0]}
echo "$(basename "$DEB") ($(du -h "$DEB" | cut -f1))"
dpkg-deb --field "$DEB" Package Version Architecture Depends Recommends

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
dpkg-deb --contents "$DEB" | awk '{ path = $6; for (i = 7; i <= NF; ++i) path = path " " $i; print path }' \
  | sed 's|^\./|/|' >"$WORK/contents"

echo "-- content"
expect=(
  /usr/share/applications/velcor200efm.desktop
  /usr/share/applications/velcor200efm-cn.desktop
  /usr/share/applications/velcor200efm-fwup.desktop
  /usr/lib/udev/rules.d/70-velcor200efm.rules
  /usr/share/man/man1/velcor-cli.1.gz
  /usr/share/man/man1/velcor-unitsim.1.gz
  /usr/share/man/man1/velcor-station.1.gz
  /usr/share/man/man1/Velcor200EFMV3_FwUp.1.gz
  /usr/share/bash-completion/completions/velcor-cli
  /usr/share/doc/$PKG/README.md
  /usr/share/doc/$PKG/HARDWARE.md
  /usr/share/doc/$PKG/copyright
  /usr/share/doc/$PKG/examples/ConfigRtq.ini
  "/usr/lib/$PKG/ConfigRtq.ini -> /etc/$PKG/ConfigRtq.ini"
)
for p in "${PROGRAMS[@]}"; do
  expect+=("/usr/lib/$PKG/$p" "/usr/bin/$p -> ../lib/$PKG/$p")
done
for icon in velcor200efm velcor200efm-cn velcor200efm-fwup; do
  expect+=("/usr/share/icons/hicolor/48x48/apps/$icon.png" "/usr/share/icons/hicolor/128x128/apps/$icon.png"
           "/usr/share/icons/hicolor/scalable/apps/$icon.svg")
done
missing=0
for e in "${expect[@]}"; do
  if grep -qxF -- "$e" "$WORK/contents"; then
    echo "  $e"
  else
    echo "  MISSING: $e"
    missing=1
  fi
done
[ $missing -eq 0 ] || fail "the package lacks files (content: dpkg-deb -c $DEB)"
deps=$(dpkg-deb --field "$DEB" Depends)
for lib in libqt6core6 libqt6widgets6 libqt6serialport6 libftdi1 qt6-qpa-plugins; do
  [[ $deps == *"$lib"* ]] || fail "Depends lacks $lib: $deps"
done

echo "-- programs from the extracted package"
dpkg-deb -x "$DEB" "$WORK/root"
bin=$WORK/root/usr/bin
for p in "${PROGRAMS[@]}"; do
  out=$(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$bin/$p" --version) || fail "$p --version failed"
  [[ $out =~ ^$p\ [0-9] ]] || fail "$p --version printed '$out'"
  echo "  $out"
  ldd "$bin/$p" | grep -q "not found" && fail "$p needs a library the system lacks: $(ldd "$bin/$p" | grep 'not found')"
done
echo "  package version $(dpkg-deb --field "$DEB" Version), programs $("$bin/velcor-cli" --version | cut -d' ' -f2)"
parts=$(env -u LD_LIBRARY_PATH "$bin/velcor-cli" parts)
count=$(printf '%s\n' "$parts" | grep -c .)
echo "  velcor-cli parts: $count parts ($(printf '%s\n' "$parts" | head -n 1 | tr '\t' ' ') ...)"
[ "$count" -eq 613 ] || fail "velcor-cli parts listed $count parts, expected 613"

echo "-- desktop entries"
for d in "$WORK"/root/usr/share/applications/*.desktop; do
  desktop-file-validate "$d" || fail "$(basename "$d") does not validate"
  exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
  icon=$(sed -n 's/^Icon=//p' "$d")
  [ -e "$bin/$exe" ] || fail "$(basename "$d"): Exec=$exe is not in /usr/bin of the package"
  [ -f "$WORK/root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "$(basename "$d"): no icon $icon"
  echo "  $(basename "$d"): valid, Exec=$exe, Icon=$icon"
done

echo "-- udev rule"
rule=$WORK/root/usr/lib/udev/rules.d/70-velcor200efm.rules
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rule" || fail "udevadm verify refused the rule"
  echo "  udevadm verify: ok"
else
  python3 "$ROOT/scripts/check-udev-rule.py" "$rule" || fail "the udev rule does not parse"
  echo "  check-udev-rule.py: ok (this udevadm has no verify)"
fi
for id in 0403:6001 0403:6010 0403:6011 0403:6014 0403:6015 10c4:ea60 10c4:ea70; do
  grep -q "^#.*$id" "$rule" || fail "the rule does not document $id"
done
grep -q 'ATTR{latency_timer}="1"' "$rule" || fail "the rule does not set the latency timer"

echo "-- man pages"
for page in "$WORK"/root/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  text=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$WORK/man.err") || fail "man -l $name failed"
  [ ! -s "$WORK/man.err" ] || { cat "$WORK/man.err"; fail "man -l $name warned"; }
  grep -q "^NAME" <<<"$text" && grep -q -- "--version" <<<"$text" || fail "man page $name lacks NAME or --version"
  echo "  $name: $(grep -c . <<<"$text") lines"
done
man_cli=$(MANWIDTH=200 man -E UTF-8 -l "$WORK/root/usr/share/man/man1/velcor-cli.1.gz" 2>/dev/null)
for word in --ports --chip-in-delay --sn-value auto read-memory ConfigRtq.ini; do
  grep -q -- "$word" <<<"$man_cli" || fail "the velcor-cli man page does not mention $word"
done

echo "-- bash completion"
completion=$WORK/root/usr/share/bash-completion/completions/velcor-cli
bash -n "$completion" || fail "the completion does not parse"
got=$(bash -c '
  source "$1"
  complete() { :; }
  try() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _velcor_cli; echo "${COMPREPLY[*]}"; }
  try velcor-cli au
  try velcor-cli --chip-in-d
  try velcor-cli --voltage ""
  try velcor-cli --lock-user o
  try velcor-cli --json --voltage 3.3V ver
' _ "$completion" 2>&1)
expected=$'auto\n--chip-in-delay\n3.3V 5.0V\non off offline\nverify'
[ "$got" = "$expected" ] || fail "completion answers differ:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
echo "  commands, options and values complete"

elapsed=$((SECONDS - START))
echo "-- package checks passed in ${elapsed} s"
[ "$elapsed" -lt 180 ] || fail "the package step took ${elapsed} s (goal: under 3 minutes)"
