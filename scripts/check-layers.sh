#!/usr/bin/env bash
# Fails when an include goes against the layers of the core, or when a core
# file outside the option-control module, or the command line, names a
# window control.
#
#   common <- catalogue, images <- link <- engine <- app <- ui/, cli/
#
# The front-ends (ui/, cli/, records/, platform/) read the engine through
# host.engine() and never reach the mutable engine (app/host_internal.h).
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

# Window control names stay in the option-control module (the table, the job model,
# collection of the job settings and the restore) and in ui/.
while IFS= read -r hit; do
  echo "layers: $hit: control name outside the option-control module"
  fail=1
done < <(grep -rn --include='*.cpp' --include='*.h' -E '\boptions\.(get|set[A-Za-z]*|update|has)\(' host \
           | grep -v -E '^host/app/(option_controls|control_settings|job)\.(cpp|h):' || true)

# The command line knows the controls only by their flags; the core outside
# the option-control module names none of the table's controls either (in
# code: comments may).
names=$(grep -oE '^\s*\{"[A-Za-z0-9]+", K::' host/app/option_controls.cpp | grep -oE '"[A-Za-z0-9]+"' | tr -d '"' |
          sort -u | paste -sd'|')
if [ -z "$names" ]; then
  echo "layers: no control names found in the option-control table"
  fail=1
else
  while IFS= read -r hit; do
    echo "layers: $hit: control name outside the option-control module and ui/"
    fail=1
  done < <(grep -rnE --include='*.cpp' --include='*.h' "\"($names)\"" host cli \
             | grep -v -E '^host/app/(option_controls|control_settings|job)\.(cpp|h):' \
             | grep -v -E '^[^:]+:[0-9]+:\s*//' || true)
  while IFS= read -r hit; do
    echo "layers: $hit: control name in the command line"
    fail=1
  done < <(grep -rn --include='*.cpp' --include='*.h' -E '\boptions\.(get|set[A-Za-z]*|update|has)\(' cli || true)
fi

# Front-ends never write the engine's state (the chip record, the job
# settings, the images, the channels, the run state, the port list), not even
# through host.engine() (the compiler refuses most of that already): they
# call the Host's and the application's commands and read what they show.
while IFS= read -r hit; do
  echo "layers: $hit: a front-end writes engine state (call a command instead)"
  fail=1
done < <(grep -rnE --include='*.cpp' --include='*.h' \
           '\b(h|host|host_|host\(\))(\.|->)(engine\(\)\.)?(state|chip|settings|images|link|commandState|attempts|serials|portList|fixedPorts|connectionFile|dataDir|ticks|gaugeState|dispatch)\b[^;=]*[^=!<>+-]=[^=]|\b(h|host|host_|host\(\))(\.|->)(engine\(\)\.)?(state|chip|settings|images|link|commandState|attempts|serials|portList|fixedPorts|connectionFile|dataDir|ticks|gaugeState|dispatch)\b[^;]*([A-Za-z_0-9)\]](\+\+|--)|(\+=|-=|\|=|&=))' \
           ui cli || true)

# Front-ends see the engine read-only (host.engine()): only the application
# reaches it to change it, through Core() of app/host_internal.h. ui/, cli/,
# records/ and platform/ neither include that header nor name Core(), hold no
# mutable Engine and cast no const away from what engine() shows.
frontends="ui cli records platform"
while IFS= read -r hit; do
  echo "layers: $hit: a front-end includes the application's way into the engine (read host.engine(), call a command)"
  fail=1
done < <(grep -rnE --include='*.cpp' --include='*.h' '^\s*#\s*include\s*"app/host_internal\.h"' $frontends || true)
while IFS= read -r hit; do
  echo "layers: $hit: a front-end takes the mutable engine (read host.engine(), call a command)"
  fail=1
done < <(grep -rnE --include='*.cpp' --include='*.h' \
           '(^|[^.>A-Za-z_0-9])Core\(|(^|[^A-Za-z_0-9])Engine\s*(&|\*|>)|const_cast\s*<[^>]*(Engine|ChipRecord|ImageBuffers|JobSettings|AppState|Link|PortListModel)\b' \
           $frontends | grep -vE '^[^:]+:[0-9]+:.*const\s+(velcor::)?Engine\s*[&*>]' | grep -vE '^[^:]+:[0-9]+:\s*//' || true)

if [ "$fail" -ne 0 ]; then
  echo "layers: FAILED"
  exit 1
fi
echo "layers: ok"
