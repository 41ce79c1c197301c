// Four-channel barcode programming: a station message gives C1..C4 their
// codes, a chip connected starts its channel with a CmdDynamicCode packet or
// is refused with "Invalid Barcode!", and the completion or the time-out
// brings the channel back for the next code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "common/crc_sum16.h"
#include "engine/operation.h"
#include "engine/station_programming.h"
#include "engine/ticks.h"
#include "engine/commands.h"
#include "engine/dispatch.h"
#include "support/engine_fixture.h"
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
    void chipDone(int ch, const std::string& code, const Outcome& o) override {
        events.push_back("done C" + std::to_string(ch + 1) + " " + code + " " + OutcomeKindName(o.kind));
    }
};

// A log line ends with `text`.
template <class Lines>
bool LogHas(const Lines& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) return true;
    return false;
}

std::string Entry(const std::string& name, const std::string& value) {
    return "{\"KeyName\": \"" + name + "\", \"KeyValue\": \"" + value + "\"}";
}

const std::string kCode1 = "AAAA1111BBBB2222";
const std::string kCode3 = "CCCC3333DDDD4444";

// Four units connected on C1..C4 and the station dialog's logic shown, over
// an engine on its own or a whole Host (`Base`).
template <class Base>
class StationDriving : public Base {
protected:
    virtual Engine& core() = 0;

    void start() {
        for (int ch = 0; ch < 4; ++ch) {
            std::string error;
            ASSERT_TRUE(this->port(ch).open("/dev/fake" + std::to_string(ch), error));
            core().link.channel(ch).connected = 1;
        }
        station = std::make_unique<StationProgramming>(core(), rec);
        station->Show();
    }

    void message(const std::string& m) {
        station->OnChunk(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
    }
    // The unit reports a progress phase (0xFA with a, p, q for socket events).
    void report(int ch, std::uint8_t phase, std::uint8_t a, std::uint16_t p = 0, std::uint16_t q = 0) {
        auto& packet = core().link.channel(ch).packet;
        std::uint8_t f[8] = {0xFD, phase, a, static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q >> 8), 0};
        std::uint8_t sum = 0;
        for (int i = 0; i < 7; ++i) sum = static_cast<std::uint8_t>(sum + f[i]);
        f[7] = static_cast<std::uint8_t>(0x100 - sum);
        std::copy(std::begin(f), std::end(f), packet.begin());
        OnProgressReport(core(), ch, 8);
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
        const std::size_t n = this->port(ch).writes.size() - seen[static_cast<std::size_t>(ch)];
        seen[static_cast<std::size_t>(ch)] = this->port(ch).writes.size();
        return n;
    }

    Recorder rec;
    std::unique_ptr<StationProgramming> station;
    std::array<std::size_t, kChannelCount> seen{};
};

class StationProgrammingTest : public StationDriving<EngineFixture> {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        start();
    }
    Engine& core() override { return *engine; }

    // Every end of a code chip, in order, as the records hear it.
    std::vector<std::string> codeEnds() const {
        std::vector<std::string> out;
        for (const auto& [ch, code, o] : events.codeEnds) {
            std::string e = "C" + std::to_string(ch + 1) + " " + code + " " + OutcomeKindName(o.kind);
            if (o.status >= 0) e += " " + std::to_string(o.status);
            out.push_back(e);
        }
        return out;
    }
};

TEST_F(StationProgrammingTest, ShowSetsTheStationModeByte) { EXPECT_EQ(engine->settings.barcodeModeByte, 0x55); }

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
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(engine->link.channel(ch).barcodeState, states[static_cast<std::size_t>(ch)]);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"code C1 " + kCode1, "code C3 " + kCode3}));

    // A chunk without "[" resets all four; a zero-length chunk changes nothing.
    message("");
    EXPECT_EQ(rec.memo, (std::vector<std::string>{"> Received Data in 0 Bytes!"}));
    EXPECT_EQ(engine->link.channel(0).barcodeState, 1);
    message("no codes here");
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(engine->link.channel(ch).barcodeState, 0);
    EXPECT_EQ(rec.memo.size(), 6u);
}

TEST_F(StationProgrammingTest, TwoChipsOnC1AfterOneMessage) {
    message("[" + Entry("SN1", kCode1) + "]");
    packetsSent(0);

    chipIn(0);
    timers();
    ChannelLink& c = engine->link.channel(0);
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
    const Gauge& g = events.gauge(0);
    EXPECT_EQ(g.colour, GaugeColour::Red);
    EXPECT_EQ(g.progress, g.maximum);
    EXPECT_EQ(c.barcodeState, kBarcodeNone);  // Timer1 has turned 3 back to 0
    EXPECT_EQ(rec.events, (std::vector<std::string>{"code C1 " + kCode1, "start C1 " + kCode1,
                                                    "done C1 " + kCode1 + " ok", "done C1  refused"}));
}

TEST_F(StationProgrammingTest, FailureAndTimeOutEndTheChip) {
    message("[" + Entry("SN2", kCode1) + Entry("SN3", kCode3) + "]");
    chipIn(1);
    chipIn(2);
    timers();
    report(1, 0x10, 0);
    completed(1, 0x21);
    // C3's unit never answers: 300 ticks of the channel timer.
    for (int i = 0; i < 300; ++i) TickChannels(*engine);
    timers();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"code C2 " + kCode1, "code C3 " + kCode3, "start C2 " + kCode1,
                                                    "start C3 " + kCode3, "done C2 " + kCode1 + " unit-status",
                                                    "done C3 " + kCode3 + " timeout"}));
    EXPECT_EQ(station->chipsInProgress(), 0);
}

TEST_F(StationProgrammingTest, EveryChipEndIsAnEventBeforeTheDialogHearsOfIt) {
    // The production records listen to the engine's events; each chip's end
    // must reach them before the dialog reports it.
    std::vector<std::string> ends;
    events.onCodeChipEnded = [&](int ch, const std::string& code, const Outcome& o) {
        const std::string done = "done C" + std::to_string(ch + 1) + " " + code;
        for (const auto& e : rec.events) EXPECT_NE(e.rfind(done, 0), 0u) << "reported before it was on record";
        ends.push_back("C" + std::to_string(ch + 1) + " " + code + " " + OutcomeKindName(o.kind));
    };
    EXPECT_STREQ(engine->commandState.runName, "station");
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
    for (int i = 0; i < 300; ++i) TickChannels(*engine);
    timers();
    // C4's chip is an attempt too, refused at once for want of a code.
    std::vector<std::string> starts;
    for (const auto& [ch, code] : events.codeStarts) starts.push_back("C" + std::to_string(ch + 1) + " " + code);
    EXPECT_EQ(starts, (std::vector<std::string>{"C1 " + kCode1, "C2 " + kCode1, "C3 " + kCode3, "C4 "}));
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"C1 " + kCode1 + " ok", "C2 " + kCode1 + " unit-status",
                                              "C3 " + kCode3 + " timeout", "C4  refused"}));
}

TEST_F(StationProgrammingTest, CodeOfAnotherLengthWhenTheChipComesIsRefusedAtOnce) {
    message("[" + Entry("SN4", kCode1) + "]");
    station->settings.codeLength = 12;
    chipIn(3);
    timers();
    EXPECT_EQ(packetsSent(3), 0u);
    EXPECT_EQ(rec.memo.back(), "> C4 : Programming End!");
    EXPECT_NE(std::find(rec.memo.begin(), rec.memo.end(), "> C4 : Incvalid SN BarCode!"), rec.memo.end());
    // Nothing waits for a time-out: the chip is refused on the spot.
    EXPECT_EQ(rec.events.back(), "done C4  refused");
    EXPECT_EQ(station->chipsInProgress(), 0);
}

TEST_F(StationProgrammingTest, AMessageBetweenAChipsEndAndTheTimerKeepsTheEnd) {
    // The station's next message arrives after the unit reported the chip
    // finished and before the dialog's 50 ms timer saw it.
    message("[" + Entry("SN1", kCode1) + Entry("SN2", kCode3) + "]");
    chipIn(0);
    chipIn(1);
    timers();
    report(0, 0x10, 0);
    report(1, 0x10, 0);
    completed(0, 6);
    completed(1, 0x21);
    const std::string next1 = "NEXT1111NEXT1111", next2 = "NEXT2222NEXT2222";
    message("[" + Entry("SN1", next1) + Entry("SN2", next2) + "]");
    timers();
    EXPECT_EQ(codeEnds(), (std::vector<std::string>{"C1 " + kCode1 + " ok 6", "C2 " + kCode3 + " unit-status 33"}));
    EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "done C1 " + kCode1 + " ok"), rec.events.end());
    EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "done C2 " + kCode3 + " unit-status"), rec.events.end());
    // The codes of the message are for the next chips, each used once.
    EXPECT_EQ(engine->link.channel(0).barcodeState, kBarcodeReceived);
    chipIn(0);
    timers();
    EXPECT_EQ(rec.events.back(), "start C1 " + next1);
    report(0, 0x10, 0);
    completed(0, 6);
    timers();
    chipIn(0);
    timers();
    EXPECT_EQ(rec.events.back(), "done C1  refused");
}

TEST_F(StationProgrammingTest, AnEndIsLatchedALaterReportChangesNothing) {
    message("[" + Entry("SN1", kCode1) + "]");
    chipIn(0);
    timers();
    for (int i = 0; i < 300; ++i) TickChannels(*engine);  // the unit never started
    report(0, 0x10, 0);                                  // ...and then it does
    completed(0, 6);
    timers();
    timers();
    EXPECT_EQ(codeEnds(), (std::vector<std::string>{"C1 " + kCode1 + " timeout"}));
    EXPECT_EQ(std::count_if(rec.events.begin(), rec.events.end(), [](const std::string& e) { return e.rfind("done", 0) == 0; }),
              1);
    EXPECT_TRUE(LogHas(events.lines, "A later end (ok) for the chip already ended as timeout is ignored."));
}

TEST_F(StationProgrammingTest, EveryWaitOnAUnitEnds) {
    // C1: the unit refuses the dynamic-code packet (no job): the chip ends
    // with its status and keeps its code. C2: the unit starts and goes
    // silent. C3: the port is lost mid-chip.
    message("[" + Entry("SN1", kCode1) + Entry("SN2", kCode3) + Entry("SN3", kCode1) + "]");
    chipIn(0);
    chipIn(1);
    chipIn(2);
    timers();
    OnDynamicCodeReply(*engine, 0x5F, 0);
    report(1, 0x10, 0);
    report(2, 0x10, 0);
    engine->onPortHangup(2);
    for (int i = 0; i < kCodeChipSilenceTicks - 1; ++i) TickChannels(*engine);
    timers();
    EXPECT_EQ(codeEnds(), (std::vector<std::string>{"C1 " + kCode1 + " unit-status 95", "C3 " + kCode1 + " link-lost"}));
    report(1, 0x40, 0, 0, 64);  // a report re-arms the silence
    for (int i = 0; i < kCodeChipSilenceTicks - 1; ++i) TickChannels(*engine);
    EXPECT_EQ(codeEnds().size(), 2u);
    TickChannels(*engine);
    timers();
    EXPECT_EQ(codeEnds().back(), "C2 " + kCode3 + " timeout");
    EXPECT_EQ(station->chipsInProgress(), 0);
    EXPECT_EQ(engine->link.channel(0).barcodeState, kBarcodeNone);
}

TEST_F(StationProgrammingTest, AnInterruptionRecordsEveryOpenAttempt) {
    auto ops = [&] {
        std::vector<std::string> out;
        for (const auto& [ch, o] : events.endings) out.push_back("C" + std::to_string(ch + 1) + " " + OutcomeKindName(o.kind));
        return out;
    };
    message("[" + Entry("SN1", kCode1) + Entry("SN2", kCode3) + "]");
    chipIn(0);
    chipIn(1);
    timers();
    report(1, 0x10, 0);
    completed(1, 6);  // ended, not yet reported: stays as it is
    StartOperation(*engine, 5, 100);
    EXPECT_EQ(OpenAttempts(*engine), 2);
    InterruptAttempts(*engine);
    timers();
    EXPECT_EQ(codeEnds(), (std::vector<std::string>{"C2 " + kCode3 + " ok 6", "C1 " + kCode1 + " interrupted"}));
    EXPECT_EQ(ops(), (std::vector<std::string>{"C6 interrupted"}));
    EXPECT_EQ(OpenAttempts(*engine), 0);
    // An end with no attempt begun announces nothing.
    EndOperation(*engine, 5, Outcome::Status(0x2A));
    EXPECT_EQ(ops().size(), 1u);
}

TEST_F(StationProgrammingTest, AMessageSplitAcrossSegmentsIsPutBackTogether) {
    const std::string m = "{\"datas\": [" + Entry("SN1", kCode1) + ", " + Entry("SN2", kCode3) + "]}";
    for (const std::size_t cut : {std::size_t{5}, m.find('[') + 1, m.find(kCode1) + 3}) {
        SCOPED_TRACE(cut);
        rec.events.clear();
        message(m.substr(0, cut));
        EXPECT_TRUE(rec.events.empty());
        message(m.substr(cut));
        EXPECT_EQ(rec.events, (std::vector<std::string>{"code C1 " + kCode1, "code C2 " + kCode3}));
        EXPECT_EQ(rec.memo.front(), "> Received Data in " + std::to_string(m.size()) + " Bytes!");
    }
    // The closing "}" alone in the next segment is the end of the message
    // before, not a message of its own.
    rec.events.clear();
    message(m.substr(0, m.size() - 1));
    message("}");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"code C1 " + kCode1, "code C2 " + kCode3}));
    EXPECT_EQ(engine->link.channel(1).barcodeState, kBarcodeReceived);
    // Two messages in one segment are read one after the other.
    rec.events.clear();
    message("[" + Entry("SN1", kCode3) + "]}[" + Entry("SN1", kCode1) + "]}");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"code C1 " + kCode3, "code C1 " + kCode1}));
    // A message whose "]" never comes is read as it is after half a second.
    rec.events.clear();
    message("[" + Entry("SN2", kCode1));
    for (int i = 0; i < StationReceiver::kHeldTicks - 1; ++i) station->Timer1();
    EXPECT_TRUE(rec.events.empty());
    station->Timer1();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"code C2 " + kCode1}));
}

// The engine commits each end before it announces it: an end the records
// refuse goes out as not recorded (and says so in the log), and while the
// job host says the records cannot be written no chip starts, by barcode or
// by command, until it says they can.
TEST_F(StationProgrammingTest, AnEndTheRecordsRefuseIsNotRecordedAndNoChipStartsUntilTheyWork) {
    bool storeWorks = false;
    events.recordEnd = [&](int, const std::string*, const Outcome&) { return storeWorks; };
    job.ready = [&] { return storeWorks; };
    message("[" + Entry("SN1", kCode1) + Entry("SN2", kCode3) + "]");
    // The first chip was started while the records could still be written.
    job.ready = nullptr;
    chipIn(0);
    timers();
    job.ready = [&] { return storeWorks; };
    report(0, 0x10, 0);
    completed(0, 6);
    timers();
    ASSERT_EQ(rec.events.back(), "done C1 " + kCode1 + " not-recorded");
    ASSERT_EQ(events.commits.size(), 1u);
    EXPECT_EQ(std::get<1>(events.commits[0]), kCode1);
    EXPECT_EQ(std::get<2>(events.commits[0]).kind, OutcomeKind::Ok);
    ASSERT_EQ(events.codeEnds.size(), 1u);
    const Outcome& end = std::get<2>(events.codeEnds[0]);
    EXPECT_EQ(end.kind, OutcomeKind::NotRecorded);
    EXPECT_EQ(end.ended, OutcomeKind::Ok);
    EXPECT_EQ(end.status, 6);
    EXPECT_TRUE(LogHas(events.lines, "C1: The end (ok) could not be put on record: NOT RECORDED."));
    // The next chip waits in its socket; a command is refused with a box.
    chipIn(1);
    timers();
    EXPECT_EQ(packetsSent(1), 0u);
    op.boxes.clear();
    EXPECT_FALSE(RunCommand(*engine, Command::Erase));
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].rfind("info:The production records cannot be written", 0), 0u) << op.boxes[0];
    EXPECT_EQ(job.collected, 0);
    storeWorks = true;
    timers();
    EXPECT_EQ(rec.events.back(), "start C2 " + kCode3);
    EXPECT_EQ(packetsSent(1), 1u);
}

// ------------------------------------------------------------ the records' gate

// Whether the production records can be written is the application's to
// know: the Host keeps the failing state and probes the store at most once a
// second, so this runs a whole Host.
class StationOnHost : public StationDriving<HostFixture> {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        start();
    }
    Engine& core() override { return Core(*host); }
};

TEST_F(StationOnHost, AnEndThatCannotGoOnRecordIsNotRecordedAndStopsNewChips) {
    bool storeWorks = false;
    int writes = 0;
    host->recordEnd = [&](int, const std::string*, const Outcome&) {
        ++writes;
        return storeWorks;
    };
    host->recordsWritable = [&] { return storeWorks; };
    message("[" + Entry("SN1", kCode1) + Entry("SN2", kCode3) + "]");
    chipIn(0);
    timers();
    report(0, 0x10, 0);
    completed(0, 6);
    timers();
    ASSERT_EQ(rec.events.back(), "done C1 " + kCode1 + " not-recorded");
    EXPECT_TRUE(host->recordsFailing());
    // The next chip waits in its socket while the store fails.
    chipIn(1);
    timers();
    EXPECT_EQ(packetsSent(1), 0u);
    EXPECT_FALSE(RunCommand(Core(*host), Command::Erase));
    storeWorks = true;
    clock.advance(1000);
    timers();
    EXPECT_EQ(rec.events.back(), "start C2 " + kCode3);
    EXPECT_FALSE(host->recordsFailing());
    EXPECT_EQ(writes, 1);
}

// ------------------------------------------------------------ single channel

class BarcodeTest : public StationProgrammingTest {
protected:
    void SetUp() override {
        StationProgrammingTest::SetUp();
        single = std::make_unique<BarcodeProgramming>(*engine, rec);
        single->Show();
        packetsSent(0);
    }
    std::unique_ptr<BarcodeProgramming> single;
};

TEST_F(BarcodeTest, ShowSetsTheSingleModeByte) {
    EXPECT_EQ(engine->settings.barcodeModeByte, 0x33);
    EXPECT_EQ(engine->link.channel(0).barcodeState, 0);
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
    const ChannelLink& c = engine->link.channel(0);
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
    for (int i = 0; i < 299; ++i) TickChannels(*engine);
    single->Timer1();
    EXPECT_TRUE(single->busy());
    TickChannels(*engine);
    single->Timer1();
    EXPECT_FALSE(single->busy());
    EXPECT_EQ(rec.memo.back(), "> End of Programming Command!");
    EXPECT_EQ(rec.events.back(), "done C1 " + kCode1 + " timeout");
}

TEST_F(BarcodeTest, ACodeLongerThanTheSetLengthIsNeverSent) {
    EXPECT_EQ(single->StartBarcodeProgramming(kCode1 + "X"), BarcodeProgramming::Start::TooLong);
    EXPECT_EQ(single->StartBarcodeProgramming(std::string(300, 'A')), BarcodeProgramming::Start::TooLong);
    EXPECT_EQ(packetsSent(0), 0u);
    EXPECT_FALSE(single->busy());
}

TEST_F(BarcodeTest, ACodeGoesOutAsItsBytesAndAFailureReplyEndsIt) {
    const std::string code = "\xC3\x84" "BC12345\xFF" "ABCDEF";  // 16 bytes, not all UTF-8
    ASSERT_EQ(code.size(), 16u);
    ASSERT_EQ(single->StartBarcodeProgramming(code), BarcodeProgramming::Start::Started);
    const auto& w = port(0).writes.back();
    EXPECT_NE(std::string(w.begin(), w.end()).find(code), std::string::npos);
    EXPECT_TRUE(LogHas(events.lines, "Current Bar Code is \"\xC3\x84" "BC12345\\xFF" "ABCDEF\"."));
    // The unit answers the packet with a failure: the chip ends there.
    OnDynamicCodeReply(*engine, 0x55, 0);
    single->Timer1();
    EXPECT_FALSE(single->busy());
    EXPECT_EQ(codeEnds(), (std::vector<std::string>{"C1 " + code + " unit-status 85"}));
}

}  // namespace
}  // namespace velcor::testing
