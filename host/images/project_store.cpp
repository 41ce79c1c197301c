/*
 * Moves a project between the job's image buffers and the file. CaptureProjectImages copies
 * sections and checksums from ImageBuffers into a ProjectImage whose flash layout, option bytes
 * and settings image the caller has already set; WriteProjectBytes checks, encodes and writes that
 * record. On load, ReadProjectImage reads and decodes the file, ApplyProjectImages refills the
 * buffers from the record, and ApplyRestoredSettingsToImages lays the decoded settings over them.
 * The two apply functions write several of the same checksum fields, so whichever runs last
 * decides them.
 */
#include "images/project_store.h"

#include <algorithm>
#include <string_view>

#include "common/atomic_file.h"
#include "common/input_file.h"
#include "images/image_buffers.h"

namespace velcor {

namespace {

// Keeps the text after the last forward or back slash, so both path styles reduce to the bare
// name: "C:\jobs\a.hex" gives "a.hex", a path with no slash is kept whole, and a path ending in a
// slash gives an empty name.
std::string_view NamePart(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

// True when settings image byte 41 has any of bits 4 to 6 set, or when any of the 160 bytes from
// image offset 304 differs from 0xFF; an all-0xFF area with those bits clear counts as no key
// material.
bool HoldsKeyMaterial(const ProjectImage& project) {
    const std::uint8_t* image = project.settingsImage.data();
    if ((image[41] & 0x70) != 0) return true;
    return std::any_of(image + 304, image + 304 + 160, [](std::uint8_t b) { return b != 0xFF; });
}

ProjectWriteResult WriteProjectBytes(const std::string& path, const ProjectImage& project,
                                    const RandomByteSource& random) {
    ProjectWriteResult result;
    // This check is what meets EncodeProject's precondition; a failing record writes nothing, and
    // its reason is returned with a prefix.
    if (const std::string problem = ProjectImageProblem(project); !problem.empty()) {
        result.error = "Cannot save the project: " + problem;
        return result;
    }
    const std::vector<std::uint8_t> bytes = EncodeProject(project, random);

    // Written whole through a temporary beside the target: a symbolic link
    // is written through to its file, and a device, a pipe or a folder of
    // that name is refused before a byte is written. Key material is never
    // readable by others.
    AtomicFileWriter writer(path, HoldsKeyMaterial(project) ? 0600 : AtomicFileWriter::kKeepMode);
    // Stops at the first step that fails and passes on the writer's own message; ok stays false.
    if (!writer.open() || !writer.write(bytes.data(), bytes.size()) || !writer.commit()) {
        result.error = writer.error();
        return result;
    }
    result.ok = true;
    return result;
}

std::uint8_t ReadProjectImage(const std::string& path, ProjectImage& out, std::string& error,
                             ProjectFileExtras* extras) {
    InputFile file;
    // The error string is handed to the open and read calls, and a failure of either returns
    // kProjectIoError.
    if (!file.open(path, InputKind::Project, error)) return kProjectIoError;
    // Nothing past the longest checked part of a file is ever needed.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kProjectMaxFileSize));
    std::vector<std::uint8_t> bytes(want);
    const long got = file.readFull(bytes.data(), want, error);
    if (got < 0) return kProjectIoError;
    // A short read keeps only the bytes obtained; DecodeProject then fails on the first check the
    // shortened file cannot pass.
    bytes.resize(static_cast<std::size_t>(got));
    return DecodeProject(bytes, out, extras);
}

// Reads p.flashStart, p.optionsA, p.optionsB, p.bslSize and p.settingsImage, so the caller must
// set these first. Checksum slots 4 and 5 are not touched here. On a false return, the fields
// copied before the failing check stay in p.
bool CaptureProjectImages(const ImageBuffers& im, std::uint32_t mainFlashLength, ProjectImage& p, std::string& error) {
    p.objectFileName = std::string(NamePart(im.objectFileName));
    p.mainAcc32 = im.mainAcc32;
    p.fileByteSum = im.fileByteSum;
    p.userFileByteSum = im.userFileByteSum;
    p.fileStartAddress = im.fileStartAddress;
    p.fileEndAddress = im.fileEndAddress;
    p.lockPageCrc = im.lockPageCrc;
    p.lockPageAcc = im.lockPageAcc;
    p.checksums[0] = im.mainAcc16;
    p.checksums[1] = im.mainCrc;
    p.checksums[2] = im.dataFlashAcc;
    p.checksums[3] = im.dataFlashCrc;
    p.checksums[6] = im.bslAcc;
    p.checksums[7] = im.bslCrc;

    const std::uint32_t mainOffset = ProjectMainImageOffset(p.flashStart);
    // The sum is widened to 64 bits so that a large offset plus length cannot wrap past the check;
    // for example, flashStart 0x00400005 gives offset 0x00400000, and the range ends at 0x00400000
    // + mainFlashLength.
    if (static_cast<std::uint64_t>(mainOffset) + mainFlashLength > kMainImageSize) {
        error = "the main-flash range does not fit the main image";
        return false;
    }
    const std::uint8_t* main = im.mainImage() + mainOffset;
    p.mainFlash.assign(main, main + mainFlashLength);
    const std::uint8_t* info = im.infoImage();
    p.userData.assign(info + kProjectUserDataOffset, info + kProjectUserDataOffset + kProjectUserDataLength);
    // Each information-block section is taken only when its options byte B flag is set; otherwise
    // the section is left empty, which stores as a zero length.
    if ((p.optionsB & kProjectLockPageHasData) != 0)
        p.lockPage.assign(info + kProjectLockPageOffset, info + kProjectLockPageOffset + kProjectLockPageLength);
    else
        p.lockPage.clear();
    if ((p.optionsB & kProjectBslHasData) != 0)
        p.bsl.assign(info + kProjectBslOffset, info + kProjectBslOffset + p.bslSize);
    else
        p.bsl.clear();
    p.se.clear();
    if ((p.optionsA & kProjectSeImage) != 0) {
        const std::uint8_t* r1 = p.settingsImage.data() + 768;
        // Assembles four bytes, low byte first, into the SE upgrade length held in the first SE
        // record.
        const std::uint32_t length = static_cast<std::uint32_t>(r1[0]) | (static_cast<std::uint32_t>(r1[1]) << 8) |
                                     (static_cast<std::uint32_t>(r1[2]) << 16) |
                                     (static_cast<std::uint32_t>(r1[3]) << 24);
        // A record length larger than its image stops the capture before any SE byte is copied
        // from that image.
        if (length > kSeUpgradeImageSize) {
            error = "the SE image length does not fit the SE image";
            return false;
        }
        p.se.assign(im.seUpgradeImage(), im.seUpgradeImage() + length);
        // The upgrade application travels in the section past the filler,
        // for the length of the second SE record.
        const std::uint8_t* r2 = p.settingsImage.data() + 784;
        const std::uint32_t appLength = static_cast<std::uint32_t>(r2[0]) | (static_cast<std::uint32_t>(r2[1]) << 8) |
                                        (static_cast<std::uint32_t>(r2[2]) << 16) |
                                        (static_cast<std::uint32_t>(r2[3]) << 24);
        if (appLength > kSeAppImageSize) {
            error = "the SE application length does not fit the SE application image";
            return false;
        }
        p.seApp.assign(im.seAppImage(), im.seAppImage() + appLength);
        // Marks the record as carrying the application section that follows the filler.
        p.seAppStored = true;
    } else {
        p.seApp.clear();
        p.seAppStored = false;
    }
    return true;
}

// Clears the buffers before copying, so bytes no section covers keep the reset or fill value; an
// empty lock-page or BSL vector copies nothing and leaves that InfoImage range as FillRows set it.
void ApplyProjectImages(const ProjectImage& p, ImageBuffers& im) {
    im.ResetMainImage();
    FillRows(im.infoImage(), kInfoImageSize / 16 - 1, 0xFF);
    // DecodeProject has checked that every section fits its image.
    std::copy(p.mainFlash.begin(), p.mainFlash.end(), im.mainImage() + ProjectMainImageOffset(p.flashStart));
    std::copy(p.userData.begin(), p.userData.end(), im.infoImage() + kProjectUserDataOffset);
    std::copy(p.lockPage.begin(), p.lockPage.end(), im.infoImage() + kProjectLockPageOffset);
    std::copy(p.bsl.begin(), p.bsl.end(), im.infoImage() + kProjectBslOffset);
    std::copy(p.se.begin(), p.se.end(), im.seUpgradeImage());
    // The SE application image is cleared and refilled only when the project has an SE image;
    // otherwise its earlier contents stay.
    if ((p.optionsA & kProjectSeImage) != 0) {
        FillRows(im.seAppImage(), kSeAppImageSize / 16 - 1, 0xFF);
        std::copy(p.seApp.begin(), p.seApp.end(), im.seAppImage());
    }
    // Set for an SE project whose file carried no application section, as a file of the original
    // layout does.
    im.seAppMissing = (p.optionsA & kProjectSeImage) != 0 && !p.seAppStored ? 1 : 0;

    im.objectFileName = p.objectFileName;
    im.mainAcc32 = p.mainAcc32;
    im.fileByteSum = p.fileByteSum;
    im.userFileByteSum = p.userFileByteSum;
    im.fileStartAddress = p.fileStartAddress;
    im.fileEndAddress = p.fileEndAddress;
    im.lockPageCrc = p.lockPageCrc;
    im.lockPageAcc = p.lockPageAcc;
    // Checksum slots 4 and 5 (lock data sum and CRC) are not applied here.
    im.mainAcc16 = p.checksums[0];
    im.mainCrc = p.checksums[1];
    im.dataFlashAcc = p.checksums[2];
    im.dataFlashCrc = p.checksums[3];
    im.bslAcc = p.checksums[6];
    im.bslCrc = p.checksums[7];
    im.lockPageHasData = (p.optionsB & kProjectLockPageHasData) != 0 ? 1 : 0;
    im.bslHasData = (p.optionsB & kProjectBslHasData) != 0 ? 1 : 0;
    im.seImageLoaded = (p.optionsA & kProjectSeImage) != 0 ? 1 : 0;
}

// Overwrites the key area head, lock settings and most checksums from the decoded settings image.
// bslAcc is left alone, and the SE version and block counts change only when the SE records were
// restored.
void ApplyRestoredSettingsToImages(const RestoredSettings& s, ImageBuffers& im) {
    std::copy(s.keyAreaHead.begin(), s.keyAreaHead.end(), im.keyArea.begin());
    std::copy(s.pageLockBitmap.begin(), s.pageLockBitmap.end(), im.lockSettings.begin());
    im.mainCrc = s.mainCrc;
    im.mainAcc16 = s.mainAcc16;
    im.dataFlashCrc = s.dataFlashCrc;
    im.dataFlashAcc = s.dataFlashAcc;
    im.lockPageCrc = s.lockPageCrc;
    im.lockPageAcc = s.lockPageAcc;
    im.bslCrc = s.bslCrc;
    im.seImageLoaded = s.seImageLoaded;
    if (s.seRestored) {
        im.seVersionWords = {s.se.versionLow, s.se.versionHigh};
        im.seUpgradeBlocks = s.se.upgradeBlocks;
        im.seAppBlocks = s.se.appBlocks;
    }
}

}  // namespace velcor
