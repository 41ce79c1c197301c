// The chip commands of velcor-cli: search, prepare the job, run the command
// on the connected units exactly as the window's button would, wait until
// every started channel has ended, and exit with a code that says how.
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

#include "cli/job.h"
#include "cli/link_session.h"
#include "images/object_files.h"
#include "link/packets.h"
#include "shell/commands.h"
#include "shell/control_settings.h"
#include "shell/setup.h"
#include "shell/timers.h"
#include "serial/serial_number.h"

namespace velcor::cli {

namespace {

struct ChipCommand {
    const char* name;
    std::optional<Command> command;  // nullopt: offline
    int operands;                    // read-memory OUT, read-address ADDR LEN, ...
};

const ChipCommand kChipCommands[] = {
    {"download", Command::Download, 0},     {"auto", Command::Auto, 0},
    {"blank", Command::BlankCheck, 0},      {"erase", Command::Erase, 0},
    {"program", Command::Program, 0},       {"verify", Command::Verify, 0},
    {"lock", Command::WriteLock, 0},        {"checksum", Command::ReadChecksum, 0},
    {"read-memory", Command::ReadMemory, 1}, {"read-user-data", Command::ReadUserData, 1},
    {"read-address", Command::ReadAddress, 2}, {"write-user-data", Command::WriteUserData, 0},
    {"read-lock", Command::ReadLock, 0},    {"chip-info", Command::ReadChipInfo, 0},
    {"read-keys", Command::ReadKeys, 0},    {"read-bsl", Command::ReadBsl, 1},
    {"write-bsl", Command::WriteBsl, 0},    {"se-upgrade", Command::SeUpgrade, 0},
    {"program-se", Command::ProgramSe, 0},  {"offline", std::nullopt, 0},
};

std::string JsonEscape(const std::string& s) {
    std::string o;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o.push_back('\\');
            o.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o.push_back(static_cast<char>(c));
        }
    }
    return o;
}

// What happened on each channel, from the core's outcome signals.
struct Outcome {
    bool started = false;
    bool ended = false;
    bool failed = false;
    bool timedOut = false;
    bool lost = false;
    std::uint8_t lastStatus = 0;
    bool statusSeen = false;
};

}  // namespace

const ChipCommand* FindChipCommand(const std::string& name) {
    for (const auto& c : kChipCommands)
        if (name == c.name) return &c;
    return nullptr;
}

bool IsChipCommand(const std::string& name) { return FindChipCommand(name) != nullptr; }

int RunChipCommand(const Args& args) {
    const ChipCommand* cc = FindChipCommand(args.command);
    if (cc == nullptr) return kExitBadInput;
    if (static_cast<int>(args.operands.size()) != cc->operands) {
        std::fprintf(stderr, "velcor-cli: %s takes %d argument(s)\n", cc->name, cc->operands);
        return kExitBadInput;
    }
    const bool json = args.has("--json");
    // One event a line, as it happens, also into a pipe.
    if (json) std::setvbuf(stdout, nullptr, _IOLBF, 0);
    LinkSession s(args, json);
    Host& h = s.host();
    InstallSubsystems(h);
    s.op().lineErrorAnswer = args.has("--ignore-line-errors") ? Answer::Ok : Answer::Abort;
    const std::string onVerify = args.value("--on-verify-error", "abort");
    if (onVerify != "abort" && onVerify != "continue") {
        std::fprintf(stderr, "velcor-cli: --on-verify-error takes continue or abort\n");
        return kExitBadInput;
    }
    s.op().defaultAnswer = onVerify == "continue" ? Answer::Yes : Answer::Abort;

    std::array<Outcome, kChannelCount> out{};
    h.statusReported.connect([&](int ch, std::uint8_t code) {
        out[static_cast<std::size_t>(ch)].lastStatus = code;
        out[static_cast<std::size_t>(ch)].statusSeen = true;
    });
    h.operationStarted.connect([&](int ch) {
        auto& o = out[static_cast<std::size_t>(ch)];
        o = Outcome{};
        o.started = true;
        if (json) std::printf("{\"event\":\"start\",\"channel\":%d,\"operation\":%d}\n", ch + 1,
                              h.link.channel(ch).pendingOp);
    });
    h.operationEnded.connect([&](int ch, bool failed) {
        auto& o = out[static_cast<std::size_t>(ch)];
        o.ended = true;
        o.failed = failed;
        if (json) std::printf("{\"event\":\"end\",\"channel\":%d,\"failed\":%s,\"status\":%d}\n", ch + 1,
                              failed ? "true" : "false", o.statusSeen ? o.lastStatus : -1);
    });
    h.log.lineAdded.connect([&](const std::string& line) {
        if (line.size() > 11 && line.find("操作超时！") != std::string::npos) {
            // "> HH:mm:ss C%d: 操作超时！"
            const int ch = std::atoi(line.c_str() + 12) - 1;
            if (ch >= 0 && ch < kChannelCount) out[static_cast<std::size_t>(ch)].timedOut = true;
        }
        if (json) std::printf("{\"event\":\"log\",\"text\":\"%s\"}\n", JsonEscape(line).c_str());
    });
    if (json) {
        h.gauges.changed.connect([&](int ch) {
            const Gauge& g = h.gauges.at(ch);
            std::printf("{\"event\":\"gauge\",\"channel\":%d,\"progress\":%d,\"maximum\":%d,\"colour\":\"%s\"}\n",
                        ch + 1, g.progress, g.maximum, g.colour == GaugeColour::Red ? "red" : "blue");
        });
    }
    s.onHangup = [&](int ch) { out[static_cast<std::size_t>(ch)].lost = true; };

    if (!s.start()) return kExitBadInput;
    if (int rc = PrepareJob(h, args); rc != kExitOk) return rc;
    if (args.command == "read-address") {
        const auto addr = ParseOperatorInteger(args.operands[0], IntegerWidth::Bits32);
        const auto len = ParseOperatorInteger(args.operands[1], IntegerWidth::Bits32);
        if (!addr || !len || *len < 16 || *len > 4096) {
            std::fprintf(stderr, "velcor-cli: read-address ADDR LEN, LEN 16..4096\n");
            return kExitBadInput;
        }
        h.commandState.askReadAddress = [&h, a = static_cast<std::uint32_t>(*addr),
                                         l = static_cast<std::uint32_t>(*len)] {
            h.chip.readAddressStart = a & ~0xFu;
            h.chip.readAddressLength = l;
        };
    }

    // Identification: every opened port, or 2 s.
    s.runUntil([] { return false; }, 60);
    s.runUntil([&] { return s.connectedCount() == s.openedCount(); }, 2000);
    if (h.state.unitCount == 0) {
        std::fprintf(stderr, "velcor-cli: no programmer unit found\n");
        return kExitNoUnit;
    }

    // The window's timers.
    QTimer t1;
    t1.setTimerType(Qt::PreciseTimer);
    QObject::connect(&t1, &QTimer::timeout, [&h] { Timer1Timer(h); });
    t1.start(10);

    if (!cc->command) {
        for (int ch = 0; ch < kChannelCount; ++ch)
            if (h.link.channel(ch).port != nullptr && h.link.channel(ch).port->isOpen()) SendRun(h, ch);
        s.runUntil([] { return false; }, 100);
        h.FormClose();
        return kExitOk;
    }
    const std::size_t logBefore = h.log.size();
    if (!RunCommand(h, *cc->command)) {
        h.FormClose();
        return kExitBadInput;
    }
    auto anyBusy = [&] {
        if (CommandStarting(h)) return true;
        for (int ch = 0; ch < kChannelCount; ++ch)
            if (h.link.channel(ch).busy) return true;
        return false;
    };
    // Channels start one after another for Download and Auto.
    s.runUntil([&] { return !anyBusy(); }, 24 * 3600 * 1000);
    (void)logBefore;

    int rc = kExitOk;
    int ok = 0;
    int failed = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const Outcome& o = out[static_cast<std::size_t>(ch)];
        if (!o.started) continue;
        if (!o.failed) {
            ++ok;
            continue;
        }
        ++failed;
        int code = kExitUnitStatus;
        if (o.lost) code = kExitLinkLost;
        else if (o.timedOut) code = kExitTimeout;
        else if (o.statusSeen && o.lastStatus == 0x31) code = kExitVerify;
        if (rc == kExitOk || code > rc) rc = code;
    }
    if (ok + failed == 0) rc = kExitNoUnit;
    // Read-back commands save what was read.
    if (rc == kExitOk && cc->operands == 1) {
        const std::string& path = args.operands[0];
        bool saved = false;
        if (args.command == "read-memory") saved = SaveMainFlash(h, path);
        else if (args.command == "read-user-data") saved = SaveUserData(h, path);
        else if (args.command == "read-bsl") saved = SaveBsl(h, path);
        if (!saved) rc = kExitFailure;
    }
    if (json)
        std::printf("{\"event\":\"summary\",\"command\":\"%s\",\"ok\":%d,\"failed\":%d,\"exit\":%d}\n", cc->name, ok,
                    failed, rc);
    std::fprintf(stderr, "velcor-cli: %s: %d channel(s) ok, %d failed\n", cc->name, ok, failed);
    h.FormClose();
    return rc;
}

}  // namespace velcor::cli
