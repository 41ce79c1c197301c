#!/usr/bin/env bash
# scripts/check-layers.sh passes on the tree as it is, and fails, naming the
# file, on each way a front-end could reach the mutable engine or write its
# state: each case adds one line to a copy of the tree.
#
# Usage: layers_check_test.sh <source root>
set -uo pipefail
ROOT=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

if ! out=$(bash "$ROOT/scripts/check-layers.sh" "$ROOT" 2>&1); then
  echo "FAIL: the tree itself: $out"
  exit 1
fi

# file | line added | what the check must say
cases=(
  'ui/main/main.cpp|#include "app/host_internal.h"|includes the application'"'"'s way into the engine'
  'cli/job.cpp|void f(velcor::Host& h) { velcor::Core(h).state.unitCount = 1; }|takes the mutable engine'
  'records/outbox.h|velcor::Engine& TheEngine();|takes the mutable engine'
  'platform/iso_time.cpp|auto& chip = const_cast<velcor::ChipRecord&>(host.engine().chip);|takes the mutable engine'
  'ui/main/app_session.cpp|void g(velcor::Host& host) { host.engine().state.unitCount = 3; }|writes engine state'
  'cli/link_session.cpp|void g(velcor::Host* host_) { host_->engine().serials.base += 2; }|writes engine state'
  'ui/main/main.cpp|void g(velcor::Host& host) { host.chip.flashEnd = 0; }|writes engine state'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$ROOT/scripts" "$ROOT/common" "$ROOT/host" "$ROOT/ui" "$ROOT/cli" "$ROOT/records" "$ROOT/platform" "$work/tree/"
  printf '%s\n' "$line" >>"$work/tree/$file"
  if out=$(bash "$work/tree/scripts/check-layers.sh" "$work/tree" 2>&1); then
    echo "FAIL: $file: '$line' passed the check"
    failures=$((failures + 1))
  elif ! grep -F "$file:" <<<"$out" | grep -qF "$want"; then
    echo "FAIL: $file: '$line': expected '$want', got: $out"
    failures=$((failures + 1))
  fi
done

# Reading the engine and connecting to its models stays allowed.
rm -rf "$work/tree"
mkdir -p "$work/tree"
cp -r "$ROOT/scripts" "$ROOT/common" "$ROOT/host" "$ROOT/ui" "$ROOT/cli" "$ROOT/records" "$ROOT/platform" "$work/tree/"
cat >>"$work/tree/ui/main/main.cpp" <<'CODE'
int Units(const velcor::Host& host) { const velcor::Engine& e = host.engine(); return e.state.unitCount == 3 ? 1 : 0; }
void Watch(const velcor::Host& host) { host.engine().portList.changed.connect([] {}); }
CODE
if ! out=$(bash "$work/tree/scripts/check-layers.sh" "$work/tree" 2>&1); then
  echo "FAIL: reading the engine was refused: $out"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "layers check: ok"
exit $((failures > 0))
