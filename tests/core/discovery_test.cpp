// Port list, search and connect, identify replies, lost ports, Disconnect.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "engine/discovery.h"
#include "app/models.h"
#include "support/engine_fixture.h"

namespace velcor {
namespace {

using testing::EngineFixture;
using Bytes = std::vector<std::uint8_t>;

TEST(ConnectionFile, LineRules) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> ports;
    };
    // The heading must read exactly [Connection], and the lower-case one yields nothing; DEV keys
    // match in any case, TOTDEV and other keys are skipped, and a later heading does not end the
    // section. COM values are upper-cased, paths are kept as written, X7 yields an empty name, and
    // a byte-order mark, CRLF line ends and blanks around keys, values and the heading are all
    // tolerated.
    const Case cases[] = {
        {"section, case folding, TOTDEV skipped", "[Connection]\ndev1=com12\nTotDev=2\nDEV2=COM3\n", {"COM12", "COM3"}},
        {"lines before the section are ignored", "DEV1=COM1\n[Connection]\nDEV2=COM2\n", {"COM2"}},
        {"no section line", "DEV1=COM1\n[connection]\nDEV2=COM2\n", {}},
        {"a later DEV line under another heading is taken", "[Connection]\nDEV1=COM1\n[Other]\nDEV9=COM9\n", {"COM1", "COM9"}},
        {"a taken line without a C gives an empty name", "[Connection]\nDEV1=X7\n", {""}},
        {"CRLF line ends", "[Connection]\r\nDEV1=COM5\r\nDEV2=COM6\r\n", {"COM5", "COM6"}},
        {"a device path is taken as written", "[Connection]\nDEV1=/dev/ttyUSB0\nDEV2=/dev/serial/by-id/usb-Foo_Bar\n",
         {"/dev/ttyUSB0", "/dev/serial/by-id/usb-Foo_Bar"}},
        {"other lines skipped", "[Connection]\n; note\nBAUD=1000000\nDEV1=COM4\n", {"COM4"}},
        {"a UTF-8 byte-order mark before the section", "\xEF\xBB\xBF[Connection]\r\nDEV1=/dev/ttyUSB0\r\n",
         {"/dev/ttyUSB0"}},
        {"blanks around the key, the = and the value", "[Connection]\n DEV1 = /dev/ttyUSB1 \nDEV2 =COM7\n",
         {"/dev/ttyUSB1", "COM7"}},
        {"blanks around the section line", "  [Connection]  \nDEV1=/dev/a\n", {"/dev/a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseConnectionFile(c.text), c.ports) << c.name;
}

class Discovery : public EngineFixture {
protected:
    void writeConfig(const std::string& text) {
        // Overwrites ConfigRtq.ini in the fixture's directory.
        std::ofstream f(appDir + "ConfigRtq.ini");
        f << text;
    }
    // The search the start-up runs, from the program directory.
    void start() {
        engine->state.appDir = appDir;
        SearchAndConnect(*engine);
    }
    // A decoded identify reply, as the unit sends it.
    static Bytes IdentifyReply(const std::string& name, std::uint8_t hw = 0x36, int nOverride = -1) {
        // Layout: bytes 0 to 2 are the header A3 A5 35, byte 3 the name length, byte 23 the
        // hardware byte, and the name starts at byte 27 followed by a zero. For a 12-character
        // name that makes 40 bytes. nOverride replaces the byte 3 value when it is 0 or more.
        Bytes p(27 + name.size() + 1, 0);
        p[0] = 0xA3;
        p[1] = 0xA5;
        p[2] = 0x35;
        p[3] = static_cast<std::uint8_t>(nOverride >= 0 ? nOverride : static_cast<int>(name.size()));
        p[23] = hw;
        for (std::size_t i = 0; i < name.size(); ++i) p[27 + i] = static_cast<std::uint8_t>(name[i]);
        p.back() = 0;
        return p;
    }
    void reply(int ch, const Bytes& packet) {
        // Room for the worst-case encoding; the resize trims to the length SlipEncode returns.
        Bytes f(2 * packet.size() + 7);
        f.resize(Link::SlipEncode(packet.data(), packet.size(), f.data()));
        engine->onPortData(ch, f.data(), f.size());
    }
};

// Ports from the connection file replace the system list, so /dev/ttyUSB9 is absent. Entries keep
// file order and are not probed, and the combo text shows the last entry.
TEST_F(Discovery, ConnectionFilePortsAreUnsortedUnprobedInFileOrder) {
    writeConfig("[Connection]\ndev1=com12\nTotDev=2\nDEV2=COM3\n");
    portSystem.devices = {"/dev/ttyUSB9"};
    engine->state.appDir = appDir;
    EnumeratePorts(*engine);
    EXPECT_EQ(engine->portList.items(), (std::vector<std::string>{"COM12", "COM3"}));
    EXPECT_EQ(engine->portList.text(), "COM3");
}

TEST_F(Discovery, AConnectionFileIsFoundWhateverTheCaseOfItsName) {
    // Removes the fixture's file so only the lower-case name exists.
    std::remove((appDir + "ConfigRtq.ini").c_str());
    std::ofstream(appDir + "configrtq.ini") << "[Connection]\nDEV1=/dev/ttyACM3\n";
    portSystem.devices = {"/dev/ttyUSB9"};
    engine->state.appDir = appDir;
    EnumeratePorts(*engine);
    EXPECT_EQ(engine->portList.items(), (std::vector<std::string>{"/dev/ttyACM3"}));
    std::remove((appDir + "configrtq.ini").c_str());
}

TEST_F(Discovery, AConnectionFileThatCannotBeReadIsReported) {
    // A folder where the file should be: there, but nothing can be read.
    std::remove((appDir + "ConfigRtq.ini").c_str());
    ::mkdir((appDir + "ConfigRtq.ini").c_str(), 0755);
    engine->state.appDir = appDir;
    EnumeratePorts(*engine);
    ASSERT_FALSE(op.boxes.empty());
    // rfind at position 0 is a prefix test, since the message may go on after the path.
    EXPECT_EQ(op.boxes.back().rfind("error:Cannot read the connection file " + appDir + "ConfigRtq.ini", 0), 0u);
    ::rmdir((appDir + "ConfigRtq.ini").c_str());
}

TEST_F(Discovery, ConnectionFileWithoutSectionGivesNoDevice) {
    writeConfig("DEV1=COM1\n");
    engine->state.appDir = appDir;
    EnumeratePorts(*engine);
    EXPECT_TRUE(engine->portList.items().empty());
    EXPECT_EQ(engine->portList.text(), "No Device");
}

// The busy COM7 is dropped and the rest are sorted as text, so COM10 comes before COM3. With no
// devices at all, the fixed prompt is shown instead.
TEST_F(Discovery, SystemPortsAreProbedAndSortedAsText) {
    engine->state.appDir = appDir;
    portSystem.devices = {"COM3", "COM10", "COM7"};
    portSystem.busy["COM7"] = true;
    EnumeratePorts(*engine);
    EXPECT_EQ(engine->portList.items(), (std::vector<std::string>{"COM10", "COM3"}));
    EXPECT_EQ(engine->portList.text(), "COM3");
    engine->portList.clear();
    portSystem.devices.clear();
    EnumeratePorts(*engine);
    EXPECT_EQ(engine->portList.text(), "Please Connect Device.......");
}

// Ports open at once, but the identify request, the SLIP-framed header A3 A5 35 with its trailer,
// goes out only at 50 ms, not at 49.
TEST_F(Discovery, SearchOpensListedPortsThenSendsIdentifyAfter50ms) {
    writeConfig("[Connection]\nDEV1=/dev/a\nDEV2=/dev/b\nDEV3=/dev/c\n");
    start();
    EXPECT_EQ(port(0).openName, "/dev/a");
    EXPECT_EQ(port(2).openName, "/dev/c");
    EXPECT_FALSE(port(3).isOpen());
    EXPECT_TRUE(port(0).written.empty());
    clock.advance(49);
    EXPECT_TRUE(port(0).written.empty());
    clock.advance(1);
    const Bytes request = {0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(port(ch).written, request) << ch;
    const auto& lines = events.lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "> 14:03:22 查找设备1 : /dev/a............");
    EXPECT_EQ(lines[2], "> 14:03:22 查找设备3 : /dev/c............");
    // Three ports map to four visible gauges, as in the GaugeLayout cases.
    EXPECT_EQ(events.visibleGauges, std::vector<int>{4});  // three ports: Gauge1..Gauge4
    EXPECT_TRUE(engine->gaugeState.at(3).visible);
    EXPECT_FALSE(engine->gaugeState.at(4).visible);
    EXPECT_EQ(engine->gaugeState.visibleCount(), 4);
}

// A failed open raises one error box; the other ports still get the identify request at 50 ms, and
// the failed one gets none.
TEST_F(Discovery, PortThatCannotBeOpenedIsReportedAndTheSearchGoesOn) {
    writeConfig("[Connection]\nDEV1=/dev/a\nDEV2=/dev/b\nDEV3=/dev/c\n");
    port(1).failOpen = true;
    start();
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0], "error:Error opening serial port:/dev/b");
    clock.advance(50);
    EXPECT_FALSE(port(0).written.empty());
    EXPECT_TRUE(port(1).written.empty());
    EXPECT_FALSE(port(2).written.empty());
}

// The list keeps all twelve names, but only ten ports are opened, the tenth being /dev/p10.
TEST_F(Discovery, MoreThanTenPortsOpensOnlyTheFirstTen) {
    std::string cfg = "[Connection]\n";
    for (int i = 1; i <= 12; ++i) cfg += "DEV" + std::to_string(i) + "=/dev/p" + std::to_string(i) + "\n";
    writeConfig(cfg);
    start();
    EXPECT_EQ(engine->portList.items().size(), 12u);
    EXPECT_EQ(engine->openedPortCount(), 10);
    EXPECT_EQ(port(9).openName, "/dev/p10");
}

TEST_F(Discovery, IdentifyReplies) {
    struct Case {
        const char* name;
        Bytes packet;
        bool connects;
        const char* unit;  // what the unit is announced as
    };
    Bytes truncated = IdentifyReply("Velcor200EFM");
    // 33 bytes end six bytes into the 12-character name that starts at byte 27.
    truncated.resize(33);  // the name is cut short by the end of the reply
    Bytes badHeader = IdentifyReply("Velcor200EFM");
    badHeader[2] = 0x36;
    // Hardware byte 0x36 is announced as V2 and any other value as V1; a name is accepted with a
    // suffix but not when shorter. Zero in byte 3, another name, another header byte 2 or a
    // cut-off reply leave the channel unconnected.
    const Case cases[] = {
        {"plain name, H/W V2", IdentifyReply("Velcor200EFM"), true, "Velcor200EFM - H/W V2"},
        {"any other hardware byte is V1", IdentifyReply("Velcor200EFM", 0x35), true, "Velcor200EFM - H/W V1"},
        {"longer name with a suffix", IdentifyReply("Velcor200EFM V3"), true, "Velcor200EFM V3 - H/W V2"},
        {"byte 3 is 0", IdentifyReply("Velcor200EFM", 0x36, 0), false, ""},
        {"wrong name", IdentifyReply("Velcor200EF"), false, ""},
        {"other device", IdentifyReply("Other200EFM!"), false, ""},
        {"wrong header", badHeader, false, ""},
        {"short reply", truncated, false, ""},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh engine and fixture, so counts and events start from zero.
        Rebuild();
        writeConfig("[Connection]\nDEV1=/dev/a\nDEV2=/dev/b\n");
        start();
        clock.advance(50);
        reply(1, c.packet);
        EXPECT_EQ(engine->link.channel(1).connected, c.connects ? 1 : 0) << c.name;
        EXPECT_EQ(engine->state.unitCount, c.connects ? 1 : 0) << c.name;
        if (c.connects) {
            EXPECT_EQ(events.identified, std::vector<std::string>{c.unit}) << c.name;
            EXPECT_EQ(events.unitText[1], c.unit) << c.name;
            // The log line puts "!" after the name, so "Velcor200EFM - H/W V2" is logged as
            // "Velcor200EFM! - H/W V2", with C2 naming channel 1.
            EXPECT_EQ(events.lines.back(), std::string("> 14:03:22 C2: Found Device : ") +
                                               std::string(c.unit).replace(std::string(c.unit).find(" - H/W"), 0, "!"))
                << c.name;
            EXPECT_TRUE(events.gauge(1).enabled) << c.name;
        } else {
            EXPECT_TRUE(events.identified.empty()) << c.name;
            EXPECT_FALSE(events.gauge(1).enabled) << c.name;
        }
        TearDown();
    }
}

TEST_F(Discovery, NameEndsAtTheFirstControlOrHighByte) {
    writeConfig("[Connection]\nDEV1=/dev/a\n");
    start();
    clock.advance(50);
    // Byte 3 still gives the full 20 characters, but the name stops at the 0x01 byte.
    Bytes p = IdentifyReply("Velcor200EFM\x01garbage");
    reply(0, p);
    EXPECT_EQ(events.identified, std::vector<std::string>{"Velcor200EFM - H/W V2"});
}

TEST_F(Discovery, PortWarningIsLoggedAsALineOfItsChannelAndChangesNothingElse) {
    writeConfig("[Connection]\nDEV1=COM4\nDEV2=COM5\n");
    start();
    clock.advance(50);
    reply(1, IdentifyReply("Velcor200EFM"));
    const std::size_t before = events.lines.size();
    engine->onPortWarning(1, "ttyUSB1: the USB adapter's latency timer is 16 ms");
    engine->onPortWarning(10, "out of range");  // no such channel: ignored
    ASSERT_EQ(events.lines.size(), before + 1);
    // substr(11) skips "> 14:03:22 ", so what is left starts with the channel label.
    EXPECT_EQ(events.lines.back().substr(11), "C2: ttyUSB1: the USB adapter's latency timer is 16 ms");
    EXPECT_EQ(engine->link.channel(1).connected, 1);
    EXPECT_TRUE(port(1).isOpen());
}

TEST_F(Discovery, HangupRemovesTheLostChannelsOwnPortAndDisablesItsGauge) {
    writeConfig("[Connection]\nDEV1=COM4\nDEV2=COM5\nDEV3=COM6\n");
    start();
    clock.advance(50);
    for (int ch = 0; ch < 3; ++ch) reply(ch, IdentifyReply("Velcor200EFM"));
    // Only channel 2's entry COM6, its port and its gauge go; channel 1 stays enabled.
    engine->onPortHangup(2);
    EXPECT_EQ(engine->portList.items(), (std::vector<std::string>{"COM4", "COM5"}));
    EXPECT_EQ(engine->link.channel(2).connected, 0);
    EXPECT_FALSE(port(2).isOpen());
    EXPECT_FALSE(events.gauge(2).enabled);
    EXPECT_TRUE(events.gauge(1).enabled);
    engine->onPortHangup(0);
    engine->onPortHangup(1);
    EXPECT_TRUE(engine->portList.items().empty());
    // Once every channel is lost the list is empty and the combo shows the same prompt as
    // DisconnectAll in the Chinese edition.
    EXPECT_EQ(engine->portList.text(), "请连接设备......");
}

TEST_F(Discovery, DisconnectAllTextDependsOnTheEdition) {
    for (Edition e : {Edition::English, Edition::Chinese}) {
        edition = e;
        // The edition is read at rebuild time, so it is set first.
        Rebuild();
        writeConfig("[Connection]\nDEV1=COM4\n");
        start();
        clock.advance(50);
        reply(0, IdentifyReply("Velcor200EFM"));
        ASSERT_EQ(engine->state.unitCount, 1);
        DisconnectAll(*engine);
        EXPECT_EQ(engine->state.unitCount, 0);
        EXPECT_EQ(engine->link.channel(0).connected, 0);
        EXPECT_FALSE(port(0).isOpen());
        EXPECT_EQ(engine->portList.text(), e == Edition::English ? "Please Connecting....." : "请连接设备......");
        TearDown();
    }
}

TEST_F(Discovery, DisconnectBeforeTheIdentifyStepSendsNothing) {
    writeConfig("[Connection]\nDEV1=COM4\n");
    start();
    DisconnectAll(*engine);
    // Disconnecting before the 50 ms step cancels the pending identify request, so nothing is
    // written even at 100 ms.
    clock.advance(100);
    EXPECT_TRUE(port(0).written.empty());
}

TEST_F(Discovery, RefreshAndComboChangeBindC1Only) {
    engine->state.appDir = appDir;
    portSystem.devices = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    // Refreshing binds channel 0 to the last listed port, the one the combo shows, without opening
    // it; SelectPort then rebinds it.
    RefreshPortList(*engine);
    EXPECT_EQ(engine->link.channel(0).portName, "/dev/ttyUSB1");
    EXPECT_FALSE(port(0).isOpen());
    SelectPort(*engine, "/dev/ttyUSB0");
    EXPECT_EQ(engine->link.channel(0).portName, "/dev/ttyUSB0");
}

TEST(GaugeLayout, ByPortsFound) {
    struct Case {
        int k;
        int visible;
    };
    // As listed: 0 or 1 port shows one gauge, other counts round up to an even number, and the
    // total stops at ten, so 3 gives 4 and 12 gives 10.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 6}, {6, 6}, {7, 8}, {8, 8}, {9, 10}, {12, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(VisibleGauges(c.k), c.visible) << c.k;
        // The engine's gauges and the window's model of them agree.
        testing::RecordingEvents events;
        // The engine's gauges report the same count once and show exactly the gauges below it, as
        // GaugeModel does for the same count.
        ChannelGauges engineGauges(events);
        engineGauges.layOut(c.k);
        EXPECT_EQ(events.visibleGauges, std::vector<int>{c.visible}) << c.k;
        GaugeModel g;
        g.layOut(VisibleGauges(c.k));
        for (int i = 0; i < kChannelCount; ++i) {
            EXPECT_EQ(g.at(i).visible, i < c.visible) << c.k << " gauge " << i;
            EXPECT_EQ(engineGauges.at(i).visible, i < c.visible) << c.k << " gauge " << i;
        }
    }
}

}  // namespace
}  // namespace velcor
