/*
 * Describes every option control in one constant table: defaults, range, command-line flag and
 * help, Job field, enabling box, and places in the settings block and the project file. Lookup,
 * help text and text-to-Job parsing all read that table. InstallOptionControls seeds the
 * OptionsModel from it and hooks React to the model's change signal. React keeps a Seen record per
 * watched control, so each dependent rule (enabling boxes, lock-page clamping, voltage, barcode
 * mode, secure-debug notice) runs only when that control's checked state or value has moved. The
 * EFM8 lock byte lives in eight bit panels, the EditLock text and settings.efm8LockByte, and
 * LockByteFromPanels brings the latter two in line with the panels.
 */
#include "app/option_controls.h"
#include "app/host_internal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>

#include "common/terminal_text.h"
#include "engine/serial_number.h"
#include "app/control_settings.h"
#include "app/host.h"

namespace velcor {

namespace {

using K = ControlKind;
using W = WireCoding;

// Each JobField fills exactly one of its three member pointers, picked by the Job field's type.
// SetJobFieldFromText reads the pointer its control kind expects and fails with "no job field
// takes" when that one is null.
constexpr JobField F(bool Job::*m) { return {m, nullptr, nullptr}; }
constexpr JobField N(long long Job::*m) { return {nullptr, m, nullptr}; }
constexpr JobField T(std::string Job::*m) { return {nullptr, nullptr, m}; }
// The header byte index is shifted by 4 into the settings block, so Bits(32) gives block offset
// 36. The Own, Flag and Units rows write the same shift out as 4 + n.
constexpr WirePlace Bits(int byte) { return {W::Bits, 4 + byte}; }
constexpr WirePlace Own(int blockOffset) { return {W::Own, blockOffset}; }
// Flag, Units and Count store the block offset, a number (the flag's on value, the size of one
// unit such as 30 ms, or 1 for counts) and a JobSettings member pointer in the slot that matches
// the member's width.
constexpr WirePlace Flag(std::uint8_t JobSettings::*m, int blockOffset, long long on) {
    return {W::Flag, blockOffset, on, m};
}
constexpr WirePlace Units(std::uint8_t JobSettings::*m, int blockOffset, long long unit) {
    return {W::Units, blockOffset, unit, m};
}
// This overload is for 16-bit settings fields. It fills the next pointer slot and leaves the 8-bit
// slot null, so the wire coding can tell which width applies.
constexpr WirePlace Units(std::uint16_t JobSettings::*m, int blockOffset, long long unit) {
    return {W::Units, blockOffset, unit, nullptr, m};
}
constexpr WirePlace Count(std::uint32_t JobSettings::*m, int blockOffset) {
    return {W::Count, blockOffset, 1, nullptr, nullptr, m};
}
// kNotKept rows have no place in the project file. OptionsA(mask) keeps a row as one bit of the
// OptionsA area, for example 0x04 for the on-line serial number.
constexpr FilePlace kNotKept{FileArea::None};
constexpr FilePlace OptionsA(std::uint8_t mask) { return {FileArea::OptionsA, mask}; }

// One row per option: name, kind, min, max, step, default value, default text, enabled, visible,
// flag, help, header bits, job field, enabling box, place in the settings block, place in the
// project file, text check.
constexpr OptionControl kControls[] = {
    {"RadioGpVolt", K::RadioGroup, 0, 2, 1, 0, "", true, true, "--voltage",
     "interface voltage: 0 or 3.3V, 1 or 5.0V, 2 or 1.8V (the units supply only 3.3V and 5.0V: commands are "
     "refused while 1.8V is selected)", {}, N(&Job::voltage), "", Own(4 + 33)},
    {"ChkBoxNtBlk", K::CheckBox, 0, 1, 1, 0, "", true, true, "--not-blank-error",
     "report an error when the chip is not blank", {2, 0x80, 0x80}, F(&Job::notBlankError), "", Bits(2)},
    {"CheckBoxDrv", K::CheckBox, 0, 1, 1, 1, "", true, false, "--flash-loader",
     "program through the flash loader (parts other than EFM8)", {33, 0x40, 0x40}, F(&Job::flashLoader), "", Bits(33)},
    {"ChkBoxLkMain", K::CheckBox, 0, 1, 1, 0, "", true, true, "--lock-main",
     "lock the main-flash pages from --lock-first to --lock-last", {32, 0x04, 0x04}, F(&Job::lockMain), "", Bits(32)},
    {"ChkBoxLkUser", K::CheckBox, 0, 1, 1, 0, "", true, true, "--lock-user", "lock the user-data page",
     {32, 0x10, 0x10}, F(&Job::lockUser), "", Bits(32)},
    {"ChkBoxLkDB", K::CheckBox, 0, 1, 1, 0, "", true, true, "--lock-debug", "lock debug access", {32, 0x01, 0x01},
     F(&Job::lockDebug), "", Bits(32)},
    {"ChkBoxErasUSD", K::CheckBox, 0, 1, 1, 0, "", true, true, "--erase-user-data", "erase the user-data page",
     {32, 0x40, 0x40}, F(&Job::eraseUserData), "", Bits(32)},
    {"CheckBoxAAP", K::CheckBox, 0, 1, 1, 0, "", true, false, "", "lock AAP access (never shown)", {32, 0x80, 0x80},
     F(&Job::lockAap), "", Bits(32)},
    {"CheckBoxBSL", K::CheckBox, 0, 1, 1, 0, "", true, false, "--boot-from-bsl",
     "boot from the boot loader (parts with a BSL area)", {36, 0x20, 0x20}, F(&Job::bootFromBsl), "", Bits(36)},
    {"CheckBoxRST", K::CheckBox, 0, 1, 1, 0, "", true, false, "--pin-reset-soft",
     "pin reset soft (chip code 0xC2)", {36, 0x40, 0x40}, F(&Job::pinResetSoft), "", Bits(36)},
    {"ChkBoxScuDbg", K::CheckBox, 0, 1, 1, 0, "", true, false, "--secure-debug",
     "enable secure debug (Series-2 parts; the public command key must be written first)", {32, 0x20, 0x20},
     F(&Job::secureDebug), "", Bits(32)},
    {"ChkBoxPgErs", K::CheckBox, 0, 1, 1, 0, "", true, false, "--page-erase", "page erase mode (Series-2 parts)",
     {36, 0x10, 0x10}, F(&Job::pageErase), "", Bits(36)},
    {"ChkBoxErsLck", K::CheckBox, 0, 1, 1, 1, "", true, false, "", "erase lock (never shown)", {33, 0x08, 0x08},
     F(&Job::eraseLock), "", Bits(33)},
    {"ChkBoxErERS", K::CheckBox, 0, 1, 1, 0, "", true, true, "", "error to erase chip (not sent to the units)", {},
     F(&Job::errorToErase), "", {}, kNotKept},
    {"SpinEditPS", K::SpinEdit, 0, 1023, 1, 0, "", false, true, "--lock-first", "first main-flash page to lock", {},
     N(&Job::lockFirst), "ChkBoxLkMain", Own(112)},
    {"SpinEditPE", K::SpinEdit, 0, 1023, 1, 0, "", false, true, "--lock-last", "last main-flash page to lock", {},
     N(&Job::lockLast), "ChkBoxLkMain", Own(112)},
    {"ChkBoxAutoDet", K::CheckBox, 0, 1, 1, 1, "", true, true, "--auto-detect",
     "detect chip insertion and removal automatically", {}, F(&Job::autoDetect), "",
     Flag(&JobSettings::autoDetectFlag, 4 + 7, 1)},
    {"SpinEditIn", K::SpinEdit, 300, 1500, 30, 510, "", true, true, "--chip-in-delay", "chip-in delay in ms", {},
     N(&Job::chipInDelayMs), "ChkBoxAutoDet", Units(&JobSettings::chipInDelay, 4 + 44, 30)},
    {"SpinEditOut", K::SpinEdit, 300, 2000, 30, 510, "", true, true, "--chip-off-delay", "chip-off delay in ms", {},
     N(&Job::chipOffDelayMs), "ChkBoxAutoDet", Units(&JobSettings::chipOffDelay, 4 + 46, 30)},
    {"SpinEditPow", K::SpinEdit, 10, 2500, 10, 50, "", true, true, "--power-on-delay", "power-on delay in ms", {},
     N(&Job::powerOnDelayMs), "", Units(&JobSettings::powerOnDelay, 4 + 14, 10)},
    {"ChkBoxPow", K::CheckBox, 0, 1, 1, 0, "", true, true, "--power-after",
     "keep the supply output on after programming", {2, 0x01, 0x01}, F(&Job::powerAfter), "", Bits(2)},
    {"ChkBoxRun", K::CheckBox, 0, 1, 1, 0, "", true, true, "--run-after", "start the chip after programming",
     {2, 0x06, 0x04}, F(&Job::runAfter), "", Bits(2)},
    {"CheckBoxSpd", K::CheckBox, 0, 1, 1, 0, "", true, true, "--low-speed", "low-speed programming", {38, 0x04, 0x04},
     F(&Job::lowSpeed), "", Bits(38)},
    {"CheckBoxCtrl", K::CheckBox, 0, 1, 1, 0, "", true, true, "--count-limit-on",
     "limit the number of chips the units program", {}, F(&Job::countLimitOn), "",
     Flag(&JobSettings::countLimitEnable, 84, 15)},
    {"SpinEditNum", K::SpinEdit, 0, 999999999, 100, 0, "", false, true, "--count-limit",
     "maximum number of chips (with --count-limit-on)", {}, N(&Job::countLimit), "CheckBoxCtrl",
     Count(&JobSettings::countLimit, 86)},
    {"ChkBoxBarPrg", K::CheckBox, 0, 1, 1, 0, "", true, false, "--barcode-mode",
     "barcode programming mode (Series-2 parts)", {}, F(&Job::barcodeMode), "", Own(4 + 0)},
    {"PanelEFM8x", K::Panel, 0, 0, 0, 0, "", true, false, "", "EFM8 security lock byte editor", {}, {}, "", {},
     kNotKept},
    {"EditLock", K::Edit, 0, 4, 0, 0, "0xFF", true, true, "--efm8-lock-byte",
     "EFM8 security lock byte (sets the eight bit cells)", {}, T(&Job::efm8LockByte), "", Own(4 + 34), {},
     TextCheck::Byte},
    {"RdLockB7", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 7", {}, {}, "", {}, kNotKept},
    {"RdLockB6", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 6", {}, {}, "", {}, kNotKept},
    {"RdLockB5", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 5", {}, {}, "", {}, kNotKept},
    {"RdLockB4", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 4", {}, {}, "", {}, kNotKept},
    {"RdLockB3", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 3", {}, {}, "", {}, kNotKept},
    {"RdLockB2", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 2", {}, {}, "", {}, kNotKept},
    {"RdLockB1", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 1", {}, {}, "", {}, kNotKept},
    {"RdLockB0", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 0", {}, {}, "", {}, kNotKept},
    // Serial-number controls (group "Programming Setting"); edits: maximum = characters.
    {"CheckBoxSN", K::CheckBox, 0, 1, 1, 0, "", true, true, "--sn", "add a serial number to every chip", {},
     F(&Job::serialNumbers), "", Own(64)},
    {"ChkBoxPCSN", K::CheckBox, 0, 1, 1, 0, "", false, true, "--sn-online",
     "on-line serial number: the host places and advances it", {}, F(&Job::serialOnline), "CheckBoxSN", {},
     OptionsA(0x04)},
    {"ChkBoxSNDP", K::CheckBox, 0, 1, 1, 0, "", true, true, "--sn-decimal", "show the serial number in decimal", {},
     F(&Job::serialDecimal), "", {}, OptionsA(0x01)},
    {"SNOrderChk", K::CheckBox, 0, 1, 1, 0, "", true, true, "--sn-big-endian",
     "store the serial number most significant byte first", {33, 0x04, 0x04}, F(&Job::serialMsbFirst), "", Bits(33)},
    {"SNEdit", K::Edit, 0, 10, 0, 0, "0x00000000", false, true, "--sn-value", "initial serial number", {},
     T(&Job::serialValue), "CheckBoxSN", Own(72), {}, TextCheck::Integer32},
    {"GainEdit", K::Edit, 0, 4, 0, 0, "0x01", false, true, "--sn-gain", "step between serial numbers", {},
     T(&Job::serialGain), "CheckBoxSN", Own(66), {}, TextCheck::Integer32},
    {"AddrEdit", K::Edit, 0, 10, 0, 0, "0x0000FFF0", false, true, "--sn-address", "address of the serial number", {},
     T(&Job::serialAddress), "CheckBoxSN", Own(68), {}, TextCheck::Integer32},
};

// The array index is the bit number: element 0 is RdLockB0, the least significant bit. That is the
// reverse of the B7-to-B0 order of the table rows.
constexpr std::array<const char*, 8> kLockPanels = {"RdLockB0", "RdLockB1", "RdLockB2", "RdLockB3",
                                                     "RdLockB4", "RdLockB5", "RdLockB6", "RdLockB7"};

// The cast to unsigned char keeps bytes above 0x7F out of the negative range, where std::tolower
// is undefined.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Both helpers call the model's setter only when the stored state really differs from the wanted
// one.
void SetEnabledIfDiffers(OptionsModel& o, const char* name, bool on) {
    if (o.get(name).enabled != on) o.setEnabled(name, on);
}

void SetValueIfDiffers(OptionsModel& o, const char* name, long long v) {
    if (o.get(name).value != v) o.setValue(name, v);
}

// For example, a pageRangeLimit of 128 gives last page 127. A limit of 0 (no part) gives 0 rather
// than -1.
long long LastPage(const Host& host) {
    return Core(host).chip.pageRangeLimit == 0 ? 0 : static_cast<long long>(Core(host).chip.pageRangeLimit) - 1;
}

// What the rules last saw of the controls they watch, so that a rule runs
// only when its control really changed (as a click or a change event would).
struct Seen {
    bool checked = false;
    long long value = 0;
    std::string text;
};

// The boxes that enable other rows, and the controls with rules of their own.
bool IsEnablingBox(const std::string& name) {
    // A name is an enabling box when some row names it in enabledBy. In this table those are
    // ChkBoxLkMain, ChkBoxAutoDet, CheckBoxCtrl and CheckBoxSN.
    return std::any_of(std::begin(kControls), std::end(kControls),
                       [&name](const OptionControl& c) { return name == c.enabledBy; });
}

// Changes to any other control return from React at once, so no Seen entry is ever made for them.
bool Watched(const std::string& name) {
    static const char* const kNames[] = {"ChkBoxLkMain", "CheckBoxBSL", "CheckBoxAAP", "CheckBoxRST", "SpinEditPS",
                                         "SpinEditPE",   "ChkBoxScuDbg", "RadioGpVolt", "ChkBoxBarPrg"};
    return IsEnablingBox(name) ||
           std::any_of(std::begin(kNames), std::end(kNames), [&name](const char* n) { return name == n; });
}

// React is called with the name of each control the model reports as changed. It records the
// control's checked state and value in `seen`, then runs the rule for that name only if the
// relevant part moved since the last call.
void React(Host& host, const std::string& name, std::map<std::string, Seen>& seen) {
    if (!Watched(name)) return;
    const ControlState& s = host.options.get(name);
    // The first sighting of a name counts as a change of both checked and value. That is how the
    // priming pass in InstallOptionControls runs every rule once with the defaults.
    auto [it, fresh] = seen.try_emplace(name);
    Seen& last = it->second;
    const bool checkedChanged = fresh || last.checked != s.checked;
    const bool valueChanged = fresh || last.value != s.value;
    last.checked = s.checked;
    last.value = s.value;

    if (checkedChanged && IsEnablingBox(name)) ApplyEnablingRule(host, name);
    // All four boxes lead to ChkBoxLkMainClick, which reads only ChkBoxLkMain. For the other
    // three, the click just re-applies the main-lock range.
    if (name == "ChkBoxLkMain" || name == "CheckBoxBSL" || name == "CheckBoxAAP" || name == "CheckBoxRST") {
        if (checkedChanged) ChkBoxLkMainClick(host);
    } else if (name == "SpinEditPS") {
        if (valueChanged) SpinEditPSChange(host);
    } else if (name == "SpinEditPE") {
        if (valueChanged) SpinEditPEChange(host);
    } else if (name == "ChkBoxScuDbg") {
        // The notice is skipped on the first sighting, so priming at install never pops a message.
        if (checkedChanged && !fresh) ChkBoxScuDbgClick(host);
    } else if (name == "ChkBoxBarPrg") {
        if (checkedChanged) ChkBoxBarPrgClick(host);
    } else if (name == "RadioGpVolt") {
        // The stored interface options never ask for 5.0 V while another
        // voltage is selected (commands that send without collecting the
        // settings first use the stored byte).
        if (s.value != kVoltage50) Core(host).settings.interfaceOptions &= static_cast<std::uint8_t>(~0x01u);
        // This branch runs on every change report for the radio group, not only when the value
        // moved. Any item other than the 5.0 V and 1.8 V constants, 3.3 V included, becomes V33.
        Core(host).settings.voltage = s.value == kVoltage50   ? InterfaceVoltage::V50
                                : s.value == kVoltage18 ? InterfaceVoltage::V18
                                                        : InterfaceVoltage::V33;
    }
}

}  // namespace

// Callers get a span over the whole table in declaration order. OptionFlagsHelp lists flags in
// that same order.
std::span<const OptionControl> OptionControls() { return kControls; }

// This is a linear search on the exact, case-sensitive name. It returns nullptr when no row
// matches.
const OptionControl* FindOptionControl(std::string_view name) {
    for (const OptionControl& c : kControls)
        if (name == c.name) return &c;
    return nullptr;
}

const OptionControl* FindOptionControlByFlag(std::string_view flag) {
    // Many rows have an empty flag, so an empty query would otherwise match the first of them
    // (CheckBoxAAP).
    if (flag.empty()) return nullptr;
    for (const OptionControl& c : kControls)
        if (flag == c.flag) return &c;
    return nullptr;
}

// Call this once per Host, before anything reads the controls. Every row's state is set from its
// defaults first; only then is React connected, and the no-op updates give it its first look.
void InstallOptionControls(Host& host) {
    OptionsModel& o = host.options;
    for (const OptionControl& c : kControls) {
        o.update(c.name, [&c](ControlState& s) {
            // Check boxes keep their default in `checked` and hold value 0. The other kinds keep
            // it in `value`, for example 510 ms for SpinEditIn.
            s.checked = c.kind == ControlKind::CheckBox && c.defaultValue != 0;
            s.value = c.kind == ControlKind::CheckBox ? 0 : c.defaultValue;
            s.text = c.defaultText;
            s.enabled = c.enabled;
            s.visible = c.visible;
        });
    }
    // The Seen map lives inside the connected lambda, so each Host has its own history. React
    // reaches the Host through the captured reference.
    o.changed.connect([&host, seen = std::map<std::string, Seen>{}](const std::string& name) mutable {
        React(host, name, seen);
    });
    // Prime the rules with the defaults.
    for (const OptionControl& c : kControls)
        if (Watched(c.name)) o.update(c.name, [](ControlState&) {});
}

// Parses `text` for one control into the matching Job field without touching the controls. On
// failure `job` is left unchanged and `error` holds a message with the text made terminal-safe.
bool SetJobFieldFromText(const OptionControl& c, const std::string& text, Job& job, std::string& error) {
    const std::string t = Lower(text);
    switch (c.kind) {
        case ControlKind::CheckBox: {
            bool on;
            // Words are compared after lowering, so "ON", "Yes" and "TRUE" are accepted too.
            if (t == "1" || t == "on" || t == "yes" || t == "true") on = true;
            else if (t == "0" || t == "off" || t == "no" || t == "false") on = false;
            else {
                error = "'" + TerminalSafe(text) + "' is not on or off";
                return false;
            }
            // A control whose field pointer for its kind is null falls through to the shared "no
            // job field takes" error after the switch.
            if (c.field.flag == nullptr) break;
            job.*c.field.flag = on;
            return true;
        }
        case ControlKind::RadioGroup: {
            // -1 stays in place when neither a caption nor a number matches, so the range check
            // below rejects it.
            long long item = -1;
            if (t == "3.3v" || t == "3.3") item = kVoltage33;
            else if (t == "5.0v" || t == "5.0" || t == "5v" || t == "5") item = kVoltage50;
            else if (t == "1.8v" || t == "1.8") item = kVoltage18;
            else if (auto v = ParseOperatorInteger(text, IntegerWidth::Bits32)) item = static_cast<std::int32_t>(*v);
            // The limits are the row's 0..2, so for example "3" or "-1" are refused with the
            // caption list.
            if (item < c.minimum || item > c.maximum) {
                error = "'" + TerminalSafe(text) + "' is not one of 3.3V, 5.0V, 1.8V";
                return false;
            }
            if (c.field.number == nullptr) break;
            job.*c.field.number = item;
            return true;
        }
        case ControlKind::SpinEdit: {
            const auto v = ParseOperatorInteger(text, IntegerWidth::Bits32);
            if (!v) {
                error = InvalidIntegerMessage(text);
                return false;
            }
            // The parsed value is narrowed to a signed 32-bit value, so a hexadecimal value at or
            // above 0x80000000 turns negative and fails every range that starts at 0 or above.
            const long long n = static_cast<std::int32_t>(*v);
            // The step is not checked. For example, "250" for SpinEditIn fails with "250 is
            // outside 300 to 1500", while "301" is accepted even though the step is 30.
            if (n < c.minimum || n > c.maximum) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "%lld is outside %lld to %lld", n, c.minimum, c.maximum);
                error = buf;
                return false;
            }
            if (c.field.number == nullptr) break;
            job.*c.field.number = n;
            return true;
        }
        case ControlKind::Edit: {
            if (c.field.text == nullptr) break;
            // A byte edit is checked by value, not by length, and is stored in normal form. For
            // example, "7" or "$7" is stored as "0x07", so the four-character limit never applies
            // to it.
            if (c.check == TextCheck::Byte) {
                const auto v = ParseOperatorInteger(text, IntegerWidth::Bits32);
                if (!v || *v > 0xFF) {
                    error = "'" + TerminalSafe(text) + "' is not a byte value";
                    return false;
                }
                char buf[8];
                std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(*v));
                job.*c.field.text = buf;
                return true;
            }
            // For the other edits, `maximum` counts characters. "0x00000000" in SNEdit is exactly
            // 10 and passes.
            if (static_cast<long long>(text.size()) > c.maximum) {
                error = "'" + TerminalSafe(text) + "' is longer than " + std::to_string(c.maximum) +
                        " characters";
                return false;
            }
            if (c.check == TextCheck::Integer32 && !ParseOperatorInteger(text, IntegerWidth::Bits32)) {
                error = "'" + TerminalSafe(text) + "' is not a number (decimal, 0x.. or $..)";
                return false;
            }
            // The original text is stored, not the lowered copy, so the case written in
            // hexadecimal digits is kept.
            job.*c.field.text = text;
            return true;
        }
        case ControlKind::Panel:
            break;
    }
    error = std::string("no job field takes ") + c.name;
    return false;
}

// Applies one option given as text. Panels take exactly "0" or "1". Everything else goes through a
// Job read from the current controls, so a failed parse leaves all controls as they were.
bool SetOptionFromText(Host& host, const OptionControl& c, const std::string& text, std::string& error) {
    if (c.kind == ControlKind::Panel) {
        if (text != "0" && text != "1") {
            error = "'" + TerminalSafe(text) + "' is not 0 or 1";
            return false;
        }
        host.options.setText(c.name, text);
        // The rfind at position 0 is a prefix test. Only the eight lock-bit panels recompute the
        // byte; PanelEFM8x just has its text set.
        if (std::string_view(c.name).rfind("RdLockB", 0) == 0) LockByteFromPanels(host);
        return true;
    }
    const Job shown = ReadJob(host.options);
    // ApplyJob receives both the edited Job and the unmodified snapshot it was made from.
    Job job = shown;
    if (!SetJobFieldFromText(c, text, job, error)) return false;
    ApplyJob(host, job, shown);
    return true;
}

// Returns the value hint shown after a flag in the help. The three named flags get fixed hints;
// every other row's hint follows its kind, for example "N (10..2500)" for --power-on-delay.
std::string FlagPlaceholder(const OptionControl& c) {
    const std::string_view flag = c.flag;
    if (flag == "--lock-main") return "[FIRST-LAST]";
    if (flag == "--sn") return "[ADDR:VALUE[:GAIN]]";
    // The voltages the units supply (1.8 and the item index are taken too).
    if (flag == "--voltage") return "3.3|5.0";
    switch (c.kind) {
        case ControlKind::CheckBox: return "[on|off]";
        case ControlKind::RadioGroup: return "INDEX|CAPTION";
        case ControlKind::SpinEdit: return "N (" + std::to_string(c.minimum) + ".." + std::to_string(c.maximum) + ")";
        case ControlKind::Edit: return c.check == TextCheck::Any ? "TEXT" : c.check == TextCheck::Byte ? "BYTE" : "NUMBER";
        case ControlKind::Panel: return "TEXT";
    }
    // Reached only for a ControlKind value outside the cases of the switch.
    return "VALUE";
}

// --lock-main and --sn are check boxes, yet they take a value; their hints show it in brackets as
// optional.
bool FlagTakesValue(const OptionControl& c) {
    const std::string_view flag = c.flag;
    return c.kind != ControlKind::CheckBox || flag == "--lock-main" || flag == "--sn";
}

// Rows with an empty flag are left out of the help.
std::string OptionFlagsHelp() {
    std::string out;
    for (const OptionControl& c : kControls) {
        if (*c.flag == '\0') continue;
        std::string head = std::string("    ") + c.flag + " " + FlagPlaceholder(c);
        // Flag and hint are padded to column 40. For example, "    --lock-first N (0..1023)" is 28
        // characters and gets 12 spaces. A head of 40 or more puts the help on the next line,
        // indented 40.
        if (head.size() < 40) head.resize(40, ' ');
        else head += "\n" + std::string(40, ' ');
        out += head + c.help + "\n";
    }
    return out;
}

// --- handlers -----------------------------------------------------------------------

void ApplyEnablingRule(Host& host, const std::string& box) {
    // Every row naming `box` in enabledBy is enabled exactly when the box is checked. For example,
    // ChkBoxLkMain unchecked disables SpinEditPS and SpinEditPE.
    OptionsModel& o = host.options;
    const bool on = o.get(box).checked;
    for (const OptionControl& c : kControls)
        if (box == c.enabledBy) SetEnabledIfDiffers(o, c.name, on);
}

void ChkBoxAutoDetClick(Host& host) { ApplyEnablingRule(host, "ChkBoxAutoDet"); }

// Barcode mode hides the six single-command buttons and shows the barcode button instead. Turning
// it on also forces erase-user-data on, but turning it off leaves that box as it is.
void ChkBoxBarPrgClick(Host& host) {
    OptionsModel& o = host.options;
    const bool on = o.get("ChkBoxBarPrg").checked;
    for (const char* name : {"AutoSpdBtn", "SpdBtnErase", "SpdBtnProg", "SpdBtnVerify", "SpdBtnPrgLock", "SpdBtnBlankChk"})
        o.setVisible(name, !on);
    o.setVisible("SpdBtnBsrPrgX", on);
    if (on) o.setChecked("ChkBoxErasUSD", true);
}

void ChkBoxLkMainClick(Host& host) {
    OptionsModel& o = host.options;
    const bool on = o.get("ChkBoxLkMain").checked;
    ApplyEnablingRule(host, "ChkBoxLkMain");
    // Checking main lock pushes the last page to the part's last page. Unchecking only disables
    // the spins and keeps their values.
    if (on) SetValueIfDiffers(o, "SpinEditPE", LastPage(host));
}

// Keeps the first page below pageRangeLimit and the last page at or above the first. For example,
// with a limit of 64, typing 70 sets the first page to 63 and raises a last page of 10 to 63.
void SpinEditPSChange(Host& host) {
    OptionsModel& o = host.options;
    const long long last = LastPage(host);
    long long first = o.get("SpinEditPS").value;
    if (first >= Core(host).chip.pageRangeLimit) {
        first = last;
        SetValueIfDiffers(o, "SpinEditPS", first);
    }
    if (o.get("SpinEditPE").value < first) SetValueIfDiffers(o, "SpinEditPE", first);
}

// Only the upper bound is kept here. A last page below the first one is left as it is.
void SpinEditPEChange(Host& host) {
    OptionsModel& o = host.options;
    if (o.get("SpinEditPE").value >= Core(host).chip.pageRangeLimit) SetValueIfDiffers(o, "SpinEditPE", LastPage(host));
}

// host.quietRules suppresses the notice, for example while options are applied without an operator
// watching.
void ChkBoxScuDbgClick(Host& host) {
    if (host.options.get("ChkBoxScuDbg").checked && !host.quietRules)
        Core(host).op.information("CHip Must Pr-Write Public Command key first!");
}

void CheckBoxCtrlClick(Host& host) { ApplyEnablingRule(host, "CheckBoxCtrl"); }

void CheckBoxSNClick(Host& host) { ApplyEnablingRule(host, "CheckBoxSN"); }

// Out-of-range bits give an empty name instead of indexing past the array.
const char* LockPanelName(int bit) { return bit >= 0 && bit < 8 ? kLockPanels[static_cast<std::size_t>(bit)] : ""; }

std::uint8_t LockByteFromPanels(Host& host) {
    OptionsModel& o = host.options;
    std::uint8_t value = 0xFF;
    for (int k = 0; k < 8; ++k)
        if (o.get(kLockPanels[static_cast<std::size_t>(k)]).text == "0")
            value = static_cast<std::uint8_t>(value & ~(1u << k));
    Core(host).settings.efm8LockByte = value;
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", value);
    if (o.get("EditLock").text != buf) o.setText("EditLock", buf);
    return value;
}

void RdLockBClick(Host& host, int bit) {
    if (bit < 0 || bit > 7) return;
    OptionsModel& o = host.options;
    const char* name = kLockPanels[static_cast<std::size_t>(bit)];
    // Any text other than "1" becomes "1", so a panel with unexpected text toggles to set.
    o.setText(name, o.get(name).text == "1" ? "0" : "1");
    LockByteFromPanels(host);
}

// Sets each panel from its bit (0xA5 gives B7, B5, B2 and B0 "1"), then recomputes, which also
// updates settings.efm8LockByte and EditLock.
void SetLockPanelsFromByte(Host& host, std::uint8_t value) {
    OptionsModel& o = host.options;
    for (int k = 0; k < 8; ++k) {
        const char* text = (value >> k) & 1u ? "1" : "0";
        const char* name = kLockPanels[static_cast<std::size_t>(k)];
        if (o.get(name).text != text) o.setText(name, text);
    }
    LockByteFromPanels(host);
}

}  // namespace velcor

namespace velcor {

// Space or Enter starts the Auto command only while AutoSpdBtn is enabled. The result is
// RunCommand's; any other key, or a disabled button, gives false.
bool FormKeyPress(Host& host, char key) {
    if (key != ' ' && key != '\r') return false;
    if (!host.options.get("AutoSpdBtn").enabled) return false;
    return RunCommand(Core(host), Command::Auto);
}

}  // namespace velcor

// --- what the rest of the application shows in the controls ----------------------------

namespace velcor {

std::string ShownPartName(const Host& host) { return host.options.get("MCUNameEdit").text; }

void ShowPartName(Host& host, const std::string& name) { host.options.setText("MCUNameEdit", name); }

void ShowFlashSize(Host& host, const std::string& text) { host.options.setText("lbFlashSize", text); }

// Reads Core(host).chip, so the chip record must already describe the new part. The BSL, AAP and
// reset boxes are always unchecked first, so no option from the previous part is carried over.
void ShowControlsForPart(Host& host) {
    const ChipRecord& chip = Core(host).chip;
    OptionsModel& o = host.options;
    o.setChecked("CheckBoxBSL", false);
    o.setChecked("CheckBoxAAP", false);
    o.setChecked("CheckBoxRST", false);
    const bool efm8 = chip.isEfm8 != 0;
    const bool se = chip.isSeries2 != 0;
    const bool bsl = chip.bslSize != 0;
    const bool c2 = chip.chipCode == 0xC2;

    o.setVisible("PanelEFM8x", efm8);
    // The flash loader is shown and checked for every non-EFM8 part, and hidden and unchecked for
    // EFM8.
    o.update("CheckBoxDrv", [efm8](ControlState& s) {
        s.visible = !efm8;
        s.checked = !efm8;
    });
    for (const char* name : {"ChkBoxLkDB", "LabelPage", "LabelTo", "SpinEditPS", "SpinEditPE", "ChkBoxErasUSD",
                             "ChkBoxErERS", "ReadUserData1"})
        o.setVisible(name, !efm8);
    o.setVisible("ChkBoxLkMain", !efm8 && !se);
    o.setVisible("ChkBoxLkUser", !efm8 && !se);
    // The ":layout" suffix addresses a value kept beside the control rather than the box itself,
    // set to 1 for EFM8 parts and 0 otherwise.
    o.setValue("ChkBoxErERS:layout", efm8 ? 1 : 0);
    if (efm8) {
        o.update("ReadLockBits1", [&chip](ControlState& s) {
            s.text = "Read &Security Page";
            s.visible = chip.hasSecurityPage != 0;
        });
    } else {
        o.update("ReadLockBits1", [se](ControlState& s) {
            s.text = "Read &Lock Bits";
            s.visible = !se;
        });
    }
    o.setVisible("SpdBtnPrgLock", true);
    o.setVisible("CheckBoxAAP", false);
    o.setVisible("CheckBoxRST", !efm8 && c2);
    o.setVisible("CheckBoxBSL", !efm8 && bsl);
    for (const char* name : {"ReadBSLMemory1", "WriteBSLMemory1", "LoadBSLDataFile1", "SaveBSLDatatoFile1"})
        o.setVisible(name, !efm8 && c2 && bsl);
    // For EFM8 parts the BSL tab keeps whatever visibility it already had, and the page-erase box
    // does the same at the next `if (!efm8)` test.
    if (!efm8) o.setVisible("TabSheetBSL", c2 && bsl);
    o.setVisible("TabSheetUser", !efm8);
    o.setVisible("ChkBoxScuDbg", !efm8 && se);
    if (!efm8) o.setVisible("ChkBoxPgErs", se);
    for (const char* name : {"ChkBoxBarPrg", "SpedBtnLdHSE", "DoSEFirmwareUpgrade1", "ReadXG2xxKeys1", "LoadSignPubKey1",
                             "LoadEncryptKey1", "LoadMcuFlagsJSON1", "LoadHSEFirmware1", "LoadSignComandkeyFile1"})
        o.setVisible(name, se);
    if (!efm8) {
        // The spins' maximum becomes the last page, and values at or past the limit drop to it.
        // For example, a limit of 32 gives a maximum of 31.
        const long long max = static_cast<long long>(chip.pageRangeLimit) - 1;
        for (const char* name : {"SpinEditPS", "SpinEditPE"}) {
            o.setValue(std::string(name) + ":max", max);
            if (o.get(name).value >= chip.pageRangeLimit) o.setValue(name, max);
        }
    }
}

// Unlike SetLockPanelsFromByte, this writes only the nine controls and leaves
// settings.efm8LockByte as it was.
void ShowLockByteInPanels(Host& host, std::uint8_t lockByte) {
    char text[8];
    for (int bit = 0; bit < 8; ++bit)
        host.options.setText("RdLockB" + std::to_string(bit), (lockByte >> bit) & 1 ? "1" : "0");
    std::snprintf(text, sizeof text, "0x%02X", lockByte);
    host.options.setText("EditLock", text);
}

void SetEraseUserData(Host& host, bool on) { host.options.setChecked("ChkBoxErasUSD", on); }

void ShowBslTab(Host& host) { host.options.setVisible("TabSheetBSL", true); }

void ShowHseTab(Host& host) { host.options.setVisible("TabSheetHSE", true); }

void HideUserDataTab(Host& host) { host.options.setVisible("TabSheetUser", false); }

void ShowObjectFileName(Host& host, const std::string& path) { host.options.setText("EditFile", path); }

}  // namespace velcor
