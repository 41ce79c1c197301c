// A host with every subsystem installed, a part chosen and units connected
// over fake ports: the starting point of command and reply tests.
#pragma once
#include <string>

#include "app/part_by_name.h"
#include "app/setup.h"
#include "support/host_fixture.h"

namespace velcor::testing {

// Confirms a part as the chip selection dialog and the device button do.
inline void SelectPart(Host& host, const std::string& name) {
    std::string error;
    ASSERT_TRUE(ConfirmPartByName(host, name, "", error)) << error;
}

class ProgrammerFixture : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        InstallSubsystems(*host);
        host->Startup(appDir, {});
        clock.advance(60);
    }
    // Marks channels as opened and identified, as a search would.
    void connect(std::initializer_list<int> channels) {
        for (int ch : channels) {
            std::string err;
            port(ch).open("/dev/fake" + std::to_string(ch), err);
            Core(*host).link.channel(ch).connected = 1;
            ++Core(*host).state.unitCount;
        }
    }
    void clearWrites() {
        for (auto& p : ports) {
            p.written.clear();
            p.writes.clear();
        }
    }
    // Decoded packets the channel wrote (check value included).
    std::vector<std::vector<std::uint8_t>> packets(int ch) { return DecodedPackets(port(ch)); }
};

}  // namespace velcor::testing
