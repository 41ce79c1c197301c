/*
 * Loads object files into the engine's main and information images and saves ranges of them back
 * as binary files. MainLoad and MergedLoad go through LoadMainOrMerged. It refuses while a job is
 * busy or no chip is selected, then takes a file that can be opened. Only a main load resets the
 * images. flashEnd and programSizeKB are set back to the full flash, and LoadObjectFile picks a
 * reader by extension and runs the image_views steps. UserDataLoad and BslLoad share ReadInfoFile
 * over the information image. Read failures go to op.error; bad lines go to an OK/Abort question.
 */
#include "engine/commands.h"
#include "app/object_files.h"
#include "app/host_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/image_views.h"
#include "images/object_readers.h"
#include "app/host.h"
#include "app/option_controls.h"

namespace velcor {

// Entries are separated by ";;", and each description is followed by its patterns in parentheses.
const char* const kOpenFilter =
    "All Files (*.*) (*);;All Binary Files (*.Bin) (*.Bin *.bin *.BIN);;"
    "All Intel Hex Files (*.Hex) (*.Hex *.hex *.HEX);;"
    "All Motorola Hex Files(*.S19,*.Sxx) (*.S19 *.s19 *.S* *.s*);;"
    "All Hex/Binary Files (*.Hex,*.S1*,*.Bin) (*.Hex *.hex *.HEX *.S* *.s* *.Bin *.bin *.BIN)";
const char* const kSaveFilter = "All Binary Files(*.BIN) (*.BIN *.bin)";

namespace {

// The extension with its dot, in upper case ("" when the name has none).
std::string UpperExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "dir.v/file" gives "" and "a/b.hex"
    // gives ".HEX".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

std::string FileNamePart(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsSRecordExtension(const std::string& ext) {
    // Matches ".S19", ".S28" or ".S37": an S, a digit from 1 to 9, then another digit; ".S" or
    // ".SREC" do not match.
    return ext.size() >= 4 && ext[1] == 'S' && ext[2] >= '1' && ext[2] <= '9' && ext[3] >= '0' && ext[3] <= '9';
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

LineErrorHandler AskOnLineError(Host& host) {
    // The handler holds host by reference, and answering Ok lets the reader go on past the bad
    // line.
    return [&host](int line, int code) { return Core(host).op.question(LineErrorText(line, code), Buttons::OkAbort) == Answer::Ok; };
}

// Tells the operator what went wrong with a read; true when the file was read.
bool ReportRead(Host& host, const std::string& path, const ReadResult& r) {
    // Both failures give false; after an I/O error, the bytes already read stay in the image.
    if (!r.opened) {
        Core(host).op.error("Cannot open file " + Quoted(path) + ": " + r.error);
        return false;
    }
    if (r.ioError) {
        Core(host).op.error("Cannot read file " + Quoted(path) + ": " + r.error + " (what was read is kept)");
        return false;
    }
    return true;
}

std::optional<std::string> ChooseOpen(Host& host, const std::optional<std::string>& path) {
    // A given path skips the dialog.
    if (path) return path;
    return Core(host).op.chooseOpenFile(Core(host).images.openTitle, kOpenFilter);
}

std::optional<std::string> ChooseSave(Host& host, const char* title, const std::optional<std::string>& path) {
    std::optional<std::string> chosen = path ? path : Core(host).op.chooseSaveFile(title, kSaveFilter);
    // SaveDialog1's default extension.
    if (chosen && !path && UpperExtension(*chosen).empty()) *chosen += ".bin";
    return chosen;
}

bool Save(Host& host, const std::string& path, const std::uint8_t* buffer, std::int64_t first, std::int64_t last) {
    std::string error;
    if (!WriteBinary(path, buffer, first, last, error)) {
        Core(host).op.error("Cannot write file " + Quoted(path) + ": " + error);
        return false;
    }
    return true;
}

// The user-data and BSL loads share their dispatch; binary files go to
// `binaryOffset` of the information image.
bool ReadInfoFile(Host& host, const std::string& path, std::uint32_t binaryOffset, std::uint32_t binaryCapacity) {
    ImageBuffers& im = Core(host).images;
    const std::string ext = UpperExtension(path);
    // Record files are placed by address from kInfoBase into the whole information image, while
    // binary files go to binaryOffset within binaryCapacity bytes.
    const ReadTarget target{kInfoBase, im.infoImage(), static_cast<std::uint32_t>(kInfoImageSize), im.infoImage()};
    std::uint32_t start = 0, end = 0;
    ReadResult r;
    // Any extension starting with "BIN", or no extension at all, reads as binary. Only .S19 and
    // .S37 are accepted as S-records here.
    if (ext.empty() || ext.compare(1, 3, "BIN") == 0) {
        r = ReadBinary(path, im.infoImage() + binaryOffset, binaryCapacity, end, im.userFileByteSum);
    } else if (ext.compare(1, 3, "HEX") == 0) {
        r = ReadIntelHex(path, target, im.userFileByteSum, start, end, AskOnLineError(host));
    } else if (ext == ".S19" || ext == ".S37") {
        r = ReadSRecord(path, target, im.userFileByteSum, start, end, AskOnLineError(host));
    } else {
        host.LogLine("无效的文件格式!");
        return true;
    }
    return ReportRead(host, path, r);
}

}  // namespace

std::string LineErrorText(int line, int code) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Line %d Data Error : %d.", line, code);
    return buf;
}

std::string OffsetDialogLabel(const Host& host) {
    // languageFlag 1 selects the English label.
    return Core(host).state.languageFlag == 1 ? "BIN File Offset Address:       " : "BIN 文件偏移地址):    ";
}

// Trims spaces and takes an optional sign, then a "0x", "0X" or "$" hex prefix, then digits only.
// "$FF" gives 255; "-16" and "-0x10" both give 0xFFFFFFF0. Anything else gives nullopt.
std::optional<std::uint32_t> ParseOffsetText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = text.size();
    while (j > i && text[j - 1] == ' ') --j;
    const std::string t = text.substr(i, j - i);
    if (t.empty()) return std::nullopt;
    std::size_t pos = 0;
    bool negative = false;
    if (t[pos] == '-' || t[pos] == '+') negative = t[pos++] == '-';
    int radix = 10;
    if (t.compare(pos, 2, "0x") == 0 || t.compare(pos, 2, "0X") == 0) {
        radix = 16;
        pos += 2;
    } else if (t.compare(pos, 1, "$") == 0) {
        radix = 16;
        pos += 1;
    }
    if (pos >= t.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; pos < t.size(); ++pos) {
        const char c = t[pos];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        // The check after each digit keeps the value within 32 bits before the next multiply.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // Decimal is limited to 0x7FFFFFFF, or to 0x80000000 with a minus sign; hex may reach
    // 0xFFFFFFFF.
    if (radix == 10 && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - v) : v;
}

void AskBinOffset(Host& host) {
    ImageBuffers& im = Core(host).images;
    // The offset stays at flashStart when there is no dialog hook, the dialog is cancelled or the
    // text does not parse.
    im.binOffset = Core(host).chip.flashStart;
    if (!im.offsetDialog) return;
    char initial[16];
    std::snprintf(initial, sizeof initial, "0x%08X", Core(host).chip.flashStart);
    const std::optional<std::string> typed = im.offsetDialog(OffsetDialogLabel(host), initial);
    if (!typed) return;
    if (const auto v = ParseOffsetText(*typed)) im.binOffset = *v;
}

bool RefusedWhileBusy(Host& host) {
    if (!JobBusy(Core(host))) return false;
    Core(host).op.information(kJobBusy);
    return true;
}

bool LoadObjectFile(Host& host, const std::string& path) {
    ImageBuffers& im = Core(host).images;
    ChipRecord& chip = Core(host).chip;
    // 1.
    host.LogLine("Load object file of " + Quoted(path) + ".");
    // imageLoaded is set before the read and is cleared again only for an unknown format.
    Core(host).state.imageLoaded = 1;
    ShowObjectFileName(host, path);
    im.objectFileName = FileNamePart(path);
    host.panels.setStatusPanel(2, path);
    im.fileStartAddress = 0;
    // 2.
    const std::string ext = UpperExtension(path);
    // Record addresses are taken relative to flashStart, inside the main window of kMainWindow
    // bytes.
    const ReadTarget target{chip.flashStart, im.mainImage(), kMainWindow, im.infoImage()};
    bool readOk = true;
    if (ext == ".HEX") {
        readOk = ReportRead(host, path,
                            ReadIntelHex(path, target, im.fileByteSum, im.fileStartAddress, im.fileEndAddress,
                                         AskOnLineError(host)));
    } else if (IsSRecordExtension(ext)) {
        readOk = ReportRead(host, path,
                            ReadSRecord(path, target, im.fileByteSum, im.fileStartAddress, im.fileEndAddress,
                                        AskOnLineError(host)));
    } else if (ext == ".BIN") {
        AskBinOffset(host);
        im.binOffset &= 0xFFFFFFu;
        // The window ends at 4 MiB: what lies beyond the offset's room is dropped.
        const std::uint32_t room = im.binOffset >= kMainWindow ? 0 : kMainWindow - im.binOffset;
        std::uint8_t* dest = im.mainImage() + (room > 0 ? im.binOffset : 0);
        readOk = ReportRead(host, path, ReadBinary(path, dest, room, im.fileEndAddress, im.fileByteSum));
    } else {
        Core(host).state.imageLoaded = 0;
        Core(host).op.information(Core(host).state.languageFlag == 1 ? "Invalid File Format, Please check it!" : "无效的文件格式!");
    }
    // A file without a byte for the chip's flash would program an erased chip
    // (judged on the file's own address range, before the views trim it).
    const std::uint32_t flashLast = chip.flashStart + static_cast<std::uint32_t>(chip.flashSizeKB) * 1024u - 1u;
    const bool records = ext == ".HEX" || IsSRecordExtension(ext);
    // Only record files that read correctly are judged. A start of 0xFFFFFFFF, or a range that
    // lies wholly outside flashStart..flashLast, sets the flag; with 64 KB at 0 the flash ends at
    // 0xFFFF.
    im.noFlashData = readOk && records &&
                             (im.fileStartAddress == 0xFFFFFFFFu || im.fileStartAddress > flashLast ||
                              im.fileEndAddress < chip.flashStart)
                         ? 1
                         : 0;
    // 3.
    char buf[64];
    host.MemoLine(" ");
    std::snprintf(buf, sizeof buf, "目标文件首地址 = 0x%.4X.", im.fileStartAddress);
    host.LogLine(buf);
    std::snprintf(buf, sizeof buf, "目标文件尾地址 = 0x%.4X.", im.fileEndAddress);
    host.LogLine(buf);
    // 4., 5.
    if (chip.isEfm8 != 0) {
        HideUserDataTab(host);
        if (chip.partName.rfind("EFM8BB5", 0) == 0) RelocateEfm8Bb5Block(host);
        ShowEfm8Image(host, chip.flashStart, chip.flashEnd);
    } else {
        TrimToActualData(host);
        bool lockData = false;
        const std::uint8_t* lock = im.infoImage() + kLockPageOffset;
        // The scan stops at the first byte of the lock page that is not erased.
        for (std::uint32_t i = 0; i < kLockPageSize && !lockData; ++i) lockData = lock[i] != 0xFF;
        im.lockPageHasData = lockData ? 1 : 0;
        ShowInfoImage(host);
        ShowMainImage(host, chip.flashStart, chip.flashEnd);
        if (chip.bslSize != 0) ShowBslArea(host);
    }
    // 6.
    ReportMainChecksums(host, chip.flashStart, chip.flashEnd);
    if (im.noFlashData != 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The file holds no data for the chip's flash (0x%08X-0x%08X): the chip would be left erased.",
                      static_cast<unsigned>(chip.flashStart), static_cast<unsigned>(flashLast));
        host.LogLine(text);
        Core(host).op.information(text);
    }
    return readOk;
}

namespace {

// The file to load: the given path or the operator's choice, once it can be
// opened for reading. A file that cannot be opened changes nothing: the
// operator is told and nullopt comes back.
std::optional<std::string> ChooseReadableFile(Host& host, const std::optional<std::string>& given) {
    std::optional<std::string> path = ChooseOpen(host, given);
    if (!path) return std::nullopt;
    std::string error;
    if (!CanOpenForReading(*path, error)) {
        Core(host).op.error("Cannot open file " + Quoted(*path) + ": " + error);
        return std::nullopt;
    }
    return path;
}

void LoadMainOrMerged(Host& host, bool main, const std::optional<std::string>& given) {
    ImageBuffers& im = Core(host).images;
    ChipRecord& chip = Core(host).chip;
    if (main) im.openTitle = kMainLoadTitle;
    // The dialog title is set before the refusal checks; a merged load keeps the last title used.
    if (RefusedWhileBusy(host)) return;
    if (Core(host).state.chipSelected == 0) {
        Core(host).op.information("请选择并确认芯片型号！");
        return;
    }
    const std::optional<std::string> path = ChooseReadableFile(host, given);
    if (!path) return;
    if (main) {
        // Only a main load clears the images, so a merged file is laid over what is already
        // loaded.
        im.ResetMainImage();
        FillRows(im.infoImage(), kInfoImageSize / 16 - 1, 0xFF);
        im.fileByteSum = 0;
    }
    // The full flash range comes back before each load, undoing an earlier trim; 32 KB at 0 gives
    // flashEnd 0x7FFF.
    chip.flashEnd = chip.flashStart + static_cast<std::uint32_t>(chip.flashSizeKB) * 1024u - 1u;
    chip.programSizeKB = chip.flashSizeKB;
    LoadObjectFile(host, *path);
}

}  // namespace

void MainLoad(Host& host, const std::optional<std::string>& path) { LoadMainOrMerged(host, true, path); }

void MergedLoad(Host& host, const std::optional<std::string>& path) { LoadMainOrMerged(host, false, path); }

bool UserDataLoad(Host& host, const std::optional<std::string>& given) {
    ImageBuffers& im = Core(host).images;
    im.openTitle = kUserLoadTitle;
    if (RefusedWhileBusy(host)) return false;
    const std::optional<std::string> path = ChooseReadableFile(host, given);
    if (!path) return false;
    im.userFileByteSum = 0;
    // The first 0x8000 bytes of the information image are erased and the file sum restarts before
    // the read.
    std::memset(im.infoImage(), 0xFF, 0x8000);
    host.LogLine("Load User object file of " + Quoted(*path) + ".");
    const bool ok = ReadInfoFile(host, *path, 0, static_cast<std::uint32_t>(kInfoImageSize));
    ShowInfoImage(host);
    return ok;
}

bool BslLoad(Host& host, const std::optional<std::string>& given) {
    ImageBuffers& im = Core(host).images;
    im.openTitle = kBslLoadTitle;
    if (RefusedWhileBusy(host)) return false;
    const std::optional<std::string> path = ChooseReadableFile(host, given);
    if (!path) return false;
    // Only the BSL part of the information image is erased; the user data stays.
    std::memset(im.infoImage() + kBslOffset, 0xFF, kInfoImageSize - kBslOffset);
    host.MemoLine("> Load BSL object file of " + Quoted(*path) + " at " + Core(host).dateText() + "," + Core(host).timeText());
    const bool ok = ReadInfoFile(host, *path, kBslOffset, static_cast<std::uint32_t>(kInfoImageSize - kBslOffset));
    ShowBslArea(host);
    return ok;
}

bool SaveMainFlash(Host& host, const std::optional<std::string>& given) {
    // Saving needs a loaded image. The saved bytes start at image offset 0 and end at flashEnd's
    // low 24 bits, capped at the image end.
    if (Core(host).state.imageLoaded != 1) return false;
    const std::optional<std::string> path = ChooseSave(host, "Save Main Flash to File", given);
    if (!path) return false;
    const std::int64_t last = std::min<std::int64_t>(Core(host).chip.flashEnd & 0xFFFFFFu, kMainImageSize - 1);
    return Save(host, *path, Core(host).images.mainImage(), 0, last);
}

bool SaveUserData(Host& host, const std::optional<std::string>& given) {
    const std::optional<std::string> path = ChooseSave(host, "Save User Data to File", given);
    if (!path) return false;
    // The saved data-flash range uses the same cap as ShowInfoImage.
    const std::int64_t size = std::min<std::int64_t>(Core(host).chip.dataFlashSize, kInfoImageSize);
    return Save(host, *path, Core(host).images.infoImage(), 0, size - 1);
}

bool SaveBsl(Host& host, const std::optional<std::string>& given) {
    const std::optional<std::string> path = ChooseSave(host, "Save BSL Data to File", given);
    if (!path) return false;
    // The saved BSL range uses the same cap as ShowBslArea.
    const std::int64_t size = std::min<std::int64_t>(Core(host).chip.bslSize, kInfoImageSize - kBslOffset);
    return Save(host, *path, Core(host).images.infoImage(), kBslOffset, kBslOffset + size - 1);
}

}  // namespace velcor
