#include "cli/job.h"
#include "cli/cmd_project.h"

#include <cstdio>
#include <optional>
#include <regex>

#include "app/part_by_name.h"
#include "app/object_files.h"
#include "app/host.h"
#include "app/job.h"
#include "app/option_controls.h"
#include "common/terminal_text.h"
#include "engine/serial_number.h"

namespace velcor::cli {

namespace {

bool IsOnOff(const std::string& v) {
    return v == "on" || v == "off" || v == "1" || v == "0" || v == "yes" || v == "no";
}

}  // namespace

bool IsJobOption(const std::string& opt) {
    static const char* const kJob[] = {"--part", "--series", "--load", "--load-more", "--user-data", "--bsl",
                                       "--bin-offset", "--ignore-line-errors", "--efm8-lock"};
    for (const char* j : kJob)
        if (opt == j) return true;
    if (IsProjectOption(opt)) return true;
    return FindOptionControlByFlag(opt) != nullptr;
}

bool JobOptionTakesValue(const std::string& opt) {
    if (opt == "--ignore-line-errors") return false;
    if (!IsJobOption(opt)) return false;
    const OptionControl* c = FindOptionControlByFlag(opt);
    return c == nullptr || FlagTakesValue(*c);
}

int ApplyPart(Host& host, const Args& args) {
    if (!args.has("--part")) return kExitOk;
    std::string error;
    if (!ConfirmPartByName(host, args.value("--part"), args.value("--series"), error)) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.c_str());
        return kExitBadInput;
    }
    return kExitOk;
}

int ApplyBinOffset(Host& host, const Args& args) {
    if (!args.has("--bin-offset")) return kExitOk;
    const std::string typed = args.value("--bin-offset");
    if (!ParseOffsetText(typed)) {
        std::fprintf(stderr, "velcor-cli: --bin-offset '%s' is not a number\n", typed.c_str());
        return kExitBadInput;
    }
    // The offset dialog a binary main file opens is answered with it.
    host.setOffsetDialog([typed](const std::string&, const std::string&) { return std::optional<std::string>(typed); });
    return kExitOk;
}

int ApplyLoads(Host& host, const Args& args) {
    if (int rc = ApplyBinOffset(host, args); rc != kExitOk) return rc;
    auto run = [&](const char* opt, auto&& load) -> bool {
        auto it = args.options.find(opt);
        if (it == args.options.end()) return true;
        for (const auto& path : it->second) {
            if (!load(path)) {
                std::fprintf(stderr, "velcor-cli: %s %s failed\n", opt, path.c_str());
                return false;
            }
        }
        return true;
    };
    const auto loaded = [&host] { return host.engine().state.imageLoaded != 0; };
    if (!run("--load", [&](const std::string& p) {
            MainLoad(host, p);
            return loaded() && host.engine().images.noFlashData == 0;
        }))
        return kExitBadInput;
    if (!run("--load-more", [&](const std::string& p) {
            MergedLoad(host, p);
            return loaded();
        }))
        return kExitBadInput;
    if (!run("--user-data", [&](const std::string& p) { return UserDataLoad(host, p); })) return kExitBadInput;
    if (!run("--bsl", [&](const std::string& p) { return BslLoad(host, p); })) return kExitBadInput;
    return kExitOk;
}

int ApplyOptionFlags(Host& host, const Args& args) {
    // The job the controls show (after the project, the part and the loads),
    // with the flags typed set in it through the option-control table; then
    // shown again, the fields typed winning over the controls' rules.
    const Job shown = ReadJob(host.options);
    Job job = shown;
    std::string current;  // the option being applied, named in every value error
    auto set = [&](const std::string& flag, const std::string& value) -> bool {
        const OptionControl* c = FindOptionControlByFlag(flag);
        std::string error;
        if (c == nullptr || !SetJobFieldFromText(*c, value, job, error)) {
            std::fprintf(stderr, "velcor-cli: %s: %s\n", current.c_str(), error.empty() ? "unknown option" : error.c_str());
            return false;
        }
        return true;
    };
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "velcor-cli: %s: %s\n", current.c_str(), TerminalSafe(why).c_str());
        return kExitBadInput;
    };
    for (const auto& [opt, typed] : args.ordered) {
        std::string value = typed;
        current = opt;
        if (opt == "--efm8-lock") {
            if (!set("--efm8-lock-byte", value)) return kExitBadInput;
            continue;
        }
        const OptionControl* c = FindOptionControlByFlag(opt);
        if (c == nullptr) continue;
        // The short forms --lock-main FIRST-LAST and --sn ADDR:VALUE[:GAIN].
        static const std::regex kRange(R"(^\s*(\d+)\s*-\s*(\d+)\s*$)");
        std::smatch m;
        if (opt == "--lock-main" && std::regex_match(value, m, kRange)) {
            if (std::stoll(m[1]) > std::stoll(m[2]))
                return refuse("the first page " + m[1].str() + " lies above the last page " + m[2].str());
            if (!set(opt, "on") || !set("--lock-first", m[1]) || !set("--lock-last", m[2])) return kExitBadInput;
            continue;
        }
        if (opt == "--lock-main" && !value.empty() && !IsOnOff(value))
            return refuse("'" + value + "' is not a page range FIRST-LAST");
        if (opt == "--sn" && !value.empty() && !IsOnOff(value) && value.find(':') == std::string::npos)
            return refuse("'" + value + "' is not ADDR:VALUE[:GAIN]");
        if (opt == "--sn" && value.find(':') != std::string::npos) {
            const auto a = value.find(':');
            const auto b = value.find(':', a + 1);
            if (!set(opt, "on") || !set("--sn-address", value.substr(0, a)) ||
                !set("--sn-value", value.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1)) ||
                (b != std::string::npos && !set("--sn-gain", value.substr(b + 1))))
                return kExitBadInput;
            continue;
        }
        if (c->kind == ControlKind::CheckBox && (value.empty() || !IsOnOff(value))) value = "on";
        if (!set(opt, value)) return kExitBadInput;
        if (opt == "--count-limit" && !set("--count-limit-on", "on")) return kExitBadInput;
        // Barcode programming is a mode of the parts whose window offers it
        // (Series 2): elsewhere the units would get a mode the part has not,
        // and a project of the job would not keep it.
        if (opt == "--barcode-mode" && job.barcodeMode && host.engine().chip.isSeries2 == 0)
            return refuse("the part " + host.engine().chip.partName + " has no barcode programming mode (Series-2 parts)");
    }
    ApplyJob(host, job, shown);
    return kExitOk;
}

int PrepareJob(Host& host, const Args& args) {
    if (int rc = ApplyProject(host, args); rc != kExitOk) return rc;
    if (int rc = ApplyPart(host, args); rc != kExitOk) return rc;
    // A load sets controls from the file (the EFM8 lock byte, the user-data
    // erase), as it does in the window: the flags typed come after the loads
    // and the key files, so they win whatever their order on the line.
    if (int rc = ApplyLoads(host, args); rc != kExitOk) return rc;
    if (int rc = ApplySecureFiles(host, args); rc != kExitOk) return rc;
    return ApplyOptionFlags(host, args);
}

}  // namespace velcor::cli
