/*
 * Parses the command line: it decides which words are options, which are option values and which
 * is the command, and suggests a close spelling for an unknown option. KnownOptions merges the
 * value options, the flags, the job options, the project options and the option-control flags once
 * into a sorted vector, which IsKnownOption and NearestOption search. ParseCommandLine walks argv
 * left to right and splits "--name=value". It takes the following word as a value when the option
 * needs one, or when TakesValue accepts it. Each option is recorded in both Args containers; the
 * first other word is the command and later words are operands.
 */
#include "cli/args.h"

#include <algorithm>
#include <set>

#include "app/option_controls.h"
#include "cli/cmd_project.h"
#include "cli/job.h"

namespace velcor::cli {

namespace {

// Options that always take a value.
const std::set<std::string>& ValueOptions() {
    static const std::set<std::string> kValue = {
        "--ports",     "--config",         "--app-dir",   "--wait-ms",  "--on-verify-error", "--family",
        "--save-main", "--save-user-data", "--save-bsl",  "--expect-units",    "--codes",
        "--address",   "--length",         "--chips",
        "--records",   "--station",        "--since",     "--until",    "--outcome",         "--serial",
        "--format",
    };
    return kValue;
}

// Flags of the program itself (no value).
constexpr const char* kFlags[] = {"--json", "--help", "--version", "--sn-reserve", "--serials", "--dead-letters",
                                  "--resend-dead-letters"};

// Levenshtein distance kept in a single row: `diagonal` holds the previous row's entry at j-1
// before it is overwritten. For example, "--josn" against "--json" gives 2, from two
// substitutions.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // Takes the smallest of deletion, insertion, and substitution or match.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

bool IsOnOff(const std::string& v) {
    return v == "on" || v == "off" || v == "1" || v == "0" || v == "yes" || v == "no";
}

// Whether `opt` takes `next` as its value. Check-box options take it only
// when it reads as on/off; --lock-main takes a page range and --sn a serial
// number triple, or any word that is not a command (so that a bad value is
// refused as that option's value, not taken for a command).
bool TakesValue(const std::string& opt, const std::string& next, const std::vector<std::string>& commands) {
    if (ValueOptions().count(opt) != 0) return true;
    if (!IsJobOption(opt)) return false;
    const bool isCommand = std::find(commands.begin(), commands.end(), next) != commands.end();
    // Anything not starting with "--" and not a command name is taken, so in "--sn download" the
    // word "download" stays the command.
    if (opt == "--lock-main" || opt == "--sn") return !next.empty() && next.rfind("--", 0) != 0 && !isCommand;
    if (JobOptionTakesValue(opt)) return true;
    if (opt == "--ignore-line-errors") return false;
    // Remaining check-box options take the next word only in on/off form: "on" is consumed, while
    // "download" is left alone.
    return IsOnOff(next);
}

}  // namespace

const std::vector<std::string>& KnownOptions() {
    // Built on the first call only; the set removes duplicates and sorts the names.
    static const std::vector<std::string> kAll = [] {
        std::set<std::string> all(ValueOptions().begin(), ValueOptions().end());
        for (const char* f : kFlags) all.insert(f);
        for (const char* j : {"--part", "--series", "--load", "--load-more", "--user-data", "--bsl", "--bin-offset",
                              "--ignore-line-errors", "--efm8-lock"})
            all.insert(j);
        for (const char* p : ProjectOptions()) all.insert(p);
        for (const OptionControl& c : OptionControls())
            if (c.flag != nullptr && *c.flag != '\0') all.insert(c.flag);
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return kAll;
}

bool IsKnownOption(const std::string& opt) {
    const auto& all = KnownOptions();
    return std::find(all.begin(), all.end(), opt) != all.end();
}

std::string NearestOption(const std::string& opt) {
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& known : KnownOptions()) {
        const std::size_t d = EditDistance(opt, known);
        // Strict < keeps the first of equally near names in sorted order.
        if (best.empty() || d < bestDistance) {
            best = known;
            bestDistance = d;
        }
    }
    // Only a near miss is worth suggesting.
    return bestDistance <= std::max<std::size_t>(2, opt.size() / 4) ? best : std::string();
}

bool ParseCommandLine(int argc, const char* const* argv, const std::vector<std::string>& commands, Args& args,
                      std::string& error) {
    // Holds only the option of the previous word: `before` copies it and it is cleared on every
    // word.
    std::string bareSwitch;  // a check-box option just before, given without a value
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::string before = bareSwitch;
        bareSwitch.clear();
        // A bare "--" is not an option and goes down the command/operand path.
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            std::string name = a;
            std::string value;
            const auto eq = a.find('=');
            // Splits at the first '=', so "--address=a=b" gives the value "a=b" and "--json="
            // gives an empty value.
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            }
            if (!IsKnownOption(name)) {
                const std::string near = NearestOption(name);
                error = "unknown option '" + name + "'" + (near.empty() ? "" : " (did you mean '" + near + "'?)");
                return false;
            }
            if (eq == std::string::npos) {
                const std::string next = i + 1 < argc ? argv[i + 1] : "";
                // These options take the next word unconditionally, even a command name or a word
                // starting with "--"; having none left is an error.
                if (ValueOptions().count(name) != 0 || (IsJobOption(name) && JobOptionTakesValue(name) &&
                                                        name != "--lock-main" && name != "--sn")) {
                    if (i + 1 >= argc) {
                        error = "option " + name + " needs a value";
                        return false;
                    }
                    value = argv[++i];
                } else if (i + 1 < argc && TakesValue(name, next, commands)) {
                    value = argv[++i];
                }
            }
            // A check-box given without a value is remembered so that a following non-command word
            // is refused, not taken as the command.
            if (eq == std::string::npos && value.empty() && IsJobOption(name) && !JobOptionTakesValue(name) &&
                name != "--ignore-line-errors")
                bareSwitch = name;
            // Repeated options append their values; flags store an empty value.
            args.options[name].push_back(value);
            args.ordered.emplace_back(name, value);
            continue;
        }
        // "--auto-detect maybe": a word that is no command right after a
        // switch was meant as the switch's value.
        if (args.command.empty() && !before.empty() &&
            std::find(commands.begin(), commands.end(), a) == commands.end()) {
            error = "option " + before + " takes on or off, not '" + a + "'";
            return false;
        }
        // Options may come before or after the command; only the first plain word becomes the
        // command.
        if (args.command.empty()) args.command = a;
        else args.operands.push_back(a);
    }
    return true;
}

}  // namespace velcor::cli
