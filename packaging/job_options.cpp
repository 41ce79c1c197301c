// Build-time helper (not installed): lists the option controls velcor-cli
// takes as flags, from the one table the window, the CLI and the project
// restore share, so the man page and the bash completion list every one.
//
//   velcor-job-options list   one line per flag: "--flag<TAB>value" or "--flag<TAB>switch"
//   velcor-job-options h2m    an "[OPTION CONTROLS]" section for help2man --include
#include <cstdio>
#include <cstring>
#include <string>

#include "app/option_controls.h"

namespace {

// roff: a leading dot or quote and backslashes must not reach the formatter.
std::string Roff(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\') out += "\\e";
        else if (ch == '-') out += "\\-";
        else out += ch;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool h2m = argc == 2 && std::strcmp(argv[1], "h2m") == 0;
    if (argc != 2 || (!h2m && std::strcmp(argv[1], "list") != 0)) {
        std::fprintf(stderr, "usage: velcor-job-options list|h2m\n");
        return 2;
    }
    if (h2m) {
        std::printf("[OPTION CONTROLS]\n"
                    "Every option control of the window's Chip Setting tab is also a flag of the\n"
                    "job commands; a check box takes on, off, 1, 0, yes or no (no value: on).\n");
    }
    for (const velcor::OptionControl& c : velcor::OptionControls()) {
        if (c.flag == nullptr || c.flag[0] == '\0') continue;
        const bool takesValue = velcor::FlagTakesValue(c);
        if (h2m) {
            std::printf(".TP\n\\fB%s\\fR %s\n%s\n", Roff(c.flag).c_str(), Roff(velcor::FlagPlaceholder(c)).c_str(),
                        Roff(c.help).c_str());
        } else {
            std::printf("%s\t%s\n", c.flag, takesValue ? "value" : "switch");
        }
    }
    return 0;
}
