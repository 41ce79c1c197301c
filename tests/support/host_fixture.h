// A core host wired to fake ports, a manual clock and a scripted operator.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "app/host.h"
#include "app/host_internal.h"
#include "support/fakes.h"
#include "support/fixture_helpers.h"

namespace velcor::testing {

// Each test gets a fresh temporary folder and a Host built on this fixture's fakes. The host is
// declared last, so it is destroyed first, before the fakes it points to. TearDown removes the
// folder, while the host lives until the fixture itself is destroyed.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        appDir = FreshTestFolder("velcor-test-");
        host = std::make_unique<Host>(edition, FakeParts(clock, op, portSystem, ports));
    }
    void TearDown() override { std::filesystem::remove_all(appDir); }

    FakePort& port(int ch) { return ports[static_cast<std::size_t>(ch)]; }

    Edition edition = Edition::English;
    ManualClock clock;
    ScriptedOperator op;
    FakePortSystem portSystem;
    std::array<FakePort, kChannelCount> ports;
    std::string appDir;
    std::unique_ptr<Host> host;
};

}  // namespace velcor::testing
