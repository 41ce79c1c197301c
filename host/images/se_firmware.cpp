/*
 * Loads secure-element firmware as two images and summarises what was loaded. LoadSeFirmware
 * erases both buffers and checks the chosen name. It then derives the ".seu" path beside the
 * chosen file, reads that binary into the upgrade buffer and reads the chosen Intel HEX file into
 * the application buffer. Boxes, log lines and figures are collected as data and nothing is shown.
 * Only when the application fits does it read the version words from the upgrade image and let
 * SummarizeSe compute sizes and sums. The ImageBuffers overload wraps that load, copies block
 * counts, version words and the loaded flag into the job's images, and rebuilds the hex view
 * through FillSeView; ShowSeSummary redoes summary and view from what the images already hold.
 */
#include "images/se_firmware.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "common/crc_sum16.h"
#include "images/hex_view.h"
#include "images/image_buffers.h"

namespace velcor {

namespace {

// snprintf writes into a 160-byte buffer, so a longer result is cut short rather than overrunning,
// and the returned string holds only what was written.
std::string Format(const char* format, std::uint32_t a) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

std::string Format2(const char* format, std::uint32_t a, std::uint32_t b) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// Only '/' separates folder from name: "dir/x_se.hex" gives "x_se.hex", and a path without '/' is
// returned whole.
std::string_view NamePart(std::string_view path) {
    const std::size_t cut = path.find_last_of('/');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The extension keeps its dot and is upper-cased: "fw.app.hex" gives ".HEX". A name without a dot
// gives an empty string, which never equals ".HEX".
std::string UpperExtension(std::string_view name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

// The blocks an image of `capacity` bytes can really hold.
std::uint32_t ClampBlocks(std::uint32_t blocks, std::size_t capacity) {
    // 256 bytes per block: a 0x20000-byte buffer holds at most 512 blocks, so a request for 600
    // blocks becomes 512.
    return std::min<std::uint32_t>(blocks, static_cast<std::uint32_t>(capacity / 256));
}

}  // namespace

std::string SeUpgradeMissingText(const std::string& path) { return "file of \"" + path + "\"is not exists,please confirm!"; }

// --- file names -------------------------------------------------------------------------

bool SeNameCheck(std::string_view fileName) {
    const std::size_t underscore = fileName.find('_');
    if (underscore == std::string_view::npos) return false;
    const std::string_view tail = fileName.substr(underscore);
    // Worked example: "x_se_fw.hex" has tail "_se_fw.hex", whose tail[1] is 's', so it passes.
    // "x_ab.hex" fails both tests. "x_" has a tail of size 1 and fails.
    return (tail.size() > 1 && tail[1] == 's') || (tail.size() > 2 && tail[2] == 'e');
}

std::string SeUpgradeNameFor(std::string_view fileName) {
    std::string name;
    name.reserve(fileName.size() + 4);
    for (std::size_t i = 0; i < fileName.size();) {
        // substr stops at the end of the name, so an "app" at the very end still matches. The step
        // of 4 may then pass the size, which ends the loop.
        if (fileName.substr(i, 3) == "app") {
            i += 4;  // the letters and the character behind them
            continue;
        }
        name += fileName[i++];
    }
    const std::size_t dot = name.find_last_of('.');
    // Only the last dot is cut, after the removal, so "a.b.hex" becomes "a.b.seu".
    if (dot != std::string::npos) name.erase(dot);
    return name + ".seu";
}

std::string SeUpgradePathFor(const std::string& chosenPath) {
    const std::size_t cut = chosenPath.find_last_of('/');
    // A bare name gives a bare ".seu" name, which the file check resolves against the working
    // folder.
    if (cut == std::string::npos) return SeUpgradeNameFor(chosenPath);
    return chosenPath.substr(0, cut + 1) + SeUpgradeNameFor(std::string_view(chosenPath).substr(cut + 1));
}

// --- summary ---------------------------------------------------------------------------------

SeSummary SummarizeSe(const std::uint8_t* upgradeImage, const std::uint8_t* appImage, std::uint32_t upgradeBlocks,
                      std::uint32_t appBlocks, std::uint16_t versionLow, std::uint16_t versionHigh) {
    SeSummary s;
    SeFigures& f = s.figures;
    f.upgradeBlocks = upgradeBlocks;
    f.appBlocks = appBlocks;
    // Sizes come from the unclamped block counts, while the sums below cover only what the buffers
    // can hold.
    f.upgradeSize = upgradeBlocks * 256u;
    f.appSize = appBlocks * 256u;
    f.versionLow = versionLow;
    f.versionHigh = versionHigh;
    // Example: 32 upgrade blocks give 8192 bytes, summed over offsets 0..8191. The end is
    // inclusive, hence upBytes - 1.
    const std::uint32_t upBytes = ClampBlocks(upgradeBlocks, kSeUpgradeImageSize) * 256u;
    const std::uint32_t appBytes = ClampBlocks(appBlocks, kSeAppImageSize) * 256u;
    // With zero blocks the sums stay 0, and upBytes - 1 is never computed, so it cannot wrap.
    if (upBytes != 0) {
        f.upgradeCrc = CrcSum16(upgradeImage, 0, upBytes - 1);
        f.upgradeAcc = static_cast<std::uint16_t>(AccSum32(upgradeImage, 0, upBytes - 1) & 0xFFFFu);
    }
    if (appBytes != 0) {
        f.appCrc = CrcSum16(appImage, 0, appBytes - 1);
        f.appAcc = static_cast<std::uint16_t>(AccSum32(appImage, 0, appBytes - 1) & 0xFFFFu);
    }
    // The first entry is plain and empty; the rest are stamped. The version line prints the high
    // word first, so high 0x0001 and low 0x0211 read "00010211".
    s.log.push_back({false, ""});
    s.log.push_back({true, Format2("Current SE Firmware Version is : %04X%04X", versionHigh, versionLow)});
    s.log.push_back({true, Format("SE Firmware ACC Sum = 0x%04X", f.upgradeAcc)});
    s.log.push_back({true, Format("SE Firmware CRC Sum = 0x%04X", f.upgradeCrc)});
    s.log.push_back({true, Format("SE Upgrade App ACC Sum = 0x%04X", f.appAcc)});
    s.log.push_back({true, Format("SE Upgrade App CRC Sum = 0x%04X", f.appCrc)});
    return s;
}

void FillSeView(HexView& view, const std::uint8_t* upgradeImage, const std::uint8_t* appImage,
                std::uint32_t upgradeBlocks, std::uint32_t appBlocks) {
    // Cleared first, so a reload keeps no rows from an earlier load.
    view.clear();
    // Rows are labelled by their offset: "0x" and five hex digits, that is
    // the row number in four digits followed by "0".
    view.append(upgradeImage, ClampBlocks(upgradeBlocks, kSeUpgradeImageSize) * 16u, 0, 5);
    // Application rows follow the upgrade rows and are labelled from offset 0 again.
    view.append(appImage, ClampBlocks(appBlocks, kSeAppImageSize) * 16u, 0, 5);
}

SeSummary ShowSeSummary(ImageBuffers& images) {
    // The flag is set before summarising. The summary uses block counts and version words already
    // stored in the images, so a load or restore must have set them.
    images.seImageLoaded = 1;
    SeSummary s = SummarizeSe(images.seUpgradeImage(), images.seAppImage(), images.seUpgradeBlocks,
                              images.seAppBlocks, images.seVersionWords[0], images.seVersionWords[1]);
    FillSeView(images.hseView, images.seUpgradeImage(), images.seAppImage(), images.seUpgradeBlocks,
               images.seAppBlocks);
    return s;
}

// --- loading ------------------------------------------------------------------------------------

SeLoadResult LoadSeFirmware(const std::string& chosenPath, const SeBuffers& buffers,
                            const LineErrorHandler& onLineError) {
    SeLoadResult r;
    // Each box records log.size() at that moment, so the caller can show it after exactly that
    // many log lines.
    auto box = [&r](std::string text) {
        r.boxes.push_back({BoxKind::Error, std::move(text)});
        r.boxAfterLines.push_back(r.log.size());
    };
    // 4. Both images start erased.
    FillRows(buffers.upgrade, kSeUpgradeImageSize / 16 - 1, 0xFF);
    FillRows(buffers.app, kSeAppImageSize / 16 - 1, 0xFF);

    // 5. to 8. The name check and the upgrade image beside the chosen file;
    // both are reported before the load stops.
    bool failed = false;
    // Both checks run even when the first fails, so the operator sees both boxes at once.
    if (!SeNameCheck(NamePart(chosenPath))) {
        box(kSeNotUpgradeFileText);
        failed = true;
    }
    r.upgradePath = SeUpgradePathFor(chosenPath);
    std::error_code ec;
    // The error_code overload makes a filesystem error count as a missing file instead of
    // throwing.
    if (!std::filesystem::is_regular_file(r.upgradePath, ec)) {
        box(SeUpgradeMissingText(r.upgradePath));
        failed = true;
    }
    if (failed) return r;

    // 9. The upgrade image.
    r.log.push_back({false, ""});
    r.log.push_back({true, "Load SE Upgrade Firmware file of \"" + r.upgradePath + "\"."});
    std::uint32_t sum = 0;
    std::uint32_t e = 0;
    const ReadResult bin = ReadBinary(r.upgradePath, buffers.upgrade, kSeUpgradeImageSize, e, sum, InputKind::SeFirmware);
    // A read failure stops the load without a box; ioError, error and errorPath let the caller
    // report it.
    if (!bin.ok()) {
        r.ioError = true;
        r.error = bin.error;
        r.errorPath = r.upgradePath;
        return r;
    }
    r.upgradeRead = true;
    r.upgradeEnd = e;
    // Rounds up to a multiple of 4096: e = 0x1234 gives 0x1FFF + 1 = 0x2000 bytes, which is 32
    // blocks.
    r.figures.upgradeSize = (e | 0xFFFu) + 1;  // an empty file (e = 0xFFFFFFFF) gives 0
    r.figures.upgradeBlocks = r.figures.upgradeSize / 256;
    r.log.push_back({true, Format("SE Firmware 目标文件尾地址 = 0x%04X.", e)});
    // An oversized upgrade image is boxed but does not stop the load; the application is still
    // read.
    const bool upgradeFits = e <= kSeUpgradeLastOffset;
    if (!upgradeFits) box(kSeFirmwareTooLargeText);

    // 10. The application.
    r.log.push_back({false, ""});
    r.log.push_back({true, "Load SE Upgrade APP file of \"" + chosenPath + "\"."});
    bool appFits = false;
    // The extension test ignores case, so ".hex" and ".Hex" both pass.
    if (UpperExtension(NamePart(chosenPath)) == ".HEX") {
        ReadTarget target;
        target.base = 0;
        target.dest = buffers.app;
        target.destWindow = static_cast<std::uint32_t>(kSeAppImageSize);
        target.info = buffers.info;
        std::uint32_t appSum = 0;
        std::uint32_t start = 0xFFFFFFFFu;
        // end starts at kSeAppEndStart, the value left when no line is parsed. That value is above
        // kSeAppLastAddress, so such a file fails appFits.
        std::uint32_t end = kSeAppEndStart;
        // Base 0 and a window of the whole application buffer place records at their own
        // addresses. Information-block records go to the info buffer.
        r.hexResult = ReadIntelHex(chosenPath, target, appSum, start, end, onLineError, InputKind::SeFirmware);
        if (!r.hexResult.ok()) {
            r.ioError = true;
            r.error = r.hexResult.error;
            r.errorPath = chosenPath;
            return r;
        }
        r.appRead = true;
        r.appEnd = end;
        r.log.push_back({true, Format("SE Upgrade APP 目标文件尾地址 = 0x%04X.", end)});
        r.figures.appSize = (end | 0xFFFu) + 1;
        r.figures.appBlocks = r.figures.appSize / 256;
        // The limit is one below the capacity: end 0x3FFFE fits, 0x3FFFF does not.
        appFits = end <= kSeAppLastAddress;
        if (!appFits) box(kSeAppTooLargeText);
    } else {
        box(kSeAppNotHexText);
    }

    // 11. The application's verdict replaces the upgrade image's: a good
    // application after an oversized upgrade image still ends in the summary
    // (over the blocks the upgrade image can hold).
    if (!appFits) return r;
    const std::uint8_t* up = buffers.upgrade;
    // Little-endian words from bytes 12-15: bytes 11 02 01 00 give low 0x0211 and high 0x0001.
    const auto versionLow = static_cast<std::uint16_t>(up[12] | (up[13] << 8));
    const auto versionHigh = static_cast<std::uint16_t>(up[14] | (up[15] << 8));
    SeSummary summary = SummarizeSe(buffers.upgrade, buffers.app, r.figures.upgradeBlocks, r.figures.appBlocks,
                                    versionLow, versionHigh);
    // The summary's figures replace r.figures whole; sizes and blocks are recomputed from the same
    // block counts, so they agree.
    r.figures = summary.figures;
    r.log.insert(r.log.end(), summary.log.begin(), summary.log.end());
    r.loaded = true;
    return r;
}

SeLoadResult LoadSeFirmware(const std::string& chosenPath, ImageBuffers& images, const LineErrorHandler& onLineError) {
    // Cleared before the load, so every failing path leaves it at 0.
    images.seImageLoaded = 0;
    SeLoadResult r =
        LoadSeFirmware(chosenPath, SeBuffers{images.seUpgradeImage(), images.seAppImage(), images.infoImage()},
                       onLineError);
    // Block counts are stored as soon as their file was read, even when a later step fails.
    if (r.upgradeRead) images.seUpgradeBlocks = r.figures.upgradeBlocks;
    if (r.appRead) images.seAppBlocks = r.figures.appBlocks;
    if (r.loaded) {
        // Version words, the flag and the view change only on a full load.
        images.seVersionWords = {r.figures.versionLow, r.figures.versionHigh};
        images.seImageLoaded = 1;
        FillSeView(images.hseView, images.seUpgradeImage(), images.seAppImage(), images.seUpgradeBlocks,
                   images.seAppBlocks);
    }
    return r;
}

}  // namespace velcor
