// What the test fixtures share: a fresh folder for the running test and the
// packets a fake port was sent, decoded.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "link/frame_codec.h"
#include "link/status_codes.h"
#include "support/fakes.h"

namespace velcor::testing {

// A fresh, empty folder named after the running test and the process (two
// checkouts may run the same test at once), with a trailing '/'.
inline std::string FreshTestFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string dir =
        (fs::temp_directory_path() / (prefix + name + "-" + std::to_string(::getpid()))).string() + "/";
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// An engine's parts made of fakes (a Host is built from the same parts).
inline EngineParts FakeParts(ManualClock& clock, ScriptedOperator& op, FakePortSystem& portSystem,
                             std::array<FakePort, kChannelCount>& ports) {
    EngineParts parts;
    parts.clock = &clock;
    parts.op = &op;
    parts.portSystem = &portSystem;
    for (int i = 0; i < kChannelCount; ++i) parts.ports[static_cast<std::size_t>(i)] = &ports[static_cast<std::size_t>(i)];
    return parts;
}

// The packets written to `port`, decoded (check value included).
inline std::vector<std::vector<std::uint8_t>> DecodedPackets(const FakePort& port) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& w : port.writes) {
        std::vector<std::uint8_t> p(w.size());
        std::size_t n = 0;
        if (Link::SlipDecode(w.data(), w.size(), p.data(), p.size(), n) == kStatusOk) {
            p.resize(n);
            out.push_back(p);
        }
    }
    return out;
}

}  // namespace velcor::testing
