// The job model and its table: every operator choice is a typed field with
// one row (control, flag, help and range, place in the settings block and in
// the project file, enabling box), and everything about an option follows
// from that row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/packets_fixture.h"
#include "link/packets.h"
#include "app/control_settings.h"
#include "app/job.h"
#include "app/option_controls.h"

namespace velcor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool HasField(const OptionControl& c) {
    return c.field.flag != nullptr || c.field.number != nullptr || c.field.text != nullptr;
}

bool SameField(const OptionControl& c, const Job& a, const Job& b) {
    if (c.field.flag != nullptr) return a.*c.field.flag == b.*c.field.flag;
    if (c.field.number != nullptr) return a.*c.field.number == b.*c.field.number;
    return a.*c.field.text == b.*c.field.text;
}

// A value of the row's field other than its default, within its range.
void SetOtherValue(const OptionControl& c, Job& job) {
    if (c.field.flag != nullptr) job.*c.field.flag = c.defaultValue == 0;
    if (c.field.number != nullptr)
        job.*c.field.number = c.defaultValue != c.minimum ? c.minimum : c.minimum + std::max(c.step, 1LL);
    if (c.field.text != nullptr) job.*c.field.text = c.check == TextCheck::Byte ? "0x5A" : "0x00000002";
}

std::string FieldText(const OptionControl& c, const Job& job) {
    if (c.field.flag != nullptr) return job.*c.field.flag ? "on" : "off";
    if (c.field.number != nullptr) return std::to_string(job.*c.field.number);
    return job.*c.field.text;
}

class JobModelTest : public PacketFixture {
public:
    OptionsModel& o() { return host->options; }
    Bytes Block() {
        Bytes b(kSettingsBlockSize);
        BuildSettingsBlock(Core(*host), b.data());
        return b;
    }
};

TEST_F(JobModelTest, TheTableIsWhole) {
    std::uint8_t optionsA = 0;
    for (const OptionControl& c : OptionControls()) {
        SCOPED_TRACE(c.name);
        // Every flag sets a field of the job; no two rows share a field.
        if (*c.flag != '\0') {
            EXPECT_TRUE(HasField(c));
        }
        if (c.field.flag != nullptr) {
            EXPECT_EQ(c.kind, ControlKind::CheckBox);
        }
        for (const OptionControl& d : OptionControls()) {
            if (&d == &c) continue;
            const bool shared = (c.field.flag != nullptr && c.field.flag == d.field.flag) ||
                                (c.field.number != nullptr && c.field.number == d.field.number) ||
                                (c.field.text != nullptr && c.field.text == d.field.text);
            EXPECT_FALSE(shared) << d.name;
        }
        // Enabling boxes are check boxes of the table.
        if (*c.enabledBy != '\0') {
            const OptionControl* box = FindOptionControl(c.enabledBy);
            ASSERT_NE(box, nullptr) << c.enabledBy;
            EXPECT_EQ(box->kind, ControlKind::CheckBox);
        }
        // A header bit is sent where the row says; coded values name their field.
        if (c.header.byte >= 0) {
            EXPECT_EQ(c.wire.coding, WireCoding::Bits);
            EXPECT_EQ(c.wire.blockOffset, 4 + c.header.byte);
        }
        if (c.wire.coding == WireCoding::Flag || c.wire.coding == WireCoding::Units || c.wire.coding == WireCoding::Count) {
            EXPECT_TRUE(c.wire.byte != nullptr || c.wire.word != nullptr || c.wire.dword != nullptr);
            EXPECT_GE(c.wire.blockOffset, 0);
            EXPECT_LT(c.wire.blockOffset, static_cast<int>(kSettingsBlockSize));
        }
        if (c.wire.coding == WireCoding::Count) {
            EXPECT_EQ(FindOptionControl(c.enabledBy)->wire.coding, WireCoding::Flag);
        }
        if (c.file.area == FileArea::OptionsA) {
            EXPECT_EQ(optionsA & c.file.mask, 0) << "two rows share a bit of options byte A";
            optionsA = static_cast<std::uint8_t>(optionsA | c.file.mask);
        }
    }
}

TEST_F(JobModelTest, TheDefaultJobIsWhatTheControlsShowAtStart) {
    EXPECT_TRUE(ReadJob(o()) == DefaultJob());
}

// Whatever a row's field holds, the controls show it and give it back,
// whatever the enabling and range rules of the other controls do.
TEST_F(JobModelTest, EveryFieldIsShownAndReadBack) {
    for (const OptionControl& c : OptionControls()) {
        if (!HasField(c)) continue;
        SCOPED_TRACE(c.name);
        const Job shown = ReadJob(o());
        Job job = shown;
        SetOtherValue(c, job);
        ApplyJob(*host, job, shown);
        EXPECT_TRUE(SameField(c, ReadJob(o()), job)) << FieldText(c, ReadJob(o())) << " shown, " << FieldText(c, job)
                                                     << " given";
        ApplyWholeJob(*host, DefaultJob());
        EXPECT_TRUE(ReadJob(o()) == DefaultJob());
    }
}

// Each value the table codes into the settings block (flags, delays, count
// limit) goes out at its row's offset and comes back from the stored settings.
TEST_F(JobModelTest, CodedValuesGoOutAtTheirPlaceAndComeBack) {
    int rows = 0;
    for (const OptionControl& c : OptionControls()) {
        const WireCoding coding = c.wire.coding;
        if (coding != WireCoding::Flag && coding != WireCoding::Units && coding != WireCoding::Count) continue;
        SCOPED_TRACE(c.name);
        ++rows;
        ApplyWholeJob(*host, DefaultJob());
        ASSERT_TRUE(CollectControlSettings(*host));
        const Bytes before = Block();
        Job job = DefaultJob();
        SetOtherValue(c, job);
        if (coding == WireCoding::Count) job.*FindOptionControl(c.enabledBy)->field.flag = true;
        ApplyWholeJob(*host, job);
        ASSERT_TRUE(CollectControlSettings(*host));
        const Bytes after = Block();
        const auto at = static_cast<std::size_t>(c.wire.blockOffset);
        if (coding == WireCoding::Flag) {
            EXPECT_EQ(after[at], job.*c.field.flag ? c.wire.unit : 0);
        } else if (coding == WireCoding::Units) {
            EXPECT_EQ(after[at], job.*c.field.number / c.wire.unit);
        } else {
            std::uint32_t v = 0;
            std::memcpy(&v, after.data() + at, 4);  // little-endian host
            EXPECT_EQ(v, static_cast<std::uint32_t>(job.*c.field.number));
        }
        EXPECT_NE(before[at], after[at]);
        // Back from the stored settings, whatever the controls show meanwhile.
        ApplyWholeJob(*host, DefaultJob());
        RestoreOptionControls(*host);
        EXPECT_TRUE(SameField(c, ReadJob(o()), job)) << FieldText(c, ReadJob(o()));
    }
    EXPECT_GE(rows, 1);
}

// The boxes a project keeps in its options byte A.
TEST_F(JobModelTest, OptionsByteBoxesComeBack) {
    for (const OptionControl& c : OptionControls()) {
        if (c.file.area != FileArea::OptionsA) continue;
        SCOPED_TRACE(c.name);
        Job job = DefaultJob();
        job.serialNumbers = true;  // the S/N boxes are enabled by it
        job.*c.field.flag = true;
        ApplyWholeJob(*host, job);
        const std::uint8_t bits = SerialCheckBoxBits(*host);
        EXPECT_EQ(bits, c.file.mask);
        ApplyWholeJob(*host, DefaultJob());
        RestoreSerialCheckBoxes(*host, bits);
        EXPECT_TRUE(ReadJob(o()).*c.field.flag);
    }
}

// The command line takes every row's flag through the row: a value out of
// the row's range or of the wrong form is refused with a message that names
// no window control, and the job is left as it was.
TEST_F(JobModelTest, FlagValuesAreCheckedByTheirRow) {
    for (const OptionControl& c : OptionControls()) {
        if (*c.flag == '\0') continue;
        SCOPED_TRACE(c.flag);
        const char* bad = c.kind == ControlKind::CheckBox     ? "maybe"
                          : c.kind == ControlKind::RadioGroup ? "9"
                          : c.kind == ControlKind::SpinEdit   ? "99999999999"
                          : c.check == TextCheck::Any         ? "0123456789abcdef0123456789"
                                                              : "zz";
        Job job = DefaultJob();
        std::string error;
        EXPECT_FALSE(SetJobFieldFromText(c, bad, job, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find(c.name), std::string::npos) << error;
        EXPECT_TRUE(job == DefaultJob());
        // The help lists the flag with its value form and text.
        const std::string help = OptionFlagsHelp();
        EXPECT_NE(help.find(std::string(c.flag) + " " + FlagPlaceholder(c)), std::string::npos);
        EXPECT_NE(help.find(c.help), std::string::npos);
        EXPECT_EQ(FlagTakesValue(c), c.kind != ControlKind::CheckBox || std::string(c.flag) == "--lock-main" ||
                                         std::string(c.flag) == "--sn");
    }
}

// The header is composed from the part record, which it only reads, and the
// job: whatever job went before, a job's header is the same, and the part's
// bytes stay the part's.
TEST_F(JobModelTest, TheHeaderComesFromThePartAndTheJobAlone) {
    struct Part {
        const char* name;
        std::uint8_t code, isEfm8, isSeries2, modeBits, flashTypeBits, seOptionBits, keyFlagBits;
    };
    const Part parts[] = {
        {"gecko", 0x30, 0, 0, 0x80, 0x20, 0x00, 0x00},
        {"series 2", 0xC4, 0, 1, 0x01, 0x60, 0x04, 0x00},
        {"efm8", 0xE8, 1, 0, 0x00, 0x09, 0x00, 0x04},
    };
    auto header = [this] {
        Bytes h(kSettingsHeaderSize);
        BuildSettingsHeader(Core(*host), h.data());
        h[6] = h[10] = h[11] = 0;  // random bytes
        return h;
    };
    for (const Part& p : parts) {
        SCOPED_TRACE(p.name);
        ChipRecord& chip = Core(*host).chip;
        chip.chipCode = p.code;
        chip.isEfm8 = p.isEfm8;
        chip.isSeries2 = p.isSeries2;
        chip.modeBits = p.modeBits;
        chip.flashTypeBits = p.flashTypeBits;
        chip.seOptionBits = p.seOptionBits;
        chip.keyFlagBits = p.keyFlagBits;
        ApplyWholeJob(*host, DefaultJob());
        ASSERT_TRUE(CollectControlSettings(*host));
        const Bytes plain = header();
        // Every box the table sends, on; then the plain job again.
        Job all = DefaultJob();
        for (const OptionControl& c : OptionControls())
            if (c.header.byte >= 0 && c.field.flag != nullptr) all.*c.field.flag = true;
        all.barcodeMode = true;
        all.voltage = kVoltage50;
        ApplyWholeJob(*host, all);
        ASSERT_TRUE(CollectControlSettings(*host));
        EXPECT_NE(header(), plain);
        ApplyWholeJob(*host, DefaultJob());
        ASSERT_TRUE(CollectControlSettings(*host));
        EXPECT_EQ(header(), plain);
        EXPECT_EQ(chip.modeBits, p.modeBits);
        EXPECT_EQ(chip.flashTypeBits, p.flashTypeBits);
        EXPECT_EQ(chip.seOptionBits, p.seOptionBits);
        EXPECT_EQ(chip.keyFlagBits, p.keyFlagBits);
    }
}

// A command that sends the settings header without collecting the job (the
// SE upgrade) still composes the header's option bytes from the job shown.
TEST_F(JobModelTest, CommandsWithoutCollectionSendTheJobShown) {
    Core(*host).chip.chipCode = 0xC4;
    Core(*host).chip.isSeries2 = 1;
    Core(*host).link.channel(0).connected = 1;
    ASSERT_TRUE(CollectControlSettings(*host));
    const struct {
        const char* flag;
        int byte;
        std::uint8_t mask;
    } cases[] = {{"--page-erase", 36, 0x10}, {"--low-speed", 38, 0x04}, {"--power-after", 2, 0x01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        for (bool on : {true, false}) {
            std::string error;
            ASSERT_TRUE(SetOptionFromText(*host, *FindOptionControlByFlag(c.flag), on ? "on" : "off", error));
            port(0).writes.clear();
            Core(*host).link.channel(0).busy = 0;
            ASSERT_TRUE(RunCommand(Core(*host), Command::SeUpgrade));
            const auto packets = SentPackets(0);
            ASSERT_FALSE(packets.empty());
            ASSERT_GT(packets[0].size(), 8u + c.byte);
            EXPECT_EQ(packets[0][8 + c.byte] & c.mask, on ? c.mask : 0);
        }
    }
}

}  // namespace
}  // namespace velcor::testing
