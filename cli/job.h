// Preparing a job from the command line, as the window's operator would:
// the part (--part, --series), the images (--load, --load-more, --user-data,
// --bsl, --bin-offset) and the option controls (every flag of the option
// controls' table, plus the short forms --lock-main FIRST-LAST and
// --sn ADDR:VALUE[:GAIN]).
#pragma once
#include <string>

#include "cli/cli.h"

namespace velcor {
class Host;
}

namespace velcor::cli {

// Confirms the part named by --part (and --series when the name stands in
// more than one list). Returns kExitOk or kExitBadInput (message on stderr).
int ApplyPart(Host& host, const Args& args);
// Runs the loads in order: main load, merged loads, user data, BSL.
int ApplyLoads(Host& host, const Args& args);
// Sets the option controls from their flags; refuses a value outside a
// control's range with a clear message.
int ApplyOptionFlags(Host& host, const Args& args);
// --bin-offset answers the offset dialog of a binary main file.
int ApplyBinOffset(Host& host, const Args& args);
// The part, the loads, then the flags (so that the flags win over what a
// load sets).
int PrepareJob(Host& host, const Args& args);

// True for the flags the option controls' table and the job use (so the
// parser knows which take a value).
bool JobOptionTakesValue(const std::string& opt);
bool IsJobOption(const std::string& opt);

}  // namespace velcor::cli
