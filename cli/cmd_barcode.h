// Barcode programming from the command line, with the units in stand-alone
// mode: `barcode` (single channel on C1, codes from a file or standard input)
// and `station HOST:PORT` (four channels fed by a scanning station over TCP).
#pragma once
#include "cli/cli.h"

namespace velcor::cli {

int RunBarcode(const Args& args);
int RunStation(const Args& args);

}  // namespace velcor::cli
