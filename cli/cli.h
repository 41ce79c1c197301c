// velcor-cli: the headless front-end over the same core as the window.
//
// Commands are rows of a table (see kCommands in main.cpp). A command that
// needs no unit runs on the core alone (no Qt event loop, no ports) so that
// file conversions start fast; a command that talks to units gets a
// LinkSession: the Qt event loop, the ten ports and a host that has searched.
#pragma once
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace velcor::cli {

// Exit codes (stable; scripts rely on them).
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,       // the command failed for another reason
    kExitBadInput = 2,      // usage, option, file or part refused
    kExitNoUnit = 3,        // no programmer unit found
    kExitUnitStatus = 4,    // a unit reported a failure status
    kExitVerify = 5,        // verify mismatch
    kExitTimeout = 6,       // a channel timed out
    kExitLinkLost = 7,      // a unit's port was lost
    kExitInterrupted = 8,   // SIGINT or SIGTERM: the job was stopped, the shutdown ran
    kExitNotRecorded = 9,   // a chip's end could not be put on the production records
};

// The parsed command line: global options (repeatable ones keep every value)
// and the command with its own arguments.
struct Args {
    std::map<std::string, std::vector<std::string>> options;  // "--ports" -> {"a,b"}
    std::vector<std::pair<std::string, std::string>> ordered;  // as typed
    std::string command;
    std::vector<std::string> operands;

    bool has(const std::string& opt) const { return options.count(opt) != 0; }
    // Last value of an option, or `fallback`.
    std::string value(const std::string& opt, const std::string& fallback = "") const {
        auto it = options.find(opt);
        return it == options.end() || it->second.empty() ? fallback : it->second.back();
    }
};

int RunPorts(const Args& args);
int RunSearch(const Args& args);
// Every chip command (download, auto, ..., offline): search, prepare the job,
// run, wait for every started channel, exit code by outcome.
int RunChipCommand(const Args& args);

}  // namespace velcor::cli
