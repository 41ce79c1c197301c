// The command line of velcor-cli: which options exist, which take a value,
// and the parse into Args. Every option the program does not know is refused
// with its name and the nearest known one.
#pragma once
#include <string>
#include <vector>

#include "cli/cli.h"

namespace velcor::cli {

// Every option the program knows, global, job and option-control flags.
const std::vector<std::string>& KnownOptions();
bool IsKnownOption(const std::string& opt);
// The known option nearest to a misspelt one (edit distance), or "" when
// none is close.
std::string NearestOption(const std::string& opt);

// Parses argv[1..] into `args`. False with `error` set (one line, naming the
// option) for an unknown option or an option that needs a value and has none.
// `commands` are the command names (a word that is one is never taken as an
// option's value).
bool ParseCommandLine(int argc, const char* const* argv, const std::vector<std::string>& commands, Args& args,
                      std::string& error);

}  // namespace velcor::cli
