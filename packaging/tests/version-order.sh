#!/usr/bin/env bash
# The build's version (cmake/WriteVersion.cmake) must rise with every commit as
# dpkg compares versions, so a newer build always upgrades an older one, and a
# tree without .git must still get one. Runs the script on a throw-away
# repository: commits, a dirty tree, a tag, commits after it, a tarball.
#
# usage: version-order.sh WriteVersion.cmake
set -euo pipefail
SCRIPT=$(readlink -f "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "version-order: $*" >&2; exit 1; }

repo=$WORK/repo
mkdir -p "$repo"
git -C "$repo" init -q
git -C "$repo" config user.email test@example.invalid
git -C "$repo" config user.name test
n=0
version() {
  n=$((n + 1))
  cmake -DSOURCE_DIR="$1" -DOUT_DIR="$WORK/out$n" -DFALLBACK_VERSION=5.53 -P "$SCRIPT" >/dev/null
  sed -n 's/^set(VELCOR_DEB_VERSION "\(.*\)")$/\1/p' "$WORK/out$n/version-info.cmake"
  grep -qF "return \"$(sed -n 's/^set(VELCOR_DEB_VERSION "\(.*\)")$/\1/p' "$WORK/out$n/version-info.cmake")\"" \
    "$WORK/out$n/velcor_version.cpp" || echo MISMATCH
}
commit() { echo "$1" >>"$repo/file"; git -C "$repo" add file; git -C "$repo" commit -qm "$1"; }

seen=()
commit one;   seen+=("$(version "$repo")")
commit two;   seen+=("$(version "$repo")")
echo change >>"$repo/file"; seen+=("$(version "$repo")")   # uncommitted change
commit three; seen+=("$(version "$repo")")
git -C "$repo" tag v5.54; seen+=("$(version "$repo")")
commit four;  seen+=("$(version "$repo")")
git -C "$repo" tag not-a-release; seen+=("$(version "$repo")")  # a tag that is no version changes nothing
commit five;  seen+=("$(version "$repo")")

printf '  %s\n' "${seen[@]}"
[[ ${seen[0]} =~ ^5\.53\+1\.g[0-9a-f]{7,}$ ]] || fail "first commit: ${seen[0]}"
[[ ${seen[2]} == "${seen[1]}.dirty" ]] || fail "dirty tree: ${seen[2]} (clean: ${seen[1]})"
[[ ${seen[4]} == 5.54 ]] || fail "tagged commit: ${seen[4]}"
[[ ${seen[5]} =~ ^5\.54\+1\.g[0-9a-f]{7,}$ ]] || fail "commit after the tag: ${seen[5]}"
[[ ${seen[6]} == "${seen[5]}" ]] || fail "a non-release tag changed the version: ${seen[6]}"
for i in "${!seen[@]}"; do
  [[ ${seen[$i]} != *MISMATCH* ]] || fail "the programs' and the package's versions differ at step $i"
  [ "$i" -eq 0 ] && continue
  [ "$i" -eq 6 ] && continue
  dpkg --compare-versions "${seen[$i]}" gt "${seen[$((i - 1))]}" ||
    fail "${seen[$i]} does not sort above ${seen[$((i - 1))]}"
done

# A tarball: no .git, a VERSION file (or none at all).
tarball=$WORK/tarball
mkdir -p "$tarball"
[[ $(version "$tarball") == 5.53 ]] || fail "without git or VERSION: not the project version"
echo "5.54+7.g1234567" >"$tarball/VERSION"
[[ $(version "$tarball") == 5.54+7.g1234567 ]] || fail "VERSION file not used"
echo 'bad version"; system("x' >"$tarball/VERSION"
[[ $(version "$tarball") == 5.53 ]] || fail "a malformed VERSION file leaked through: $(version "$tarball")"
echo "  tarball: VERSION file or 5.53"
echo "version-order: ok"
