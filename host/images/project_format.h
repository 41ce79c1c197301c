// The project file (*.PJV): one binary file holding a whole programming job.
//
// This module is the byte-exact codec between a plain record (ProjectImage)
// and the file's bytes. It knows nothing of the job state: the caller fills
// the record from the job before a save and restores the job from it after a
// successful load (see project_store.h and project_settings.h for the helpers).
//
// Layout (multi-byte integers little-endian):
//   0     6     "Tarnix"
//   6     1     constant 1
//   7     1     model code (21)
//   8     16    model name, scrambled text (name constant)
//   24    20    PartName, scrambled text (name constant)
//   44    48    ObjectFileName, scrambled text (name constant)
//   92    30    zero
//   122   2     snGain
//   124   4     MainAcc32
//   128   4     FileByteSum
//   132   4     UserFileByteSum
//   136   20    zero
//   156   4     CountLimit (0xFFFFFFFF when off; the settings image is what a load uses)
//   160   4     FileStartAddress
//   164   4     FileEndAddress
//   168   88    zero
//   256   1     options byte A (bit 0 S/N decimal, bit 2 on-line S/N, bit 4 SE image loaded)
//   257   1     zero
//   258   4     main-flash length (ProgramSizeKB * 1024)
//   262   2     DataFlashSize     264 2 BslSize     266 2 FlashSizeKB
//   268   12    zero
//   280   4     FlashStart
//   284   2     PageRangeLimit    286 2 LockPageCrc  288 2 LockPageAcc
//   290   4     start address of the read-specified-address command
//   294   11    zero
//   305   1     options byte B (chip family flags)
//   306   32    eight 16-bit checksums, each zero-extended to 4 bytes
//   338   16    zero
//   354   2049  mask pad (random; the first 1024 bytes mask, the rest is filler)
//   2403  3     "CFG" scrambled (CFG constant)
//   2406  1     settings key (random)
//   2407  1024  settings image, byte i ^ pad[i] ^ settings key
//   3431  3     "MFM" scrambled (MFM constant)
//   3434  ...   main-flash section (scrambled block)
//   ...   3     "EEP" scrambled (EEP constant)
//   ...   2+n   user-data length (2048) and section
//   ...   2+n   lock-bits-page length (2048 or 0) and section
//   ...   2+n   BSL length (BslSize or 0) and section
//   ...   4+n   SE length and section (only with options byte A bit 4)
//   ...   4     file sum: all bytes before it, added modulo 2^32
//   ...   256   random filler
//   then, only when the job holds an SE upgrade application (readers of the
//   original layout stop at the filler and never see it):
//   ...   3     "SEA" scrambled (SEA constant)
//   ...   4+n   SE application length and section (SeAppImage from 0)
//   ...   4     section sum: the file sum plus every byte of the section before it
//
// A scrambled block of N bytes stores, for every 1024-byte chunk, a random
// chunk key k first and then each byte as data[i] ^ pad[i % 1024] ^ k; when N
// is a non-zero multiple of 1024 one more random byte follows. A random byte
// is a value from 0 to 254.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velcor {

// --- result codes of a load ---------------------------------------------------------------
inline constexpr std::uint8_t kProjectOk = 0;
// The file could not be opened or read (the caller shows the system's reason).
inline constexpr std::uint8_t kProjectIoError = 1;
inline constexpr std::uint8_t kProjectNotTarnix = 5;     // signature is not "Tarnix"
inline constexpr std::uint8_t kProjectBadCfgTag = 10;    // "CFG" tag does not match
inline constexpr std::uint8_t kProjectBadMfmTag = 13;    // "MFM" tag does not match
inline constexpr std::uint8_t kProjectBadEepTag = 15;    // "EEP" tag does not match
inline constexpr std::uint8_t kProjectCorrupted = 16;    // file sum differs, or a section does not fit its image
// The stored page-lock bitmap is not one page range the lock controls can
// show (no writer of this format makes one): the job is not taken.
inline constexpr std::uint8_t kProjectLockBitmapUnshown = 17;

// The operator's text for a result code ("Project File Open Success!",
// "Not Valid Tarnix Project File", "Project File Data Has Been Corrupted!").
// kProjectIoError has none of its own: the caller shows the system's reason.
const char* ProjectResultText(std::uint8_t code);

// --- fixed values -------------------------------------------------------------------------------
inline constexpr char kProjectSignature[] = "Tarnix";
inline constexpr std::uint8_t kProjectModelCode = 21;
inline constexpr const char* kProjectModelName = "Velcor200EFM";
// The model name of a model code ("Velcor200EFM" for 21; a default for unknown codes).
const char* ProjectModelName(std::uint8_t modelCode);

// Scrambling constants. Each is a byte that never occurs in its fields, so
// that no stored character becomes a zero byte: "/" never occurs in a part
// name or in a file name without its folder; the tags are fixed words.
inline constexpr std::uint8_t kProjectNameConstant = 0x2F;
inline constexpr std::uint8_t kProjectCfgConstant = 0x5A;
inline constexpr std::uint8_t kProjectMfmConstant = 0xA5;
inline constexpr std::uint8_t kProjectEepConstant = 0x3C;
inline constexpr std::uint8_t kProjectSeaConstant = 0x96;

inline constexpr std::size_t kProjectModelNameWidth = 16;
inline constexpr std::size_t kProjectPartNameWidth = 20;
inline constexpr std::size_t kProjectFileNameWidth = 48;
inline constexpr std::size_t kProjectHeaderSize = 354;
inline constexpr std::size_t kProjectPadSize = 2049;
inline constexpr std::size_t kProjectMaskSize = 1024;
inline constexpr std::size_t kProjectChunkSize = 1024;
inline constexpr std::size_t kProjectSettingsImageSize = 1024;
inline constexpr std::size_t kProjectFillerSize = 256;
inline constexpr std::size_t kProjectPadOffset = 354;
inline constexpr std::size_t kProjectCfgOffset = 2403;
inline constexpr std::size_t kProjectSettingsKeyOffset = 2406;
inline constexpr std::size_t kProjectSettingsOffset = 2407;
inline constexpr std::size_t kProjectMfmOffset = 3431;
inline constexpr std::size_t kProjectMainOffset = 3434;

// Header offsets of the length fields (the other lengths follow the sections).
inline constexpr std::size_t kProjectMainLengthOffset = 258;

// Options byte A (offset 256).
inline constexpr std::uint8_t kProjectSnDecimal = 0x01;  // ChkBoxSNDP
inline constexpr std::uint8_t kProjectOnlineSn = 0x04;   // ChkBoxPCSN
inline constexpr std::uint8_t kProjectSeImage = 0x10;    // SeImageLoaded
// Options byte B (offset 305): chip-family flags.
inline constexpr std::uint8_t kProjectHasSecurityPage = 0x01;
inline constexpr std::uint8_t kProjectLockPageHasData = 0x02;
inline constexpr std::uint8_t kProjectIsSeries2 = 0x04;
inline constexpr std::uint8_t kProjectBslHasData = 0x10;
inline constexpr std::uint8_t kProjectIsEfm8 = 0x20;
inline constexpr std::uint8_t kProjectIsXG21 = 0x40;

// Image capacities a stored section must fit (from its image offset).
inline constexpr std::uint32_t kProjectMainImageCapacity = 4194320;  // MainImage
inline constexpr std::uint32_t kProjectSeImageCapacity = 0x20000;    // SeUpgradeImage
inline constexpr std::uint32_t kProjectSeAppCapacity = 0x40000;      // SeAppImage
inline constexpr std::uint32_t kProjectUserDataOffset = 0;          // InfoImage offsets of the
inline constexpr std::uint32_t kProjectLockPageOffset = 0x4000;     // three information-block
inline constexpr std::uint32_t kProjectBslOffset = 0x10000;         // sections
inline constexpr std::uint16_t kProjectUserDataLength = 2048;
inline constexpr std::uint16_t kProjectLockPageLength = 2048;

// Where the main-flash section sits in MainImage.
constexpr std::uint32_t ProjectMainImageOffset(std::uint32_t flashStart) { return flashStart & 0x7FFFF0u; }
// Bytes a scrambled block of n data bytes occupies in the file.
constexpr std::size_t ProjectBlockSize(std::size_t n) {
    return n == 0 ? 0 : n + (n + kProjectChunkSize - 1) / kProjectChunkSize + (n % kProjectChunkSize == 0 ? 1 : 0);
}

// --- the record ---------------------------------------------------------------------------------
struct ProjectImage {
    std::uint8_t constantOne = 1;
    std::uint8_t modelCode = kProjectModelCode;
    std::string modelName = kProjectModelName;  // read and ignored on load
    std::string partName;                       // at most 20 characters are stored
    std::string objectFileName;                 // at most 48 characters are stored
    std::uint16_t snGain = 0;
    std::uint32_t mainAcc32 = 0;
    std::uint32_t fileByteSum = 0;
    std::uint32_t userFileByteSum = 0;
    std::uint32_t countLimit = 0xFFFFFFFF;
    std::uint32_t fileStartAddress = 0;
    std::uint32_t fileEndAddress = 0;
    std::uint8_t optionsA = 0;
    std::uint16_t dataFlashSize = 0;
    std::uint16_t bslSize = 0;
    std::uint16_t flashSizeKB = 0;
    std::uint32_t flashStart = 0;
    std::uint16_t pageRangeLimit = 0;
    std::uint16_t lockPageCrc = 0;
    std::uint16_t lockPageAcc = 0;
    std::uint32_t readAddressStart = 0;
    std::uint8_t optionsB = 0;
    // MainAcc16, MainCrc, DataFlashAcc, DataFlashCrc, LockDataSum, LockDataCrc, BslAcc, BslCrc.
    std::array<std::uint16_t, 8> checksums{};
    // The settings image of channel C1, unscrambled (settings block, SE records).
    std::array<std::uint8_t, kProjectSettingsImageSize> settingsImage{};
    // Sections; their sizes are the stored lengths.
    std::vector<std::uint8_t> mainFlash;  // MainImage from ProjectMainImageOffset(flashStart); ProgramSizeKB * 1024
    std::vector<std::uint8_t> userData;   // InfoImage from 0 (2048 bytes)
    std::vector<std::uint8_t> lockPage;   // InfoImage from 0x4000 (2048 with lock-page data, else none)
    std::vector<std::uint8_t> bsl;        // InfoImage from 0x10000 (BslSize with BSL data, else none)
    std::vector<std::uint8_t> se;         // SeUpgradeImage from 0; only with options byte A bit 4
    // The SE upgrade application (SeAppImage from 0), in the section past the
    // filler; a file of the original layout has none (seAppStored false).
    bool seAppStored = false;
    std::vector<std::uint8_t> seApp;

    bool operator==(const ProjectImage&) const = default;
};

// What a file carries beside the job, as a load found it.
struct ProjectFileExtras {
    // Every random byte in file order: the mask pad, the settings key, the
    // chunk keys and extra bytes of the sections, the filler. Replaying them
    // as the random source of EncodeProject writes the same bytes again.
    std::vector<std::uint8_t> randomBytes;
    std::uint32_t storedSum = 0;
    std::uint32_t computedSum = 0;
    std::size_t sumOffset = 0;           // where the file sum sits
    std::vector<std::uint8_t> filler;    // up to 256 bytes after the sum (never checked)
};

// A source of random bytes from 0 to 254.
using RandomByteSource = std::function<std::uint8_t()>;
// A generator seeded from the system's entropy source.
RandomByteSource SystemRandomBytes();

// Checks that the record can be written: names and lengths that fit their
// fields, sections that fit their images (so that the file loads again), no
// SE section without options byte A bit 4. Empty when it can; else the reason.
std::string ProjectImageProblem(const ProjectImage& project);

// The file's bytes. Random bytes come from `random` (SystemRandomBytes() when
// empty). The record must pass ProjectImageProblem; text fields are cut at
// their width and at the first character that cannot be stored (a zero or
// the name constant).
std::vector<std::uint8_t> EncodeProject(const ProjectImage& project, const RandomByteSource& random = {});

// Reads and checks the bytes of a project file. Returns kProjectOk and fills
// `out` only when every check passes; otherwise returns the code of the first
// check that failed and leaves `out` as it was. A file that ends early fails
// with the code of the first check that then fails (an unreadable tag does
// not match; a missing file sum fails the sum check). A stored length that
// would carry a section past its image fails with kProjectCorrupted.
std::uint8_t DecodeProject(std::span<const std::uint8_t> bytes, ProjectImage& out,
                           ProjectFileExtras* extras = nullptr);

// The scrambled text field of `width` bytes, and its reading.
std::vector<std::uint8_t> ScrambleText(std::string_view text, std::size_t width, std::uint8_t constant);
std::string UnscrambleText(std::span<const std::uint8_t> field, std::uint8_t constant);

// --- texts of the save and load flows ---------------------------------------------------------
inline constexpr const char* kProjectSaveTitle = "Save to Velcor200xx Project File";
inline constexpr const char* kProjectSaveFilter = "Velcorxx Project File(*.PJV)|*.PJV";
inline constexpr const char* kProjectSaveExtension = "PJV";
inline constexpr const char* kProjectOpenTitle = "Open Velcor200xx Project File";
inline constexpr const char* kProjectOpenFilter = "Velcorxx Project Files(*.PJV)|*.PJV";
inline constexpr const char* kProjectOpenExtension = "*.PJV";
inline constexpr const char* kProjectNoChipText = "请选择并确认芯片型号！";
inline constexpr const char* kProjectNoImageText = "请加载目标文件！";
// "Created Project File : <path>" (box and stamped log line).
std::string ProjectCreatedText(const std::string& path);
// "Load Tarnix Project file of \"<path>\" at <date>" (stamped log line).
std::string ProjectLoadLogText(const std::string& path, const std::string& shortDate);

}  // namespace velcor
