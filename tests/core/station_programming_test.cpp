// Four-channel barcode programming: a station message gives C1..C4 their
// codes, a chip connected starts its channel with a CmdDynamicCode packet or
// is refused with "Invalid Barcode!", and the completion or the time-out
// brings the channel back for the next code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/crc_sum16.h"
#include "engine/operation.h"
#include "engine/station_programming.h"
#include "engine/ticks.h"
#include "support/host_fixture.h"

namespace velcor::testing {
namespace {

struct Recorder : StationListener {
    std::vector<std::string> memo;
    std::vector<std::string> events;
    void memoCleared() override { memo.clear(); }
    void memoLine(const std::string& line) override { memo.push_back(line); }
    void memoAppend(const std::string& text) override { memo.back() += text; }
    void codeReceived(int ch, const std::string& code) override {
        events.push_back("code C" + std::to_string(ch + 1) + " " + code);
    }
    void chipStarted(int ch, const std::string& code) override {
        events.push_back("start C" + std::to_string(ch + 1) + " " + code);
    }
    void chipDone(int ch, const std::string& code, ChipResult r) override {
        events.push_back("done C" + std::to_string(ch + 1) + " " + code + " " + ChipResultName(r));
    }
};

std::string Entry(const std::string& name, const std::string& value) {
    return "{\"KeyName\": \"" + name + "\", \"KeyValue\": \"" + value + "\"}";
}

const std::string kCode1 = "AAAA1111BBBB2222";
const std::string kCode3 = "CCCC3333DDDD4444";

class StationProgrammingTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        for (int ch = 0; ch < 4; ++ch) {
            std::string error;
            ASSERT_TRUE(port(ch).open("/dev/fake" + std::to_string(ch), error));
            host->link.channel(ch).connected = 1;
        }
        station = std::make_unique<StationProgramming>(*host, rec);
        station->Show();
    }

    void message(const std::string& m) {
        station->OnChunk(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
    }
    // The unit reports a progress phase (0xFA with a, p, q for socket events).
    void report(int ch, std::uint8_t phase, std::uint8_t a, std::uint16_t p = 0, std::uint16_t q = 0) {
        auto& packet = host->link.channel(ch).packet;
        std::uint8_t f[8] = {0xFD, phase, a, static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q >> 8), 0};
        std::uint8_t sum = 0;
        for (int i = 0; i < 7; ++i) sum = static_cast<std::uint8_t>(sum + f[i]);
        f[7] = static_cast<std::uint8_t>(0x100 - sum);
        std::copy(std::begin(f), std::end(f), packet.begin());
        OnProgressReport(*host, ch, 8);
    }
    void chipIn(int ch) { report(ch, 0xFA, 0, 'P' | ('C' << 8), 'N' | ('I' << 8)); }
    void completed(int ch, std::uint8_t result) { report(ch, 0xF0, result); }
    // The 20 ms and 50 ms timers of the dialog, and the 10 ms channel timer.
    void timers() {
        station->Timer2();
        station->Timer1();
    }
    // The dynamic-code packets written to a channel's port since the last call.
    std::size_t packetsSent(int ch) {
        const std::size_t n = port(ch).writes.size() - seen[static_cast<std::size_t>(ch)];
        seen[static_cast<std::size_t>(ch)] = port(ch).writes.size();
        return n;
    }

    Recorder rec;
    std::unique_ptr<StationProgramming> station;
    std::array<std::size_t, kChannelCount> seen{};
};

TEST_F(StationProgrammingTest, ShowSetsTheStationModeByte) { EXPECT_EQ(host->chip.barcodeModeByte, 0x55); }

TEST_F(StationProgrammingTest, MessageSetsTheStatesAndTheMemo) {
    const std::string m = "{\"datas\": [{\"KeyValue\": \"" + kCode1 + "\", \"KeyName\": \"SN1\"}, " +
                          Entry("SN3", kCode3) + ", " + Entry("SN2", kCode1.substr(1)) + "]}";
    message(m);
    const std::vector<std::string> memo = {
        "> Received Data in " + std::to_string(m.size()) + " Bytes!",
        "> " + m,
        "> C1 Received SN Code is " + kCode1,
        "> C2 Current SN Code is invalid!",
        "> C3 Received SN Code is " + kCode3,
        "> C4 Current SN Code is invalid!",
    };
    EXPECT_EQ(rec.memo, memo);
    const std::array<std::uint8_t, 4> states = {1, 0, 1, 0};
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(host->link.channel(ch).barcodeState, states[static_cast<std::size_t>(ch)]);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"code C1 " + kCode1, "code C3 " + kCode3}));

    // A chunk without "[" resets all four; a zero-length chunk changes nothing.
    message("");
    EXPECT_EQ(rec.memo, (std::vector<std::string>{"> Received Data in 0 Bytes!"}));
    EXPECT_EQ(host->link.channel(0).barcodeState, 1);
    message("no codes here");
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(host->link.channel(ch).barcodeState, 0);
    EXPECT_EQ(rec.memo.size(), 6u);
}

TEST_F(StationProgrammingTest, TwoChipsOnC1AfterOneMessage) {
    message("[" + Entry("SN1", kCode1) + "]");
    packetsSent(0);

    chipIn(0);
    timers();
    ChannelLink& c = host->link.channel(0);
    EXPECT_EQ(c.barcodeState, kBarcodeStarted);
    EXPECT_EQ(c.pendingOp, kOpDynamicCode);
    EXPECT_EQ(c.busy, 1);
    EXPECT_EQ(c.timeoutCounter, 300);
    ASSERT_EQ(packetsSent(0), 1u);
    EXPECT_EQ(rec.memo.back(), "> C1 : Start to Burn Chip, SN= " + kCode1 + ", Please waiting ....");
    // The packet carries the address and the code.
    const std::string sent(port(0).writes.back().begin(), port(0).writes.back().end());
    EXPECT_NE(sent.find(kCode1), std::string::npos);

    // A chip while C1 is programming is ignored.
    chipIn(0);
    timers();
    EXPECT_EQ(packetsSent(0), 0u);
    EXPECT_EQ(c.barcodeState, kBarcodeStarted);

    report(0, 0x10, 0);  // the unit starts: no more time-out
    EXPECT_EQ(c.busy, 0);
    completed(0, 6);
    timers();
    EXPECT_EQ(c.barcodeState, kBarcodeNone);
    EXPECT_EQ(rec.memo.back(), "> C1 : Programming End!");

    // The second chip finds no code.
    chipIn(0);
    timers();
    EXPECT_EQ(packetsSent(0), 0u);
    EXPECT_NE(std::find(rec.memo.begin(), rec.memo.end(), "> C1 : Invalid Barcode!"), rec.memo.end());
    const Gauge& g = host->gauges.at(0);
    EXPECT_EQ(g.colour, GaugeColour::Red);
    EXPECT_EQ(g.progress, g.maximum);
    EXPECT_EQ(c.barcodeState, kBarcodeNone);  // Timer1 has turned 3 back to 0
    EXPECT_EQ(rec.events, (std::vector<std::string>{"code C1 " + kCode1, "start C1 " + kCode1,
                                                    "done C1 " + kCode1 + " ok", "done C1  invalid-code"}));
}

TEST_F(StationProgrammingTest, FailureAndTimeOutEndTheChip) {
    message("[" + Entry("SN2", kCode1) + Entry("SN3", kCode3) + "]");
    chipIn(1);
    chipIn(2);
    timers();
    report(1, 0x10, 0);
    completed(1, 0x21);
    // C3's unit never answers: 300 ticks of the channel timer.
    for (int i = 0; i < 300; ++i) TickChannels(*host);
    timers();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"code C2 " + kCode1, "code C3 " + kCode3, "start C2 " + kCode1,
                                                    "start C3 " + kCode3, "done C2 " + kCode1 + " failed",
                                                    "done C3 " + kCode3 + " timeout"}));
    EXPECT_EQ(station->chipsInProgress(), 0);
}

TEST_F(StationProgrammingTest, EveryChipEndIsAnEventBeforeTheDialogHearsOfIt) {
    // The production records listen to the host's events; each chip's end
    // must reach them before the dialog reports it.
    std::vector<std::string> ends;
    host->barcodeChipEnded.connect([&](int ch, const std::string& code, const Outcome& o) {
        const std::string done = "done C" + std::to_string(ch + 1) + " " + code;
        for (const auto& e : rec.events) EXPECT_NE(e.rfind(done, 0), 0u) << "reported before it was on record";
        ends.push_back("C" + std::to_string(ch + 1) + " " + code + " " + OutcomeKindName(o.kind));
    });
    std::vector<std::string> starts;
    host->barcodeChipStarted.connect(
        [&](int ch, const std::string& code) { starts.push_back("C" + std::to_string(ch + 1) + " " + code); });
    EXPECT_STREQ(host->commandState.runName, "station");
    message("[" + Entry("SN1", kCode1) + Entry("SN2", kCode1) + Entry("SN3", kCode3) + "]");
    chipIn(0);
    chipIn(1);
    chipIn(2);
    chipIn(3);  // no code for C4
    timers();
    report(0, 0x10, 0);
    completed(0, 6);
    report(1, 0x10, 0);
    completed(1, 0x21);
    for (int i = 0; i < 300; ++i) TickChannels(*host);
    timers();
    EXPECT_EQ(starts, (std::vector<std::string>{"C1 " + kCode1, "C2 " + kCode1, "C3 " + kCode3}));
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"C1 " + kCode1 + " ok", "C2 " + kCode1 + " unit-status",
                                              "C3 " + kCode3 + " timeout", "C4  refused"}));
}

TEST_F(StationProgrammingTest, CodeOfAnotherLengthWhenTheChipComesRunsIntoTheTimeOut) {
    message("[" + Entry("SN4", kCode1) + "]");
    station->settings.codeLength = 12;
    chipIn(3);
    timers();
    EXPECT_EQ(packetsSent(3), 0u);
    EXPECT_EQ(rec.memo.back(), "> C4 : Incvalid SN BarCode!");
    for (int i = 0; i < 300; ++i) TickChannels(*host);
    timers();
    EXPECT_EQ(rec.events.back(), "done C4 " + kCode1 + " invalid-code");
}

// ------------------------------------------------------------ single channel

class BarcodeTest : public StationProgrammingTest {
protected:
    void SetUp() override {
        StationProgrammingTest::SetUp();
        single = std::make_unique<BarcodeProgramming>(*host, rec);
        single->Show();
        packetsSent(0);
    }
    std::unique_ptr<BarcodeProgramming> single;
};

TEST_F(BarcodeTest, ShowSetsTheSingleModeByte) {
    EXPECT_EQ(host->chip.barcodeModeByte, 0x33);
    EXPECT_EQ(host->link.channel(0).barcodeState, 0);
}

TEST_F(BarcodeTest, TheSetLengthStartsAndEnterStartsAtAnyLengthFromSeven) {
    // Typing: nothing until the 16th character.
    for (std::size_t n = 1; n < 16; ++n) EXPECT_FALSE(single->TextChanged(kCode1.substr(0, n)));
    EXPECT_EQ(packetsSent(0), 0u);
    EXPECT_TRUE(single->TextChanged(kCode1));
    EXPECT_EQ(packetsSent(0), 1u);
    EXPECT_TRUE(single->busy());
    EXPECT_EQ(rec.memo, (std::vector<std::string>{"> Programming BarCode SN: " + kCode1,
                                                  "> Start to Burn Chip, Please waiting ...."}));
    report(0, 0x10, 0);
    completed(0, 6);
    single->Timer1();
    EXPECT_FALSE(single->busy());

    // Enter with 10 characters starts; with 6 it is refused and nothing is sent.
    EXPECT_EQ(single->StartBarcodeProgramming("ABCDEF"), BarcodeProgramming::Start::TooShort);
    EXPECT_EQ(single->InvalidDataMessage(), "Invalid Data, Please confirm!");
    EXPECT_EQ(packetsSent(0), 0u);
    EXPECT_EQ(single->StartBarcodeProgramming("ABCDEFGHIJ"), BarcodeProgramming::Start::Started);
    EXPECT_EQ(packetsSent(0), 1u);
    const ChannelLink& c = host->link.channel(0);
    EXPECT_EQ(c.pendingOp, kOpDynamicCode);
    EXPECT_EQ(c.timeoutCounter, 300);
}

TEST_F(BarcodeTest, BusyWithDotsUntilTheTimeOut) {
    ASSERT_EQ(single->StartBarcodeProgramming(kCode1), BarcodeProgramming::Start::Started);
    // 50 ms a tick: the first dot after 1 s (20 ticks), then every 0.5 s.
    auto dots = [&] { return std::count(rec.memo.back().begin(), rec.memo.back().end(), '.') - 4; };
    for (int i = 0; i < 19; ++i) single->Timer1();
    EXPECT_EQ(dots(), 0);
    single->Timer1();
    EXPECT_EQ(dots(), 1);
    for (int i = 0; i < 10; ++i) single->Timer1();
    EXPECT_EQ(dots(), 2);
    EXPECT_TRUE(single->busy());
    // No answer: 300 ticks of the channel timer end it.
    for (int i = 0; i < 299; ++i) TickChannels(*host);
    single->Timer1();
    EXPECT_TRUE(single->busy());
    TickChannels(*host);
    single->Timer1();
    EXPECT_FALSE(single->busy());
    EXPECT_EQ(rec.memo.back(), "> End of Programming Command!");
    EXPECT_EQ(rec.events.back(), "done C1 " + kCode1 + " timeout");
}

}  // namespace
}  // namespace velcor::testing
