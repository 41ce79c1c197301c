// Secure-element firmware of Series-2 parts: the upgrade application (Intel
// HEX, chosen by the operator) and the upgrade image (binary ".seu" file
// found beside it by name), loaded into SeAppImage and SeUpgradeImage, and
// the summary of what was loaded (figures, log lines, HSEDataView rows).
//
// The loader reports back as data (boxes, log lines, figures); the caller
// runs the open dialog, shows the boxes and writes the log.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "images/key_files.h"
#include "images/object_readers.h"

namespace velcor {

struct ImageBuffers;
class HexView;

// --- dialog and texts -------------------------------------------------------------------
inline constexpr const char* kSeDialogTitle = "加载HSE Firmware Data File";
inline constexpr const char* kSeDialogFilter = "All SE Upgrade Files (*.HEX)|*.HEX";
inline constexpr const char* kSeDialogExtension = "*.HEX";
inline constexpr const char* kSelectChipText = "请选择并确认芯片型号！";
inline constexpr const char* kSeNotUpgradeFileText = "Select file is not SE upgrade file,please confirm!";
inline constexpr const char* kSeFirmwareTooLargeText = "SE Firmware file out of buffer size!";
inline constexpr const char* kSeAppTooLargeText = "SE Upgrade APP file out of buffer size!";
// An application file that is not Intel HEX cannot be read as one.
inline constexpr const char* kSeAppNotHexText = "SE Upgrade APP file is not a HEX file,please confirm!";
// "file of \"<path>\"is not exists,please confirm!" (no blank before "is").
std::string SeUpgradeMissingText(const std::string& path);

// --- limits ---------------------------------------------------------------------------
inline constexpr std::uint32_t kSeUpgradeLastOffset = 0x1FFFE;  // capacity of SeUpgradeImage less one
inline constexpr std::uint32_t kSeAppLastAddress = 0x3FFFE;     // capacity of SeAppImage less one
inline constexpr std::uint32_t kSeAppEndStart = 0x40000;        // the application end before any line

// --- file names ------------------------------------------------------------------------
// The name check on the chosen file's name (without folder): from its first
// "_" on, the second character must be "s" or the third "e". A name without
// "_" fails.
bool SeNameCheck(std::string_view fileName);
// The upgrade image's name for a chosen name: every "app" is dropped together
// with the character after it, then the extension becomes ".seu" (a name
// without extension gets ".seu" appended). x_se_fw_app_1v2.hex -> x_se_fw_1v2.seu.
std::string SeUpgradeNameFor(std::string_view fileName);
// The same in the chosen file's folder (the folder part is kept as it is).
std::string SeUpgradePathFor(const std::string& chosenPath);

// --- figures -----------------------------------------------------------------------------
struct SeFigures {
    std::uint32_t upgradeSize = 0;    // SeUpgradeSize: multiple of 4096
    std::uint32_t upgradeBlocks = 0;  // SeUpgradeBlocks = size / 256
    std::uint32_t appSize = 0;        // SeAppSize
    std::uint32_t appBlocks = 0;      // SeAppBlocks
    std::uint16_t versionLow = 0x0211;
    std::uint16_t versionHigh = 0x0001;
    std::uint16_t upgradeCrc = 0;  // CrcSum16 over SeUpgradeImage 0..size-1
    std::uint16_t upgradeAcc = 0;  // low 16 bits of AccSum32 (not negated)
    std::uint16_t appCrc = 0;
    std::uint16_t appAcc = 0;
};

// The summary of loaded SE images: the four sums over the blocks the images
// hold (clamped to the buffers), and the log lines: an empty plain line, then
// the stamped lines "Current SE Firmware Version is : %0.4x%0.4x" (high word
// first), "SE Firmware ACC Sum = 0x%0.4x", "SE Firmware CRC Sum = 0x%0.4x",
// "SE Upgrade App ACC Sum = 0x%0.4x", "SE Upgrade App CRC Sum = 0x%0.4x".
struct SeSummary {
    SeFigures figures;
    std::vector<LogEntry> log;
};
SeSummary SummarizeSe(const std::uint8_t* upgradeImage, const std::uint8_t* appImage, std::uint32_t upgradeBlocks,
                      std::uint32_t appBlocks, std::uint16_t versionLow, std::uint16_t versionHigh);
// HSEDataView: upgradeBlocks * 16 rows of the upgrade image, then appBlocks *
// 16 rows of the application image, each part labelled from 0x00000 by row
// offset (both clamped to their buffers). The caller publishes the view and
// shows the "HSE Data" tab.
void FillSeView(HexView& view, const std::uint8_t* upgradeImage, const std::uint8_t* appImage,
                std::uint32_t upgradeBlocks, std::uint32_t appBlocks);
// ShowSeSummary over the job's images: SeImageLoaded = 1, figures, the view
// rebuilt; returns the summary (its log lines are the caller's to write).
SeSummary ShowSeSummary(ImageBuffers& images);

// --- loading ----------------------------------------------------------------------------
// The three buffers the load writes: SeUpgradeImage (0x20000 bytes),
// SeAppImage (0x40000 bytes) and the information image (0x20000 bytes), which
// receives information-block records of the application HEX file as any HEX
// read does.
struct SeBuffers {
    std::uint8_t* upgrade = nullptr;
    std::uint8_t* app = nullptr;
    std::uint8_t* info = nullptr;
};

struct SeLoadResult {
    // SeImageLoaded after the load: 1 only when both files were read and fit.
    bool loaded = false;
    // Boxes in the order they are shown.
    std::vector<OperatorBox> boxes;
    // For each box, how many of the log lines come before it.
    std::vector<std::size_t> boxAfterLines;
    // Log lines in order (the summary's lines included when loaded).
    std::vector<LogEntry> log;
    std::string upgradePath;
    // End values of the two reads (e = file length - 1; the HEX file's
    // highest address, 0x40000 before any parsed line).
    std::uint32_t upgradeEnd = 0;
    std::uint32_t appEnd = kSeAppEndStart;
    bool upgradeRead = false;  // step reached: the upgrade image was read
    bool appRead = false;      // step reached: the application file was read
    // Sizes, blocks, version and (when loaded) the sums.
    SeFigures figures;
    // A file that could not be opened or read: the load stops, `error` holds
    // the system's reason and `errorPath` the file.
    bool ioError = false;
    std::string error;
    std::string errorPath;
    // The HEX read's own outcome (damaged lines, Abort).
    ReadResult hexResult;
};

// Steps 4 to 11 of the SE firmware load for the chosen application file. The
// caller has already cleared SeImageLoaded, refused the load without a
// confirmed part ("请选择并确认芯片型号！", information box) and run the dialog.
// Both buffers are erased first. A load succeeds when the name check
// passes, the upgrade image exists and fits, and the application is a HEX
// file that fits (an oversized upgrade image is reported and the application
// is still read and reported). Every failing check shows its box.
SeLoadResult LoadSeFirmware(const std::string& chosenPath, const SeBuffers& buffers,
                            const LineErrorHandler& onLineError);
// The same over the job's images: the version words, block counts and
// SeImageLoaded are stored and, when loaded, the view is rebuilt.
SeLoadResult LoadSeFirmware(const std::string& chosenPath, ImageBuffers& images, const LineErrorHandler& onLineError);

}  // namespace velcor
