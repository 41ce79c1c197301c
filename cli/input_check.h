// Every file the command line names is looked at before a command starts:
// a file that is not a regular file (a pipe, a device, a folder), that is
// larger than its kind may be, or that cannot be opened is refused with the
// option, the path and the reason, before any unit is searched or any file
// is written. The readers open through the same InputFile later on.
#pragma once
#include "cli/cli.h"

namespace velcor::cli {

// kExitOk, or kExitBadInput with a line on stderr.
int CheckInputFiles(const Args& args);

// A job option (--project, --load, an option control, ...) given to a command
// that prepares no job is refused by name instead of being ignored.
int RefuseUnusedJobOptions(const Args& args);

}  // namespace velcor::cli
