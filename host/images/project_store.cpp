#include "images/project_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "images/image_buffers.h"

namespace velcor {

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

std::string_view NamePart(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n, std::string& error) {
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = ErrnoText(put < 0 ? errno : EIO);
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool HoldsKeyMaterial(const ProjectImage& project) {
    const std::uint8_t* image = project.settingsImage.data();
    if ((image[41] & 0x70) != 0) return true;
    return std::any_of(image + 304, image + 304 + 160, [](std::uint8_t b) { return b != 0xFF; });
}

ProjectWriteResult WriteProjectBytes(const std::string& path, const ProjectImage& project,
                                    const RandomByteSource& random) {
    ProjectWriteResult result;
    if (const std::string problem = ProjectImageProblem(project); !problem.empty()) {
        result.error = "Cannot save the project: " + problem;
        return result;
    }
    const std::vector<std::uint8_t> bytes = EncodeProject(project, random);

    const std::size_t cut = path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // created with mode 0600
    if (fd < 0) {
        result.error = ErrnoText(errno);
        return result;
    }
    bool ok = true;
    if (!HoldsKeyMaterial(project) && ::fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
        result.error = ErrnoText(errno);
        ok = false;
    }
    ok = ok && WriteAll(fd, bytes.data(), bytes.size(), result.error);
    if (ok && ::fsync(fd) != 0) {
        result.error = ErrnoText(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        result.error = ErrnoText(errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        result.error = ErrnoText(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return result;
    }
    SyncFolder(folder);
    result.ok = true;
    return result;
}

std::uint8_t ReadProjectImage(const std::string& path, ProjectImage& out, std::string& error,
                             ProjectFileExtras* extras) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText(errno);
        return kProjectIoError;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        error = ErrnoText(S_ISDIR(st.st_mode) ? EISDIR : errno);
        ::close(fd);
        return kProjectIoError;
    }
    // Nothing past the longest checked part of a file is ever needed.
    const std::size_t want = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), kProjectMaxFileSize);
    std::vector<std::uint8_t> bytes(want);
    std::size_t done = 0;
    while (done < want) {
        const ssize_t got = ::read(fd, bytes.data() + done, want - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = ErrnoText(errno);
            ::close(fd);
            return kProjectIoError;
        }
        if (got == 0) break;  // the file shrank meanwhile
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    return DecodeProject(bytes, out, extras);
}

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
    if (static_cast<std::uint64_t>(mainOffset) + mainFlashLength > kMainImageSize) {
        error = "the main-flash range does not fit the main image";
        return false;
    }
    const std::uint8_t* main = im.mainImage() + mainOffset;
    p.mainFlash.assign(main, main + mainFlashLength);
    const std::uint8_t* info = im.infoImage();
    p.userData.assign(info + kProjectUserDataOffset, info + kProjectUserDataOffset + kProjectUserDataLength);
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
        const std::uint32_t length = static_cast<std::uint32_t>(r1[0]) | (static_cast<std::uint32_t>(r1[1]) << 8) |
                                     (static_cast<std::uint32_t>(r1[2]) << 16) |
                                     (static_cast<std::uint32_t>(r1[3]) << 24);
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
        p.seAppStored = true;
    } else {
        p.seApp.clear();
        p.seAppStored = false;
    }
    return true;
}

void ApplyProjectImages(const ProjectImage& p, ImageBuffers& im) {
    FillRows(im.mainImage(), kMainImageSize / 16 - 1, 0xFF);
    FillRows(im.infoImage(), kInfoImageSize / 16 - 1, 0xFF);
    // DecodeProject has checked that every section fits its image.
    std::copy(p.mainFlash.begin(), p.mainFlash.end(), im.mainImage() + ProjectMainImageOffset(p.flashStart));
    std::copy(p.userData.begin(), p.userData.end(), im.infoImage() + kProjectUserDataOffset);
    std::copy(p.lockPage.begin(), p.lockPage.end(), im.infoImage() + kProjectLockPageOffset);
    std::copy(p.bsl.begin(), p.bsl.end(), im.infoImage() + kProjectBslOffset);
    std::copy(p.se.begin(), p.se.end(), im.seUpgradeImage());
    if ((p.optionsA & kProjectSeImage) != 0) {
        FillRows(im.seAppImage(), kSeAppImageSize / 16 - 1, 0xFF);
        std::copy(p.seApp.begin(), p.seApp.end(), im.seAppImage());
    }
    im.seAppMissing = (p.optionsA & kProjectSeImage) != 0 && !p.seAppStored ? 1 : 0;

    im.objectFileName = p.objectFileName;
    im.mainAcc32 = p.mainAcc32;
    im.fileByteSum = p.fileByteSum;
    im.userFileByteSum = p.userFileByteSum;
    im.fileStartAddress = p.fileStartAddress;
    im.fileEndAddress = p.fileEndAddress;
    im.lockPageCrc = p.lockPageCrc;
    im.lockPageAcc = p.lockPageAcc;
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
