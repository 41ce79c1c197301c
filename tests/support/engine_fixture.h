// An engine on its own, built from fakes (ports, clock, operator, port
// listing), an event sink that records what it hears and a job host that
// collects or refuses the settings: for tests of the engine without the
// application around it.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/fakes.h"

namespace velcor::testing {

class RecordingEvents : public EngineEvents {
public:
    void logLine(const std::string& line) override { lines.push_back(line); }
    void channelStarted(int channel) override { started.push_back(channel); }
    void gaugeChanged(int, const Gauge&) override {}
    void gaugesLaidOut(int) override {}
    void channelEnded(int channel, const Outcome&) override { ended.push_back(channel); }
    void statusReported(int, std::uint8_t) override {}
    void unitIdentified(int, const std::string&) override {}
    void imageChanged(ImageArea, std::uint32_t, std::uint32_t) override {}
    void serialAdvanced(std::uint32_t) override {}
    void totalsChanged(std::int32_t) override {}
    void codeChipStarted(int, const std::string&) override {}
    void codeChipEnded(int, const std::string&, const Outcome&) override {}

    std::vector<std::string> lines;
    std::vector<int> started;
    std::vector<int> ended;
};

class StubJob : public JobHost {
public:
    bool collectSettings() override {
        ++collected;
        return collects;
    }
    bool writeLog(const std::string&) override { return true; }
    bool chooseReadAddress() override { return true; }
    int openProject(const std::string&) override { return 0; }
    void closeMainWindow() override {}

    bool collects = true;
    int collected = 0;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EngineParts parts;
        parts.clock = &clock;
        parts.op = &op;
        parts.portSystem = &portSystem;
        for (int i = 0; i < kChannelCount; ++i) parts.ports[static_cast<std::size_t>(i)] = &ports[static_cast<std::size_t>(i)];
        engine = std::make_unique<Engine>(edition, parts, events, job);
    }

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
