// The secure-boot material and secure-element firmware of Series-2 parts as
// the window and the CLI load them: the three key token files, the MCU-flag
// file and the SE firmware pair. The readers themselves are plain code in
// images/ (key_files.h, se_firmware.h); here their results reach the job,
// the log and the operator.
#pragma once
#include <optional>
#include <string>

#include "images/key_files.h"

namespace velcor {

class Host;

// Qt filter of OpenDialog2 for the key files and for the MCU-flag file.
inline constexpr const char* kKeyFileFilter = "All Key Files (*.TXT) (*.TXT *.txt *.Txt)";
inline constexpr const char* kMcuFlagsFilter = "All JSON Files (*.Json) (*.Json *.json *.JSON)";
inline constexpr const char* kSeFirmwareFilter = "All SE Upgrade Files (*.HEX) (*.HEX *.hex *.Hex)";

// LoadEncryptKey1, LoadSignPubKey1, LoadSignComandkeyFile1: runs OpenDialog2
// (unless `path` is given), reads the file into the key area, sets the loaded
// flag when it held a record line, shows "Key Error!" once per bad line and
// writes the key's log lines. False when nothing was chosen or the file could
// not be read (the operator is told why). `badLines`, when given, receives
// the number of lines that raised "Key Error!".
bool LoadKeyFile(Host& host, KeyFileKind kind, const std::optional<std::string>& path = std::nullopt,
                 int* badLines = nullptr);

// LoadMcuFlagsJSON1: McuFlagsLoaded = 1, SecureOptionFlags from the file's
// option lines, the log lines; "请检查文件是否为芯片配置文件！" when it holds none.
// `optionLines`, when given, receives the number of option lines found.
bool LoadMcuFlags(Host& host, const std::optional<std::string>& path = std::nullopt, int* optionLines = nullptr);

// SpedBtnLdHSE / LoadHSEFirmware1: the SE firmware load. True when both files
// were loaded and summarised (SeImageLoaded is 1).
bool LoadSeFirmware(Host& host, const std::optional<std::string>& path = std::nullopt);

// ShowSeSummary over the job's images: SeImageLoaded = 1, the figures, their
// log lines, the "HSE Data" tab and its grid.
void ShowSeSummary(Host& host);

}  // namespace velcor
