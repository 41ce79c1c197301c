// Loading object files into the images and saving images to raw binary
// files: the main load (a fresh image), the merged load (adds to the current
// one), the user-data and BSL loads, and the three saves. File choices and
// questions go through the Operator; the offset of a binary main file comes
// from the offset dialog (`TFormOfsAddr`), which the front-end provides.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace velcor {

class Host;

// OpenDialog1's filters (Qt syntax); the fifth is the one to preselect.
extern const char* const kOpenFilter;
inline constexpr int kOpenFilterPreselected = 4;
extern const char* const kSaveFilter;
// OpenDialog1's titles set by the loads.
inline constexpr const char* kMainLoadTitle = "加载Main Flash Data File";
inline constexpr const char* kUserLoadTitle = "加载User Data File";
inline constexpr const char* kBslLoadTitle = "加载BSL Data File";
// Box shown for a damaged line (line number, code), with OK and Abort.
std::string LineErrorText(int line, int code);

// The label of the offset dialog for the edition.
std::string OffsetDialogLabel(const Host& host);
// Runs the offset dialog's show and OK steps: BinOffset = FlashStart, then
// the typed number when the dialog closes with OK and the text is a number.
void AskBinOffset(Host& host);

// Loads and part changes wait while the job runs: true (and the operator is
// told) while any channel works.
bool RefusedWhileBusy(Host& host);
// Numbers typed into the offset dialog: decimal, or hexadecimal behind "0x"
// or "$"; nullopt when the text is not a number.
std::optional<std::uint32_t> ParseOffsetText(const std::string& text);

// SpdBtnOpen / Execute1 and SpdBtnOpenMore. `path` skips the file dialog.
void MainLoad(Host& host, const std::optional<std::string>& path = std::nullopt);
void MergedLoad(Host& host, const std::optional<std::string>& path = std::nullopt);
// The type dispatch and everything after the read; false when the file could
// not be read (the operator has been told why).
bool LoadObjectFile(Host& host, const std::string& path);
// LoadUserDataFile1 and LoadBSLDataFile1.
bool UserDataLoad(Host& host, const std::optional<std::string>& path = std::nullopt);
bool BslLoad(Host& host, const std::optional<std::string>& path = std::nullopt);
// SaveFile1, SaveUserDataFile1, SaveBSLDatatoFile1: true when a file was written.
bool SaveMainFlash(Host& host, const std::optional<std::string>& path = std::nullopt);
bool SaveUserData(Host& host, const std::optional<std::string>& path = std::nullopt);
bool SaveBsl(Host& host, const std::optional<std::string>& path = std::nullopt);

}  // namespace velcor
