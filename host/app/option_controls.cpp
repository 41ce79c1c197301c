#include "app/option_controls.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>

#include "engine/serial_number.h"
#include "app/control_settings.h"
#include "app/host.h"

namespace velcor {

namespace {

using K = ControlKind;

// name, kind, min, max, step, default value, default text, enabled, visible, flag, help,
// and for the plain check boxes their bits in the settings header (byte, mask, restore mask)
constexpr OptionControl kControls[] = {
    {"RadioGpVolt", K::RadioGroup, 0, 2, 1, 0, "", true, true, "--voltage",
     "interface voltage: 0 or 3.3V, 1 or 5.0V, 2 or 1.8V (the units supply only 3.3V and 5.0V: commands are "
     "refused while 1.8V is selected)"},
    {"ChkBoxNtBlk", K::CheckBox, 0, 1, 1, 0, "", true, true, "--not-blank-error",
     "report an error when the chip is not blank", {2, 0x80, 0x80}},
    {"CheckBoxDrv", K::CheckBox, 0, 1, 1, 1, "", true, false, "--flash-loader",
     "program through the flash loader (parts other than EFM8)", {33, 0x40, 0x40}},
    {"ChkBoxLkMain", K::CheckBox, 0, 1, 1, 0, "", true, true, "--lock-main",
     "lock the main-flash pages from --lock-first to --lock-last", {32, 0x04, 0x04}},
    {"ChkBoxLkUser", K::CheckBox, 0, 1, 1, 0, "", true, true, "--lock-user", "lock the user-data page", {32, 0x10, 0x10}},
    {"ChkBoxLkDB", K::CheckBox, 0, 1, 1, 0, "", true, true, "--lock-debug", "lock debug access", {32, 0x01, 0x01}},
    {"ChkBoxErasUSD", K::CheckBox, 0, 1, 1, 0, "", true, true, "--erase-user-data", "erase the user-data page", {32, 0x40, 0x40}},
    {"CheckBoxAAP", K::CheckBox, 0, 1, 1, 0, "", true, false, "", "lock AAP access (never shown)", {32, 0x80, 0x80}},
    {"CheckBoxBSL", K::CheckBox, 0, 1, 1, 0, "", true, false, "--boot-from-bsl",
     "boot from the boot loader (parts with a BSL area)", {36, 0x20, 0x20}},
    {"CheckBoxRST", K::CheckBox, 0, 1, 1, 0, "", true, false, "--pin-reset-soft",
     "pin reset soft (chip code 0xC2)", {36, 0x40, 0x40}},
    {"ChkBoxScuDbg", K::CheckBox, 0, 1, 1, 0, "", true, false, "--secure-debug",
     "enable secure debug (Series-2 parts; the public command key must be written first)", {32, 0x20, 0x20}},
    {"ChkBoxPgErs", K::CheckBox, 0, 1, 1, 0, "", true, false, "--page-erase", "page erase mode (Series-2 parts)", {36, 0x10, 0x10}},
    {"ChkBoxErsLck", K::CheckBox, 0, 1, 1, 1, "", true, false, "", "erase lock (never shown)", {33, 0x08, 0x08}},
    {"ChkBoxErERS", K::CheckBox, 0, 1, 1, 0, "", true, true, "", "error to erase chip (not sent to the units)"},
    {"SpinEditPS", K::SpinEdit, 0, 1023, 1, 0, "", false, true, "--lock-first", "first main-flash page to lock"},
    {"SpinEditPE", K::SpinEdit, 0, 1023, 1, 0, "", false, true, "--lock-last", "last main-flash page to lock"},
    {"ChkBoxAutoDet", K::CheckBox, 0, 1, 1, 1, "", true, true, "--auto-detect",
     "detect chip insertion and removal automatically"},
    {"SpinEditIn", K::SpinEdit, 300, 1500, 30, 510, "", true, true, "--chip-in-delay", "chip-in delay in ms"},
    {"SpinEditOut", K::SpinEdit, 300, 2000, 30, 510, "", true, true, "--chip-off-delay", "chip-off delay in ms"},
    {"SpinEditPow", K::SpinEdit, 10, 2500, 10, 50, "", true, true, "--power-on-delay", "power-on delay in ms"},
    {"ChkBoxPow", K::CheckBox, 0, 1, 1, 0, "", true, true, "--power-after",
     "keep the supply output on after programming", {2, 0x01, 0x01}},
    {"ChkBoxRun", K::CheckBox, 0, 1, 1, 0, "", true, true, "--run-after", "start the chip after programming", {2, 0x06, 0x04}},
    {"CheckBoxSpd", K::CheckBox, 0, 1, 1, 0, "", true, true, "--low-speed", "low-speed programming", {38, 0x04, 0x04}},
    {"CheckBoxCtrl", K::CheckBox, 0, 1, 1, 0, "", true, true, "--count-limit-on",
     "limit the number of chips the units program"},
    {"SpinEditNum", K::SpinEdit, 0, 999999999, 100, 0, "", false, true, "--count-limit",
     "maximum number of chips (with --count-limit-on)"},
    {"ChkBoxBarPrg", K::CheckBox, 0, 1, 1, 0, "", true, false, "--barcode-mode",
     "barcode programming mode (Series-2 parts)"},
    {"PanelEFM8x", K::Panel, 0, 0, 0, 0, "", true, false, "", "EFM8 security lock byte editor"},
    {"EditLock", K::Edit, 0, 4, 0, 0, "0xFF", true, true, "--efm8-lock-byte",
     "EFM8 security lock byte (sets the eight bit cells)"},
    {"RdLockB7", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 7"},
    {"RdLockB6", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 6"},
    {"RdLockB5", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 5"},
    {"RdLockB4", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 4"},
    {"RdLockB3", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 3"},
    {"RdLockB2", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 2"},
    {"RdLockB1", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 1"},
    {"RdLockB0", K::Panel, 0, 1, 1, 1, "1", true, true, "", "EFM8 lock byte bit 0"},
    // Serial-number controls (group "Programming Setting"); edits: maximum = characters.
    {"CheckBoxSN", K::CheckBox, 0, 1, 1, 0, "", true, true, "--sn", "add a serial number to every chip"},
    {"ChkBoxPCSN", K::CheckBox, 0, 1, 1, 0, "", false, true, "--sn-online",
     "on-line serial number: the host places and advances it"},
    {"ChkBoxSNDP", K::CheckBox, 0, 1, 1, 0, "", true, true, "--sn-decimal", "show the serial number in decimal"},
    {"SNOrderChk", K::CheckBox, 0, 1, 1, 0, "", true, true, "--sn-big-endian",
     "store the serial number most significant byte first", {33, 0x04, 0x04}},
    {"SNEdit", K::Edit, 0, 10, 0, 0, "0x00000000", false, true, "--sn-value", "initial serial number"},
    {"GainEdit", K::Edit, 0, 4, 0, 0, "0x01", false, true, "--sn-gain", "step between serial numbers"},
    {"AddrEdit", K::Edit, 0, 10, 0, 0, "0x0000FFF0", false, true, "--sn-address", "address of the serial number"},
};

constexpr std::array<const char*, 8> kLockPanels = {"RdLockB0", "RdLockB1", "RdLockB2", "RdLockB3",
                                                     "RdLockB4", "RdLockB5", "RdLockB6", "RdLockB7"};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void SetEnabledIfDiffers(OptionsModel& o, const char* name, bool on) {
    if (o.get(name).enabled != on) o.setEnabled(name, on);
}

void SetValueIfDiffers(OptionsModel& o, const char* name, long long v) {
    if (o.get(name).value != v) o.setValue(name, v);
}

long long LastPage(const Host& host) {
    return host.chip.pageRangeLimit == 0 ? 0 : static_cast<long long>(host.chip.pageRangeLimit) - 1;
}

// What the rules last saw of the controls they watch, so that a rule runs
// only when its control really changed (as a click or a change event would).
struct Seen {
    bool checked = false;
    long long value = 0;
    std::string text;
};

bool Watched(const std::string& name) {
    static const char* const kNames[] = {"ChkBoxAutoDet", "ChkBoxLkMain", "CheckBoxBSL", "CheckBoxAAP",
                                         "CheckBoxRST",   "SpinEditPS",   "SpinEditPE",  "ChkBoxScuDbg",
                                         "CheckBoxCtrl",  "CheckBoxSN",   "RadioGpVolt",  "ChkBoxBarPrg"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&name](const char* n) { return name == n; });
}

void React(Host& host, const std::string& name, std::map<std::string, Seen>& seen) {
    if (!Watched(name)) return;
    const ControlState& s = host.options.get(name);
    auto [it, fresh] = seen.try_emplace(name);
    Seen& last = it->second;
    const bool checkedChanged = fresh || last.checked != s.checked;
    const bool valueChanged = fresh || last.value != s.value;
    last.checked = s.checked;
    last.value = s.value;

    if (name == "ChkBoxAutoDet") {
        if (checkedChanged) ChkBoxAutoDetClick(host);
    } else if (name == "ChkBoxLkMain" || name == "CheckBoxBSL" || name == "CheckBoxAAP" || name == "CheckBoxRST") {
        if (checkedChanged) ChkBoxLkMainClick(host);
    } else if (name == "SpinEditPS") {
        if (valueChanged) SpinEditPSChange(host);
    } else if (name == "SpinEditPE") {
        if (valueChanged) SpinEditPEChange(host);
    } else if (name == "ChkBoxScuDbg") {
        if (checkedChanged && !fresh) ChkBoxScuDbgClick(host);
    } else if (name == "CheckBoxCtrl") {
        if (checkedChanged) CheckBoxCtrlClick(host);
    } else if (name == "CheckBoxSN") {
        if (checkedChanged) CheckBoxSNClick(host);
    } else if (name == "ChkBoxBarPrg") {
        if (checkedChanged) ChkBoxBarPrgClick(host);
    } else if (name == "RadioGpVolt") {
        // The stored interface options never ask for 5.0 V while another
        // voltage is selected (commands that send without collecting the
        // settings first use the stored byte).
        if (s.value != kVoltage50) host.chip.interfaceOptions &= static_cast<std::uint8_t>(~0x01u);
        host.settings.voltage = s.value == kVoltage50   ? InterfaceVoltage::V50
                                : s.value == kVoltage18 ? InterfaceVoltage::V18
                                                        : InterfaceVoltage::V33;
    }
}

}  // namespace

std::span<const OptionControl> OptionControls() { return kControls; }

const OptionControl* FindOptionControl(std::string_view name) {
    for (const OptionControl& c : kControls)
        if (name == c.name) return &c;
    return nullptr;
}

const OptionControl* FindOptionControlByFlag(std::string_view flag) {
    if (flag.empty()) return nullptr;
    for (const OptionControl& c : kControls)
        if (flag == c.flag) return &c;
    return nullptr;
}

void InstallOptionControls(Host& host) {
    OptionsModel& o = host.options;
    for (const OptionControl& c : kControls) {
        o.update(c.name, [&c](ControlState& s) {
            s.checked = c.kind == ControlKind::CheckBox && c.defaultValue != 0;
            s.value = c.kind == ControlKind::CheckBox ? 0 : c.defaultValue;
            s.text = c.defaultText;
            s.enabled = c.enabled;
            s.visible = c.visible;
        });
    }
    o.changed.connect([&host, seen = std::map<std::string, Seen>{}](const std::string& name) mutable {
        React(host, name, seen);
    });
    // Prime the rules with the defaults.
    for (const OptionControl& c : kControls)
        if (Watched(c.name)) o.update(c.name, [](ControlState&) {});
}

bool SetOptionFromText(Host& host, const OptionControl& c, const std::string& text, std::string& error) {
    OptionsModel& o = host.options;
    const std::string t = Lower(text);
    switch (c.kind) {
        case ControlKind::CheckBox: {
            bool on;
            if (t == "1" || t == "on" || t == "yes" || t == "true") on = true;
            else if (t == "0" || t == "off" || t == "no" || t == "false") on = false;
            else {
                error = std::string(c.name) + ": '" + text + "' is not on or off";
                return false;
            }
            o.setChecked(c.name, on);
            return true;
        }
        case ControlKind::RadioGroup: {
            long long item = -1;
            if (t == "3.3v" || t == "3.3") item = kVoltage33;
            else if (t == "5.0v" || t == "5.0" || t == "5v" || t == "5") item = kVoltage50;
            else if (t == "1.8v" || t == "1.8") item = kVoltage18;
            else if (auto v = ParseOperatorInteger(text, IntegerWidth::Bits32)) item = static_cast<std::int32_t>(*v);
            if (item < c.minimum || item > c.maximum) {
                error = std::string(c.name) + ": '" + text + "' is not one of 3.3V, 5.0V, 1.8V";
                return false;
            }
            o.setValue(c.name, item);
            return true;
        }
        case ControlKind::SpinEdit: {
            const auto v = ParseOperatorInteger(text, IntegerWidth::Bits32);
            if (!v) {
                error = InvalidIntegerMessage(text);
                return false;
            }
            const long long n = static_cast<std::int32_t>(*v);
            if (n < c.minimum || n > c.maximum) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "%s: %lld is outside %lld to %lld", c.name, n, c.minimum, c.maximum);
                error = buf;
                return false;
            }
            o.setValue(c.name, n);
            return true;
        }
        case ControlKind::Edit: {
            if (std::string_view(c.name) == "EditLock") {
                const auto v = ParseOperatorInteger(text, IntegerWidth::Bits32);
                if (!v || *v > 0xFF) {
                    error = std::string(c.name) + ": '" + text + "' is not a byte value";
                    return false;
                }
                SetLockPanelsFromByte(host, static_cast<std::uint8_t>(*v));
                return true;
            }
            if (static_cast<long long>(text.size()) > c.maximum) {
                error = std::string(c.name) + ": '" + text + "' is longer than " + std::to_string(c.maximum) +
                        " characters";
                return false;
            }
            o.setText(c.name, text);
            return true;
        }
        case ControlKind::Panel: {
            if (text != "0" && text != "1") {
                error = std::string(c.name) + ": '" + text + "' is not 0 or 1";
                return false;
            }
            o.setText(c.name, text);
            return true;
        }
    }
    return false;
}

// --- handlers -----------------------------------------------------------------------

void ChkBoxAutoDetClick(Host& host) {
    OptionsModel& o = host.options;
    const bool on = o.get("ChkBoxAutoDet").checked;
    SetEnabledIfDiffers(o, "SpinEditIn", on);
    SetEnabledIfDiffers(o, "SpinEditOut", on);
}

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
    SetEnabledIfDiffers(o, "SpinEditPS", on);
    SetEnabledIfDiffers(o, "SpinEditPE", on);
    if (on) SetValueIfDiffers(o, "SpinEditPE", LastPage(host));
}

void SpinEditPSChange(Host& host) {
    OptionsModel& o = host.options;
    const long long last = LastPage(host);
    long long first = o.get("SpinEditPS").value;
    if (first >= host.chip.pageRangeLimit) {
        first = last;
        SetValueIfDiffers(o, "SpinEditPS", first);
    }
    if (o.get("SpinEditPE").value < first) SetValueIfDiffers(o, "SpinEditPE", first);
}

void SpinEditPEChange(Host& host) {
    OptionsModel& o = host.options;
    if (o.get("SpinEditPE").value >= host.chip.pageRangeLimit) SetValueIfDiffers(o, "SpinEditPE", LastPage(host));
}

void ChkBoxScuDbgClick(Host& host) {
    if (host.options.get("ChkBoxScuDbg").checked && !host.quietRules)
        host.op.information("CHip Must Pr-Write Public Command key first!");
}

void CheckBoxCtrlClick(Host& host) {
    SetEnabledIfDiffers(host.options, "SpinEditNum", host.options.get("CheckBoxCtrl").checked);
}

void CheckBoxSNClick(Host& host) {
    OptionsModel& o = host.options;
    const bool on = o.get("CheckBoxSN").checked;
    for (const char* name : {"AddrEdit", "SNEdit", "GainEdit", "ChkBoxPCSN"}) SetEnabledIfDiffers(o, name, on);
}

const char* LockPanelName(int bit) { return bit >= 0 && bit < 8 ? kLockPanels[static_cast<std::size_t>(bit)] : ""; }

std::uint8_t LockByteFromPanels(Host& host) {
    OptionsModel& o = host.options;
    std::uint8_t value = 0xFF;
    for (int k = 0; k < 8; ++k)
        if (o.get(kLockPanels[static_cast<std::size_t>(k)]).text == "0")
            value = static_cast<std::uint8_t>(value & ~(1u << k));
    host.settings.efm8LockByte = value;
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", value);
    if (o.get("EditLock").text != buf) o.setText("EditLock", buf);
    return value;
}

void RdLockBClick(Host& host, int bit) {
    if (bit < 0 || bit > 7) return;
    OptionsModel& o = host.options;
    const char* name = kLockPanels[static_cast<std::size_t>(bit)];
    o.setText(name, o.get(name).text == "1" ? "0" : "1");
    LockByteFromPanels(host);
}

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

bool FormKeyPress(Host& host, char key) {
    if (key != ' ' && key != '\r') return false;
    if (!host.options.get("AutoSpdBtn").enabled) return false;
    return RunCommand(host, Command::Auto);
}

}  // namespace velcor

// --- what the rest of the application shows in the controls ----------------------------

namespace velcor {

std::string ShownPartName(const Host& host) { return host.options.get("MCUNameEdit").text; }

void ShowPartName(Host& host, const std::string& name) { host.options.setText("MCUNameEdit", name); }

void ShowFlashSize(Host& host, const std::string& text) { host.options.setText("lbFlashSize", text); }

void ShowControlsForPart(Host& host) {
    const ChipRecord& chip = host.chip;
    OptionsModel& o = host.options;
    o.setChecked("CheckBoxBSL", false);
    o.setChecked("CheckBoxAAP", false);
    o.setChecked("CheckBoxRST", false);
    const bool efm8 = chip.isEfm8 != 0;
    const bool se = chip.isSeries2 != 0;
    const bool bsl = chip.bslSize != 0;
    const bool c2 = chip.chipCode == 0xC2;

    o.setVisible("PanelEFM8x", efm8);
    o.update("CheckBoxDrv", [efm8](ControlState& s) {
        s.visible = !efm8;
        s.checked = !efm8;
    });
    for (const char* name : {"ChkBoxLkDB", "LabelPage", "LabelTo", "SpinEditPS", "SpinEditPE", "ChkBoxErasUSD",
                             "ChkBoxErERS", "ReadUserData1"})
        o.setVisible(name, !efm8);
    o.setVisible("ChkBoxLkMain", !efm8 && !se);
    o.setVisible("ChkBoxLkUser", !efm8 && !se);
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
    if (!efm8) o.setVisible("TabSheetBSL", c2 && bsl);
    o.setVisible("TabSheetUser", !efm8);
    o.setVisible("ChkBoxScuDbg", !efm8 && se);
    if (!efm8) o.setVisible("ChkBoxPgErs", se);
    for (const char* name : {"ChkBoxBarPrg", "SpedBtnLdHSE", "DoSEFirmwareUpgrade1", "ReadXG2xxKeys1", "LoadSignPubKey1",
                             "LoadEncryptKey1", "LoadMcuFlagsJSON1", "LoadHSEFirmware1", "LoadSignComandkeyFile1"})
        o.setVisible(name, se);
    if (!efm8) {
        const long long max = static_cast<long long>(chip.pageRangeLimit) - 1;
        for (const char* name : {"SpinEditPS", "SpinEditPE"}) {
            o.setValue(std::string(name) + ":max", max);
            if (o.get(name).value >= chip.pageRangeLimit) o.setValue(name, max);
        }
    }
}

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
