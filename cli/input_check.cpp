/*
 * Checks every file the command line names before any command runs, and refuses job options given
 * to a command that prepares no job. CheckInputFiles walks the file-option table and passes each
 * path, with its kind, through Check to CanReadInputFile; Refuse prints the option, the
 * terminal-safe path and the reason. RefuseUnusedJobOptions names the first unused job option in
 * the order it was typed. Both return kExitOk or kExitBadInput.
 */
#include "cli/input_check.h"

#include <cstdio>
#include <string>

#include "cli/job.h"
#include "common/input_file.h"
#include "common/terminal_text.h"

namespace velcor::cli {

namespace {

struct FileOption {
    const char* name;
    InputKind kind;
};

// Each file option paired with the kind of file its reader expects; the kind is what
// CanReadInputFile judges the path by.
constexpr FileOption kFileOptions[] = {
    {"--load", InputKind::ObjectFile},      {"--load-more", InputKind::ObjectFile},
    {"--user-data", InputKind::ObjectFile}, {"--bsl", InputKind::ObjectFile},
    {"--project", InputKind::Project},      {"--aes-key", InputKind::KeyFile},
    {"--sign-key", InputKind::KeyFile},     {"--command-key", InputKind::KeyFile},
    {"--mcu-flags", InputKind::KeyFile},    {"--se-firmware", InputKind::SeFirmware},
    {"--config", InputKind::ConnectionFile}, {"--codes", InputKind::CodesFile},
};

// Always returns false, so a failed check can return Refuse's result directly.
bool Refuse(const std::string& what, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "velcor-cli: %s \"%s\": %s\n", what.c_str(), TerminalSafe(path).c_str(), why.c_str());
    return false;
}

bool Check(const std::string& what, const std::string& path, InputKind kind) {
    std::string why;
    // An empty path is refused with an empty name before any attempt to open it.
    if (path.empty()) return Refuse(what, "", "no file name");
    if (!CanReadInputFile(path, kind, why)) return Refuse(what, path, why);
    return true;
}

}  // namespace

int RefuseUnusedJobOptions(const Args& args) {
    static const char* const kJobCommands[] = {
        "download", "auto", "blank", "erase", "program", "verify", "lock", "checksum", "read-memory",
        "read-user-data", "read-address", "write-user-data", "read-lock", "chip-info", "read-keys", "read-bsl",
        "write-bsl", "se-upgrade", "program-se", "offline", "barcode", "station", "image", "save-project"};
    for (const char* c : kJobCommands)
        if (args.command == c) return kExitOk;
    // The options are walked in the order typed, so the first offending option on the line is the
    // one named.
    for (const auto& [opt, value] : args.ordered) {
        (void)value;
        if (!IsJobOption(opt)) continue;
        // `chip` shows the record of --part (and --series).
        if (args.command == "chip" && (opt == "--part" || opt == "--series")) continue;
        std::fprintf(stderr, "velcor-cli: %s does not use %s (only the commands that prepare a job do)\n",
                     args.command.c_str(), opt.c_str());
        return kExitBadInput;
    }
    return kExitOk;
}

int CheckInputFiles(const Args& args) {
    // Files are checked in table order, not command-line order. Every path of a repeated option is
    // checked, and the first refusal stops the whole check.
    for (const FileOption& o : kFileOptions) {
        const auto it = args.options.find(o.name);
        if (it == args.options.end()) continue;
        for (const std::string& path : it->second) {
            // A codes file given as "-" is standard input.
            if (o.kind == InputKind::CodesFile && path == "-") continue;
            if (!Check(o.name, path, o.kind)) return kExitBadInput;
        }
    }
    // Only a project-info with exactly one operand has that operand checked as a project.
    if (args.command == "project-info" && args.operands.size() == 1 &&
        !Check("project-info", args.operands[0], InputKind::Project))
        return kExitBadInput;
    return kExitOk;
}

}  // namespace velcor::cli
