// The option controls of the "Chip Setting" tab (and the serial-number
// controls the settings collection reads), described once: name, kind, range,
// step, default and help text. The window, the command line and the project
// restore all work from this table; the core sets and reads only the
// OptionsModel entries named after the controls.
//
// The enabling rules react to changes of the model (OptionsModel::changed),
// whoever makes them: the window's binding, the command line, a restore.
// The handlers are also callable directly, under the names the window wires.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velcor {

class Host;

enum class ControlKind : std::uint8_t {
    CheckBox,    // ControlState::checked
    RadioGroup,  // ControlState::value = item index
    SpinEdit,    // ControlState::value
    Edit,        // ControlState::text
    Panel,       // ControlState::text (bit cells "1"/"0") or a container
};

// Where a check box travels in the 64-byte settings header (and therefore
// in a project's settings image, at image offset 4 + byte): while the box is
// checked the collection sets the bits `mask` of header byte `byte`, else it
// clears them; a project restore checks the box when the bits `restoreMask`
// are set. byte -1: the collection's own steps carry the control.
struct HeaderBits {
    int byte = -1;
    std::uint8_t mask = 0;
    std::uint8_t restoreMask = 0;
};

struct OptionControl {
    const char* name;      // control name = OptionsModel key
    ControlKind kind;
    long long minimum;     // spin edits, radio groups
    long long maximum;
    long long step;
    long long defaultValue;  // check boxes 0/1, radio item, spin value
    const char* defaultText;  // edits and panels ("" otherwise)
    bool enabled;          // initial state
    bool visible;
    const char* flag;      // command-line option ("--lock-main"), "" when none
    const char* help;
    HeaderBits header{};   // its place in the settings header, for the plain check boxes
};

// The header bytes whose option bits come from the table (PostProgFlags 2,
// LockOptions 32, InterfaceOptions 33, ModeBits 36, FlashTypeBits 38).
inline constexpr int kTableHeaderBytes[] = {2, 32, 33, 36, 38};

// Every option control, in tab order.
std::span<const OptionControl> OptionControls();
const OptionControl* FindOptionControl(std::string_view name);
const OptionControl* FindOptionControlByFlag(std::string_view flag);

// Sets the model entries to the table's defaults and connects the enabling
// rules to OptionsModel::changed. Call once, after the window has bound its
// controls (so that the table's defaults win over the designed ones).
void InstallOptionControls(Host& host);

// Sets a control from a text (the command line): "on"/"off"/"1"/"0" for
// check boxes, the item index or its caption ("3.3V", "5.0V", "1.8V") for
// the radio group, an integer within the range for spin edits (snapped to
// the step is not required; the value is taken as typed), any text for
// edits. False with `error` set when the text does not fit; nothing changes.
bool SetOptionFromText(Host& host, const OptionControl& control, const std::string& text, std::string& error);

// --- handlers -----------------------------------------------------------------------
// Enables SpinEditIn and SpinEditOut as ChkBoxAutoDet is checked.
void ChkBoxAutoDetClick(Host& host);
// Enables the page range as ChkBoxLkMain is checked; when checked the last
// page becomes PageRangeLimit - 1. Also the click of CheckBoxBSL,
// CheckBoxAAP and CheckBoxRST.
void ChkBoxLkMainClick(Host& host);
// A first page at or above PageRangeLimit becomes PageRangeLimit - 1; a last
// page below the first becomes the first.
void SpinEditPSChange(Host& host);
// A last page at or above PageRangeLimit becomes PageRangeLimit - 1.
void SpinEditPEChange(Host& host);
// Checking it tells the operator the public command key must be written first.
void ChkBoxScuDbgClick(Host& host);
// Barcode mode: hides AutoSpdBtn, SpdBtnErase, SpdBtnProg, SpdBtnVerify,
// SpdBtnPrgLock and SpdBtnBlankChk while checked and shows SpdBtnBsrPrgX
// instead; checking it also checks ChkBoxErasUSD.
void ChkBoxBarPrgClick(Host& host);
// Enables SpinEditNum as CheckBoxCtrl is checked.
void CheckBoxCtrlClick(Host& host);
// Enables AddrEdit, SNEdit, GainEdit and ChkBoxPCSN as CheckBoxSN is checked.
void CheckBoxSNClick(Host& host);

// EFM8 security lock byte editor: toggles the bit cell of `bit` (0..7,
// RdLockB0..RdLockB7), rebuilds Efm8LockByte and shows it in EditLock.
void RdLockBClick(Host& host, int bit);
inline void RdLockB0Click(Host& host) { RdLockBClick(host, 0); }
inline void RdLockB1Click(Host& host) { RdLockBClick(host, 1); }
inline void RdLockB2Click(Host& host) { RdLockBClick(host, 2); }
inline void RdLockB3Click(Host& host) { RdLockBClick(host, 3); }
inline void RdLockB4Click(Host& host) { RdLockBClick(host, 4); }
inline void RdLockB5Click(Host& host) { RdLockBClick(host, 5); }
inline void RdLockB6Click(Host& host) { RdLockBClick(host, 6); }
inline void RdLockB7Click(Host& host) { RdLockBClick(host, 7); }
// Efm8LockByte from the bit cells (0xFF with bit k cleared for every cell
// showing "0"), shown in EditLock as "0x%0.2X".
std::uint8_t LockByteFromPanels(Host& host);
// The file loaders' "lock byte to panels": the cells show the byte's bits.
void SetLockPanelsFromByte(Host& host, std::uint8_t value);
// Name of the bit cell of `bit` ("RdLockB0".."RdLockB7").
const char* LockPanelName(int bit);

// Menu "&View Lock Bit setting": the page-lock bitmap and its check values in the log.
void ViewLockBitsetting1Click(Host& host);

}  // namespace velcor

namespace velcor {

// The window's key preview: a blank or Enter starts Auto while AutoSpdBtn is
// enabled. The key is not consumed (returns whether Auto was started).
bool FormKeyPress(Host& host, char key);

}  // namespace velcor

namespace velcor {

// What the rest of the application shows in the controls; the control names
// stay in this module.
std::string ShownPartName(const Host& host);                     // MCUNameEdit
void ShowPartName(Host& host, const std::string& name);
void ShowFlashSize(Host& host, const std::string& text);         // lbFlashSize
// Check boxes, menu items and tabs that the confirmed part offers.
void ShowControlsForPart(Host& host);
// The EFM8 lock byte in the bit cells RdLockB0..7 and EditLock.
void ShowLockByteInPanels(Host& host, std::uint8_t lockByte);
void SetEraseUserData(Host& host, bool on);                      // ChkBoxErasUSD
void ShowBslTab(Host& host);                                     // TabSheetBSL
void ShowHseTab(Host& host);                                     // TabSheetHSE
void HideUserDataTab(Host& host);                                // TabSheetUser
void ShowObjectFileName(Host& host, const std::string& path);    // EditFile

}  // namespace velcor
