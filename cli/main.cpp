#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "cli/cli.h"

namespace velcor::cli {

namespace {

struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* help;
};

// Every command of the CLI, in the order the usage text lists them.
const Command kCommands[] = {
    {"ports", RunPorts, "list the ports the search would open, in channel order"},
    {"search", RunSearch, "search for units, identify them, print the log; exit 0 when at least one was found"},
};

// Options that take a value; every other option is a flag.
const std::set<std::string> kValueOptions = {
    "--ports", "--config", "--app-dir", "--wait-ms",
};

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velcor-cli [--ports P1,P2,...] [--config FILE] [--app-dir DIR] COMMAND [ARGS]\n\n"
                 "  --ports P1,P2,...  the units' ports in channel order (C1 first)\n"
                 "  --config FILE      a connection file instead of APPDIR/ConfigRtq.ini\n"
                 "  --app-dir DIR      the program directory (connection file, Log/)\n\n"
                 "commands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.help);
    std::fprintf(out,
                 "\nexit codes: 0 ok, 1 failure, 2 bad input, 3 no unit found, 4 unit failure status,\n"
                 "            5 verify mismatch, 6 time-out, 7 link lost\n");
}

}  // namespace

bool OptionTakesValue(const std::string& opt) { return kValueOptions.count(opt) != 0; }

}  // namespace velcor::cli

int main(int argc, char** argv) {
    using namespace velcor::cli;
    Args args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return kExitOk;
        }
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            std::string name = a;
            std::string value;
            const auto eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            } else if (OptionTakesValue(a)) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "velcor-cli: option %s needs a value\n", a.c_str());
                    return kExitBadInput;
                }
                value = argv[++i];
            }
            args.options[name].push_back(value);
            continue;
        }
        if (args.command.empty()) args.command = a;
        else args.operands.push_back(a);
    }
    if (args.command.empty()) {
        Usage(stderr);
        return kExitBadInput;
    }
    for (const auto& c : kCommands) {
        if (args.command == c.name) return c.run(args);
    }
    std::fprintf(stderr, "velcor-cli: unknown command '%s'\n\n", args.command.c_str());
    Usage(stderr);
    return kExitBadInput;
}
