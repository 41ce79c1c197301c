/*
 * Applies project files and secure-boot files to a host, and implements save-project and
 * project-info. ApplyProject and ApplySecureFiles return an exit code and stop at the first
 * problem, which they print through Fail. RunSaveProject builds a job with PrepareJob on a fresh
 * CoreHost and saves it. RunProjectInfo reads a project file without any host and prints its
 * decoded fields. ProjectOptions and IsProjectOption give the list of options that take a project
 * or key file name.
 */
#include "cli/cmd_project.h"

#include <cstdio>
#include <string>

#include "app/host.h"
#include "app/control_settings.h"
#include "app/job.h"
#include "app/project_file.h"
#include "app/secure_files.h"
#include "app/setup.h"
#include "cli/core_host.h"
#include "cli/job.h"
#include "cli/json_line.h"
#include "common/terminal_text.h"
#include "images/project_store.h"

namespace velcor::cli {

namespace {

// Every refusal in this file goes through here: one prefixed line on stderr and the bad-input exit
// code.
int Fail(const std::string& text) {
    std::fprintf(stderr, "velcor-cli: %s\n", text.c_str());
    return kExitBadInput;
}

}  // namespace

const std::vector<const char*>& ProjectOptions() {
    // Built once, on the first call; the returned reference stays valid for the rest of the
    // program.
    static const std::vector<const char*> kProjectOptions = {"--project",   "--aes-key",   "--sign-key",
                                                             "--command-key", "--mcu-flags", "--se-firmware"};
    return kProjectOptions;
}

bool IsProjectOption(const std::string& opt) {
    // A linear, exact comparison against the six names; a prefix or a spelling with a value
    // attached does not match.
    for (const char* o : ProjectOptions())
        if (opt == o) return true;
    return false;
}

int ApplyProject(Host& host, const Args& args) {
    // Without --project nothing happens, and the job is built from the options alone.
    if (!args.has("--project")) return kExitOk;
    const std::string path = args.value("--project");
    const std::uint8_t code = LoadProject(host, path);
    // Any result other than kProjectOk stops here, with the numeric result in the message.
    if (code != kProjectOk) return Fail("--project " + path + ": not loaded (result " + std::to_string(code) + ")");
    // What the options typed beside it change.
    for (const auto& [opt, value] : args.ordered) {
        // Walks the options in the order typed, skipping --project itself and anything IsJobOption
        // rejects. It writes one memo line per override, with its value when it has one.
        if (opt == "--project" || !IsJobOption(opt)) continue;
        host.MemoLine("> " + opt + (value.empty() ? "" : " " + value) + " overrides the project's setting");
    }
    // A project of the original layout carries the SE upgrade image without
    // its application: the job runs only once --se-firmware brings it back.
    if (host.engine().images.seImageLoaded != 0 && host.engine().images.seAppMissing != 0 && !args.has("--se-firmware"))
        return Fail("--project " + path + ": " + kSeAppMissingRefused);
    return kExitOk;
}

int ApplySecureFiles(Host& host, const Args& args) {
    // The three key kinds are applied in this fixed order, whatever their order on the command
    // line.
    const std::pair<const char*, KeyFileKind> keys[] = {
        {"--aes-key", KeyFileKind::Aes}, {"--sign-key", KeyFileKind::Sign}, {"--command-key", KeyFileKind::Command}};
    for (const auto& [opt, kind] : keys) {
        const auto it = args.options.find(opt);
        if (it == args.options.end()) continue;
        // Each key option may be repeated; every file is loaded in turn, and the first failure
        // stops all later loads.
        for (const std::string& path : it->second) {
            int bad = 0;
            if (!LoadKeyFile(host, kind, path, &bad)) return Fail(std::string(opt) + " " + path + " failed");
            // A file that loads but reports damaged lines is still refused, with the count of bad
            // lines.
            if (bad != 0) return Fail(std::string(opt) + " " + path + ": " + std::to_string(bad) + " damaged key line(s)");
        }
    }
    if (args.has("--mcu-flags")) {
        const std::string path = args.value("--mcu-flags");
        int lines = 0;
        if (!LoadMcuFlags(host, path, &lines)) return Fail("--mcu-flags " + path + " failed");
        // A flags file that loads yet yields zero lines is refused as bad input rather than taken
        // as an empty setting.
        if (lines == 0) return Fail("--mcu-flags " + path + ": no secure-boot option in the file");
    }
    if (args.has("--se-firmware")) {
        const std::string path = args.value("--se-firmware");
        if (!LoadSeFirmware(host, path)) return Fail("--se-firmware " + path + " failed");
    }
    return kExitOk;
}

int RunSaveProject(const Args& args) {
    // Exactly one operand, the destination file; the count is checked before any host is built.
    if (args.operands.size() != 1) return Fail("save-project takes one argument, the project FILE");
    const bool json = args.has("--json");
    CoreHost core(!json);
    Host& h = *core.host;
    InstallSubsystems(h);
    if (json)
        h.log.lineAdded.connect([](const std::string& line) { EmitJsonLine({{"event", "log"}, {"text", line}}); });
    core.op.ignoreLineErrors = args.has("--ignore-line-errors");
    // The save runs only once PrepareJob has succeeded, so a failed preparation writes no file.
    int rc = PrepareJob(h, args);
    if (rc == kExitOk) rc = SaveasprojectFile1Click(h, args.operands[0]) ? kExitOk : kExitBadInput;
    // Barcode mode is the session's: a project opens with it off.
    if (rc == kExitOk && ReadJob(h.options).barcodeMode)
        std::fprintf(stderr, "velcor-cli: note: a project does not keep barcode mode; give --barcode-mode again with "
                             "--project\n");
    std::fflush(stdout);
    // The summary names the file even when preparation or saving failed.
    if (json) EmitSummaryLine("save-project", rc, {{"file", args.operands[0]}});
    return rc;
}

int RunProjectInfo(const Args& args) {
    if (args.operands.size() != 1) return Fail("project-info takes one argument, the project FILE");
    const std::string path = args.operands[0];
    ProjectImage p;
    std::string error;
    const std::uint8_t code = ReadProjectImage(path, p, error);
    // Only a read failure goes to stderr with the I/O error; any other result that is not ok is
    // reported on stdout below.
    if (code == kProjectIoError) return Fail("cannot read " + path + ": " + error);
    const bool json = args.has("--json");
    // A readable file with a bad result prints its numeric result and text message, as one JSON
    // object or as two lines, and exits with bad input.
    if (code != kProjectOk) {
        if (json) {
            const JsonObject o{{"file", path}, {"result", static_cast<int>(code)}, {"message", ProjectResultText(code)}};
            std::printf("%s\n", o.line().c_str());
        } else {
            std::printf("Result = %u\nMessage = %s\n", code, ProjectResultText(code));
        }
        return kExitBadInput;
    }
    // Some values come decoded from the settings image and the rest straight from the file;
    // optionsA is passed in for the decoding.
    const RestoredSettings s = DecodeSettingsImage(p.settingsImage.data(), p.optionsA);
    // Fields in file order; numbers as numbers, the rest as text. Key bytes
    // are never shown, only whether the file holds any.
    struct Field {
        const char* name;
        long long number;
        std::string text;
        bool isText;
    };
    // Formats v as 0x followed by at least digits upper-case hex digits; wider values are not cut.
    auto hex = [](unsigned long v, int digits) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "0x%0*lX", digits, v);
        return std::string(buf);
    };
    // Result is shown as 0, since only a successful read reaches this list. The delays are
    // multiplied by 30 for the Ms fields, e.g. a stored 4 gives 120. CountLimit is -1 when its
    // enable flag is clear. SeVersion joins two 4-digit hex words, e.g. 0x0001 and 0x0203 give
    // 0x00010203, and it is empty when no SE settings were restored.
    const std::vector<Field> fields = {
        {"Result", 0, "", false},
        {"ModelCode", p.modelCode, "", false},
        {"ModelName", 0, p.modelName, true},
        {"PartName", 0, p.partName, true},
        {"ObjectFileName", 0, p.objectFileName, true},
        {"ChipCode", 0, hex(s.chipCode, 2), true},
        {"FlashSizeKB", p.flashSizeKB, "", false},
        {"FlashStart", 0, hex(p.flashStart, 8), true},
        {"ProgramSizeKB", s.programSizeKB, "", false},
        {"MainFlashLength", static_cast<long long>(p.mainFlash.size()), "", false},
        {"UserDataLength", static_cast<long long>(p.userData.size()), "", false},
        {"LockPageLength", static_cast<long long>(p.lockPage.size()), "", false},
        {"BslLength", static_cast<long long>(p.bsl.size()), "", false},
        {"SeImageLength", static_cast<long long>(p.se.size()), "", false},
        {"DataFlashSize", p.dataFlashSize, "", false},
        {"BslSize", p.bslSize, "", false},
        {"MainAcc32", 0, hex(p.mainAcc32, 8), true},
        {"MainCrc", 0, hex(s.mainCrc, 4), true},
        {"FileStartAddress", 0, hex(p.fileStartAddress, 8), true},
        {"FileEndAddress", 0, hex(p.fileEndAddress, 8), true},
        {"OptionsA", 0, hex(p.optionsA, 2), true},
        {"OptionsB", 0, hex(p.optionsB, 2), true},
        {"LockOptions", 0, hex(s.lockOptions, 2), true},
        {"InterfaceOptions", 0, hex(s.interfaceOptions, 2), true},
        {"SeOptionBits", 0, hex(s.seOptionBits, 2), true},
        {"KeyFlagBits", 0, hex(s.keyFlagBits, 2), true},
        {"KeyMaterial", HoldsKeyMaterial(p) ? 1 : 0, "", false},
        {"ChipInDelayMs", static_cast<long long>(s.chipInDelay) * 30, "", false},
        {"ChipOffDelayMs", static_cast<long long>(s.chipOffDelay) * 30, "", false},
        {"CountLimit", s.countLimitEnable != 0 ? static_cast<long long>(s.countLimit) : -1, "", false},
        {"SnEnable", s.snEnable != 0 ? 1 : 0, "", false},
        {"SnAddress", 0, hex(s.snAddress, 8), true},
        {"SnValue", s.snValue, "", false},
        {"SnGain", p.snGain, "", false},
        {"SeVersion", 0, s.seRestored ? hex(s.se.versionHigh, 4) + hex(s.se.versionLow, 4).substr(2) : "", true},
    };
    // JSON mode prints a single object that starts with the file name; text fields become strings
    // and the rest numbers.
    if (json) {
        JsonObject o{{"file", path}};
        for (const Field& f : fields) {
            if (f.isText) o.insert(f.name, f.text);
            else o.insert(f.name, f.number);
        }
        std::printf("%s\n", o.line().c_str());
    } else {
        for (const Field& f : fields) {
            // Text fields pass through TerminalSafe because their content comes from the file.
            if (f.isText) std::printf("%s = %s\n", f.name, TerminalSafe(f.text).c_str());
            else std::printf("%s = %lld\n", f.name, f.number);
        }
    }
    return kExitOk;
}

}  // namespace velcor::cli
