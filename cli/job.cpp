#include "cli/job.h"
#include "cli/cmd_project.h"

#include <cstdio>
#include <optional>
#include <regex>

#include "app/part_by_name.h"
#include "app/object_files.h"
#include "app/host.h"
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
    return c == nullptr || c->kind != ControlKind::CheckBox || opt == "--lock-main" || opt == "--sn";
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
    host.images.offsetDialog = [typed](const std::string&, const std::string&) { return std::optional<std::string>(typed); };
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
    const auto loaded = [&host] { return host.state.imageLoaded != 0; };
    if (!run("--load", [&](const std::string& p) {
            MainLoad(host, p);
            return loaded() && host.images.noFlashData == 0;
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
    std::string current;  // the option being applied, named in every value error
    // Sets the control of a flag of the option-control table (the CLI knows
    // the controls only by their flags).
    auto set = [&](const std::string& flag, const std::string& value) -> bool {
        const OptionControl* c = FindOptionControlByFlag(flag);
        std::string error;
        if (c == nullptr || !SetOptionFromText(host, *c, value, error)) {
            std::fprintf(stderr, "velcor-cli: %s: %s\n", current.c_str(), error.empty() ? "unknown control" : error.c_str());
            return false;
        }
        // The serial-number edits hold numbers: checked here, where the
        // option can be named, not only when a command collects them.
        const std::string_view f = c->flag;
        if ((f == "--sn-value" || f == "--sn-gain" || f == "--sn-address") &&
            !ParseOperatorInteger(value, IntegerWidth::Bits32)) {
            std::fprintf(stderr, "velcor-cli: %s: '%s' is not a number (decimal, 0x.. or $..)\n", current.c_str(),
                         TerminalSafe(value).c_str());
            return false;
        }
        return true;
    };
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "velcor-cli: %s: %s\n", current.c_str(), why.c_str());
        return kExitBadInput;
    };
    // Check boxes first (their rules may reset values), then the values, each
    // group in the order typed.
    for (int pass = 0; pass < 2; ++pass)
    for (const auto& [opt, typed] : args.ordered) {
        std::string value = typed;
        const OptionControl* pc = FindOptionControlByFlag(opt);
        const bool box = pc != nullptr && pc->kind == ControlKind::CheckBox;
        if ((pass == 0) != box) continue;
        current = opt;
        if (opt == "--efm8-lock") {
            if (!set("--efm8-lock-byte", value)) return kExitBadInput;
            continue;
        }
        const OptionControl* c = FindOptionControlByFlag(opt);
        if (c == nullptr) continue;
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
    }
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
