// Download, run packet, and the stand-alone programming cycle with its reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "firmware_fixture.h"

namespace velcor::sim::test {
namespace {

// One decoded report: phase byte, one byte, then two 16-bit fields from bytes 3–4 and 5–6. The
// defaulted == lets whole report vectors be compared.
struct Progress {
    std::uint8_t phase, a;
    std::uint16_t p, q;
    bool operator==(const Progress&) const = default;
};

class StandAloneTest : public FirmwareTest {
protected:
    // Makes a job of kb KiB with a patterned main image, recording that image's CrcSum16 and Sum16
    // in the job.
    DownloadJob Prepare(std::size_t kb = 16) {
        DownloadJob d;
        d.job.programSizeKb = static_cast<std::uint16_t>(kb);
        d.main = Pattern(kb * 1024, 7);
        d.job.mainCrc = CrcSum16Span(d.main.data(), d.main.size());
        d.job.mainSum = Sum16Of(d.main.data(), d.main.size());
        return d;
    }
    // The whole download: set-up, main-flash data, run.
    void Download(const DownloadJob& d) {
        ASSERT_EQ(Status(SetupPacket(d)), 0x06);
        for (std::size_t off = 0; off < d.main.size(); off += 4096) {
            Bytes b = Header(0x55, static_cast<std::uint16_t>(off / 1024), d.job, 0x1000);
            std::memcpy(b.data() + 8, d.main.data() + off, 4096);
            ASSERT_EQ(Status(b), 0x06);
        }
    }
    // Reports sent since `from`, each checked for its check byte.
    std::vector<Progress> ProgressSince(std::size_t from) {
        std::vector<Progress> v;
        for (std::size_t i = from; i < out.frames.size(); ++i) {
            const Bytes& f = out.frames[i];
            if (f.empty() || f[0] != 0xFD) continue;
            EXPECT_EQ(f.size(), 8u);
            EXPECT_EQ(Sum16Of(f.data(), 8) & 0xFF, 0) << "check byte";
            v.push_back({f[1], f[2], Get16(f, 3), Get16(f, 5)});
        }
        return v;
    }
    // Frames starting with 0xFB carry a data length in byte 2. For n = 8, the frame must be at
    // least 12 bytes, the check sums bytes 1 to 11, and the 10 bytes returned are type, length and
    // data.
    std::vector<Bytes> ReadoutsSince(std::size_t from) {
        std::vector<Bytes> v;
        for (std::size_t i = from; i < out.frames.size(); ++i) {
            const Bytes& f = out.frames[i];
            if (f.empty() || f[0] != 0xFB) continue;
            const std::size_t n = f[2];
            EXPECT_GE(f.size(), std::max<std::size_t>(8, 4 + n));
            EXPECT_EQ(Sum16Of(f.data() + 1, 3 + n) & 0xFF, 0) << "check byte";
            v.emplace_back(f.begin() + 1, f.begin() + 3 + static_cast<std::ptrdiff_t>(n));  // type, n, data
        }
        return v;
    }
    // Packs four characters two per field, first character in the low byte; for example, "AB"
    // becomes 0x4241.
    static Progress Event(std::uint8_t a, const char* l) {
        return {0xFA, a, static_cast<std::uint16_t>(l[0] | (l[1] << 8)), static_cast<std::uint16_t>(l[2] | (l[3] << 8))};
    }
    // The completion is the first report with phase 0xF0; its second byte is the result code.
    std::uint8_t CompletionCode(const std::vector<Progress>& v) {
        for (const auto& r : v) {
            if (r.phase == 0xF0) return r.a;
        }
        ADD_FAILURE() << "no completion report";
        return 0xFF;
    }
};

TEST_F(StandAloneTest, SetupIsDescrambledAndChecked) {
    DownloadJob d = Prepare();
    // A set-up scrambled with another key, and data before any valid set-up, are both refused.
    EXPECT_EQ(Status(SetupPacket(d, 0x01)), 0x5F);  // other scramble keys: the block makes no sense
    Bytes before = Header(0x55, 0, d.job, 0x1000);
    EXPECT_EQ(Status(before), 0x5F);                 // data before a valid set-up
    d.lockPage.assign(2048, 0xFF);
    d.lockPage[5] = 0x12;
    d.partName = "EFR32MG12P432F1024GL125";
    EXPECT_EQ(Status(SetupPacket(d)), 0x06);
    const DownloadStore& s = unit->firmware().download();
    EXPECT_TRUE(s.setupValid);
    EXPECT_TRUE(s.hasLockPage);
    EXPECT_EQ(s.lockPage[5], 0x12);
    EXPECT_STREQ(s.partName, "EFR32MG12P432F10");  // cut to 16 bytes
    EXPECT_EQ(s.header.programSizeKb, 16);
    // A data packet whose length is not 0x1000 is refused.
    EXPECT_EQ(Status(Header(0x55, 0, d.job, 0x0800)), 0x2A);
    // An offset of 4096 KiB is 4 MiB, the first KiB past the store.
    EXPECT_EQ(Status(Header(0x55, 4096, d.job, 0x1000)), 0x55);  // past the unit's 4 MiB store
}

// A Series-2 job with all four kinds of secure-boot material, a key area
// with its check bytes, and both SE records.
DownloadJob SecureJob(DownloadJob d) {
    d.job.chipCode = 0xC4;
    d.job.seOptionBits = 0xF2;
    d.job.keyFlagBits = 0x15;
    for (std::size_t i = 0; i < 160; ++i) d.keyArea[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::fill(d.keyArea.begin() + 160, d.keyArea.begin() + 184, 0);
    d.keyArea[162] = 0x15;
    Put16(d.keyArea, 200, static_cast<std::uint16_t>(0x10000u - Sum16Of(d.keyArea.data(), 200)));
    Bytes r(32, 0);
    // The cases below treat units as the length in 256-byte steps: 8192 = 32 × 256, and 4096 = 16
    // × 256 below.
    Put32(r, 0, 8192);   // upgrade image: length, version, units, CRC, sum, random
    Put16(r, 4, 0x1234);
    Put16(r, 6, 0x0002);
    Put16(r, 8, 32);
    Put16(r, 10, 0xBEEF);
    Put16(r, 12, 0x1122);
    r[14] = 0x5A;
    r[15] = 0xA5;
    Put32(r, 16, 4096);  // application: length, units, CRC, sum, random
    Put16(r, 20, 16);
    Put16(r, 22, 0x3344);
    Put16(r, 24, 0x5566);
    r[26] = 0x77;
    r[27] = 0x88;
    std::memcpy(d.seRecords, r.data(), 32);
    return d;
}

// Returns an empty vector when the file cannot be opened.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The unit keeps the settings block, the key bytes and the SE records as the
// set-up brought them and writes them beside the chip dumps; a set-up it
// refuses leaves it without a job and without those files.
TEST_F(StandAloneTest, SetupIsKeptAsReceivedAndDumped) {
    char dir[] = "/tmp/velcor_sim_setupXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    unit->firmware().SetDumpDir(dir);
    const std::string stem = std::string(dir) + "/unit1.";
    DownloadJob d = SecureJob(Prepare());
    d.lockPage.assign(2048, 0xFF);  // the records then sit behind the lock page
    ASSERT_EQ(Status(SetupPacket(d)), 0x06);
    const Bytes block = SettingsBlock(d);
    EXPECT_EQ(ReadFile(stem + "settings.bin"), block);
    EXPECT_EQ(ReadFile(stem + "keyarea.bin"), Bytes(d.keyArea.begin(), d.keyArea.begin() + 204));
    EXPECT_EQ(ReadFile(stem + "se.bin"), Bytes(d.seRecords, d.seRecords + 32));
    // The unit's 512-byte settings block must equal the one the set-up carried.
    EXPECT_EQ(std::memcmp(unit->firmware().download().block, block.data(), 512), 0);

    // `dump` writes them again (after they were removed by hand).
    std::remove((stem + "se.bin").c_str());
    EXPECT_TRUE(unit->firmware().DumpNow());
    EXPECT_EQ(ReadFile(stem + "se.bin"), Bytes(d.seRecords, d.seRecords + 32));

    // A refused set-up: no job, no stale files.
    d.keyArea[0] ^= 1;
    EXPECT_EQ(Status(SetupPacket(d)), 0x5F);
    EXPECT_FALSE(unit->firmware().download().setupValid);
    for (const char* f : {"settings", "keyarea", "se"}) EXPECT_NE(access((stem + f + ".bin").c_str(), F_OK), 0) << f;
    EXPECT_TRUE(unit->firmware().DumpNow());
    for (const char* f : {"settings", "keyarea", "se"}) EXPECT_NE(access((stem + f + ".bin").c_str(), F_OK), 0) << f;
    // rmdir fails if any other file was left in the folder.
    for (const char* f : {"main", "user", "lock", "bsl"}) std::remove((stem + f + ".bin").c_str());
    EXPECT_EQ(rmdir(dir), 0) << "files left behind";
}

// Which set-ups the unit refuses for their key area or SE records.
struct SetupCase {
    const char* name;
    void (*change)(DownloadJob&);
    std::uint8_t status;
};

class SetupChecks : public StandAloneTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupChecks, KeyAreaAndSeRecords) {
    DownloadJob d = SecureJob(Prepare(8));
    GetParam().change(d);
    EXPECT_EQ(Status(SetupPacket(d)), GetParam().status);
    // The set-up counts as valid exactly when its status is 0x06.
    EXPECT_EQ(unit->firmware().download().setupValid, GetParam().status == 0x06);
}

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupChecks,
    ::testing::Values(
        SetupCase{"Intact", [](DownloadJob&) {}, 0x06},
        SetupCase{"KeyCheckWrong", [](DownloadJob& d) { d.keyArea[200] ^= 0x01; }, 0x5F},
        SetupCase{"KeyByteChangedAfterCheck", [](DownloadJob& d) { d.keyArea[63] ^= 0x80; }, 0x5F},
        // Only the key bits make the check bytes count: without them, or on
        // a part without a secure element, the area is not looked at.
        SetupCase{"KeyCheckWrongNoKeyBits",
                  [](DownloadJob& d) {
                      d.keyArea[200] ^= 0x01;
                      d.job.seOptionBits = 0x02;
                  },
                  0x06},
        SetupCase{"KeyCheckWrongNotSeries2",
                  [](DownloadJob& d) {
                      d.keyArea[200] ^= 0x01;
                      d.job.chipCode = 0x10;
                  },
                  0x06},
        SetupCase{"SeImageLengthNotItsUnits", [](DownloadJob& d) { d.seRecords[0] = 0x01; }, 0x5F},
        SetupCase{"SeImageUnitsNotItsLength", [](DownloadJob& d) { d.seRecords[8] = 33; }, 0x5F},
        SetupCase{"SeImageBeyondStore",
                  [](DownloadJob& d) {
                      Bytes r(d.seRecords, d.seRecords + 32);
                      // Length and units agree (0x201 × 256), but the image goes past the 0x20000
                      // store.
                      Put32(r, 0, 0x20100);
                      Put16(r, 8, 0x201);
                      std::memcpy(d.seRecords, r.data(), 32);
                  },
                  0x5F},
        SetupCase{"SeImageFillsStore",
                  [](DownloadJob& d) {
                      // Both records exactly at their store limits, 0x20000 and 0x40000, are
                      // accepted.
                      Bytes r(d.seRecords, d.seRecords + 32);
                      Put32(r, 0, 0x20000);
                      Put16(r, 8, 0x200);
                      Put32(r, 16, 0x40000);
                      Put16(r, 20, 0x400);
                      std::memcpy(d.seRecords, r.data(), 32);
                  },
                  0x06},
        SetupCase{"SeAppLengthNotItsUnits", [](DownloadJob& d) { d.seRecords[20] = 17; }, 0x5F},
        SetupCase{"SeAppBeyondStore",
                  [](DownloadJob& d) {
                      Bytes r(d.seRecords, d.seRecords + 32);
                      Put32(r, 16, 0x40100);
                      Put16(r, 20, 0x401);
                      std::memcpy(d.seRecords, r.data(), 32);
                  },
                  0x5F},
        SetupCase{"NoSeImage",
                  [](DownloadJob& d) {
                      std::memset(d.seRecords, 0, sizeof d.seRecords);
                      d.job.seOptionBits = 0xF0;
                  },
                  0x06}),
    [](const ::testing::TestParamInfo<SetupCase>& i) { return std::string(i.param.name); });

TEST_F(StandAloneTest, RunReportsSelfCheck) {
    DownloadJob d = Prepare();
    Bytes wrongImage = d.main;
    Download(d);
    std::size_t mark = out.frames.size();
    EXPECT_EQ(Status(RunPacket()), 0x06);
    // An accepted run packet produces exactly one event report and enters stand-alone mode.
    EXPECT_EQ(ProgressSince(mark), (std::vector<Progress>{Event(1, "WPKO")}));
    EXPECT_TRUE(unit->firmware().standAlone());

    // A job whose image does not match its check value, and one cut short.
    d.job.mainCrc ^= 1;
    Download(d);
    mark = out.frames.size();
    EXPECT_EQ(Status(RunPacket()), 0x5F);
    EXPECT_EQ(ProgressSince(mark), (std::vector<Progress>{Event(1, "WPGN")}));
    d.job.mainCrc ^= 1;
    // A new set-up with no data after it is refused at run as well.
    ASSERT_EQ(Status(SetupPacket(d)), 0x06);
    mark = out.frames.size();
    EXPECT_EQ(Status(RunPacket()), 0x5F);
    EXPECT_EQ(ProgressSince(mark), (std::vector<Progress>{Event(1, "WPGN")}));
    // Without a good job a chip is refused, never programmed with half a job.
    mark = out.frames.size();
    // Without a good job, a key press completes with 0x5F, and the chip's first byte stays at its
    // blank value 0xFF.
    unit->KeyPress(now);
    Settle();
    EXPECT_EQ(CompletionCode(ProgressSince(mark)), 0x5F);
    EXPECT_EQ(unit->firmware().chip().main()[0], 0xFF);
}

TEST_F(StandAloneTest, ChipInRunsTheWholeCycle) {
    DownloadJob d = Prepare(16);
    // A delay of 17 gives 510 ms, so the 500 ms tick shows only the chip-in event and the next 10
    // ms starts programming.
    d.job.chipInDelay = 17;  // 510 ms
    d.job.dataFlags = 0x01;  // user data with the job
    d.job.dataFlashSize = 512;
    d.userData = Pattern(2048, 9);
    Download(d);
    ASSERT_EQ(Status(RunPacket()), 0x06);
    const std::size_t mark = out.frames.size();
    unit->ChipIn(now);
    Tick(500);
    EXPECT_EQ(ProgressSince(mark), (std::vector<Progress>{Event(0, "PCNI")}));  // waits the chip-in delay
    Tick(10);
    Settle();
    const auto reports = ProgressSince(mark);
    // Programming reports 0, 4, 8 and 12 of 16 KiB. The 0x59 report carries CrcSum16 and Sum16 of
    // only the first 512 user bytes, the job's data-flash size, although 2048 were sent.
    const std::vector<Progress> expected = {
        Event(0, "PCNI"),
        {0x10, 0, 0, 0},
        {0x20, 0, 0, 0},
        {0x40, 0, 0, 16},
        {0x40, 0, 4, 16},
        {0x40, 0, 8, 16},
        {0x40, 0, 12, 16},
        {0x50, 0, 0, 1},
        {0x59, 0, CrcSum16Span(d.userData.data(), 512), Sum16Of(d.userData.data(), 512)},
        {0x70, 0, 0, 0},
        {0x80, 0, 0, 0},
        {0xF0, 6, 0, 0},
    };
    EXPECT_EQ(reports, expected);
    const auto& chip = unit->firmware().chip();
    EXPECT_TRUE(std::equal(d.main.begin(), d.main.end(), chip.main().begin()));
    EXPECT_TRUE(std::equal(d.userData.begin(), d.userData.begin() + 512, chip.user().begin()));
    // One good chip is counted, and its UID comes back as a type 0xA5 read-out with 8 data bytes.
    EXPECT_EQ(unit->firmware().okCount(), 1u);
    // The UID follows as a read-out report.
    const auto readouts = ReadoutsSince(mark);
    ASSERT_EQ(readouts.size(), 1u);
    EXPECT_EQ(readouts[0][0], 0xA5);
    EXPECT_EQ(readouts[0][1], 8);
}

TEST_F(StandAloneTest, UsedChipIsErasedFirst) {
    MakeChip({"non-blank"});
    DownloadJob d = Prepare(8);
    Download(d);
    ASSERT_EQ(Status(RunPacket()), 0x06);
    const std::size_t mark = out.frames.size();
    unit->KeyPress(now);  // a key press starts programming too
    Settle();
    const auto r = ProgressSince(mark);
    ASSERT_GE(r.size(), 5u);
    EXPECT_EQ(r[0], Event(0, "EKPY"));
    EXPECT_EQ(r[2].phase, 0x20);
    // A non-blank chip gets an erase phase, 0x30, after phase 0x20.
    EXPECT_EQ(r[3].phase, 0x30);  // erase
    EXPECT_EQ(CompletionCode(r), 6);
}

// The chip items are applied to a fresh UnitConfig before the unit is built; postProgFlags goes
// into the job.
struct FailureCase {
    const char* name;
    std::vector<const char*> chip;
    std::uint8_t postProgFlags;
    std::uint8_t expected;
};

class StandAloneFailures : public StandAloneTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StandAloneFailures, CompletionCarriesTheErrorCode) {
    const FailureCase& c = GetParam();
    UnitConfig cfg;
    std::string error;
    for (const char* i : c.chip) ASSERT_TRUE(ApplyChipItem(i, cfg, error)) << error;
    Make(cfg);
    DownloadJob d = Prepare(8);
    d.job.postProgFlags = c.postProgFlags;
    Download(d);
    ASSERT_EQ(Status(RunPacket()), 0x06);
    const std::size_t mark = out.frames.size();
    unit->KeyPress(now);
    Settle();
    EXPECT_EQ(CompletionCode(ProgressSince(mark)), c.expected);
    // A failure counts one bad chip; 0x06 counts none.
    EXPECT_EQ(unit->firmware().ngCount(), c.expected == 6 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandAloneFailures,
    ::testing::Values(FailureCase{"weak_cell", {"verify-mismatch=0x1234"}, 0, 0x31},
                      FailureCase{"forced_result", {"result=0x2C"}, 0, 0x2C},
                      FailureCase{"not_blank_error", {"non-blank"}, 0x80, 0x04},
                      FailureCase{"too_small_chip", {"flash-kb=4"}, 0, 0x51},
                      FailureCase{"wrong_part", {"chip-code=0xC8"}, 0, 0x36},
                      FailureCase{"fine", {}, 0, 0x06}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandAloneTest, NoChipInTheSocket) {
    DownloadJob d = Prepare(8);
    Download(d);
    ASSERT_EQ(Status(RunPacket()), 0x06);
    std::size_t mark = out.frames.size();
    unit->ChipOut(now);
    // Removing the chip sends one event; a key press then completes with 0x02.
    EXPECT_EQ(ProgressSince(mark), (std::vector<Progress>{Event(0, "PCSR")}));
    mark = out.frames.size();
    unit->KeyPress(now);
    Settle();
    EXPECT_EQ(CompletionCode(ProgressSince(mark)), 0x02);
}

// The serial number starts at 0x10 and rises by 2 per chip; it is written low byte first at 0x100
// while other image bytes stay. Each chip also reports it as a type 0x48 read-out of eight hex
// digits, e.g. 0x12 gives "00000012".
TEST_F(StandAloneTest, SerialNumbersAdvancePerChip) {
    DownloadJob d = Prepare(8);
    d.snEnable = true;
    d.snAddress = 0x100;
    d.snValue = 0x10;
    d.snIncrement = 2;
    Download(d);
    ASSERT_EQ(Status(RunPacket()), 0x06);
    for (std::uint32_t sn : {0x10u, 0x12u}) {
        const std::size_t mark = out.frames.size();
        unit->ChipIn(now);  // a fresh chip; automatic detection with no delay
        Settle();
        EXPECT_EQ(CompletionCode(ProgressSince(mark)), 6);
        const auto& mem = unit->firmware().chip().main();
        EXPECT_EQ(mem[0x100], sn & 0xFF);
        EXPECT_EQ(mem[0x101], 0);
        EXPECT_EQ(mem[0x99], d.main[0x99]);
        const auto readouts = ReadoutsSince(mark);
        ASSERT_FALSE(readouts.empty());
        char text[9];
        std::snprintf(text, sizeof text, "%08X", sn);
        EXPECT_EQ(readouts[0], (Bytes{0x48, 8, static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
                                      static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3]),
                                      static_cast<std::uint8_t>(text[4]), static_cast<std::uint8_t>(text[5]),
                                      static_cast<std::uint8_t>(text[6]), static_cast<std::uint8_t>(text[7])}));
    }
}

TEST_F(StandAloneTest, CountLimitStopsProgramming) {
    DownloadJob d = Prepare(4);
    d.countLimit = true;
    // With a limit of 1, the first chip succeeds and the second completes with 0x45.
    d.limit = 1;
    Download(d);
    ASSERT_EQ(Status(RunPacket()), 0x06);
    std::size_t mark = out.frames.size();
    unit->KeyPress(now);
    Settle();
    EXPECT_EQ(CompletionCode(ProgressSince(mark)), 6);
    mark = out.frames.size();
    unit->KeyPress(now);
    Settle();
    EXPECT_EQ(CompletionCode(ProgressSince(mark)), 0x45);
}

TEST_F(StandAloneTest, BarcodeModeWaitsForTheCode) {
    DownloadJob d = Prepare(8);
    d.job.barcodeMode = 0x53;
    d.job.dataFlashSize = 1024;
    Download(d);
    // A code before the run packet: no job is running.
    EXPECT_EQ(Status(DynamicCodePacket(d.job, 0x0FE0008C, "ABC1234")), 0x5F);
    ASSERT_EQ(Status(RunPacket()), 0x06);
    std::size_t mark = out.frames.size();
    unit->ChipIn(now);
    Settle();
    EXPECT_EQ(ProgressSince(mark), (std::vector<Progress>{Event(0, "PCNI")}));  // no programming yet
    mark = out.frames.size();
    d.job.dataFlags = 0;
    // The code packet starts programming. Its text lands at 0x200 in main flash and comes back in
    // the first read-out after type and length.
    EXPECT_EQ(Status(DynamicCodePacket(d.job, 0x200, "SN-0000000042")), 0x06);
    Settle();
    EXPECT_EQ(CompletionCode(ProgressSince(mark)), 6);
    const auto& mem = unit->firmware().chip().main();
    EXPECT_EQ(std::string(mem.begin() + 0x200, mem.begin() + 0x200 + 13), "SN-0000000042");
    const auto readouts = ReadoutsSince(mark);
    ASSERT_GE(readouts.size(), 1u);
    EXPECT_EQ(std::string(readouts[0].begin() + 2, readouts[0].end()), "SN-0000000042");
    // Malformed code packets.
    Bytes bad = DynamicCodePacket(d.job, 0x200, "X");
    // Changing byte 2 makes the packet malformed, so it is refused with 0x2A.
    bad[2] = 'Q';
    EXPECT_EQ(Status(bad), 0x2A);
}

TEST_F(StandAloneTest, HostCommandsWaitWhileACycleRuns) {
    DownloadJob d = Prepare(8);
    Download(d);
    ASSERT_EQ(Status(RunPacket()), 0x06);
    unit->KeyPress(now);
    // Tick(0) starts the cycle; host commands during it get 0x45.
    Tick(0);
    ASSERT_TRUE(unit->firmware().cycleRunning());
    EXPECT_EQ(Status(CommandPacket(0x93, 0x05, d.job)), 0x45);
    Settle();
    EXPECT_EQ(Status(CommandPacket(0x93, 0x15, d.job)), 0x25);
    EXPECT_EQ(Status(CommandPacket(0x93, 0x05, d.job)), 0x15);  // the chip holds the job now
    EXPECT_FALSE(unit->firmware().standAlone());
}

TEST_F(StandAloneTest, DumpsFollowTheChip) {
    char dir[] = "/tmp/velcor_sim_dumpXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    unit->firmware().SetDumpDir(dir);
    Job j;
    j.dataFlashSize = 512;
    const Bytes image = Pattern(16 * 1024, 11);
    // The dump waits until Firmware::kDumpSettleMs has passed after programming.
    ASSERT_EQ(Program(j, image), 0x06);
    const std::string main = std::string(dir) + "/unit1.main.bin";
    EXPECT_NE(access(main.c_str(), F_OK), 0);  // not before the chip has settled
    Tick(Firmware::kDumpSettleMs);
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(main), image);
    // The user dump is 512 bytes, the job's data-flash size, and both it and the 2048-byte lock
    // dump are left at 0xFF.
    EXPECT_EQ(read(std::string(dir) + "/unit1.user.bin"), Bytes(512, 0xFF));
    EXPECT_EQ(read(std::string(dir) + "/unit1.lock.bin"), Bytes(2048, 0xFF));
    for (const char* f : {"main", "user", "lock", "bsl"}) {
        std::remove((std::string(dir) + "/unit1." + f + ".bin").c_str());
    }
    rmdir(dir);
    // A folder that cannot be written: a message, no crash, false.
    unit->firmware().SetDumpDir("/nonexistent-velcor-dir");
    EXPECT_FALSE(unit->firmware().DumpNow());
}

}  // namespace
}  // namespace velcor::sim::test
