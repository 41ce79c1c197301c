// Project files and secure-boot material on the command line:
//   --project FILE      restores a saved job first; every other job option
//                       typed then overrides what it restored (the log says which)
//   --aes-key FILE, --sign-key FILE, --command-key FILE, --mcu-flags FILE,
//   --se-firmware APP.HEX   the key token files, the MCU-flag file and the
//                       secure-element firmware pair, after the part and loads
//   save-project FILE   prepares the job from the options and saves it
//   project-info FILE   what a project file holds (--json: one JSON object)
#pragma once
#include "cli/cli.h"

namespace velcor {
class Host;
}

namespace velcor::cli {

// True for the options of this file (all take a value).
// The options that read a project or key file (each takes a file name).
const std::vector<const char*>& ProjectOptions();
bool IsProjectOption(const std::string& opt);
// --project: loads the project (before the part, options and loads).
int ApplyProject(Host& host, const Args& args);
// The key files, MCU flags and SE firmware, in that order.
int ApplySecureFiles(Host& host, const Args& args);

int RunSaveProject(const Args& args);
int RunProjectInfo(const Args& args);

}  // namespace velcor::cli
