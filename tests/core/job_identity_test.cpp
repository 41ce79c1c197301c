// One job, three routes to the wire: the job prepared directly (as the
// command line's flags and the window's controls prepare it), the same job
// saved as a project and loaded back (the command line's --project), and the
// project opened by the window's unattended start. Over a table of jobs
// (every family, lock ranges, EFM8 lock bytes, serial numbers, keys, MCU
// flags, SE firmware, BSL) the packets sent must be the same bytes; the
// settings headers' random bytes are drawn as zero on every route.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/control_settings.h"
#include "common/crc_sum16.h"
#include "app/host.h"
#include "app/object_files.h"
#include "app/option_controls.h"
#include "app/part_by_name.h"
#include "app/project_file.h"
#include "app/secure_files.h"
#include "app/setup.h"
#include "engine/commands.h"
#include "engine/ticks.h"
#include "link/frame_codec.h"
#include "link/packets.h"
#include "link/status_codes.h"
#include "support/fakes.h"
#include "support/fixture_helpers.h"

namespace velcor::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Job {
    std::string name;
    const char* part;
    // Option flags of the option-control table with their values, applied
    // as the command line applies them (check boxes first).
    std::vector<std::pair<std::string, std::string>> options;
    int lockFirst = -1;  // "Lock Main Flash" with the page range first..last
    int lockLast = -1;
    int efm8LockByte = -1;   // typed (--efm8-lock-byte)
    int efm8ImageLock = -1;  // carried by the image at the part's lock-byte address
    std::string aes{}, sign{}, command{}, mcuFlags{};
    bool se = false;
    bool userData = false;
    bool bsl = false;
};

// A failing job is named, not dumped as bytes.
void PrintTo(const Job& job, std::ostream* os) { *os << job.name; }

std::string Pairs(std::uint8_t first, int count) {
    std::string s;
    char buf[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<std::uint8_t>(first + i));
        s += buf;
    }
    return s;
}

// One Intel HEX data record.
std::string HexRecord(std::uint16_t address, const Bytes& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
    char buf[16];
    std::snprintf(buf, sizeof buf, ":%02X%04X00", static_cast<unsigned>(data.size()), address);
    std::string line = buf;
    for (std::uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    std::snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + buf;
}

const std::string kAllFlags =
    "\"SECURE_BOOT_ENABLE\": true,\n\"SECURE_BOOT_VERIFY_CERTIFICATE\": false,\n"
    "\"SECURE_BOOT_ANTI_ROLLBACK\": true,\n";

std::vector<Job> Jobs() {
    std::vector<Job> jobs;
    // EFM32 Gecko: one page locked, two pages, a range, debug lock, delays.
    jobs.push_back({"GeckoOnePage", "EFM32G210F128", {{"--lock-debug", "on"}}, 2, 2});
    jobs.push_back({"GeckoRangeAndDelays", "EFM32G210F128",
                    {{"--power-after", "on"}, {"--run-after", "on"}, {"--chip-in-delay", "900"},
                     {"--chip-off-delay", "1200"}, {"--power-on-delay", "250"}, {"--voltage", "5.0V"},
                     {"--not-blank-error", "on"}, {"--low-speed", "on"}},
                    3, 10});
    jobs.push_back({"GeckoSerialNumbers", "EFM32G210F128",
                    {{"--sn", "on"}, {"--sn-address", "0x0000FFF0"}, {"--sn-value", "0x1234"}, {"--sn-gain", "3"},
                     {"--sn-big-endian", "on"}, {"--sn-decimal", "on"}, {"--count-limit-on", "on"},
                     {"--count-limit", "500"}}});
    {
        Job j{"GeckoUserDataAndErase", "EFM32G210F128", {{"--erase-user-data", "on"}, {"--lock-user", "on"}}};
        j.userData = true;
        jobs.push_back(j);
    }
    jobs.push_back({"GeckoOnlineSerial", "EFM32ZG108F4",
                    {{"--sn", "on"}, {"--sn-online", "on"}, {"--sn-address", "0x00000100"}, {"--sn-value", "77"}},
                    0, 0});
    // EFM32 with a BSL area.
    {
        Job j{"TinyGecko11Bsl", "EFM32TG11B120F128x", {{"--boot-from-bsl", "on"}}, 5, 6};
        j.bsl = true;
        jobs.push_back(j);
    }
    // EFM8: the lock byte typed, and carried by the image.
    {
        Job j{"Efm8TypedLock", "EFM8LB12F64Exx", {{"--auto-detect", "off"}}};
        j.efm8LockByte = 0x7E;
        jobs.push_back(j);
    }
    {
        Job j{"Efm8ImageLock", "EFM8BB10F8Gxxx", {}};
        j.efm8ImageLock = 0x3C;
        jobs.push_back(j);
    }
    // EFR32 Series 1 with BSL, pin reset, keys.
    {
        Job j{"Efr32Series1", "EFR32MG12P433F1024xx", {{"--pin-reset-soft", "on"}}, 0, 1};
        j.bsl = true;
        j.sign = "MFG_SIGNED_BOOTLOADER_KEY_X:" + Pairs(0x10, 32) + "\nMFG_SIGNED_BOOTLOADER_KEY_Y:" + Pairs(0x40, 32);
        jobs.push_back(j);
    }
    // EZR32.
    jobs.push_back({"Ezr32", "EZR32HG320F32R55G", {{"--lock-debug", "on"}}, 1, 7});
    // Series 2: keys, flags, SE firmware, secure debug, page erase.
    {
        Job j{"Series2Secure", "EFR32MG21A010F512IM32", {{"--secure-debug", "on"}, {"--page-erase", "on"}}};
        j.aes = "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(0xA0, 16);
        j.command = "MFG_SIGNED_BOOTLOADER_KEY:" + Pairs(0x01, 64);
        j.mcuFlags = kAllFlags;
        j.se = true;
        jobs.push_back(j);
    }
    {
        Job j{"Series2Xg24", "EFR32MG24B220F1536IM48", {{"--erase-user-data", "on"}}};
        j.aes = "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(0x33, 32);
        j.se = true;
        jobs.push_back(j);
    }
    return jobs;
}

// Jobs drawn from the option-control table: for a part of each family, every
// row with a flag gets a value of its kind and range (check boxes on or off,
// spin edits anywhere in their range, the voltages the units supply), with a
// page range, an EFM8 lock byte, serial-number texts, keys, flags, SE
// firmware, user data and BSL where the part has them. A fixed seed, so a
// failure names the same job every run.
std::vector<Job> GeneratedJobs() {
    struct Part {
        const char* name;
        bool efm8, series2, bsl, userData;
    };
    const Part parts[] = {
        {"EFM32G210F128", false, false, false, true},       {"EFM32ZG108F4", false, false, false, true},
        {"EFM32TG11B120F128x", false, false, true, true},   {"EFM8LB12F64Exx", true, false, false, false},
        {"EFM8BB10F8Gxxx", true, false, false, false},      {"EFR32MG12P433F1024xx", false, false, true, false},
        {"EZR32HG320F32R55G", false, false, false, true},   {"EFR32MG21A010F512IM32", false, true, false, false},
        {"EFR32MG24B220F1536IM48", false, true, false, false},
    };
    std::mt19937 rng(20261213);
    auto pick = [&rng](long long lo, long long hi) {
        return lo + static_cast<long long>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
    };
    auto hex = [](long long v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08llX", v);
        return std::string(buf);
    };
    std::vector<Job> jobs;
    for (int n = 0; n < 27; ++n) {
        const Part& part = parts[static_cast<std::size_t>(n) % std::size(parts)];
        Job j{"Generated" + std::to_string(n) + "_" + part.name, part.name, {}};
        for (const OptionControl& c : OptionControls()) {
            const std::string flag = c.flag;
            // Given by the job's own fields below; barcode mode is a choice of
            // the session that a project does not keep (its load leaves the
            // mode off: BarcodeModeOutlivesNoProject).
            if (flag.empty() || flag == "--lock-main" || flag == "--lock-first" || flag == "--lock-last" ||
                flag == "--efm8-lock-byte" || flag == "--sn-value" || flag == "--sn-gain" || flag == "--sn-address" ||
                flag == "--barcode-mode")
                continue;
            if (pick(0, 2) == 0) continue;  // left as the table's default
            switch (c.kind) {
                case ControlKind::CheckBox: j.options.emplace_back(flag, pick(0, 1) != 0 ? "on" : "off"); break;
                case ControlKind::RadioGroup: j.options.emplace_back(flag, pick(0, 1) != 0 ? "5.0V" : "3.3V"); break;
                case ControlKind::SpinEdit:
                    j.options.emplace_back(flag, std::to_string(pick(c.minimum, c.maximum)));
                    break;
                default: break;
            }
        }
        if (pick(0, 1) != 0) {
            j.options.emplace_back("--sn-value", hex(pick(0, 0x7FFFFFFF)));
            j.options.emplace_back("--sn-gain", std::to_string(pick(1, 255)));
            j.options.emplace_back("--sn-address", hex(pick(0, 0x3FF) * 4));
        }
        if (!part.efm8 && pick(0, 1) != 0) {
            j.lockFirst = static_cast<int>(pick(0, 5));
            j.lockLast = static_cast<int>(pick(j.lockFirst, 7));
        }
        if (part.efm8) {
            if (pick(0, 1) != 0) j.efm8LockByte = static_cast<int>(pick(0, 255));
            else j.efm8ImageLock = static_cast<int>(pick(0, 255));
        }
        if (part.series2) {
            if (pick(0, 1) != 0) j.aes = "TOKEN_MFG_SECURE_BOOTLOADER_KEY:" + Pairs(static_cast<std::uint8_t>(pick(0, 255)), 16);
            if (pick(0, 1) != 0) j.command = "MFG_SIGNED_BOOTLOADER_KEY:" + Pairs(static_cast<std::uint8_t>(pick(0, 255)), 64);
            if (pick(0, 1) != 0) j.mcuFlags = kAllFlags;
            j.se = pick(0, 1) != 0;
        }
        if (!part.efm8 && !part.series2 && pick(0, 2) == 0)
            j.sign = "MFG_SIGNED_BOOTLOADER_KEY_X:" + Pairs(static_cast<std::uint8_t>(pick(0, 255)), 32) +
                     "\nMFG_SIGNED_BOOTLOADER_KEY_Y:" + Pairs(static_cast<std::uint8_t>(pick(0, 255)), 32);
        j.userData = part.userData && pick(0, 1) != 0;
        j.bsl = part.bsl && pick(0, 1) != 0;
        jobs.push_back(std::move(j));
    }
    return jobs;
}

// A host on fake ports with one unit connected on C1; every packet it sends
// is answered "done" by the unit, and the packets are kept.
struct Rig {
    ManualClock clock;
    ScriptedOperator op;
    FakePortSystem portSystem;
    std::array<FakePort, kChannelCount> ports;
    std::unique_ptr<Host> host;
    std::size_t answered = 0;

    Rig(const std::string& appDir, const std::vector<std::string>& args) {
        host = std::make_unique<Host>(Edition::English, FakeParts(clock, op, portSystem, ports));
        InstallSubsystems(*host);
        Core(*host).packetRandom.draw = [] { return 0u; };
        host->Startup(appDir, args);
        clock.advance(60);
        std::string err;
        ports[0].open("/dev/fake0", err);
        Core(*host).link.channel(0).connected = 1;
        Core(*host).state.unitCount = 1;
    }

    // Answers every packet until the unit is asked nothing more; returns the
    // packets sent since the last call, decoded.
    std::vector<Bytes> drive() {
        std::vector<Bytes> sent;
        for (int guard = 0; guard < 10000; ++guard) {
            clock.advance(200);
            FakePort& p = ports[0];
            if (answered == p.writes.size()) break;
            while (answered < p.writes.size()) {
                const Bytes& w = p.writes[answered++];
                Bytes d(w.size());
                std::size_t n = 0;
                if (Link::SlipDecode(w.data(), w.size(), d.data(), d.size(), n) != kStatusOk) continue;
                d.resize(n);
                sent.push_back(d);
                if (d[0] == kCmdRun) continue;
                Bytes reply{0x93, 0x00, 0x00, 0x15, 0x00, 0x00, 0x01, 0x00, kStatusUnitOk};
                const std::uint16_t crc = CrcSum16(reply.data(), 0, static_cast<std::uint32_t>(reply.size() - 1));
                reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
                reply.push_back(static_cast<std::uint8_t>(crc >> 8));
                Bytes frame(2 * reply.size() + 7);
                frame.resize(Link::SlipEncode(reply.data(), reply.size(), frame.data()));
                Core(*host).onPortData(0, frame.data(), frame.size());
            }
        }
        return sent;
    }

    // The packets of the commands that carry the job: the download (set-up,
    // images, SE data, run), writing the lock bits and the first packets of
    // Auto and Program.
    // `downloading`: the unattended start has begun the download already.
    std::vector<Bytes> packets(bool downloading = false) {
        std::vector<Bytes> all = drive();
        if (!downloading) {
            all.clear();
            EXPECT_TRUE(RunCommand(Core(*host), Command::Download)) << (op.boxes.empty() ? "" : op.boxes.back());
            all = drive();
        }
        for (Command c : {Command::WriteLock, Command::Program, Command::Auto}) {
            EXPECT_TRUE(RunCommand(Core(*host), c)) << (op.boxes.empty() ? "" : op.boxes.back());
            const std::vector<Bytes> sent = drive();
            all.insert(all.end(), sent.begin(), sent.end());
        }
        return all;
    }
};

class JobIdentity : public ::testing::TestWithParam<Job> {
protected:
    void SetUp() override {
        std::string name = GetParam().name;
        dir = (fs::temp_directory_path() / ("velcor-job-identity-" + name)).string() + "/";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir + name, std::ios::binary) << text;
        return dir + name;
    }

    // The job as the operator prepares it: part, files, then the options.
    void prepare(Host& host, ScriptedOperator& op) {
        const Job& j = GetParam();
        std::string error;
        ASSERT_TRUE(ConfirmPartByName(host, j.part, "", error)) << error;
        const ChipRecord& chip = Core(host).chip;
        std::string hex;
        for (std::uint16_t a = 0; a < 0x100; a += 16) {
            Bytes row;
            for (int i = 0; i < 16; ++i) row.push_back(static_cast<std::uint8_t>(a * 3 + i * 7 + 1));
            hex += HexRecord(a, row);
        }
        if (j.efm8ImageLock >= 0) {
            std::uint32_t at = 0xFBFF;
            if ((chip.flashTypeBits & 0x08) != 0) at = 0xF7FF;
            else if ((chip.flashTypeBits & 0x01) == 0) at = ((chip.flashEnd - chip.keyFlagBits * 256u) / 16) * 16 + 15;
            hex += HexRecord(static_cast<std::uint16_t>(at), {static_cast<std::uint8_t>(j.efm8ImageLock)});
        }
        if (chip.isEfm8 != 0 && chip.flashEnd >= 0xFBFF)
            hex += HexRecord(0xFBC0, {0x00, 0x0F, 0xF0});  // the EFM8 lock page: the bitmap comes from it
        hex += ":00000001FF\n";
        MainLoad(host, write("main.hex", hex));
        ASSERT_EQ(Core(host).state.imageLoaded, 1) << (op.boxes.empty() ? "" : op.boxes.back());
        if (j.userData) {
            ASSERT_TRUE(UserDataLoad(host, write("user.hex", HexRecord(0, {1, 2, 3, 4, 5}) + ":00000001FF\n")));
        }
        if (j.bsl) {
            ASSERT_TRUE(BslLoad(host, write("bsl.hex", HexRecord(0x10, {9, 8, 7}) + ":00000001FF\n")));
        }
        if (!j.aes.empty()) {
            ASSERT_TRUE(LoadKeyFile(host, KeyFileKind::Aes, write("aes.txt", j.aes)));
        }
        if (!j.sign.empty()) {
            ASSERT_TRUE(LoadKeyFile(host, KeyFileKind::Sign, write("sign.txt", j.sign)));
        }
        if (!j.command.empty()) {
            ASSERT_TRUE(LoadKeyFile(host, KeyFileKind::Command, write("cmd.txt", j.command)));
        }
        if (!j.mcuFlags.empty()) {
            ASSERT_TRUE(LoadMcuFlags(host, write("flags.json", j.mcuFlags)));
        }
        if (j.se) {
            std::string seu(4096, '\x5C');
            seu[12] = '\x11';
            write("x_se_fw_1v2.seu", seu);
            ASSERT_TRUE(LoadSeFirmware(host, write("x_se_fw_app_1v2.hex",
                                                   HexRecord(0x1230, {0x11, 0x22, 0x33}) + ":00000001FF\n")));
        }
        // Check boxes first (their rules may move values), then the values.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [flag, value] : j.options) {
                const OptionControl* c = FindOptionControlByFlag(flag);
                ASSERT_NE(c, nullptr) << flag;
                if ((c->kind == ControlKind::CheckBox) != (pass == 0)) continue;
                ASSERT_TRUE(SetOptionFromText(host, *c, value, error)) << error;
            }
        }
        if (j.lockFirst >= 0) {
            host.options.setChecked("ChkBoxLkMain", true);
            host.options.setValue("SpinEditPS", j.lockFirst);
            host.options.setValue("SpinEditPE", j.lockLast);
        }
        if (j.efm8LockByte >= 0) {
            const OptionControl* c = FindOptionControlByFlag("--efm8-lock-byte");
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(SetOptionFromText(host, *c, std::to_string(j.efm8LockByte), error)) << error;
        }
    }

    std::string dir;
};

void ExpectSamePackets(const std::vector<Bytes>& want, const std::vector<Bytes>& got, const char* route) {
    ASSERT_EQ(want.size(), got.size()) << route;
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i].size(), got[i].size()) << route << ": packet " << i << " code " << int(want[i][0]);
        for (std::size_t b = 0; b < want[i].size(); ++b)
            ASSERT_EQ(want[i][b], got[i][b]) << route << ": packet " << i << " (code 0x" << std::hex << int(want[i][0])
                                             << ") byte " << std::dec << b;
    }
}

TEST_P(JobIdentity, ProjectAndUnattendedLoadSendWhatTheJobSent) {
    const std::string project = dir + "job.PJV";
    std::string typed;
    for (const auto& [flag, value] : GetParam().options) typed += " " + flag + " " + value;
    SCOPED_TRACE("options:" + typed);
    std::vector<Bytes> direct;
    {
        Rig rig(dir, {});
        prepare(*rig.host, rig.op);
        if (HasFatalFailure()) return;
        rig.op.boxes.clear();
        ASSERT_TRUE(SaveasprojectFile1Click(*rig.host, project)) << (rig.op.boxes.empty() ? "" : rig.op.boxes.back());
        direct = rig.packets();
        ASSERT_FALSE(direct.empty());
    }
    {
        // The command line's --project: the project loaded into a fresh job.
        Rig rig(dir, {});
        ASSERT_EQ(LoadProject(*rig.host, project), kProjectOk) << (rig.op.boxes.empty() ? "" : rig.op.boxes.back());
        ExpectSamePackets(direct, rig.packets(), "--project");
    }
    {
        // The window's unattended start: the project named on the command
        // line is opened and downloaded once the units are there.
        Rig rig(dir, {project});
        TickUnattendedStart(Core(*rig.host));
        ASSERT_EQ(Core(*rig.host).state.imageLoaded, 1);
        ExpectSamePackets(direct, rig.packets(true), "unattended");
    }
}

// Barcode mode is a choice of the session, not of the project: a job saved
// in barcode mode opens with the mode off, and its settings go out without
// the mode's byte and post-programming bit.
TEST(JobIdentityBarcode, BarcodeModeOutlivesNoProject) {
    const std::string dir = (fs::temp_directory_path() / "velcor-job-identity-barcode").string() + "/";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string project = dir + "job.PJV";
    {
        Rig rig(dir, {});
        std::string error;
        ASSERT_TRUE(ConfirmPartByName(*rig.host, "EFR32MG21A010F512IM32", "", error)) << error;
        std::ofstream(dir + "main.hex") << HexRecord(0, {1, 2, 3, 4}) << ":00000001FF\n";
        MainLoad(*rig.host, dir + "main.hex");
        const OptionControl* box = FindOptionControlByFlag("--barcode-mode");
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(SetOptionFromText(*rig.host, *box, "on", error)) << error;
        ASSERT_TRUE(CollectControlSettings(*rig.host));
        EXPECT_EQ(Core(*rig.host).settings.barcodeModeByte, 0x53);
        ASSERT_TRUE(SaveasprojectFile1Click(*rig.host, project));
    }
    Rig rig(dir, {});
    ASSERT_EQ(LoadProject(*rig.host, project), kProjectOk);
    EXPECT_FALSE(ReadJob(rig.host->options).barcodeMode);
    ASSERT_TRUE(CollectControlSettings(*rig.host));
    EXPECT_EQ(Core(*rig.host).settings.barcodeModeByte, 0);
    EXPECT_EQ(Core(*rig.host).settings.postProgFlags & 0x10, 0);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobIdentity, ::testing::ValuesIn(Jobs()),
                         [](const ::testing::TestParamInfo<Job>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Generated, JobIdentity, ::testing::ValuesIn(GeneratedJobs()),
                         [](const ::testing::TestParamInfo<Job>& info) { return info.param.name; });

}  // namespace
}  // namespace velcor::testing
