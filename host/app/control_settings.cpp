#include "app/control_settings.h"
#include "app/host_internal.h"

#include <algorithm>
#include <cstdio>

#include "common/crc_sum16.h"
#include "engine/serial_number.h"
#include "images/key_files.h"
#include "images/project_settings.h"
#include "app/host.h"
#include "app/job.h"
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


// A spin edit's value, held to the range of its control.
long long SpinValue(const char* name, long long v) {
    if (const OptionControl* c = FindOptionControl(name)) v = std::clamp(v, c->minimum, c->maximum);
    return v;
}

std::uint8_t Bit(bool on, unsigned bit) { return on ? static_cast<std::uint8_t>(1u << bit) : 0; }

void SetBit(std::uint8_t& byte, unsigned bit, bool on) {
    byte = static_cast<std::uint8_t>(on ? (byte | (1u << bit)) : (byte & ~(1u << bit)));
}

// Step 13 of the collection; `asEfm8` picks the EFM8 lock page.
void FillLockBitmap(Host& host, const Job& job, bool asEfm8) {
    std::uint8_t* bitmap = Core(host).images.lockSettings.data();
    std::fill(bitmap, bitmap + kLockBitmapBytes, std::uint8_t{0xFF});
    if (asEfm8) {
        const std::uint8_t* page = Core(host).images.mainImage() + kEfm8LockPageOffset;
        std::copy(page, page + kEfm8LockPageBytes, bitmap);
        return;
    }
    if (!job.lockMain) return;
    const long long first = SpinValue("SpinEditPS", job.lockFirst);
    const long long last = std::min(SpinValue("SpinEditPE", job.lockLast), kLockBitmapPages - 1);
    for (long long p = first; p <= last; ++p)
        bitmap[p / 8] = static_cast<std::uint8_t>(bitmap[p / 8] & ~(1u << (p % 8)));
}

// The job settings' header byte that carries the table's bits of header
// byte `byte` (nullptr for a byte the table does not feed).
std::uint8_t* TableHeaderByte(Host& host, int byte) {
    switch (byte) {
        case 2: return &Core(host).settings.postProgFlags;
        case 32: return &Core(host).settings.lockOptions;
        case 33: return &Core(host).settings.interfaceOptions;
        case 36: return &Core(host).settings.modeBits;
        case 38: return &Core(host).settings.flashTypeBits;
        default: return nullptr;
    }
}

// Header byte `byte`: `base` with the bits of the check boxes the table
// places there set or cleared as the job has them.
std::uint8_t TableBits(const Job& job, int byte, std::uint8_t base) {
    for (const OptionControl& c : OptionControls()) {
        if (c.header.byte != byte || c.field.flag == nullptr) continue;
        if (job.*c.field.flag) base = static_cast<std::uint8_t>(base | c.header.mask);
        else base = static_cast<std::uint8_t>(base & ~c.header.mask);
    }
    return base;
}

const OptionControl* EnablingRow(const OptionControl& c) {
    return *c.enabledBy == '\0' ? nullptr : FindOptionControl(c.enabledBy);
}

// The values the table places in the settings block by a coding (flags,
// delays, the count limit), from the job into the job settings.
void CollectTableValues(const Job& job, JobSettings& cs) {
    for (const OptionControl& c : OptionControls()) {
        const WirePlace& w = c.wire;
        switch (w.coding) {
            case WireCoding::Flag:
                if (w.byte != nullptr && c.field.flag != nullptr)
                    cs.*w.byte = job.*c.field.flag ? static_cast<std::uint8_t>(w.unit) : std::uint8_t{0};
                break;
            case WireCoding::Units: {
                if (c.field.number == nullptr) break;
                const long long v = std::clamp(job.*c.field.number, c.minimum, c.maximum) / w.unit;
                if (w.byte != nullptr) cs.*w.byte = static_cast<std::uint8_t>(v);
                if (w.word != nullptr) cs.*w.word = static_cast<std::uint16_t>(v);
                break;
            }
            case WireCoding::Count: {
                const OptionControl* box = EnablingRow(c);
                if (c.field.number == nullptr || w.dword == nullptr || box == nullptr || box->field.flag == nullptr) break;
                cs.*w.dword = job.*box->field.flag
                                  ? static_cast<std::uint32_t>(std::clamp(job.*c.field.number, c.minimum, c.maximum))
                                  : 0xFFFFFFFFu;
                break;
            }
            default: break;
        }
    }
}

// The same values back from the job settings into the job (a restore).
void RestoreTableValues(const JobSettings& cs, Job& job) {
    for (const OptionControl& c : OptionControls()) {
        const WirePlace& w = c.wire;
        switch (w.coding) {
            case WireCoding::Flag:
                if (w.byte != nullptr && c.field.flag != nullptr) job.*c.field.flag = cs.*w.byte != 0;
                break;
            case WireCoding::Units: {
                if (c.field.number == nullptr) break;
                const long long stored = w.byte != nullptr ? cs.*w.byte : w.word != nullptr ? cs.*w.word : 0;
                job.*c.field.number = std::clamp(stored * w.unit, c.minimum, c.maximum);
                break;
            }
            case WireCoding::Count: {
                const OptionControl* box = EnablingRow(c);
                if (c.field.number == nullptr || w.dword == nullptr || box == nullptr || box->wire.byte == nullptr) break;
                job.*c.field.number =
                    cs.*box->wire.byte != 0 ? std::clamp(static_cast<long long>(cs.*w.dword), c.minimum, c.maximum) : 0;
                break;
            }
            default: break;
        }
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

void ComposeHeaderOptions(const ChipRecord& part, const ImageBuffers& images, const Job& job,
                          const std::array<std::uint8_t, 5>& secureOptions, JobSettings& cs) {
    const bool efm8 = part.isEfm8 != 0;
    const std::uint8_t code = part.chipCode;
    // 2. The post-programming flags: ChkBoxPow, ChkBoxRun, ChkBoxNtBlk (the
    // table's bits of header byte 2); 18. barcode mode adds bit 4.
    cs.postProgFlags = TableBits(job, 2, 0);
    SetBit(cs.postProgFlags, 4, job.barcodeMode);
    cs.barcodeModeByte = job.barcodeMode ? 0x53 : 0;

    // 3., 5. Bit 0 asks the units for 5.0 V (3.3 V otherwise); SNOrderChk,
    // CheckBoxDrv and ChkBoxErsLck are the table's bits of header byte 33;
    // 17. below chip code 0xC2 bit 6 is the part's flash size instead.
    cs.interfaceOptions = TableBits(job, 33, job.voltage == kVoltage50 ? 1 : 0);
    if (code == 0x90) cs.interfaceOptions |= 0x10;
    if (code < 0xC2) SetBit(cs.interfaceOptions, 6, part.flashSizeKB > 40);

    // 7. The six lock boxes (the table's bits of header byte 32).
    cs.lockOptions = TableBits(job, 32, 0);

    // 8. CheckBoxSpd (the table's bit of header byte 38); the rest is the part's.
    cs.flashTypeBits = TableBits(job, 38, part.flashTypeBits);
    if (!efm8) SetBit(cs.flashTypeBits, 4, code == 0x90 || code == 0x80);
    SetBit(cs.flashTypeBits, 7, part.isSeries2 == 0 && images.lockPageHasData != 0);

    // 9. The part's mode bits, the BSL content and ChkBoxPgErs, CheckBoxRST,
    // CheckBoxBSL (the table's bits of header byte 36).
    cs.modeBits = static_cast<std::uint8_t>(part.modeBits & ~0x18u);
    SetBit(cs.modeBits, 1, code == 0xC2 || code == 0xC4 || code == 0xC8 || code == 0x60 || code == 0x50);
    SetBit(cs.modeBits, 0, code > 0x10);
    SetBit(cs.modeBits, 2, images.bslHasData != 0);
    cs.modeBits = TableBits(job, 36, cs.modeBits);

    // 15. The secure-boot options of the Series-2 parts.
    cs.keyFlagBits = part.keyFlagBits;
    if (!efm8 && code >= 0xC2) {
        cs.keyFlagBits = 0;
        for (unsigned i = 0; i < secureOptions.size(); ++i)
            if (secureOptions[i] != 0) cs.keyFlagBits |= static_cast<std::uint8_t>(1u << i);
    }

    // 16. The key files loaded and the SE image.
    cs.seOptionBits = part.seOptionBits;
    if (!efm8) {
        cs.seOptionBits = static_cast<std::uint8_t>((part.seOptionBits & 0x0F) | Bit(images.signKeyLoaded, 4) |
                                                    Bit(images.commandKeyLoaded, 5) | Bit(images.aesKeyLoaded, 6) |
                                                    Bit(images.mcuFlagsLoaded, 7));
        SetBit(cs.seOptionBits, 1, images.seImageLoaded != 0);
    }
}

void BuildPageLockBitmap(Host& host) { FillLockBitmap(host, ReadJob(host.options), Core(host).chip.isEfm8 != 0); }

void ComputeLockDataChecks(Host& host) {
    const std::uint8_t* bitmap = Core(host).images.lockSettings.data();
    Core(host).settings.lockDataSum = NegatedSum16(bitmap, 0, kLockBitmapBytes - 1);
    Core(host).settings.lockDataCrc = CrcSum16(bitmap, 0, kLockBitmapBytes - 1);
}

bool CollectControlSettings(Host& host) {
    OptionsModel& o = host.options;
    ChipRecord& chip = Core(host).chip;
    ImageBuffers& images = Core(host).images;
    JobSettings& cs = Core(host).settings;
    const bool efm8 = chip.isEfm8 != 0;

    // What the screen shows is what is read: edits still pending in a
    // control are taken in first.
    o.commitPending();
    Job job = ReadJob(o);
    // Refusals come first, so that a refused command changes nothing.
    if (images.seImageLoaded != 0 && images.seAppMissing != 0) {
        Core(host).op.information(kSeAppMissingRefused);
        return false;
    }
    if (job.voltage == kVoltage18) {
        Core(host).op.information(kVoltage18Refused);
        return false;
    }
    const bool snOn = job.serialNumbers;
    std::uint32_t gain = 0, snValue = 0, snAddress = 0xFFFFFFFF;
    {
        const std::string& text = job.serialGain;
        const auto v = ParseOperatorInteger(text, IntegerWidth::Bits32);
        if (!v) {
            Core(host).op.error(InvalidIntegerMessage(text));
            return false;
        }
        gain = static_cast<std::uint32_t>(*v);
    }
    if (snOn) {
        for (auto [textOf, out] : {std::pair{&job.serialValue, &snValue}, std::pair{&job.serialAddress, &snAddress}}) {
            const std::string& text = *textOf;
            const auto v = ParseOperatorInteger(text, IntegerWidth::Bits32);
            if (!v) {
                Core(host).op.error(InvalidIntegerMessage(text));
                return false;
            }
            *out = static_cast<std::uint32_t>(*v);
        }
    }

    // 1. The EFM8 lock byte from the bit cells.
    if (efm8) LockByteFromPanels(host);

    // 6. Locking the user page of these parts needs the debug lock as well.
    if ((chip.chipCode == 0x20 || chip.chipCode == 0x30) && job.lockUser && !job.lockDebug) {
        job.lockDebug = true;
        o.setChecked("ChkBoxLkDB", true);
    }

    // 2., 3., 5., 7.-9., 15.-18. The header's option bytes, composed from
    // the part and the job.
    ComposeHeaderOptions(chip, images, job, Core(host).state.secureOptionFlags, cs);

    // 4., 10., 11. The power-on delay, chip detection and its delays, the
    // count limit: the table's coded values.
    CollectTableValues(job, cs);
    if (job.barcodeMode) cs.autoDetectFlag = 1;

    // 12. Serial-number state.
    SerialNumberState& sn = cs.sn;
    sn.snLength = 4;
    sn.snGain = static_cast<std::uint16_t>(gain);
    sn.snIncrement = static_cast<std::uint16_t>(sn.snGain * Core(host).state.unitCount);
    sn.snEnable = snOn ? 15 : 0;
    sn.snValue = snOn ? snValue : 0;
    sn.snAddress = snOn ? snAddress : 0xFFFFFFFF;
    sn.online = snOn && job.serialOnline;
    sn.msbFirst = job.serialMsbFirst;
    cs.voltage = job.voltage == kVoltage50 ? InterfaceVoltage::V50 : InterfaceVoltage::V33;

    // 13., 14.
    FillLockBitmap(host, job, efm8);
    ComputeLockDataChecks(host);

    // 16. The key-area settings bytes.
    if (!efm8) {
        std::uint8_t* key = images.keyArea.data();
        std::fill(key + 160, key + 184, std::uint8_t{0});
        key[162] = cs.keyFlagBits;
        if ((cs.seOptionBits & 0xF0) != 0) KeyAreaCheck(key);
    }

    // 17.
    if (chip.chipCode < 0xC2) chip.chipFlags &= static_cast<std::uint8_t>(~0x02u);

    // 19.
    const std::uint8_t shown[] = {chip.chipCode,     chip.chipFlags,       chip.dataFlags,   cs.postProgFlags,
                                  cs.lockOptions,    cs.interfaceOptions,  cs.modeBits,      cs.seOptionBits,
                                  cs.flashTypeBits,  cs.keyFlagBits,       chip.efm8Mark,    cs.efm8LockByte,
                                  cs.efm8LockByte2};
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
        Core(host).op.error(InvalidIntegerMessage(text));
        return;
    }
    ShowSerialNumber(host, static_cast<std::uint32_t>(*v));
}

// --- the lock bit view ---------------------------------------------------------------

void ViewLockBitsetting1Click(Host& host) {
    FillLockBitmap(host, ReadJob(host.options), false);
    ComputeLockDataChecks(host);
    const std::uint8_t* bitmap = Core(host).images.lockSettings.data();
    host.MemoLine(">----------Show Lock Bit Setting -----------");
    for (std::size_t row = 0; row < kLockBitmapBytes / 16; ++row) {
        std::string line;
        for (std::size_t i = 0; i < 16; ++i) line += Hex2(bitmap[row * 16 + i]) + " ";
        host.MemoLine(line);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "Lock Data AccChkSum 1 = 0x%04X", Core(host).settings.lockDataSum);
    host.LogLine(buf);
    std::snprintf(buf, sizeof buf, "Lock Data AccChkSum 2 = 0x%04X", Core(host).settings.lockDataCrc);
    host.LogLine(buf);
    host.MemoLine(">-----------------------------------------------");
}

// --- project restore -----------------------------------------------------------------

void RestoreOptionControls(Host& host) {
    OptionsModel& o = host.options;
    ChipRecord& chip = Core(host).chip;
    ImageBuffers& images = Core(host).images;
    const JobSettings& cs = Core(host).settings;
    const bool efm8 = chip.isEfm8 != 0;
    host.quietRules = true;

    // The job the stored settings describe, read whole before any control
    // changes (a box's rule must not change the stored bytes midway): every
    // check box the table places in the header from its bits, the table's
    // coded values, then the steps of their own.
    Job job = ReadJob(o);
    std::uint8_t stored[64] = {};
    for (int byte : kTableHeaderBytes) stored[byte] = *TableHeaderByte(host, byte);
    for (const OptionControl& c : OptionControls())
        if (c.header.byte >= 0 && c.field.flag != nullptr)
            job.*c.field.flag = (stored[c.header.byte] & c.header.restoreMask) == c.header.restoreMask;
    RestoreTableValues(cs, job);
    job.voltage = (cs.interfaceOptions & 0x01) != 0 ? kVoltage50 : kVoltage33;
    images.bslHasData = (cs.modeBits & 0x04) != 0 ? 1 : 0;
    // The page range back from the stored bitmap (shown after every box whose
    // click moves the last page: Lock Main Flash, BSL, AAP, pin reset).
    if (!efm8) {
        if (const auto range = LockRangeOfBitmap(images.lockSettings.data(), (Core(host).settings.lockOptions & 0x04) != 0,
                                                 chip.pageRangeLimit)) {
            job.lockFirst = range->first;
            job.lockLast = range->last;
        }
    }
    // The EFM8 lock byte comes back into the bit cells too, or the next
    // collection would replace it with what the cells showed before.
    if (efm8) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", Core(host).settings.efm8LockByte);
        job.efm8LockByte = text;
    }
    job.barcodeMode = cs.barcodeModeByte == 0x53;
    ApplyWholeJob(host, job);
    if (efm8) SetLockPanelsFromByte(host, Core(host).settings.efm8LockByte);

    // The secure-boot options come back as the project stored them (bit i
    // of KeyFlagBits is option i): turning on options the job did not have
    // would write irreversible settings into every chip.
    if (!efm8 && chip.chipCode >= 0xC2)
        for (unsigned i = 0; i < Core(host).state.secureOptionFlags.size(); ++i)
            Core(host).state.secureOptionFlags[i] = (cs.keyFlagBits >> i) & 1u;
    if (!efm8) {
        images.signKeyLoaded = (cs.seOptionBits & 0x10) != 0 ? 1 : 0;
        images.commandKeyLoaded = (cs.seOptionBits & 0x20) != 0 ? 1 : 0;
        images.aesKeyLoaded = (cs.seOptionBits & 0x40) != 0 ? 1 : 0;
        images.mcuFlagsLoaded = (cs.seOptionBits & 0x80) != 0 ? 1 : 0;
    }
    host.quietRules = false;
}

void RestoreSerialNumberControls(Host& host) {
    OptionsModel& o = host.options;
    const SerialNumberState& sn = Core(host).settings.sn;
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
    const Job job = ReadJob(host.options);
    std::uint8_t bits = 0;
    for (const OptionControl& c : OptionControls())
        if (c.file.area == FileArea::OptionsA && c.field.flag != nullptr && job.*c.field.flag)
            bits = static_cast<std::uint8_t>(bits | c.file.mask);
    return bits;
}

void RestoreSerialCheckBoxes(Host& host, std::uint8_t bits) {
    Job job = ReadJob(host.options);
    for (const OptionControl& c : OptionControls())
        if (c.file.area == FileArea::OptionsA && c.field.flag != nullptr) job.*c.field.flag = (bits & c.file.mask) != 0;
    ApplyWholeJob(host, job);  // only the boxes that differ are set
}

}  // namespace velcor
