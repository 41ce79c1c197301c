// Command line and console commands of velcor-unitsim.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "unit_config.h"

namespace velcor::sim {

inline constexpr int kMaxUnits = 10;

struct SimOptions {
    std::vector<UnitConfig> units;    // one entry per unit, faults and chip settings applied
    std::string configOut;            // connection file to write, empty: none
    std::string dumpDir;              // chip memory dumps, empty: none
    bool pace = false;                // the link's real rate: 1,000,000 baud, 11 bits a byte
    std::uint32_t chipCycleMs = 0;    // stand-alone: a chip is inserted every this many ms (0: only on command)
    std::uint32_t latencyMs = 0;      // a USB adapter's latency timer: every frame a unit sends waits this long
    bool help = false;
};

// Parses the arguments after the program name. False with a message on error.
bool ParseOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);

const char* UsageText();

// Writes the connection file listing the ports in the host's format:
//   [Connection] / DEV1=... / DEVn=... / TOTDEV=n
// through a temporary file and a rename, so a reader never sees half a file.
bool WriteConnectionFile(const std::string& path, const std::vector<std::string>& ports, std::string& error);

// A line typed on the simulator's stdin.
enum class ConsoleVerb : std::uint8_t {
    kNone, kQuit, kUnplug, kSilent, kTalk, kChipIn, kChipOut, kInsert, kKey, kDump, kStats, kInvalid
};
struct ConsoleCommand {
    ConsoleVerb verb = ConsoleVerb::kNone;
    int unit = 0;  // 1-based; 0 = every unit
    std::string error;
};
// unitCount bounds the unit numbers.
ConsoleCommand ParseConsoleLine(const std::string& line, int unitCount);

}  // namespace velcor::sim
