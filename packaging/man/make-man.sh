#!/usr/bin/env bash
# Writes one gzip-compressed man page from a program's --help and --version
# (help2man), so the page always says what the program says.
#
# usage: make-man.sh PROGRAM "ONE-LINE DESCRIPTION" OUT.1.gz [INCLUDE.h2m]...
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 PROGRAM DESCRIPTION OUT.1.gz [INCLUDE.h2m]..." >&2
  exit 2
fi
program=$1
description=$2
out=$3
shift 3

if ! command -v help2man >/dev/null; then
  echo "make-man.sh: help2man is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
args=(--no-info --section=1 --name="$description" --source="Velcor200EFM" --no-discard-stderr)
for include in "$@"; do
  [ -f "$include" ] && args+=(--include="$include")
done

tmp=$(mktemp)
wrap=$(mktemp -d)
trap 'rm -rf "$tmp" "$out.tmp" "$wrap"' EXIT
# help2man reads a list entry as "NAME  TEXT" with at least two spaces: in a
# "commands:" list a long command name is followed by one space only, so the
# help passes a filter that widens that gap. The summary of the option controls
# gives way to the full list from the option table (an --include section).
program=$(readlink -f "$program")
name=$(basename "$program")
cat >"$wrap/$name" <<WRAP
#!/bin/sh
if [ "\$1" = "--help" ]; then
  "$program" --help | sed -E -e '/^commands:/,/^\$/ s/^  ([a-z][a-z0-9-]+) ([^ ])/  \1  \2/' \\
    -e '/^  option controls:/,/^\$/ c\\
  option controls: see OPTION CONTROLS\\

'
else
  exec "$program" "\$@"
fi
WRAP
chmod +x "$wrap/$name"
# No display is needed: --help and --version are answered before any window.
QT_QPA_PLATFORM=offscreen help2man "${args[@]}" --output="$tmp" "$wrap/$name"
# -n: no time stamp or name in the gzip header.
gzip -9nc "$tmp" >"$out.tmp"
mv "$out.tmp" "$out"
