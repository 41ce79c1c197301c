#include "app/control_settings.h"

#include <algorithm>
#include <cstdio>

#include "common/crc_sum16.h"
#include "engine/serial_number.h"
#include "images/key_files.h"
#include "images/project_settings.h"
#include "app/host.h"
#include "app/option_controls.h"

namespace velcor {

namespace {

// Bytes of the page-lock bitmap (the first part of LockSettings) and the
// pages they can describe.
constexpr std::size_t kLockBitmapBytes = 128;
constexpr long long kLockBitmapPages = kLockBitmapBytes * 8;
// Where an EFM8 part keeps its lock page in the main-flash image.
constexpr std::uint32_t kEfm8LockPageOffset = 0xFBC0;
constexpr std::size_t kEfm8LockPageBytes = 64;
// The user-data region of the serial-number address.

bool Checked(const Host& host, const char* name) { return host.options.get(name).checked; }

// A spin edit's value, held to the range of its control.
long long SpinValue(const Host& host, const char* name) {
    long long v = host.options.get(name).value;
    if (const OptionControl* c = FindOptionControl(name)) v = std::clamp(v, c->minimum, c->maximum);
    return v;
}

std::uint8_t Bit(bool on, unsigned bit) { return on ? static_cast<std::uint8_t>(1u << bit) : 0; }

void SetBit(std::uint8_t& byte, unsigned bit, bool on) {
    byte = static_cast<std::uint8_t>(on ? (byte | (1u << bit)) : (byte & ~(1u << bit)));
}

// Step 13 of the collection; `asEfm8` picks the EFM8 lock page.
void FillLockBitmap(Host& host, bool asEfm8) {
    std::uint8_t* bitmap = host.images.lockSettings.data();
    std::fill(bitmap, bitmap + kLockBitmapBytes, std::uint8_t{0xFF});
    if (asEfm8) {
        const std::uint8_t* page = host.images.mainImage() + kEfm8LockPageOffset;
        std::copy(page, page + kEfm8LockPageBytes, bitmap);
        return;
    }
    if (!Checked(host, "ChkBoxLkMain")) return;
    const long long first = SpinValue(host, "SpinEditPS");
    const long long last = std::min(SpinValue(host, "SpinEditPE"), kLockBitmapPages - 1);
    for (long long p = first; p <= last; ++p)
        bitmap[p / 8] = static_cast<std::uint8_t>(bitmap[p / 8] & ~(1u << (p % 8)));
}

// The job's header byte that carries the table's bits of header byte `byte`
// (nullptr for a byte the table does not feed).
std::uint8_t* TableHeaderByte(Host& host, int byte) {
    switch (byte) {
        case 2: return &host.chip.postProgFlags;
        case 32: return &host.settings.lockOptions;
        case 33: return &host.chip.interfaceOptions;
        case 36: return &host.chip.modeBits;
        case 38: return &host.chip.flashTypeBits;
        default: return nullptr;
    }
}

// The bits of header byte `byte` from the check boxes the table places there.
void CollectTableBits(Host& host, int byte) {
    std::uint8_t* target = TableHeaderByte(host, byte);
    if (target == nullptr) return;
    for (const OptionControl& c : OptionControls()) {
        if (c.header.byte != byte) continue;
        if (Checked(host, c.name)) *target = static_cast<std::uint8_t>(*target | c.header.mask);
        else *target = static_cast<std::uint8_t>(*target & ~c.header.mask);
    }
}

std::string Hex2(std::uint8_t v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

}  // namespace

// --- numbers the operator types (parsed by the serial-number engine) ------------------


// --- the collection ------------------------------------------------------------------

void BuildPageLockBitmap(Host& host) { FillLockBitmap(host, host.chip.isEfm8 != 0); }

void ComputeLockDataChecks(Host& host) {
    const std::uint8_t* bitmap = host.images.lockSettings.data();
    host.settings.lockDataSum = NegatedSum16(bitmap, 0, kLockBitmapBytes - 1);
    host.settings.lockDataCrc = CrcSum16(bitmap, 0, kLockBitmapBytes - 1);
}

bool CollectControlSettings(Host& host) {
    OptionsModel& o = host.options;
    ChipRecord& chip = host.chip;
    ImageBuffers& images = host.images;
    JobSettings& cs = host.settings;
    const bool efm8 = chip.isEfm8 != 0;

    // What the screen shows is what is read: edits still pending in a
    // control are taken in first.
    o.commitPending();
    // Refusals come first, so that a refused command changes nothing.
    if (images.seImageLoaded != 0 && images.seAppMissing != 0) {
        host.op.information(kSeAppMissingRefused);
        return false;
    }
    if (o.get("RadioGpVolt").value == kVoltage18) {
        host.op.information(kVoltage18Refused);
        return false;
    }
    const bool snOn = Checked(host, "CheckBoxSN");
    std::uint32_t gain = 0, snValue = 0, snAddress = 0xFFFFFFFF;
    {
        const std::string& text = o.get("GainEdit").text;
        const auto v = ParseOperatorInteger(text, IntegerWidth::Bits32);
        if (!v) {
            host.op.error(InvalidIntegerMessage(text));
            return false;
        }
        gain = static_cast<std::uint32_t>(*v);
    }
    if (snOn) {
        for (auto [name, out] : {std::pair{"SNEdit", &snValue}, std::pair{"AddrEdit", &snAddress}}) {
            const std::string& text = o.get(name).text;
            const auto v = ParseOperatorInteger(text, IntegerWidth::Bits32);
            if (!v) {
                host.op.error(InvalidIntegerMessage(text));
                return false;
            }
            *out = static_cast<std::uint32_t>(*v);
        }
    }

    // 1. The EFM8 lock byte from the bit cells.
    if (efm8) LockByteFromPanels(host);

    // 2. The post-programming flags: ChkBoxPow, ChkBoxRun, ChkBoxNtBlk (the
    // table's bits of header byte 2).
    chip.postProgFlags = 0;
    CollectTableBits(host, 2);

    // 3., 5. Bit 0 asks the units for 5.0 V (3.3 V otherwise); SNOrderChk,
    // CheckBoxDrv and ChkBoxErsLck are the table's bits of header byte 33.
    chip.interfaceOptions = o.get("RadioGpVolt").value == kVoltage50 ? 1 : 0;
    CollectTableBits(host, 33);
    if (chip.chipCode == 0x90) chip.interfaceOptions |= 0x10;

    // 4.
    cs.powerOnDelay = static_cast<std::uint8_t>(SpinValue(host, "SpinEditPow") / 10);

    // 6. Locking the user page of these parts needs the debug lock as well.
    if ((chip.chipCode == 0x20 || chip.chipCode == 0x30) && Checked(host, "ChkBoxLkUser") &&
        !Checked(host, "ChkBoxLkDB"))
        o.setChecked("ChkBoxLkDB", true);

    // 7. The six lock boxes (the table's bits of header byte 32).
    host.settings.lockOptions = 0;
    CollectTableBits(host, 32);

    // 8. CheckBoxSpd (the table's bit of header byte 38); the rest is the part's.
    CollectTableBits(host, 38);
    if (!efm8) SetBit(chip.flashTypeBits, 4, chip.chipCode == 0x90 || chip.chipCode == 0x80);
    SetBit(chip.flashTypeBits, 7, chip.isSeries2 == 0 && images.lockPageHasData != 0);

    // 9.
    chip.modeBits &= static_cast<std::uint8_t>(~0x18u);
    const std::uint8_t code = chip.chipCode;
    SetBit(chip.modeBits, 1, code == 0xC2 || code == 0xC4 || code == 0xC8 || code == 0x60 || code == 0x50);
    SetBit(chip.modeBits, 0, code > 0x10);
    SetBit(chip.modeBits, 2, images.bslHasData != 0);
    // ChkBoxPgErs, CheckBoxRST, CheckBoxBSL: the table's bits of header byte 36.
    CollectTableBits(host, 36);

    // 10.
    cs.autoDetectFlag = Checked(host, "ChkBoxAutoDet") ? 1 : 0;
    cs.chipInDelay = static_cast<std::uint16_t>(SpinValue(host, "SpinEditIn") / 30);
    cs.chipOffDelay = static_cast<std::uint16_t>(SpinValue(host, "SpinEditOut") / 30);

    // 11.
    if (Checked(host, "CheckBoxCtrl")) {
        cs.countLimitEnable = 15;
        cs.countLimit = static_cast<std::uint32_t>(SpinValue(host, "SpinEditNum"));
    } else {
        cs.countLimitEnable = 0;
        cs.countLimit = 0xFFFFFFFF;
    }

    // 12. Serial-number state.
    SerialNumberState& sn = cs.sn;
    sn.snLength = 4;
    sn.snGain = static_cast<std::uint16_t>(gain);
    sn.snIncrement = static_cast<std::uint16_t>(sn.snGain * host.state.unitCount);
    sn.snEnable = snOn ? 15 : 0;
    sn.snValue = snOn ? snValue : 0;
    sn.snAddress = snOn ? snAddress : 0xFFFFFFFF;
    sn.online = snOn && Checked(host, "ChkBoxPCSN");
    sn.msbFirst = Checked(host, "SNOrderChk");
    cs.voltage = o.get("RadioGpVolt").value == kVoltage50 ? InterfaceVoltage::V50 : InterfaceVoltage::V33;

    // 13., 14.
    BuildPageLockBitmap(host);
    ComputeLockDataChecks(host);

    // 15.
    if (!efm8 && code >= 0xC2) {
        chip.keyFlagBits = 0;
        for (unsigned i = 0; i < host.state.secureOptionFlags.size(); ++i)
            if (host.state.secureOptionFlags[i] != 0) chip.keyFlagBits |= static_cast<std::uint8_t>(1u << i);
    }

    // 16. The key-area settings bytes.
    if (!efm8) {
        chip.seOptionBits = static_cast<std::uint8_t>((chip.seOptionBits & 0x0F) | Bit(images.signKeyLoaded, 4) |
                                                      Bit(images.commandKeyLoaded, 5) | Bit(images.aesKeyLoaded, 6) |
                                                      Bit(images.mcuFlagsLoaded, 7));
        std::uint8_t* key = images.keyArea.data();
        std::fill(key + 160, key + 184, std::uint8_t{0});
        key[162] = chip.keyFlagBits;
        if ((chip.seOptionBits & 0xF0) != 0) KeyAreaCheck(key);
        SetBit(chip.seOptionBits, 1, images.seImageLoaded != 0);
    }

    // 17.
    if (code < 0xC2) {
        chip.chipFlags &= static_cast<std::uint8_t>(~0x02u);
        SetBit(chip.interfaceOptions, 6, chip.flashSizeKB > 40);
    }

    // 18.
    if (Checked(host, "ChkBoxBarPrg")) {
        chip.barcodeModeByte = 0x53;
        cs.autoDetectFlag = 1;
        chip.postProgFlags |= 0x10;
    } else {
        chip.barcodeModeByte = 0;
        chip.postProgFlags &= static_cast<std::uint8_t>(~0x10u);
    }

    // 19.
    const std::uint8_t shown[] = {chip.chipCode,      chip.chipFlags,    chip.dataFlags,    chip.postProgFlags,
                                  host.settings.lockOptions,   chip.interfaceOptions, chip.modeBits, chip.seOptionBits,
                                  chip.flashTypeBits, chip.keyFlagBits,  chip.efm8Mark,     host.settings.efm8LockByte,
                                  host.settings.efm8LockByte2};
    std::string line = "> Control Setting(Hex): ";
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        line += Hex2(shown[i]);
        line += i + 1 < std::size(shown) ? "," : ".";
    }
    host.MemoLine(line);
    return true;
}

// --- the serial-number display ---------------------------------------------------------

void ShowSerialNumber(Host& host, std::uint32_t value) {
    OptionsModel& o = host.options;
    o.setText("SNEdit", SerialNumberText(value, o.get("ChkBoxSNDP").checked));
}

void ChkBoxSNDPClick(Host& host) {
    OptionsModel& o = host.options;
    const std::string text = o.get("SNEdit").text;
    const auto v = ParseOperatorInteger(text, IntegerWidth::Bits64);
    if (!v) {
        host.op.error(InvalidIntegerMessage(text));
        return;
    }
    ShowSerialNumber(host, static_cast<std::uint32_t>(*v));
}

// --- the lock bit view ---------------------------------------------------------------

void ViewLockBitsetting1Click(Host& host) {
    FillLockBitmap(host, false);
    ComputeLockDataChecks(host);
    const std::uint8_t* bitmap = host.images.lockSettings.data();
    host.MemoLine(">----------Show Lock Bit Setting -----------");
    for (std::size_t row = 0; row < kLockBitmapBytes / 16; ++row) {
        std::string line;
        for (std::size_t i = 0; i < 16; ++i) line += Hex2(bitmap[row * 16 + i]) + " ";
        host.MemoLine(line);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "Lock Data AccChkSum 1 = 0x%04X", host.settings.lockDataSum);
    host.LogLine(buf);
    std::snprintf(buf, sizeof buf, "Lock Data AccChkSum 2 = 0x%04X", host.settings.lockDataCrc);
    host.LogLine(buf);
    host.MemoLine(">-----------------------------------------------");
}

// --- project restore -----------------------------------------------------------------

void RestoreOptionControls(Host& host) {
    OptionsModel& o = host.options;
    ChipRecord& chip = host.chip;
    ImageBuffers& images = host.images;
    JobSettings& cs = host.settings;
    const bool efm8 = chip.isEfm8 != 0;
    auto spin = [&o](const char* name, long long v) {
        if (const OptionControl* c = FindOptionControl(name)) v = std::clamp(v, c->minimum, c->maximum);
        o.setValue(name, v);
    };
    host.quietRules = true;

    // Every check box the table places in the header, from its bits (the
    // stored bytes are read first: a box's rule must not change them midway).
    std::uint8_t stored[64] = {};
    for (int byte : kTableHeaderBytes) stored[byte] = *TableHeaderByte(host, byte);
    for (const OptionControl& c : OptionControls())
        if (c.header.byte >= 0)
            o.setChecked(c.name, (stored[c.header.byte] & c.header.restoreMask) == c.header.restoreMask);
    o.setValue("RadioGpVolt", (chip.interfaceOptions & 0x01) != 0 ? kVoltage50 : kVoltage33);
    spin("SpinEditPow", static_cast<long long>(cs.powerOnDelay) * 10);
    images.bslHasData = (chip.modeBits & 0x04) != 0 ? 1 : 0;
    // The page range back from the stored bitmap, after every box whose click
    // moves the last page (Lock Main Flash, BSL, AAP, pin reset): first, then
    // last, so the range rules keep it.
    if (!efm8) {
        if (const auto range = LockRangeOfBitmap(images.lockSettings.data(), (host.settings.lockOptions & 0x04) != 0,
                                                 chip.pageRangeLimit)) {
            o.setValue("SpinEditPS", range->first);
            o.setValue("SpinEditPE", range->last);
        }
    }
    o.setChecked("ChkBoxAutoDet", cs.autoDetectFlag != 0);
    spin("SpinEditIn", static_cast<long long>(cs.chipInDelay) * 30);
    spin("SpinEditOut", static_cast<long long>(cs.chipOffDelay) * 30);
    const bool limitOn = cs.countLimitEnable != 0;
    o.setChecked("CheckBoxCtrl", limitOn);
    spin("SpinEditNum", limitOn ? static_cast<long long>(cs.countLimit) : 0);
    // The EFM8 lock byte comes back into the bit cells too, or the next
    // collection would replace it with what the cells showed before.
    if (efm8) SetLockPanelsFromByte(host, host.settings.efm8LockByte);
    o.setChecked("ChkBoxBarPrg", chip.barcodeModeByte == 0x53);

    // The secure-boot options come back as the project stored them (bit i
    // of KeyFlagBits is option i): turning on options the job did not have
    // would write irreversible settings into every chip.
    if (!efm8 && chip.chipCode >= 0xC2)
        for (unsigned i = 0; i < host.state.secureOptionFlags.size(); ++i)
            host.state.secureOptionFlags[i] = (chip.keyFlagBits >> i) & 1u;
    if (!efm8) {
        images.signKeyLoaded = (chip.seOptionBits & 0x10) != 0 ? 1 : 0;
        images.commandKeyLoaded = (chip.seOptionBits & 0x20) != 0 ? 1 : 0;
        images.aesKeyLoaded = (chip.seOptionBits & 0x40) != 0 ? 1 : 0;
        images.mcuFlagsLoaded = (chip.seOptionBits & 0x80) != 0 ? 1 : 0;
    }
    host.quietRules = false;
}

void RestoreSerialNumberControls(Host& host) {
    OptionsModel& o = host.options;
    const SerialNumberState& sn = host.settings.sn;
    char buf[32];
    o.setChecked("CheckBoxSN", sn.snEnable != 0);
    std::snprintf(buf, sizeof buf, "0x%02X", sn.snGain);
    o.setText("GainEdit", buf);
    if (sn.snEnable != 0) {
        if (o.get("ChkBoxSNDP").checked) std::snprintf(buf, sizeof buf, "%d", static_cast<std::int32_t>(sn.snValue));
        else std::snprintf(buf, sizeof buf, "0x%08X", sn.snValue);
        o.setText("SNEdit", buf);
        std::snprintf(buf, sizeof buf, "0x%08X", sn.snAddress);
        o.setText("AddrEdit", buf);
    } else {
        o.setText("SNEdit", "0x00000000");
        o.setText("AddrEdit", "0x0000FFF0");
    }
}

std::uint8_t SerialCheckBoxBits(const Host& host) {
    return static_cast<std::uint8_t>(Bit(Checked(host, "ChkBoxSNDP"), 0) | Bit(Checked(host, "ChkBoxPCSN"), 2));
}

void RestoreSerialCheckBoxes(Host& host, std::uint8_t bits) {
    host.options.setChecked("ChkBoxSNDP", (bits & 0x01) != 0);
    host.options.setChecked("ChkBoxPCSN", (bits & 0x04) != 0);
}

}  // namespace velcor
