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

#include "app/job.h"
#include "link/job_settings.h"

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
// are set. byte -1: not a header bit.
struct HeaderBits {
    int byte = -1;
    std::uint8_t mask = 0;
    std::uint8_t restoreMask = 0;
};

// How a value other than a header bit travels in the settings block.
enum class WireCoding : std::uint8_t {
    None,    // not sent to the units
    Bits,    // a check box's header bits (HeaderBits)
    Flag,    // a check box: the byte is `unit` while checked, else 0; restored as checked when not 0
    Units,   // a spin edit: the field holds value / unit (8 or 16 bits); restored as field * unit
    Count,   // a spin edit: the value while its enabling box is checked, else 0xFFFFFFFF
    Own,     // a step of its own in the collection and the restore (page range, lock byte, S/N, voltage)
};

// The job-settings field that carries a value (one of the three is set) and
// its offset in the 512-byte settings block (the header starts at 4).
struct WirePlace {
    WireCoding coding = WireCoding::None;
    int blockOffset = -1;
    long long unit = 1;
    std::uint8_t JobSettings::*byte = nullptr;
    std::uint16_t JobSettings::*word = nullptr;
    std::uint32_t JobSettings::*dword = nullptr;
};

// Where a project file keeps an option.
enum class FileArea : std::uint8_t {
    AsSent,    // in the stored settings image, where the settings block carries it
    OptionsA,  // a bit (`mask`) of the file's options byte A
    None,      // not kept
};
struct FilePlace {
    FileArea area = FileArea::AsSent;
    std::uint8_t mask = 0;
};

// What a command-line text must be besides fitting the control.
enum class TextCheck : std::uint8_t { Any, Integer32, Byte };

struct OptionControl {
    const char* name;      // the window control's object name = OptionsModel key
    ControlKind kind;
    long long minimum;     // spin edits, radio groups; edits: characters
    long long maximum;
    long long step;
    long long defaultValue;  // check boxes 0/1, radio item, spin value
    const char* defaultText;  // edits and panels ("" otherwise)
    bool enabled;          // initial state
    bool visible;
    const char* flag;      // command-line option ("--lock-main"), "" when none
    const char* help;
    HeaderBits header{};   // its bits in the settings header (check boxes)
    JobField field{};      // its field in the Job (none for a control that only shows one)
    const char* enabledBy = "";  // enabled while this check box is checked ("" always)
    WirePlace wire{};      // values other than header bits: where the settings block carries them
    FilePlace file{};      // where a project file keeps it
    TextCheck check = TextCheck::Any;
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

// Sets a job's field from a text (the command line): "on"/"off"/"1"/"0" for
// check boxes, the item index or its caption ("3.3V", "5.0V", "1.8V") for
// the radio group, an integer within the range for spin edits (snapped to
// the step is not required; the value is taken as typed), a text of at most
// `maximum` characters for edits (an integer or a byte where the row's
// check asks for one). False with `error` set when the text does not fit;
// nothing changes.
bool SetJobFieldFromText(const OptionControl& control, const std::string& text, Job& job, std::string& error);
// The same for the controls: the job the controls show, with the one field
// set, shown again.
bool SetOptionFromText(Host& host, const OptionControl& control, const std::string& text, std::string& error);

// What a flag's value looks like on the command line ("[on|off]", "N (300..1500)", ...).
std::string FlagPlaceholder(const OptionControl& control);
// Whether the flag takes a value (check boxes are switches, except the
// short forms --lock-main FIRST-LAST and --sn ADDR:VALUE[:GAIN]).
bool FlagTakesValue(const OptionControl& control);
// The option-control flags for --help: "  --flag VALUE   help", one per row with a flag.
std::string OptionFlagsHelp();

// The enabling rule of the rows enabled by check box `box`.
void ApplyEnablingRule(Host& host, const std::string& box);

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
