// The upgrade wizard and its progress dialog on a manual clock, against a
// fake boot loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/crc_sum16.h"
#include "fake_transport.h"
#include "upgrade/firmware_image.h"
#include "upgrade/firmware_wizard.h"
#include "upgrade/fwup_status.h"
#include "upgrade/upgrade_link.h"

namespace velcor::fwup {
namespace {

using test::Bytes;

// The view records what the wizard shows instead of drawing it. RunProgress drives the operation
// on the manual clock until it reports Closed. It then saves the final caption, label, maximum,
// position, block address, poll count and elapsed time for the tests to inspect.
class RecordingView final : public WizardView {
public:
    explicit RecordingView(ManualClock& clock) : clock_(clock) {}

    void AddInfoLine(const std::string& line) override { lines.push_back(line); }
    void SetCaption(const std::string& c) override { caption = c; }
    void SetDeviceLabel(const std::string& text) override { label = text; }
    void SetOperationsEnabled(bool enabled) override { operationsEnabled = enabled; }
    void ShowDeviceList(const DeviceList& list) override { combo = list; }
    void ShowStatusBox(std::uint8_t code, const std::string& text) override { boxes.emplace_back(code, text); }
    void ShowFirmwareError(const std::string& text) override { firmwareErrors.push_back(text); }
    void RunProgress(ProgressOperation& op) override {
        ++dialogs;
        const std::uint64_t start = clock_.NowMs();
        op.FormShow();
        // An empty caption from the operation leaves the window caption as it was.
        caption = op.Caption().empty() ? caption : op.Caption();
        RunOnClock(op, clock_, [&] { return op.Closed(); });
        dialogCaption = op.Caption();
        dialogLabel = op.Label();
        dialogMaximum = op.Maximum();
        dialogPosition = op.Position();
        lastBlockAddress = op.CurrentBlockAddress();
        lastPolls = op.PollCount();
        dialogMs = clock_.NowMs() - start;
    }

    std::vector<std::string> lines;
    std::string caption;
    // This starts as the same placeholder the wizard shows when no unit is known. Tests compare
    // against it after a refresh or a failed detection.
    std::string label = "设备......";
    bool operationsEnabled = false;
    DeviceList combo;
    std::vector<std::pair<std::uint8_t, std::string>> boxes;
    std::vector<std::string> firmwareErrors;
    int dialogs = 0;
    std::string dialogCaption;
    std::string dialogLabel;
    int dialogMaximum = 0;
    int dialogPosition = 0;
    std::uint16_t lastBlockAddress = 0;
    unsigned lastPolls = 0;
    std::uint64_t dialogMs = 0;

private:
    ManualClock& clock_;
};

// The boot loader on the transport answers the link's frames. Members are built in declaration
// order, so `transport` exists before `unit` and `link` bind to it.
class WizardTest : public ::testing::Test {
protected:
    WizardTest() : transport(clock), unit(transport), link(transport, clock), view(clock) {
        transport.devices = {"FT2K9Q1B"};
        const Bytes img = test::PatternImage(5);
        std::string error;
        EXPECT_TRUE(image.Assign(img.data(), img.size(), error));
    }

    // The wizard is built on the first call and reused afterwards, so settings made on `unit`
    // before that call already apply.
    FirmwareWizard& Wizard() {
        if (!wizard) wizard = std::make_unique<FirmwareWizard>(link, clock, view, image, firmwareError);
        return *wizard;
    }

    // Shows the window and lets the detection run to its end.
    void ShowAndDetect() {
        Wizard().FormShow();
        // Runs until the wizard reports that detection has stopped, whatever its result.
        RunOnClock(Wizard(), clock, [&] { return !Wizard().DetectionRunning(); });
    }

    // Counts the frames written whose decoded first byte is the given command. Tests use it with
    // 0xB7, the block packets, and 0xBA, the command packets.
    std::size_t WritesOf(std::uint8_t command) const {
        return static_cast<std::size_t>(std::count_if(transport.writes.begin(), transport.writes.end(), [&](const Bytes& w) {
            const Bytes p = test::UnitDecode(w);
            return !p.empty() && p[0] == command;
        }));
    }

    bool HasLine(const std::string& text) const {
        return std::find(view.lines.begin(), view.lines.end(), text) != view.lines.end();
    }

    ManualClock clock;
    test::FakeTransport transport;
    test::FakeBootloader unit;
    UpgradeLink link;
    RecordingView view;
    FirmwareImage image;
    std::string firmwareError;
    std::unique_ptr<FirmwareWizard> wizard;
};

// The banner's first six lines carry both check values as four upper-case hex digits. The device
// box shows the first device, and detection is running as soon as the window shows.
TEST_F(WizardTest, FormShowWritesTheBannerWithTheCheckValues) {
    Wizard().FormShow();
    char l3[128], l4[128];
    std::snprintf(l3, sizeof l3, " *            更新区 CheckSum 1 = 0x%04X               *", image.CheckSum1());
    std::snprintf(l4, sizeof l4, " *            更新区 CheckSum 2 = 0x%04X               *", image.CheckSum2());
    const std::vector<std::string> banner = {
        " *-----------------------------------------------------*",
        " *      Velcor200EFM Firmware Upgrade, 2025-04-29      *",
        l3,
        l4,
        " *-----------------------------------------------------*",
        "",
    };
    ASSERT_GE(view.lines.size(), banner.size());
    EXPECT_EQ(std::vector<std::string>(view.lines.begin(), view.lines.begin() + 6), banner);
    EXPECT_EQ(view.caption, "Velcor200EFM Firmware_V2 Upgrade Wizard - RV51");
    EXPECT_EQ(view.combo.text, "FT2K9Q1B");
    EXPECT_TRUE(Wizard().DetectionRunning());
}

// A unit that answers is found with one identify request, and this enables the operations.
TEST_F(WizardTest, DetectionFindsTheUnit) {
    ShowAndDetect();
    EXPECT_EQ(Wizard().Detection(), DetectionResult::kFound);
    EXPECT_TRUE(Wizard().DeviceFound());
    EXPECT_TRUE(view.operationsEnabled);
    EXPECT_EQ(view.label, "Velcor200EFM V3");
    EXPECT_FALSE(HasLine(kNotFoundText));
    EXPECT_EQ(unit.identifyRequests, 1);
}

// With no answers the wizard stops after six requests.
TEST_F(WizardTest, DetectionGivesUpAfterSixRequestsAndFiveReads) {
    unit.identifyAnswers = 0;
    Wizard().FormShow();
    const std::uint64_t start = clock.NowMs();
    RunOnClock(Wizard(), clock, [&] { return !Wizard().DetectionRunning(); });
    EXPECT_EQ(Wizard().Detection(), DetectionResult::kNotFound);
    EXPECT_EQ(unit.identifyRequests, 6);
    EXPECT_TRUE(HasLine("未发现设备!，请检查连接！"));
    EXPECT_FALSE(Wizard().DeviceFound());
    EXPECT_FALSE(view.operationsEnabled);
    // Eleven ticks of 50 ms; the 20 ms read delays fall inside them.
    EXPECT_EQ(clock.NowMs() - start, 11u * 50u);
}

// A unit with another name ends detection as a mismatch, and the operations stay disabled.
TEST_F(WizardTest, DetectionRefusesAnotherName) {
    unit.name = "Velcor200STM8 V2";
    ShowAndDetect();
    EXPECT_EQ(Wizard().Detection(), DetectionResult::kMismatch);
    EXPECT_EQ(view.label, "设备不匹配，请检查并确认");
    EXPECT_FALSE(Wizard().DeviceFound());
    EXPECT_FALSE(view.operationsEnabled);
}

// The unit answers but reports a zero "n", so detection ends as not found after that one request,
// without retrying.
TEST_F(WizardTest, UnitReportingNoDeviceEndsTheDetection) {
    unit.identifyN = 0;
    ShowAndDetect();
    EXPECT_EQ(Wizard().Detection(), DetectionResult::kNotFound);
    EXPECT_EQ(unit.identifyRequests, 1);
    EXPECT_TRUE(HasLine("未发现设备!，请检查连接！"));
}

// Blocks go out as 0x2000 + 0x400 * k with index k, count 14, tag 0x0F and length 2048, and each
// check is accepted. The unit's flash must equal the whole image. Success gives one box with
// status 0, and its text is also the last info line.
TEST_F(WizardTest, ProgramSendsFourteenBlocksAndSucceeds) {
    ShowAndDetect();
    Wizard().SpdBtnDownLoadClick();
    ASSERT_EQ(unit.blocks.size(), 14u);
    for (std::size_t k = 0; k < 14; ++k) {
        EXPECT_EQ(unit.blocks[k].address, 0x2000 + 0x400 * k);
        EXPECT_EQ(unit.blocks[k].index, k);
        EXPECT_EQ(unit.blocks[k].count, 14);
        EXPECT_EQ(unit.blocks[k].tag, 0x0F);
        EXPECT_EQ(unit.blocks[k].length, 2048);
        EXPECT_TRUE(unit.blocks[k].checkOk);
    }
    EXPECT_EQ(unit.flash, Bytes(image.Data(), image.Data() + FirmwareImage::kSize));
    EXPECT_EQ(Wizard().OperationStatus(), 0);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].first, 0);  // information box with the beep
    EXPECT_EQ(view.boxes[0].second, "操作成功！");
    EXPECT_EQ(view.lines.back(), "操作成功！");
    EXPECT_EQ(view.dialogCaption, "Firmware Program Dialog");
    EXPECT_EQ(view.dialogLabel, "Programming the Block...");
    EXPECT_EQ(view.dialogMaximum, 14);
}

// Block 5 sits at 0x2000 + 5 * 0x400 = 0x3400. The wizard polls it 100 times, then stops with 0x0F
// and sends no later block.
TEST_F(WizardTest, UnansweredBlockStopsThereAfterAHundredPolls) {
    unit.silentBlock = 5;
    ShowAndDetect();
    Wizard().SpdBtnDownLoadClick();
    EXPECT_EQ(unit.blocks.size(), 6u);  // blocks 0..5, nothing after the silent one
    EXPECT_EQ(view.lastBlockAddress, 0x3400);
    EXPECT_EQ(view.lastPolls, 100u);
    EXPECT_EQ(Wizard().OperationStatus(), 0x0F);
    EXPECT_EQ(view.boxes.back(), std::make_pair(std::uint8_t{0x0F}, std::string("串口接收超时！")));
    EXPECT_EQ(view.lines.back(), "串口接收超时！");
}

// A refusal at the first, last or a middle block passes unchanged into the status and the box, and
// no block after it is sent. The same wizard is reused, so the block log is cleared and detection
// is repeated for each case.
TEST_F(WizardTest, RefusedBlockKeepsTheUnitsStatus) {
    const std::pair<int, std::uint8_t> cases[] = {{0, 0x49}, {13, 0x4B}, {7, 0x60}};
    for (const auto& [block, status] : cases) {
        unit.blocks.clear();
        unit.failBlock = block;
        unit.failStatus = status;
        ShowAndDetect();
        Wizard().SpdBtnDownLoadClick();
        EXPECT_EQ(Wizard().OperationStatus(), status) << block;
        EXPECT_EQ(unit.blocks.size(), static_cast<std::size_t>(block + 1)) << block;
        EXPECT_EQ(view.boxes.back().second, StatusText(status));
    }
}

// The unit's words at 8, 10, 24 and 26 must equal CheckSum 2, CheckSum 1, CheckSum 1 and CheckSum
// 2; any difference gives 0x4D. The swapped case passes only when the two values are equal. Each
// verify must end at position 100 and send no block packet.
TEST_F(WizardTest, VerifyComparesBothCopiesOfBothCheckValues) {
    const std::uint16_t cs1 = image.CheckSum1();
    const std::uint16_t cs2 = image.CheckSum2();
    struct Case {
        const char* what;
        std::vector<std::uint16_t> words;  // at offsets 8, 10, 24, 26
        std::uint8_t status;
    };
    const Case cases[] = {
        {"all match", {cs2, cs1, cs1, cs2}, 0x00},
        {"CheckSum 1 copies differ (offset 24 matches)", {cs2, static_cast<std::uint16_t>(cs1 + 1), cs1, cs2}, 0x4D},
        {"CheckSum 1 copies differ (offset 10 matches)", {cs2, cs1, static_cast<std::uint16_t>(cs1 ^ 0x8000), cs2}, 0x4D},
        {"CheckSum 2 copies differ", {static_cast<std::uint16_t>(cs2 + 1), cs1, cs1, cs2}, 0x4D},
        {"both swapped", {cs1, cs2, cs2, cs1}, cs1 == cs2 ? std::uint8_t{0} : std::uint8_t{0x4D}},
    };
    ShowAndDetect();
    for (const auto& c : cases) {
        unit.verifyWords = c.words;
        Wizard().SpdBtnVerifyClick();
        EXPECT_EQ(Wizard().OperationStatus(), c.status) << c.what;
        EXPECT_EQ(view.boxes.back().second, StatusText(c.status)) << c.what;
        EXPECT_EQ(view.dialogCaption, "Firmware Verification Dialog");
        EXPECT_EQ(view.dialogLabel, "Verify the Program Block...");
        EXPECT_EQ(view.dialogPosition, 100) << c.what;
    }
    EXPECT_EQ(WritesOf(0xB7), 0u);  // verify writes nothing
}

// Verifying a freshly programmed unit passes. A verify with no answer ends with 0x0F after 100
// polls.
TEST_F(WizardTest, VerifyAfterProgramMatchesAndUnansweredVerifyTimesOut) {
    ShowAndDetect();
    Wizard().SpdBtnDownLoadClick();
    Wizard().SpdBtnVerifyClick();
    EXPECT_EQ(Wizard().OperationStatus(), 0);
    unit.silentVerify = true;
    Wizard().SpdBtnVerifyClick();
    EXPECT_EQ(Wizard().OperationStatus(), 0x0F);
    EXPECT_EQ(view.lastPolls, 100u);
}

// Refresh keeps a device open but forgets the found unit. The label goes back to the placeholder
// and the operations are disabled. A program click made anyway gives 7 and writes nothing, and
// Find then detects the unit again.
TEST_F(WizardTest, RefreshAfterDetectionDisablesProgramAndVerify) {
    ShowAndDetect();
    ASSERT_TRUE(view.operationsEnabled);
    ASSERT_EQ(view.label, "Velcor200EFM V3");
    Wizard().BitBtnFreshClick();
    EXPECT_FALSE(view.operationsEnabled);
    EXPECT_EQ(view.label, "设备......");  // the unit shown was found on the device closed by the refresh
    EXPECT_FALSE(Wizard().DeviceFound());
    EXPECT_FALSE(Wizard().DetectionRunning());
    EXPECT_TRUE(link.DeviceOpen());
    const std::size_t writes = transport.writes.size();
    Wizard().SpdBtnDownLoadClick();  // should the button be clicked anyway
    EXPECT_EQ(Wizard().OperationStatus(), 7);
    EXPECT_EQ(transport.writes.size(), writes);
    // Find detects the unit again.
    Wizard().BitBtnFindClick("FT2K9Q1B");
    RunOnClock(Wizard(), clock, [&] { return !Wizard().DetectionRunning(); });
    EXPECT_TRUE(view.operationsEnabled);
    EXPECT_EQ(view.label, "Velcor200EFM V3");
}

TEST_F(WizardTest, DetectionThatFindsNoUnitClearsTheNameOfAnEarlierOne) {
    ShowAndDetect();
    ASSERT_EQ(view.label, "Velcor200EFM V3");
    // Sets the answer budget to the number of requests so far, so later identify requests go
    // unanswered.
    unit.identifyAnswers = unit.identifyRequests;  // the unit stops answering
    Wizard().BitBtnFindClick("FT2K9Q1B");
    RunOnClock(Wizard(), clock, [&] { return !Wizard().DetectionRunning(); });
    EXPECT_EQ(Wizard().Detection(), DetectionResult::kNotFound);
    EXPECT_EQ(view.label, "设备......");
    EXPECT_FALSE(view.operationsEnabled);
}

// A refresh right after the first identify request ends detection with no unit found.
TEST_F(WizardTest, RefreshDuringDetectionStopsIt) {
    Wizard().FormShow();
    clock.Advance(50);
    Wizard().RunDue();  // first identify request
    Wizard().BitBtnFreshClick();
    RunOnClock(Wizard(), clock, [&] { return !Wizard().DetectionRunning(); });
    EXPECT_FALSE(Wizard().DeviceFound());
    EXPECT_FALSE(view.operationsEnabled);
}

// The list is empty, so opening "GONE" fails and leaves the device closed. Program and verify then
// both give 7 and never open a progress dialog.
TEST_F(WizardTest, OperationsWithoutAnOpenUnitGiveStatus7) {
    ShowAndDetect();
    transport.devices.clear();
    Wizard().BitBtnFindClick("GONE");  // the open fails and closes the device
    EXPECT_EQ(view.lines.back(), "串口错误!");
    Wizard().SpdBtnDownLoadClick();
    EXPECT_EQ(Wizard().OperationStatus(), 7);
    EXPECT_EQ(view.boxes.back(), std::make_pair(std::uint8_t{7}, std::string("初始化串口错误！")));
    Wizard().SpdBtnVerifyClick();
    EXPECT_EQ(Wizard().OperationStatus(), 7);
    EXPECT_EQ(view.dialogs, 0);
}

// Only detection's identify request is answered. The identity check at the start of each operation
// fails with 3, before any 0xB7 block or 0xBA command is written.
TEST_F(WizardTest, FailedIdentityCheckEndsWithStatus3BeforeAnyBlock) {
    unit.identifyAnswers = 1;  // answers the detection only
    ShowAndDetect();
    ASSERT_TRUE(Wizard().DeviceFound());
    Wizard().SpdBtnDownLoadClick();
    EXPECT_EQ(Wizard().OperationStatus(), 3);
    EXPECT_EQ(view.boxes.back().second, "串口同通讯错误！");
    EXPECT_EQ(WritesOf(0xB7), 0u);
    Wizard().SpdBtnVerifyClick();
    EXPECT_EQ(Wizard().OperationStatus(), 3);
    EXPECT_EQ(WritesOf(0xBA), 0u);
}

// With an empty image, detection still works, but both operations are refused before any write or
// dialog. Each refusal reports the load error, which names the file, and the banner shows dashes
// in place of the check values.
TEST_F(WizardTest, MissingFirmwareIsRefusedBeforeAnythingIsSent) {
    FirmwareImage none;
    FirmwareWizard w(link, clock, view, none, "cannot read firmware file \"x.bin\": No such file or directory");
    w.FormShow();
    RunOnClock(w, clock, [&] { return !w.DetectionRunning(); });
    ASSERT_TRUE(w.DeviceFound());
    const std::size_t writes = transport.writes.size();
    w.SpdBtnDownLoadClick();
    w.SpdBtnVerifyClick();
    EXPECT_EQ(transport.writes.size(), writes);
    EXPECT_EQ(view.dialogs, 0);
    ASSERT_EQ(view.firmwareErrors.size(), 2u);
    EXPECT_NE(view.firmwareErrors[0].find("x.bin"), std::string::npos);
    EXPECT_TRUE(HasLine(" *            更新区 CheckSum 1 = ------               *"));
}

// With a 1 ms reply delay the dialog lasts 20 + 200 + 14 * (40 + 20) = 1060 ms.
TEST_F(WizardTest, ProgramTimingFollowsTheTimers) {
    unit.replyDelayMs = 1;
    ShowAndDetect();
    Wizard().SpdBtnDownLoadClick();
    // Identity check (one 20 ms poll), 200 ms pause, then per block 40 ms to
    // send and one 20 ms poll.
    EXPECT_EQ(view.dialogMs, 20u + 200u + 14u * (40u + 20u));
}

}  // namespace
}  // namespace velcor::fwup
