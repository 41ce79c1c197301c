// The catalogue and image commands of velcor-cli: `parts`, `chip` and
// `image`. They run on the core alone (no Qt, no ports), so a file
// conversion starts and ends fast.
#pragma once
#include "cli/cli.h"

namespace velcor::cli {

// parts [--family EFM32xx|EFM8xx|EFR/EZR32xx]: the catalogue in dialog order.
int RunParts(const Args& args);
// --part NAME [--series NAME] chip: the chip record and derived values.
int RunChip(const Args& args);
// --part NAME --load FILE ... image: the loads and saves, with the log lines.
int RunImage(const Args& args);

}  // namespace velcor::cli
