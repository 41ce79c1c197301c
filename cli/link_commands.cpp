// The chip commands of velcor-cli: search, prepare the job, run the command
// on the connected units exactly as the window's button would, wait until
// every started channel has ended, and exit with a code that says how.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "cli/json_events.h"
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

#include "cli/job.h"
#include "cli/link_session.h"
#include "app/read_address.h"
#include "cli/cmd_records.h"
#include "records/production_records.h"
#include "app/object_files.h"
#include "link/packets.h"
#include "engine/commands.h"
#include "app/control_settings.h"
#include "app/setup.h"
#include "app/host_commands.h"
#include "engine/ticks.h"
#include "engine/serial_number.h"

namespace velcor::cli {

namespace {

// One chip command: the name typed, the engine command it runs, and the exact number of operands
// it must get.
struct ChipCommand {
    const char* name;
    std::optional<Command> command;  // nullopt: offline
    int operands;                    // read-memory OUT, read-address ADDR LEN, ...
};

// offline has no engine command; it goes down the separate run-packet path in RunChipCommand.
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

void Emit(const QJsonObject& event) { EmitJson(event); }

// What happened on each channel, from the engine's typed events.
struct ChannelResult {
    bool started = false;
    bool ended = false;
    // Set by operationEnded; its failed() decides whether the channel counts as ok or failed.
    velcor::Outcome outcome;
};

// The exit code a failed channel stands for.
int ExitCodeOf(const velcor::Outcome& o) {
    // Maps an outcome kind to an exit code; RunChipCommand keeps the largest code over all failed
    // channels.
    switch (o.kind) {
        case OutcomeKind::Ok: return kExitOk;
        case OutcomeKind::LinkLost: return kExitLinkLost;
        case OutcomeKind::Timeout: return kExitTimeout;
        case OutcomeKind::VerifyMismatch: return kExitVerify;
        case OutcomeKind::UnitStatus: return kExitUnitStatus;
        case OutcomeKind::Refused: return kExitFailure;
        case OutcomeKind::Interrupted: return kExitInterrupted;
        case OutcomeKind::NotRecorded: return kExitNotRecorded;
    }
    // Reached only for a kind value outside the listed cases.
    return kExitFailure;
}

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
    // The operand count must match exactly; for example, read-address given only an address is
    // refused.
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
    // The damaged-line question is answered Ok with --ignore-line-errors and Abort otherwise.
    s.op().lineErrorAnswer = args.has("--ignore-line-errors") ? Answer::Ok : Answer::Abort;
    const std::string onVerify = args.value("--on-verify-error", "abort");
    if (onVerify != "abort" && onVerify != "continue") {
        std::fprintf(stderr, "velcor-cli: --on-verify-error takes continue or abort\n");
        return kExitBadInput;
    }
    // Other questions get Yes with --on-verify-error continue, and Abort by default.
    s.op().defaultAnswer = onVerify == "continue" ? Answer::Yes : Answer::Abort;

    // Indexed by engine channel. A channel that never starts stays unstarted and is left out of
    // the final counts.
    std::array<ChannelResult, kChannelCount> out{};
    h.operationStarted.connect([&](int ch) {
        auto& o = out[static_cast<std::size_t>(ch)];
        // A new start clears whatever an earlier operation left on the same channel.
        o = ChannelResult{};
        o.started = true;
        if (json)
            Emit({{"event", "start"}, {"channel", ch + 1}, {"operation", h.engine().link.channel(ch).pendingOp}});
    });
    h.operationEnded.connect([&](int ch, const velcor::Outcome& outcome) {
        auto& o = out[static_cast<std::size_t>(ch)];
        o.ended = true;
        o.outcome = outcome;
        if (!json) return;
        QJsonObject e{{"event", "end"},
                      {"channel", ch + 1},
                      {"failed", outcome.failed()},
                      {"outcome", OutcomeKindName(outcome.kind)},
                      {"status", outcome.status}};
        // Only a verify mismatch carries the failing address, printed as eight hex digits.
        if (outcome.kind == OutcomeKind::VerifyMismatch)
            e.insert("address", QString::asprintf("0x%08X", static_cast<unsigned>(outcome.address)));
        Emit(e);
    });
    if (json) {
        h.log.lineAdded.connect(
            [](const std::string& line) { Emit({{"event", "log"}, {"text", QString::fromStdString(line)}}); });
        h.gauges.changed.connect([&](int ch) {
            const Gauge& g = h.gauges.at(ch);
            Emit({{"event", "gauge"},
                  {"channel", ch + 1},
                  {"progress", g.progress},
                  {"maximum", g.maximum},
                  {"colour", g.colour == GaugeColour::Red ? "red" : "blue"}});
        });
    }

    // A false from start ends the command as bad input, before the records are opened.
    if (!s.start()) return kExitBadInput;
    // Every chip's row is committed before its end is reported above.
    ProductionRecords records;
    if (!OpenRecords(records, h, args)) {
        h.Shutdown();
        return RecordsOpenFailure(records);
    }
    // The project, the part, the loads and the flags are applied only after the records are open.
    if (int rc = PrepareJob(h, args); rc != kExitOk) return rc;
    if (args.command == "read-address") {
        const auto addr = ParseOperatorInteger(args.operands[0], IntegerWidth::Bits32);
        const auto len = ParseOperatorInteger(args.operands[1], IntegerWidth::Bits32);
        // LEN must lie in 16..4096; for example, 0x100 parses to 256 and is accepted, while 8 is
        // refused.
        if (!addr || !len || *len < 16 || *len > 4096) {
            std::fprintf(stderr, "velcor-cli: read-address ADDR LEN, LEN 16..4096\n");
            return kExitBadInput;
        }
        SetReadAddress(h, static_cast<std::uint32_t>(*addr), static_cast<std::uint32_t>(*len));
    }

    int expected = 0;
    if (args.has("--expect-units")) {
        const auto n = ParseOperatorInteger(args.value("--expect-units"), IntegerWidth::Bits32);
        // The count must lie in 1..kChannelCount. Without the option, expected stays 0, so the
        // later comparison never refuses.
        if (!n || *n < 1 || *n > static_cast<std::uint64_t>(kChannelCount)) {
            std::fprintf(stderr, "velcor-cli: --expect-units takes 1..%d, got '%s'\n", kChannelCount,
                         args.value("--expect-units").c_str());
            return kExitBadInput;
        }
        expected = static_cast<int>(*n);
    }

    // Identification: every opened port, or 2 s.
    s.runUntil([] { return false; }, 60);
    s.runUntil([&] { return s.connectedCount() == s.openedCount(); }, 2000);
    if (s.interrupted()) {
        h.Shutdown();
        return kExitInterrupted;
    }
    // Both unit checks shut the host down and return kExitNoUnit before any command packet is
    // sent.
    if (h.engine().state.unitCount == 0) {
        std::fprintf(stderr, "velcor-cli: no programmer unit found (%d port(s) opened)\n", s.openedCount());
        h.Shutdown();
        return kExitNoUnit;
    }
    if (h.engine().state.unitCount < expected) {
        std::fprintf(stderr, "velcor-cli: %d unit(s) expected, %d identified: nothing was sent\n", expected,
                     static_cast<int>(h.engine().state.unitCount));
        h.Shutdown();
        return kExitNoUnit;
    }

    // The window's timers.
    QTimer t1;
    t1.setTimerType(Qt::PreciseTimer);
    // TickChannels runs every 10 ms from here on, for as long as the timer lives.
    QObject::connect(&t1, &QTimer::timeout, [&h] { TickChannels(h); });
    t1.start(10);

    if (!cc->command) {
        // OffLinMN8Click: the run packet on every open channel, 50 ms after
        // each channel (a skipped one too).
        h.LogLine("启动脱机烧写监控模式！");
        // A channel without an open port gets no run packet but still takes its 50 ms; an
        // interruption stops the loop.
        for (int ch = 0; ch < kChannelCount && !s.interrupted(); ++ch) {
            if (h.engine().link.channel(ch).port != nullptr && h.engine().link.channel(ch).port->isOpen()) SendRun(h, ch);
            s.runUntil([] { return false; }, 50);
        }
        s.runUntil([] { return false; }, 100);
        h.Shutdown();
        // The offline summary reports only the unit count, with exit 0.
        if (json) EmitSummary(cc->name, kExitOk, {{"units", static_cast<int>(h.engine().state.unitCount)}});
        return kExitOk;
    }
    const std::size_t logBefore = h.log.size();
    // A false from RunCommand ends as bad input, and nothing is waited for.
    if (!RunCommand(h, *cc->command)) {
        h.Shutdown();
        return kExitBadInput;
    }
    // True while the command is still starting or while any channel reports busy.
    auto anyBusy = [&] {
        if (CommandStarting(h)) return true;
        for (int ch = 0; ch < kChannelCount; ++ch)
            if (h.engine().link.channel(ch).busy) return true;
        return false;
    };
    // Channels start one after another for Download and Auto.
    s.runUntil([&] { return !anyBusy(); }, 24 * 3600 * 1000);
    if (s.interrupted()) {
        h.Shutdown();
        // An interrupted run reports no channel counts, only the exit code.
        if (json) Emit({{"event", "summary"}, {"command", cc->name}, {"exit", kExitInterrupted}});
        return kExitInterrupted;
    }
    (void)logBefore;

    int rc = kExitOk;
    int ok = 0;
    int failed = 0;
    // Worked example: channel 1 ok, channel 2 timeout and channel 3 verify mismatch give ok 1,
    // failed 2, and the larger of kExitTimeout and kExitVerify as the exit code.
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const ChannelResult& o = out[static_cast<std::size_t>(ch)];
        if (!o.started) continue;
        if (!o.outcome.failed()) {
            ++ok;
            continue;
        }
        ++failed;
        const int code = ExitCodeOf(o.outcome);
        // The first failure replaces kExitOk; a later failure replaces the code only if its own
        // code is larger.
        if (rc == kExitOk || code > rc) rc = code;
    }
    // If no channel started, the result counts as no unit, even though units were identified.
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
    // With on-line serial numbers the next run starts at the next number.
    const bool serials = h.engine().settings.sn.online && cc->command == Command::Auto;
    if (json) {
        QJsonObject summary{{"event", "summary"}, {"command", cc->name}, {"ok", ok}, {"failed", failed}, {"exit", rc}};
        if (serials) summary.insert("nextSerial", static_cast<qint64>(h.engine().settings.sn.snValue));
        Emit(summary);
    }
    if (serials) std::fprintf(stderr, "velcor-cli: next S/N 0x%08X\n", static_cast<unsigned>(h.engine().settings.sn.snValue));
    // The plain summary goes to stderr in every mode, so in JSON mode it does not mix with the
    // event lines on stdout.
    std::fprintf(stderr, "velcor-cli: %s: %d channel(s) ok, %d failed\n", cc->name, ok, failed);
    h.Shutdown();
    return rc;
}

}  // namespace velcor::cli
