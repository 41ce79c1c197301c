// Project files on disk, and between the record and the job's images.
//
// Save: the caller fills a ProjectImage (header fields from the chip record,
// the control and serial-number settings, the settings image built for
// channel C1), then CaptureProjectImages adds what the images hold, then
// WriteProjectBytes writes it.
// Load: ReadProjectImage; on kProjectOk, ApplyProjectImages and
// ApplyRestoredSettingsToImages restore what the images own; the rest of the
// restore (chip record, control settings, controls) is the caller's.
#pragma once
#include <cstdint>
#include <string>

#include "images/project_format.h"
#include "images/project_settings.h"

namespace velcor {

struct ImageBuffers;

// The longest file whose checked part a load can need (everything after is
// never read): header, pad, settings image, the largest sections, file sum,
// filler and the SE application section.
inline constexpr std::size_t kProjectMaxFileSize =
    kProjectMainOffset + ProjectBlockSize(kProjectMainImageCapacity) + 3 + 3 * (2 + ProjectBlockSize(0xFFFF)) + 4 +
    ProjectBlockSize(kProjectSeImageCapacity) + 4 + kProjectFillerSize + 3 + 4 +
    ProjectBlockSize(kProjectSeAppCapacity) + 4;

// True when the project carries secure-boot key bytes: a key-file flag in
// SeOptionBits (settings image byte 41, bits 4-6) or any key-area byte 0-159
// (settings image bytes 304-463) other than 0xFF.
bool HoldsKeyMaterial(const ProjectImage& project);

struct ProjectWriteResult {
    bool ok = false;
    std::string error;  // the reason, for the operator, when !ok
};

// Writes the project to `path`: the bytes go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the target, so a
// failed save leaves an existing file whole and no temporary file behind. A
// project holding key material is readable by its owner only (mode 0600);
// others get the usual mode for new files. A record that fails
// ProjectImageProblem is refused with that reason.
ProjectWriteResult WriteProjectBytes(const std::string& path, const ProjectImage& project,
                                    const RandomByteSource& random = {});

// Reads and checks a project file. Returns kProjectOk and fills `out` only
// when the file passes every check; otherwise the code of the first failed
// check (kProjectIoError with `error` set when the file cannot be read) and
// `out` unchanged.
std::uint8_t ReadProjectImage(const std::string& path, ProjectImage& out, std::string& error,
                             ProjectFileExtras* extras = nullptr);

// Save: fills from the images ObjectFileName (its name part), MainAcc32,
// FileByteSum, UserFileByteSum, FileStartAddress, FileEndAddress, LockPageCrc,
// LockPageAcc, the checksums the images own (MainAcc16, MainCrc,
// DataFlashAcc, DataFlashCrc, BslAcc, BslCrc; LockDataSum and LockDataCrc,
// entries 4 and 5, are the control settings' and stay as they are) and the
// sections: `mainFlashLength` bytes of MainImage from the flash start's
// offset, 2048 bytes of user data, the lock-bits page when options byte B
// says it holds data, BslSize bytes of the BSL area when options byte B says
// it holds data, and, with options byte A bit 4, the SE upgrade image for the
// length of the first SE record in the settings image. Set flashStart,
// bslSize, optionsA, optionsB and settingsImage first. False with a reason
// when a section would reach past its image.
bool CaptureProjectImages(const ImageBuffers& images, std::uint32_t mainFlashLength, ProjectImage& project,
                          std::string& error);

// Load, after kProjectOk: MainImage and InfoImage are filled with 0xFF, the
// sections are stored at their offsets (the SE section into SeUpgradeImage
// from 0), and the header values the images own are restored:
// ObjectFileName, MainAcc32, FileByteSum, UserFileByteSum, FileStartAddress,
// FileEndAddress, LockPageCrc, LockPageAcc, the six image checksums,
// LockPageHasData and BslHasData (options byte B) and SeImageLoaded (options
// byte A bit 4).
void ApplyProjectImages(const ProjectImage& project, ImageBuffers& images);

// Load: the settings-image values the images own: KeyArea bytes 0-203, the
// page-lock bitmap (LockSettings 0-127), MainCrc, MainAcc16, DataFlashCrc,
// DataFlashAcc, LockPageCrc, LockPageAcc, BslCrc, SeImageLoaded and, when the
// SE records are restored, the SE version words and block counts.
void ApplyRestoredSettingsToImages(const RestoredSettings& settings, ImageBuffers& images);

}  // namespace velcor
