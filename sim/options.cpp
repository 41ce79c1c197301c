/*
 * Turns the command line into a SimOptions, writes the connection file the host reads, and parses
 * console commands. Options are read in one pass into a shared base configuration and a list of
 * per-unit items. Only once every argument is read is the base copied to each unit, the items
 * applied to the units they name and the latency added, so option order does not matter.
 */
#include "options.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace velcor::sim {

namespace {

// "U:ITEM" or "all:ITEM" / "*:ITEM"; unit 0 means every unit.
bool SplitUnitItem(const std::string& text, int unitCount, int& unit, std::string& item, std::string& error) {
    const auto colon = text.find(':');
    // The colon needs text on both sides: "3:blank" gives unit 3 and item blank, while ":blank"
    // and "3:" are rejected.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        error = "expected UNIT:SETTING, got '" + text + "'";
        return false;
    }
    const std::string u = text.substr(0, colon);
    item = text.substr(colon + 1);
    if (u == "all" || u == "*") {
        unit = 0;
        return true;
    }
    std::uint32_t n = 0;
    // A number outside 1..unitCount fails, so the caller must know the final unit count before
    // splitting.
    if (!ParseNumber(u, n) || n < 1 || n > static_cast<std::uint32_t>(unitCount)) {
        error = "unit '" + u + "' is not between 1 and " + std::to_string(unitCount);
        return false;
    }
    unit = static_cast<int>(n);
    return true;
}

}  // namespace

const char* UsageText() {
    return "usage: velcor-unitsim [OPTION]...\n"
           "       velcor-unitsim --bootloader [boot-loader options]\n"
           "  --units N             number of units, 1 to 10 (default 1)\n"
           "  --name TEXT           the name every unit reports (default Velcor200EFM)\n"
           "  --hw BYTE             hardware byte of the identify reply (default 0x36: H/W V2)\n"
           "  --config-out FILE     write the connection file listing the units' ports\n"
           "  --fault UNIT:FAULT    a fault of unit UNIT (1..N or all), repeatable: silent, drop=N,\n"
           "                        bad-crc=N, unplug-after=N, delay=MS, noise, name=TEXT, hw=BYTE\n"
           "  --chip UNIT:SETTING   the chip in unit UNIT's socket, repeatable: blank, non-blank,\n"
           "                        protected, absent, flash-kb=K, verify-mismatch=OFFSET, chip-code=C,\n"
           "                        uid=HEX, part-no=N, family=N, ram-kb=N, result=CODE\n"
           "  --dump-dir DIR        write the chips' memories to DIR\n"
           "  --chip-cycle MS       stand-alone mode: a chip is inserted every MS ms (0: on command);\n"
           "                        also --insert-every MS\n"
           "  --pace                pace every line at 1,000,000 baud, 11 bits a byte\n"
           "  --latency MS          every frame a unit sends waits MS ms (0..255), as behind a USB\n"
           "                        adapter's latency timer\n"
           "  --version             print the program's version and exit\n"
           "Console (stdin): quit, unplug U, silent U, talk U, chip-in U, chip-out U, key U, insert U,\n"
           "        dump, stats (U is a unit number or all)\n";
}

// Resets options first; on failure error holds the message and options may be half filled.
bool ParseOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error) {
    int units = 1;
    UnitConfig base;
    // Per-unit --fault and --chip texts wait here, in command-line order, until the unit count is
    // known.
    std::vector<std::pair<std::string, bool>> perUnit;  // text, isFault
    options = SimOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        // Only long options accept --name=value; the part after the first = is the value, and
        // needValue then leaves the next argument alone.
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        auto needValue = [&](std::string& out) {
            if (inlineValue) {
                out = value;
                return true;
            }
            // A value-taking option given as the last argument is an error rather than an empty
            // value.
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::uint32_t n = 0;
        // --help only sets a flag, and parsing goes on, so a bad argument after it still fails.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--units") {
            if (!needValue(value)) return false;
            if (!ParseNumber(value, n) || n < 1 || n > kMaxUnits) {
                error = "--units needs a number from 1 to 10, got '" + value + "'";
                return false;
            }
            units = static_cast<int>(n);
        } else if (arg == "--name") {
            if (!needValue(value)) return false;
            // --name goes through the same name= fault item, applied to the base so every unit
            // starts with it.
            if (!ApplyFault("name=" + value, base, error)) return false;
        } else if (arg == "--hw") {
            if (!needValue(value)) return false;
            if (!ParseNumber(value, n) || n > 0xFF) {
                error = "--hw needs a byte value such as 0x36, got '" + value + "'";
                return false;
            }
            base.hardware = static_cast<std::uint8_t>(n);
        } else if (arg == "--config-out") {
            if (!needValue(options.configOut)) return false;
            if (options.configOut.empty()) { error = "--config-out needs a file name"; return false; }
        } else if (arg == "--dump-dir") {
            if (!needValue(options.dumpDir)) return false;
            if (options.dumpDir.empty()) { error = "--dump-dir needs a folder"; return false; }
        } else if (arg == "--pace") {
            options.pace = true;
        } else if (arg == "--chip-cycle" || arg == "--insert-every") {
            if (!needValue(value)) return false;
            // 0 turns automatic chip swaps off; any other value must lie from 50 ms to one hour.
            if (!ParseNumber(value, n) || (n != 0 && n < 50) || n > 3600000) {
                error = "--chip-cycle needs 0 or a number of milliseconds from 50, got '" + value + "'";
                return false;
            }
            options.chipCycleMs = n;
        } else if (arg == "--latency") {
            if (!needValue(value)) return false;
            if (!ParseNumber(value, n) || n > 255) {
                error = "--latency needs a number of milliseconds from 0 to 255, got '" + value + "'";
                return false;
            }
            options.latencyMs = n;
        } else if (arg == "--fault" || arg == "--chip") {
            if (!needValue(value)) return false;
            perUnit.emplace_back(value, arg == "--fault");
        } else {
            error = "unknown argument '" + args[i] + "'";
            return false;
        }
    }
    // Every unit starts as a copy of the base built from --name and --hw.
    options.units.assign(static_cast<std::size_t>(units), base);
    for (const auto& [text, isFault] : perUnit) {
        int unit = 0;
        std::string item;
        if (!SplitUnitItem(text, units, unit, item, error)) return false;
        // An item for all (unit 0) goes to each unit in turn, and the first unit that rejects it
        // stops parsing with that unit's error.
        for (int u = 1; u <= units; ++u) {
            if (unit != 0 && unit != u) continue;
            UnitConfig& cfg = options.units[static_cast<std::size_t>(u - 1)];
            if (!(isFault ? ApplyFault(item, cfg, error) : ApplyChipItem(item, cfg, error))) return false;
        }
    }
    // The adapter's latency timer holds every frame on top of a unit's own delay.
    for (UnitConfig& cfg : options.units) cfg.faults.replyDelayMs += options.latencyMs;
    return true;
}

bool WriteConnectionFile(const std::string& path, const std::vector<std::string>& ports, std::string& error) {
    // The file is written to a side file and then renamed over the target, so a reader sees either
    // the old file or the complete new one.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write " + tmp;
            return false;
        }
        out << "[Connection]\n";
        // Two ports give [Connection], DEV1=first path, DEV2=second path and TOTDEV=2.
        for (std::size_t i = 0; i < ports.size(); ++i) out << "DEV" << (i + 1) << '=' << ports[i] << '\n';
        out << "TOTDEV=" << ports.size() << '\n';
        out.flush();
        if (!out) {
            error = "cannot write " + tmp;
            return false;
        }
    }
    // A failed rename removes the temporary file and leaves the target untouched.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        error = "cannot rename " + tmp + " to " + path;
        return false;
    }
    return true;
}

// Splits the line into at most three words; the verb picks a table entry, and the optional unit
// word is checked against the unit count. A blank line gives kNone.
ConsoleCommand ParseConsoleLine(const std::string& line, int unitCount) {
    ConsoleCommand cmd;
    std::istringstream in(line);
    std::string verb, unit, extra;
    in >> verb >> unit >> extra;
    if (verb.empty()) return cmd;
    struct Entry {
        const char* word;
        ConsoleVerb verb;
        bool takesUnit;
    };
    // takesUnit marks the verbs that need a unit number or all; quit and exit map to the same
    // verb.
    static constexpr Entry kVerbs[] = {
        {"quit", ConsoleVerb::kQuit, false},       {"exit", ConsoleVerb::kQuit, false},
        {"unplug", ConsoleVerb::kUnplug, true},    {"silent", ConsoleVerb::kSilent, true},
        {"talk", ConsoleVerb::kTalk, true},        {"chip-in", ConsoleVerb::kChipIn, true},
        {"chip-out", ConsoleVerb::kChipOut, true}, {"key", ConsoleVerb::kKey, true},
        {"insert", ConsoleVerb::kInsert, true},
        {"dump", ConsoleVerb::kDump, false},       {"stats", ConsoleVerb::kStats, false},
    };
    for (const Entry& e : kVerbs) {
        if (verb != e.word) continue;
        // Any third word, or a unit word after a verb that takes none, makes the line invalid:
        // "dump 2" is rejected.
        if (!extra.empty() || (!e.takesUnit && !unit.empty())) {
            cmd.verb = ConsoleVerb::kInvalid;
            cmd.error = "too many words in '" + line + "'";
            return cmd;
        }
        if (e.takesUnit) {
            std::uint32_t n = 0;
            // Unlike --fault and --chip, the console accepts only all here, not *.
            if (unit == "all") {
                cmd.unit = 0;
            } else if (ParseNumber(unit, n) && n >= 1 && n <= static_cast<std::uint32_t>(unitCount)) {
                cmd.unit = static_cast<int>(n);
            } else {
                cmd.verb = ConsoleVerb::kInvalid;
                cmd.error = std::string(e.word) + " needs a unit from 1 to " + std::to_string(unitCount) + " or all";
                return cmd;
            }
        }
        cmd.verb = e.verb;
        return cmd;
    }
    // No table word matched the verb.
    cmd.verb = ConsoleVerb::kInvalid;
    cmd.error = "unknown command '" + verb + "'";
    return cmd;
}

}  // namespace velcor::sim
