#!/usr/bin/env bash
# Fails when an include goes against the layers of the core, or when a core
# file outside the option-control module names a window control.
#
#   common <- catalogue, images <- link <- engine <- app <- ui/, cli/
#
# Usage: scripts/check-layers.sh [source root]
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT"

# What each layer may include (besides the standard library).
declare -A ALLOWED=(
  [common]="common"
  [catalogue]="common catalogue"
  [images]="common images"
  [link]="common catalogue images link"
  [engine]="common catalogue images link engine"
  [app]="common catalogue images link engine app"
)

fail=0
check() {  # layer dir
  local layer=$1 dir=$2
  local allowed=" ${ALLOWED[$layer]} "
  while IFS= read -r hit; do
    local file=${hit%%:*}
    local rest=${hit#*:}
    local line=${rest%%:*}
    local inc
    inc=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${rest#*:}")
    local top=${inc%%/*}
    if [[ "$inc" != */* ]]; then continue; fi  # a file's own neighbour
    if [[ "$allowed" != *" $top "* ]]; then
      echo "layers: $file:$line: $layer includes \"$inc\" ($top is not below $layer)"
      fail=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' -E '^\s*#\s*include "' "$dir" || true)
  # The core is plain C++: no Qt anywhere in it.
  while IFS= read -r hit; do
    echo "layers: $hit: Qt in the core"
    fail=1
  done < <(grep -rn --include='*.h' --include='*.cpp' -E '^\s*#\s*include <Q' "$dir" || true)
}

check common common
for layer in catalogue images link engine app; do check "$layer" "host/$layer"; done

# Window control names stay in the option-control module (the table, the
# collection of the job settings and the restore) and in ui/.
while IFS= read -r hit; do
  echo "layers: $hit: control name outside the option-control module"
  fail=1
done < <(grep -rn --include='*.cpp' --include='*.h' -E '\boptions\.(get|set[A-Za-z]*|update|has)\(' host \
           | grep -v -E '^host/app/(option_controls|control_settings)\.(cpp|h):' || true)

if [ "$fail" -ne 0 ]; then
  echo "layers: FAILED"
  exit 1
fi
echo "layers: ok"
