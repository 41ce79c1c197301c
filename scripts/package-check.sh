#!/usr/bin/env bash
# Builds the Debian packages (velcor200efm and velcor200efm-tools) and checks
# them the way a line PC and a Debian maintainer would meet them:
#  - their content (programs, desktop entries, icons, udev rule, man pages,
#    completion, copyright, changelog, lintian overrides), dependencies and
#    hardening (PIE, relro, bind-now, stack protector, fortified calls);
#  - every program from the extracted package with the system's libraries:
#    --version (the package's version), --help, and a bad option (its own
#    name, exit 2) with no display at all;
#  - desktop entries, the udev rule, the man pages, the bash completion;
#  - scripts/install-deps.sh does not call apt when nothing is missing;
#  - lintian --pedantic: no tag but those in the overrides;
#  - installed into a clean Debian 12 root (debootstrap, --no-install-recommends):
#    --help/--version, a simulated job with records (root and a shared
#    station's operator), nothing written under /usr, an upgrade to the next
#    commit's version, and purge.
# The Debian root is made once and kept in $VELCOR_PACKAGE_CACHE
# (default /var/cache/velcor-package-check) with the downloaded packages, so
# reruns are quick. Without root or debootstrap, or when the mirror cannot be
# reached, that part is skipped with a message; everything else still runs.
#
# usage: scripts/package-check.sh [BUILD_DIR]     (default: build, configured when missing)
#   JOBS  parallel build jobs (default: the number of processors)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}
START=$SECONDS
PKG=velcor200efm
TOOLS=velcor200efm-tools
MAIN_PROGRAMS=(Velcor200EFM Velcor200EFM_CN velcor-cli Velcor200EFMV3_FwUp velcor-line)
TOOLS_PROGRAMS=(velcor-unitsim velcor-station)
PROGRAMS=("${MAIN_PROGRAMS[@]}" "${TOOLS_PROGRAMS[@]}")
CACHE=${VELCOR_PACKAGE_CACHE:-/var/cache/velcor-package-check}
MIRROR=${VELCOR_DEBIAN_MIRROR:-http://deb.debian.org/debian}

fail() { echo "package-check: $*" >&2; exit 1; }

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELCOR_BENCH=OFF >/dev/null
fi
ninja -C "$BUILD" -j "$JOBS" "${PROGRAMS[@]}" velcor_packaging_files >/dev/null

echo "-- packages"
rm -f "$BUILD/${PKG}"_*.deb "$BUILD/${TOOLS}"_*.deb
(cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD/cpack.log"; fail "cpack failed"; }
debs=("$BUILD/${PKG}"_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one ${PKG}_<version>_<arch>.deb in $BUILD"
DEB=${debs[0]}
debs=("$BUILD/${TOOLS}"_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one ${TOOLS}_<version>_<arch>.deb in $BUILD"
TOOLS_DEB=${debs[0]}
VERSION=$(dpkg-deb --field "$DEB" Version)
for d in "$DEB" "$TOOLS_DEB"; do
  echo "$(basename "$d") ($(du -h "$d" | cut -f1))"
  dpkg-deb --field "$d" Package Version Architecture Depends Recommends Suggests | sed 's/^/  /'
done
[ "$(dpkg-deb --field "$TOOLS_DEB" Version)" = "$VERSION" ] || fail "the two packages' versions differ"

WORK=$(mktemp -d)
MOUNTS=()
cleanup() {
  local m
  for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do umount -l "${MOUNTS[$i]}" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
contents() {
  dpkg-deb --contents "$1" | awk '{ path = $6; for (i = 7; i <= NF; ++i) path = path " " $i; print path }' \
    | sed 's|^\./|/|'
}
contents "$DEB" >"$WORK/contents"
contents "$TOOLS_DEB" >"$WORK/tools-contents"

echo "-- content"
expect=(
  /usr/share/applications/velcor200efm.desktop
  /usr/share/applications/velcor200efm-cn.desktop
  /usr/share/applications/velcor200efm-fwup.desktop
  /usr/lib/udev/rules.d/70-velcor200efm.rules
  /usr/share/bash-completion/completions/velcor-cli
  /usr/share/doc/$PKG/README.md
  /usr/share/doc/$PKG/HARDWARE.md
  /usr/share/doc/$PKG/copyright
  /usr/share/doc/$PKG/changelog.gz
  /usr/share/doc/$PKG/examples/ConfigRtq.ini
  /usr/share/doc/$PKG/examples/records.ini
  /usr/share/lintian/overrides/$PKG
  /etc/$PKG/velcor200efm.conf
  "/usr/lib/$PKG/ConfigRtq.ini -> /etc/$PKG/ConfigRtq.ini"
)
for p in "${MAIN_PROGRAMS[@]}"; do
  expect+=("/usr/lib/$PKG/$p" "/usr/bin/$p -> ../lib/$PKG/$p" "/usr/share/man/man1/$p.1.gz")
done
for icon in velcor200efm velcor200efm-cn velcor200efm-fwup; do
  expect+=("/usr/share/icons/hicolor/48x48/apps/$icon.png" "/usr/share/icons/hicolor/128x128/apps/$icon.png"
           "/usr/share/icons/hicolor/scalable/apps/$icon.svg")
done
tools_expect=(/usr/share/doc/$TOOLS/copyright /usr/share/doc/$TOOLS/changelog.gz)
for p in "${TOOLS_PROGRAMS[@]}"; do
  tools_expect+=("/usr/lib/$PKG/$p" "/usr/bin/$p -> ../lib/$PKG/$p" "/usr/share/man/man1/$p.1.gz")
done
missing=0
check_list() {
  local list=$1; shift
  for e in "$@"; do
    if grep -qxF -- "$e" "$list"; then
      echo "  $e"
    else
      echo "  MISSING: $e"
      missing=1
    fi
  done
}
check_list "$WORK/contents" "${expect[@]}"
echo "  ($TOOLS)"
check_list "$WORK/tools-contents" "${tools_expect[@]}"
[ $missing -eq 0 ] || fail "a package lacks files (content: dpkg-deb -c)"
for p in "${TOOLS_PROGRAMS[@]}"; do
  ! grep -q "/$p\$" "$WORK/contents" || fail "$p is in $PKG as well as in $TOOLS"
done
dpkg-deb --control "$DEB" "$WORK/control"
conffiles=$(cat "$WORK/control/conffiles")
[ "$conffiles" = "/etc/$PKG/velcor200efm.conf" ] || fail "conffiles: $conffiles"
deps=$(dpkg-deb --field "$DEB" Depends)
for lib in libqt6core6 libqt6widgets6 libqt6serialport6 libqt6sql6 libftdi1 qt6-qpa-plugins libqt6sql6-sqlite adduser libqt6httpserver6 libjs-chart.js; do
  [[ $deps == *"$lib"* ]] || fail "Depends lacks $lib: $deps"
done
[[ $deps != *libqt6sql6-psql* ]] || fail "the PostgreSQL driver is a recommendation, not a dependency: $deps"
[[ $(dpkg-deb --field "$DEB" Recommends) == *libqt6sql6-psql* ]] || fail "Recommends lacks libqt6sql6-psql"
description=$(dpkg-deb --field "$DEB" Description)
synopsis=$(sed -n 1p <<<"$description")
[ "$(sed -n 2p <<<"$description" | sed 's/^ //')" != "$synopsis" ] || fail "the description repeats its synopsis"
grep -q velcor-station <<<"$description" || fail "the description does not name velcor-station"

echo "-- programs from the extracted packages (no display)"
dpkg-deb -x "$DEB" "$WORK/root"
dpkg-deb -x "$TOOLS_DEB" "$WORK/root"
bin=$WORK/root/usr/bin
nodisplay=(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR)
for p in "${PROGRAMS[@]}"; do
  out=$("${nodisplay[@]}" "$bin/$p" --version) || fail "$p --version failed"
  [ "$out" = "$p $VERSION" ] || fail "$p --version printed '$out', the package is $VERSION"
  "${nodisplay[@]}" "$bin/$p" --help >"$WORK/help" 2>&1 || fail "$p --help failed: $(cat "$WORK/help")"
  grep -qi "^usage: $p" "$WORK/help" || fail "$p --help does not start with its usage: $(head -n 2 "$WORK/help")"
  rc=0
  "${nodisplay[@]}" "$bin/$p" --no-such-option >"$WORK/out" 2>"$WORK/err" || rc=$?
  # The upgrade tool's exit codes are its own table (1: bad command line).
  usage_rc=2
  [ "$p" != Velcor200EFMV3_FwUp ] || usage_rc=1
  [ $rc -eq $usage_rc ] || fail "$p with a bad option exited $rc (expected $usage_rc): $(cat "$WORK/err")"
  grep -q "^$p: " "$WORK/err" || fail "$p's complaint does not start with its own name: $(head -n 1 "$WORK/err")"
  ldd "$bin/$p" | grep -q "not found" && fail "$p needs a library the system lacks: $(ldd "$bin/$p" | grep 'not found')"
  echo "  $out; --help; bad option: exit $rc, \"$(head -n 1 "$WORK/err")\""
done

echo "-- hardening"
for p in "${PROGRAMS[@]}"; do
  f=$WORK/root/usr/lib/$PKG/$p
  readelf -h "$f" | grep -q 'Type:.*DYN' || fail "$p is not a position-independent executable"
  readelf -lW "$f" | grep -q GNU_RELRO || fail "$p has no relro segment"
  readelf -dW "$f" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || fail "$p is not bound at start (-z now)"
  syms=$(readelf --dyn-syms -W "$f")
  grep -q '__stack_chk_fail' <<<"$syms" || fail "$p has no stack protector"
  grep -Eq '__[a-z_]+_chk@' <<<"$syms" || fail "$p calls no fortified function"
done
echo "  PIE, relro, bind-now, stack protector, fortified calls: all ${#PROGRAMS[@]} programs"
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
for word in --ports --chip-in-delay --sn-value auto read-memory ConfigRtq.ini velcor-station; do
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
  try velcor-cli --json --voltage 3.3 ver
  try velcor-cli records --outcome ""
  try velcor-cli records --format ""
  try velcor-cli --on-verify-error ""
' _ "$completion" 2>&1)
expected=$'auto\n--chip-in-delay\n3.3 5.0\non off offline\nverify\nok fail\ntable csv json\ncontinue abort'
[ "$got" = "$expected" ] || fail "completion answers differ:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
echo "  commands, options and values complete"

echo "-- install-deps.sh with everything installed"
shim=$WORK/shim
mkdir -p "$shim"
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$shim" >"$shim/$tool"
  chmod +x "$shim/$tool"
done
PATH=$shim:$PATH bash "$ROOT/scripts/install-deps.sh" >"$WORK/deps.out" 2>&1 ||
  { cat "$WORK/deps.out"; fail "install-deps.sh failed with every package present"; }
[ ! -e "$shim/called" ] || fail "install-deps.sh called apt with every package present: $(cat "$shim/called")"
echo "  $(cat "$WORK/deps.out")"

echo "-- lintian --pedantic"
if command -v lintian >/dev/null; then
  lintian --pedantic -I --no-tag-display-limit "$DEB" "$TOOLS_DEB" >"$WORK/lintian" 2>"$WORK/lintian.err" || true
  grep -v '^N:' "$WORK/lintian" >"$WORK/lintian.tags" || true
  if [ -s "$WORK/lintian.tags" ]; then
    cat "$WORK/lintian.tags"
    fail "lintian reports tags that no override explains (packaging/debian/*.lintian-overrides)"
  fi
  echo "  no tag but the overridden ones: $(lintian --pedantic -I --show-overrides "$DEB" 2>/dev/null | grep -c '^O:' || true) override(s)"
else
  fail "lintian is missing (scripts/install-deps.sh installs it)"
fi

# --- a clean Debian 12 root ------------------------------------------------------------------
ARCH=$(dpkg --print-architecture)
BASE=$CACHE/bookworm-$ARCH.tar
skip_root() {
  echo "-- SKIPPED: installing into a clean Debian 12 root: $*"
  elapsed=$((SECONDS - START))
  echo "-- package checks passed in ${elapsed} s (without the clean-root install)"
  exit 0
}
echo "-- a clean Debian 12 root"
[ "$(id -u)" -eq 0 ] || skip_root "needs root (chroot, mounts)"
command -v debootstrap >/dev/null || skip_root "debootstrap is missing (scripts/install-deps.sh installs it)"
mkdir -p "$CACHE/archives/partial"
if [ ! -f "$BASE" ]; then
  echo "  debootstrap bookworm from $MIRROR (once; kept in $BASE)"
  fresh=$CACHE/fresh.$$
  rm -rf "$fresh"
  if ! debootstrap --variant=minbase bookworm "$fresh" "$MIRROR" >"$WORK/debootstrap.log" 2>&1; then
    tail -n 5 "$WORK/debootstrap.log"
    rm -rf "$fresh"
    skip_root "debootstrap could not make the root (no network to $MIRROR?)"
  fi
  chroot "$fresh" apt-get update -qq >/dev/null 2>&1 || true
  chroot "$fresh" apt-get clean
  tar -C "$fresh" -cf "$BASE.tmp" . && mv "$BASE.tmp" "$BASE"
  rm -rf "$fresh"
fi
R=$WORK/chroot
mkdir -p "$R"
tar -C "$R" -xf "$BASE"
mount -t proc proc "$R/proc" && MOUNTS+=("$R/proc")
mkdir -p "$R/dev/pts"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$R/dev/pts" && MOUNTS+=("$R/dev/pts")
rm -f "$R/dev/ptmx" && ln -s pts/ptmx "$R/dev/ptmx"
mount --bind "$CACHE/archives" "$R/var/cache/apt/archives" && MOUNTS+=("$R/var/cache/apt/archives")
cp /etc/resolv.conf "$R/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$R/tmp/debs" "$R/tmp/next"
cp "$DEB" "$TOOLS_DEB" "$R/tmp/debs/"
in_root() { chroot "$R" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
install_debs() {
  in_root apt-get install -y -qq --no-install-recommends -o Dpkg::Use-Pty=0 "$@" >"$WORK/apt.log" 2>&1 && return 0
  # The lists kept in the root may be older than the mirror: refresh once.
  in_root apt-get update -qq >/dev/null 2>&1 || true
  in_root apt-get install -y -qq --no-install-recommends -o Dpkg::Use-Pty=0 "$@" >"$WORK/apt.log" 2>&1
}
install_debs "/tmp/debs/$(basename "$DEB")" "/tmp/debs/$(basename "$TOOLS_DEB")" ||
  { tail -n 20 "$WORK/apt.log"; fail "apt could not install the packages into the clean root"; }
echo "  installed with --no-install-recommends: $(in_root dpkg-query -W -f '${Package} ${Version}, ' $PKG $TOOLS)"
! in_root dpkg-query -W -f '${Status}\n' libqt6sql6-psql 2>/dev/null | grep -q 'ok installed' ||
  fail "a recommendation was installed"
for p in "${PROGRAMS[@]}"; do
  out=$(in_root "$p" --version) || fail "$p --version failed in the clean root"
  [ "$out" = "$p $VERSION" ] || fail "$p --version printed '$out' in the clean root"
  in_root "$p" --help >/dev/null 2>&1 || fail "$p --help failed in the clean root"
done
echo "  every program answers --version and --help"
in_root find /usr/lib/$PKG | sort >"$WORK/usr-before"

# A simulated job as root (the harsh case: /usr is writable) and as an
# operator of a shared station.
cat >"$R/tmp/job.sh" <<'JOB'
#!/bin/bash
# usage: job.sh DIR: two simulated units, a blank check on both, the records.
set -e
dir=$1
mkdir -p "$dir"
velcor-unitsim --units 2 --config-out "$dir/ConfigRtq.ini" </dev/null >"$dir/sim.log" 2>&1 &
sim=$!
for i in $(seq 100); do [ -s "$dir/ConfigRtq.ini" ] && break; sleep 0.1; done
rc=0
velcor-cli --config "$dir/ConfigRtq.ini" --part EFM32GG990F1024 blank >"$dir/job.log" 2>&1 || rc=$?
velcor-cli records --format csv >"$dir/records.csv" 2>>"$dir/job.log" || rc=$?
kill $sim
wait $sim 2>/dev/null || true
exit $rc
JOB
chmod 755 "$R/tmp/job.sh"
in_root /tmp/job.sh /tmp/job-root || { cat "$R/tmp/job-root/job.log"; fail "the simulated job failed in the clean root"; }
rows=$(($(grep -c . "$R/tmp/job-root/records.csv") - 1))
[ "$rows" -eq 2 ] || { cat "$R/tmp/job-root/records.csv"; fail "expected 2 records after the job, got $rows"; }
[ -f "$R/root/.local/share/Velcor200EFM/Records/production.sqlite" ] || fail "root's records are not in ~/.local/share"
compgen -G "$R/root/.local/share/Velcor200EFM/Log/*.log" >/dev/null || fail "no session log in ~/.local/share"
echo "  as root: 2 chips on record in ~/.local/share/Velcor200EFM"

sed -i 's|^#DataDir=|DataDir=|' "$R/etc/$PKG/velcor200efm.conf"
in_root useradd --create-home --groups velcor operator1
in_root su operator1 -c '/tmp/job.sh /tmp/job-op' || { cat "$R/tmp/job-op/job.log"; fail "the operator's job failed"; }
store=$R/var/lib/$PKG/Records/production.sqlite
[ -f "$store" ] || fail "the shared station's store is not in /var/lib/$PKG"
[ "$(in_root stat -c %G "${store#$R}")" = velcor ] || fail "the shared store does not belong to group velcor"
[ $(( $(stat -c 0%a "$store") & 020 )) -ne 0 ] || fail "the shared store is not group-writable: $(stat -c %A "$store")"
rows=$(($(grep -c . "$R/tmp/job-op/records.csv") - 1))
[ "$rows" -eq 2 ] || { cat "$R/tmp/job-op/records.csv"; fail "expected the operator's 2 records, got $rows"; }
logs=("$R/var/lib/$PKG/Log/"*.log)
log=$(basename "${logs[0]}")
[ -n "$log" ] || fail "no session log in the shared Log/"
[ $(( $(stat -c 0%a "$R/var/lib/$PKG/Log/$log") & 020 )) -ne 0 ] || fail "the shared session log is not group-writable"
[ ! -e "$R/home/operator1/.local/share/Velcor200EFM/Records" ] || fail "the operator's records went to their home"
echo "  shared station (DataDir=/var/lib/$PKG): operator1's 2 chips in a store of mode $(stat -c %A "$store"), group velcor"

in_root find /usr/lib/$PKG | sort >"$WORK/usr-after"
diff "$WORK/usr-before" "$WORK/usr-after" >/dev/null ||
  fail "the programs wrote under /usr/lib/$PKG: $(diff "$WORK/usr-before" "$WORK/usr-after" | grep '^>')"
echo "  nothing written under /usr/lib/$PKG"

echo "-- upgrade to the next commit's version"
if [[ $VERSION =~ ^(.*)\+([0-9]+)\.g([0-9a-f]+)(\.dirty)?$ ]]; then
  NEXT="${BASH_REMATCH[1]}+$((BASH_REMATCH[2] + 1)).g${BASH_REMATCH[3]}"
else
  NEXT="$VERSION+1.gnext"
fi
dpkg --compare-versions "$NEXT" gt "$VERSION" || fail "$NEXT does not sort above $VERSION"
mkdir -p "$WORK/next"
(cd "$BUILD" && VELCOR_PACKAGE_VERSION=$NEXT cpack -G DEB -B "$WORK/next" >"$WORK/next/cpack.log" 2>&1) ||
  { cat "$WORK/next/cpack.log"; fail "cpack of the next version failed"; }
next=("$WORK/next/${PKG}_${NEXT}_"*.deb "$WORK/next/${TOOLS}_${NEXT}_"*.deb)
cp "${next[@]}" "$R/tmp/next/"
install_debs "/tmp/next/$(basename "${next[0]}")" "/tmp/next/$(basename "${next[1]}")" || { tail -n 20 "$WORK/apt.log"; fail "the upgrade to $NEXT failed"; }
got=$(in_root dpkg-query -W -f '${Version}' $PKG)
[ "$got" = "$NEXT" ] || fail "after the upgrade $PKG is $got, not $NEXT"
grep -q '^DataDir=' "$R/etc/$PKG/velcor200efm.conf" || fail "the upgrade lost the site's velcor200efm.conf"
[ -f "$store" ] || fail "the upgrade lost the shared records"
echo "  $VERSION -> $NEXT: the site's settings and the shared records kept"

echo "-- purge"
in_root apt-get purge -y -qq $PKG $TOOLS >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; fail "purge failed"; }
for gone in /var/lib/$PKG /etc/$PKG /usr/lib/$PKG; do
  [ ! -e "$R$gone" ] || fail "purge left $gone: $(ls -A "$R$gone")"
done
echo "  /var/lib/$PKG, /etc/$PKG and /usr/lib/$PKG are gone (group velcor stays)"

elapsed=$((SECONDS - START))
echo "-- package checks passed in ${elapsed} s"
# The goal is under 5 minutes on a CI machine of its own; a busy machine
# takes longer, which is reported, not failed.
[ "$elapsed" -lt 300 ] || echo "package-check: note: ${elapsed} s, over the 5-minute goal (a busy machine?)" >&2
