/*
 * Entry point of velcor-cli: it answers --version and --help, parses the command line against the
 * names in kCommands, and dispatches to the matching command's run function. Stop signals end the
 * program at once until a command installs its own handling. Before a command runs, options it
 * would not use and unreadable input files are refused. Its exit code then passes through
 * FinishOutput, which turns a failed write to standard output into a failure.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/cmd_barcode.h"
#include "cli/cmd_images.h"
#include "cli/cmd_project.h"
#include "cli/cmd_records.h"
#include "cli/input_check.h"
#include "cli/job.h"
#include "app/option_controls.h"
#include "common/stop_signals.h"
#include "common/version.h"

namespace velcor::cli {

namespace {

// One table row: the name typed on the command line, the function that runs it and returns the
// exit code, and the usage text; many chip commands share RunChipCommand.
struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* help;
};

// Every command of the CLI, in the order the usage text lists them.
const Command kCommands[] = {
    {"ports", RunPorts, "list the ports the search would open, in channel order"},
    {"search", RunSearch, "search for units, identify them, print the log; exit 0 when at least one was found"},
    {"download", RunChipCommand, "download the job to every unit (stand-alone programming)"},
    {"auto", RunChipCommand, "erase, program, verify and lock on every unit"},
    {"blank", RunChipCommand, "blank check on every unit"},
    {"erase", RunChipCommand, "erase on every unit"},
    {"program", RunChipCommand, "program the main flash on every unit"},
    {"verify", RunChipCommand, "verify the main flash on every unit"},
    {"lock", RunChipCommand, "write the lock bits on every unit"},
    {"checksum", RunChipCommand, "read the chip checksum (C1)"},
    {"read-memory", RunChipCommand, "OUT.bin: read the main flash (C1) and save it"},
    {"read-user-data", RunChipCommand, "OUT.bin: read the user-data page (C1) and save it"},
    {"read-address", RunChipCommand, "ADDR LEN: read LEN (16..4096) bytes at ADDR (C1)"},
    {"write-user-data", RunChipCommand, "write the user-data page (C1)"},
    {"read-lock", RunChipCommand, "read the lock bits / security page (C1)"},
    {"chip-info", RunChipCommand, "read the chip information (C1)"},
    {"read-keys", RunChipCommand, "read the secure keys and flags (C1)"},
    {"read-bsl", RunChipCommand, "OUT.bin: read the BSL area (C1) and save it"},
    {"write-bsl", RunChipCommand, "program the BSL area on every unit"},
    {"se-upgrade", RunChipCommand, "secure-element firmware upgrade on every unit"},
    {"program-se", RunChipCommand, "program the secure-element image on every unit"},
    {"offline", RunChipCommand, "off-line monitoring: send the run packet to every open port"},
    {"barcode", RunBarcode,
     "[--codes FILE|-] [--address ADDR] [--length N] [--chips N]: stand-alone units, one code a chip on C1"},
    {"station", RunStation,
     "HOST:PORT [--address ADDR] [--length N] [--chips N]: C1..C4 coded by a scanning station"},
    {"parts", RunParts, "[--family EFM32xx|EFM8xx|EFR/EZR32xx]: the catalogue, one part and its series per line"},
    {"chip", RunChip, "the chip record of --part (and --series), one 'Field = value' per line"},
    {"image", RunImage, "loads (--load ...) and saves (--save-main, --save-user-data, --save-bsl OUT)"},
    {"save-project", RunSaveProject, "FILE: prepare the job from the options and save it as a project file"},
    {"project-info", RunProjectInfo, "FILE [--json]: what a project file holds, one 'Field = value' per line"},
    {"records", RunRecords,
     "[--since T] [--until T] [--part P] [--outcome ok|fail] [--serial N] [--format table|csv|json]: the chips on record; --serials: the reserved S/N blocks; --dead-letters: the rows a shared database refused; --resend-dead-letters: this database's sent again"},
};

// Written to stdout for --help (exit 0), and to stderr when no command or an unknown one is given
// (exit 2).
void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velcor-cli [--ports P1,P2,...] [--config FILE] [--app-dir DIR] COMMAND [ARGS]\n\n"
                 "  --ports P1,P2,...  the units' ports in channel order (C1 first)\n"
                 "  --config FILE      a connection file instead of APPDIR/ConfigRtq.ini\n"
                 "  --app-dir DIR      the program directory (connection file, Log/)\n"
                 "  --part NAME [--series NAME]   the part, as the chip selection dialog confirms it\n"
                 "  --load FILE, --load-more FILE, --user-data FILE, --bsl FILE, --bin-offset ADDR\n"
                 "  --ignore-line-errors           answer OK to every damaged object-file line\n"
                 "  --project FILE     restore a saved job first; the other job options override it\n"
                 "  --aes-key FILE, --sign-key FILE, --command-key FILE, --mcu-flags FILE, --se-firmware APP.HEX\n"
                 "  --on-verify-error continue|abort   the answer to a verify difference (default abort)\n"
                 "  --json             one JSON object per line for every event, then a summary\n"
                 "  --expect-units N   fewer than N identified units is exit 3 before anything is sent\n"
                 "  --records URL      production records in postgresql://user@host/db (default: SQLite,\n"
                 "                     Records/production.sqlite in the data directory)\n"
                 "  --station NAME     the station name on the records (default: the host name)\n"
                 "  --sn-reserve       on-line serial numbers reserved in the records, a block per run, so runs\n"
                 "                     and stations on one job never hand out a number twice\n"
                 "  --version          print the program's version and exit\n"
                 "  option controls (--efm8-lock is --efm8-lock-byte; a check box without a value is on):\n");
    // The option-control flags come from OptionFlagsHelp and are printed between the fixed options
    // and the command list.
    std::fputs(velcor::OptionFlagsHelp().c_str(), out);
    std::fprintf(out, "\ncommands:\n");
    // %-10s pads names to ten columns; longer names such as read-user-data push their help text
    // further right.
    for (const auto& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.help);
    std::fprintf(out,
                 "\nexit codes: 0 ok, 1 failure, 2 bad input, 3 no unit found, 4 unit failure status,\n"
                 "            5 verify mismatch, 6 time-out, 7 link lost, 8 stopped by SIGINT/SIGTERM (open chips\n"
                 "            recorded as interrupted), 9 not recorded (a chip's end could not be written\n"
                 "            to the production records)\n");
}

// Everything printed must have reached its destination: a full disk or a
// closed pipe on standard output is a failure, not a silent success.
int FinishOutput(int rc) {
    // ferror also catches an earlier write that failed, even when this final flush succeeds.
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    // stdout is closed here, so nothing may print to it afterwards; every caller returns at once.
    const bool closeFailed = std::fclose(stdout) != 0;
    if (!failed && !closeFailed) return rc;
    std::fprintf(stderr, "velcor-cli: writing the output failed: %s\n", std::strerror(errno));
    // A command's own failure code is kept and only a success becomes a failure: rc 5 with a full
    // disk stays 5, while rc 0 becomes 1.
    return rc == kExitOk ? kExitFailure : rc;
}

}  // namespace

}  // namespace velcor::cli

int main(int argc, char** argv) {
    using namespace velcor::cli;
    // Until a command with an event loop installs its own shutdown, SIGINT
    // and SIGTERM end the program at once, whatever it waits on.
    velcor::ExitOnStopSignals(kExitInterrupted);
    velcor::FailWritesPastFileSizeLimit();
    // --version is answered before anything else, including --help.
    if (velcor::AnswerVersion(argc, argv, "velcor-cli")) return FinishOutput(kExitOk);
    // -h or --help anywhere wins, even after a command or beside bad options, because it is
    // checked before the parser can reject anything.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return FinishOutput(kExitOk);
        }
    }
    std::vector<std::string> commands;
    // The parser is given every command name so that it can tell the command apart from options
    // and operands.
    for (const auto& c : kCommands) commands.emplace_back(c.name);
    Args args;
    std::string error;
    if (!ParseCommandLine(argc, argv, commands, args, error)) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.c_str());
        return kExitBadInput;
    }
    // A command line with options only prints the usage to stderr as bad input.
    if (args.command.empty()) {
        Usage(stderr);
        return kExitBadInput;
    }
    for (const auto& c : kCommands) {
        if (args.command != c.name) continue;
        // Both checks run before the command and return their own nonzero code directly, bypassing
        // FinishOutput.
        if (int rc = RefuseUnusedJobOptions(args); rc != kExitOk) return rc;
        if (int rc = CheckInputFiles(args); rc != kExitOk) return rc;
        // Names in the table are unique, so at most one row matches and runs.
        return FinishOutput(c.run(args));
    }
    // Reached only when the parser accepted a command name that matches no row.
    std::fprintf(stderr, "velcor-cli: unknown command '%s'\n\n", args.command.c_str());
    Usage(stderr);
    return kExitBadInput;
}
