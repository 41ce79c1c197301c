// An engine on its own, built from fakes (ports, clock, operator, port
// listing), an event sink that records what it hears and a job host that
// hands over the settings a test set (or refuses them): for tests of the
// engine without the application around it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/chip_record.h"
#include "engine/engine.h"
#include "link/frame_codec.h"
#include "link/job_settings.h"
#include "link/status_codes.h"
#include "support/fakes.h"
#include "support/fixture_helpers.h"

namespace velcor::testing {

// Everything the engine tells: every log line, the channels' starts and
// ends with their outcomes, the gauges as last announced, status codes, the
// units' names, rewritten image ranges, serial numbers, totals, code chips
// and the ends it committed.
class RecordingEvents : public EngineEvents {
public:
    void logLine(const std::string& line) override { lines.push_back(line); }
    void channelStarted(int channel) override { started.push_back(channel); }
    void gaugeChanged(int channel, const Gauge& gauge) override {
        gauges[static_cast<std::size_t>(channel)] = gauge;
        ++gaugeChanges;
    }
    void gaugesLaidOut(int visible) override { visibleGauges.push_back(visible); }
    void channelEnded(int channel, const Outcome& outcome) override {
        ended.push_back(channel);
        endings.emplace_back(channel, outcome);
    }
    void statusReported(int channel, std::uint8_t code) override { statuses.emplace_back(channel, code); }
    void unitIdentified(int channel, const std::string& text) override {
        unitText[static_cast<std::size_t>(channel)] = text;
        identified.push_back(text);
    }
    void imageChanged(ImageArea area, std::uint32_t start, std::uint32_t end) override {
        images.emplace_back(area, start, end);
    }
    void serialAdvanced(std::uint32_t next) override { serials.push_back(next); }
    void totalsChanged(std::int32_t okTotal) override { totals.push_back(okTotal); }
    void codeChipStarted(int channel, const std::string& code) override {
        codeStarts.emplace_back(channel, code);
        if (onCodeChipStarted) onCodeChipStarted(channel, code);
    }
    void codeChipEnded(int channel, const std::string& code, const Outcome& outcome) override {
        codeEnds.emplace_back(channel, code, outcome);
        if (onCodeChipEnded) onCodeChipEnded(channel, code, outcome);
    }
    bool commitEnd(int channel, const std::string* code, const Outcome& outcome) override {
        commits.emplace_back(channel, code != nullptr ? std::optional<std::string>(*code) : std::nullopt, outcome);
        return recordEnd ? recordEnd(channel, code, outcome) : true;
    }

    const Gauge& gauge(int channel) const { return gauges[static_cast<std::size_t>(channel)]; }
    // Outcomes announced for one channel, in order.
    std::vector<Outcome> outcomesOf(int channel) const {
        std::vector<Outcome> out;
        for (const auto& [ch, o] : endings)
            if (ch == channel) out.push_back(o);
        return out;
    }
    // How often an image area was announced as rewritten.
    int imageChanges(ImageArea area) const {
        int n = 0;
        for (const auto& i : images) n += std::get<0>(i) == area ? 1 : 0;
        return n;
    }

    std::vector<std::string> lines;
    std::vector<int> started;
    std::vector<int> ended;
    std::vector<std::pair<int, Outcome>> endings;
    std::array<Gauge, kChannelCount> gauges{};
    int gaugeChanges = 0;
    std::vector<int> visibleGauges;
    std::vector<std::pair<int, std::uint8_t>> statuses;
    std::array<std::string, kChannelCount> unitText{};
    std::vector<std::string> identified;
    std::vector<std::tuple<ImageArea, std::uint32_t, std::uint32_t>> images;
    std::vector<std::uint32_t> serials;
    std::vector<std::int32_t> totals;
    std::vector<std::pair<int, std::string>> codeStarts;
    std::vector<std::tuple<int, std::string, Outcome>> codeEnds;
    std::vector<std::tuple<int, std::optional<std::string>, Outcome>> commits;
    // Runs as a code chip starts (to look at the engine then).
    std::function<void(int channel, const std::string& code)> onCodeChipStarted;
    // Runs as a code chip's end is announced.
    std::function<void(int channel, const std::string& code, const Outcome& outcome)> onCodeChipEnded;
    // Whether an end goes on record (unset: every end does).
    std::function<bool(int channel, const std::string* code, const Outcome& outcome)> recordEnd;
};

// The job host: hands the engine the settings the test set (`settings`, when
// set, replace the engine's job settings at each collection), counts what it
// was asked, writes the recorded log lines where asked and answers the rest
// as the test says.
class StubJob : public JobHost {
public:
    bool collectSettings() override {
        ++collected;
        if (!collects) return false;
        if (settings && records != nullptr) records->settings = *settings;
        if (onCollect) onCollect();
        return true;
    }
    void composeHeader() override { ++composed; }
    bool writeLog(const std::string& path) override {
        logsWritten.push_back(path);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        if (lines != nullptr)
            for (const auto& line : *lines) out << line << '\n';
        return static_cast<bool>(out.flush());
    }
    bool chooseReadAddress() override {
        ++readAddressAsked;
        return readAddress ? readAddress() : readAddressChosen;
    }
    int openProject(const std::string& path) override {
        projectsOpened.push_back(path);
        return openResult;
    }
    void closeMainWindow() override { ++closeRequests; }
    bool recordsReady() override { return ready ? ready() : true; }
    bool reserveSerials(std::uint32_t& value, int count, std::uint32_t gain) override {
        return reserve ? reserve(value, count, gain) : true;
    }

    // What a collection hands over.
    bool collects = true;
    std::optional<JobSettings> settings;
    std::function<void()> onCollect;
    PacketRecords* records = nullptr;
    const std::vector<std::string>* lines = nullptr;
    bool readAddressChosen = true;
    std::function<bool()> readAddress;  // the read-address dialog, when set
    int openResult = 0;
    std::function<bool()> ready;
    std::function<bool(std::uint32_t&, int, std::uint32_t)> reserve;

    int collected = 0;
    int composed = 0;
    int readAddressAsked = 0;
    int closeRequests = 0;
    std::vector<std::string> logsWritten;
    std::vector<std::string> projectsOpened;
};

// The part of that catalogue name as a confirmed selection leaves it in the
// engine's records: the chip record derived from the name with its page
// geometry and derived values, the part's option bytes in the job settings,
// the part selected and no image loaded.
inline void UsePart(Engine& engine, const std::string& name) {
    const auto where = FindPart(name);
    ASSERT_FALSE(where.empty()) << name;
    ChipRecord& chip = engine.chip;
    chip.isEfm8 = where[0].family == Family::Efm8 ? 1 : 0;  // the family chosen first
    DeriveChipRecord(chip, where[0].family, where[0].series, name);
    if (chip.isEfm8 == 1) ApplyEfm8Settings(chip);
    else ApplyPageGeometry(chip);
    if (chip.isEfm8 == 0)
        chip.pageCountWord = static_cast<std::uint16_t>(static_cast<std::uint32_t>(chip.flashSizeKB) * 1024u / chip.pageSize);
    ApplyDerivedValues(chip);
    TakePartOptionBytes(engine.settings, chip);
    engine.images.bslHasData = 0;
    engine.images.seImageLoaded = 0;
    engine.state.imageLoaded = 0;
    engine.state.chipSelected = 1;
}

class EngineFixture : public ::testing::Test {
protected:
    // Tests that loop over cases may call SetUp again: the engine is built anew
    // (the fakes stay as they are; Rebuild starts them over too).
    void SetUp() override {
        engine.reset();
        appDir = FreshTestFolder("velcor-engine-test-");
        engine = std::make_unique<Engine>(edition, FakeParts(clock, op, portSystem, ports), events, job);
        job.records = engine.get();
        job.lines = &events.lines;
    }
    void TearDown() override {
        engine.reset();
        std::filesystem::remove_all(appDir);
    }

    FakePort& port(int ch) { return ports[static_cast<std::size_t>(ch)]; }

    // Starts the test over: fresh fakes, sink, job host and engine (for
    // tests that loop over a table of cases).
    void Rebuild() {
        engine.reset();
        clock = ManualClock{};
        op = ScriptedOperator{};
        portSystem = FakePortSystem{};
        for (auto& p : ports) p = FakePort{};
        events = RecordingEvents{};
        job = StubJob{};
        SetUp();
    }

    // Opens the channels' ports and marks their units connected, as a search would.
    void connect(std::initializer_list<int> channels) {
        for (int ch : channels) {
            std::string error;
            port(ch).open("ttyV" + std::to_string(ch), error);
            engine->link.channel(ch).connected = 1;
        }
    }

    // Log lines of one channel, without time stamp and prefix.
    std::vector<std::string> channelLines(int ch) const {
        const std::string tag = " C" + std::to_string(ch + 1) + ": ";
        std::vector<std::string> out;
        for (const auto& l : events.lines) {
            const auto at = l.find(tag);
            if (l.rfind("> ", 0) == 0 && at != std::string::npos && at <= 11) out.push_back(l.substr(at + tag.size()));
        }
        return out;
    }
    bool logged(int ch, const std::string& text) const {
        for (const auto& l : channelLines(ch))
            if (l == text) return true;
        return false;
    }

    // Decoded packets the channel wrote (check value included).
    std::vector<std::vector<std::uint8_t>> packets(int ch) { return DecodedPackets(port(ch)); }

    // A fresh folder of the test's own (the program directory of tests that need one).
    std::string appDir;
    Edition edition = Edition::English;
    ManualClock clock;
    ScriptedOperator op;
    FakePortSystem portSystem;
    std::array<FakePort, kChannelCount> ports;
    RecordingEvents events;
    StubJob job;
    std::unique_ptr<Engine> engine;
};

}  // namespace velcor::testing
