/*
 * Carries the results of the key-file, MCU-flag and SE-firmware readers into the job's image
 * buffers and state, the operator's message boxes and the log. Each loader uses an explicit path,
 * or asks the operator for one with a file dialog when none is given. It returns false when
 * nothing was chosen or the file could not be read, among other cases. Reader results arrive as
 * lists of boxes and log entries, which Show and Write replay in order through the operator and
 * the host. The SE firmware load and ShowSeSummary both end by showing the HSE tab and publishing
 * its view.
 */
#include "app/secure_files.h"
#include "app/host_internal.h"

#include "app/host.h"
#include "app/object_files.h"
#include "app/option_controls.h"
#include "images/se_firmware.h"

namespace velcor {

namespace {

// A value outside the three enumerators falls back to the AES dialog's title, so a title is always
// returned.
const char* KeyDialogTitle(KeyFileKind kind) {
    switch (kind) {
        case KeyFileKind::Aes: return kLoadAesKeyDialog.title;
        case KeyFileKind::Sign: return kLoadSignKeyDialog.title;
        case KeyFileKind::Command: return kLoadCommandKeyDialog.title;
    }
    return kLoadAesKeyDialog.title;
}

// Returns a reference into the image buffers so the caller can set the flag of this key kind in
// place; an out-of-range kind maps to the AES flag.
std::uint8_t& LoadedFlag(ImageBuffers& images, KeyFileKind kind) {
    switch (kind) {
        case KeyFileKind::Aes: return images.aesKeyLoaded;
        case KeyFileKind::Sign: return images.signKeyLoaded;
        case KeyFileKind::Command: return images.commandKeyLoaded;
    }
    return images.aesKeyLoaded;
}

// Every box that is not Information goes out as an error, in the order the reader listed them.
void Show(Host& host, const std::vector<OperatorBox>& boxes) {
    for (const OperatorBox& box : boxes) {
        if (box.kind == BoxKind::Information) Core(host).op.information(box.text);
        else Core(host).op.error(box.text);
    }
}

// Stamped entries go through LogLine, the others through MemoLine, in list order.
void Write(Host& host, const std::vector<LogEntry>& lines) {
    for (const LogEntry& line : lines) {
        if (line.stamped) host.LogLine(line.text);
        else host.MemoLine(line.text);
    }
}

}  // namespace

bool LoadKeyFile(Host& host, KeyFileKind kind, const std::optional<std::string>& path, int* badLines) {
    // A given path skips the dialog; a cancelled dialog yields no value, and the load ends with
    // false and no message.
    const std::optional<std::string> chosen = path ? path : Core(host).op.chooseOpenFile(KeyDialogTitle(kind), kKeyFileFilter);
    if (!chosen) return false;
    ImageBuffers& images = Core(host).images;
    KeyReadResult result;
    std::string error;
    // The reader writes straight into the shared key area and reports whether a record line was
    // found, an optional AES key length, the boxes to show and whether the key was too long.
    const bool read = ReadKeyFile(kind, *chosen, images.keyArea.data(), result, error);
    if (!read) {
        Core(host).op.error("Cannot read file \"" + *chosen + "\": " + error);
        return false;
    }
    // The loaded flag and the AES length are updated before the too-long check below.
    if (result.recordFound) LoadedFlag(images, kind) = 1;
    if (result.aesKeyLength) images.aesKeyLength = *result.aesKeyLength;
    Show(host, result.boxes);
    // The count is the number of boxes, less one when the key was too long: three boxes with
    // tooLong set give 2.
    if (badLines != nullptr)
        *badLines = static_cast<int>(result.boxes.size()) - (result.tooLong ? 1 : 0);
    // A key longer than its field is refused whole: nothing was stored.
    if (result.tooLong) return false;
    // The log lines are built from the key area as it now stands and the stored AES key length.
    for (const std::string& line : KeyFileLogLines(kind, images.keyArea.data(), images.aesKeyLength))
        host.MemoLine(line);
    return true;
}

bool LoadMcuFlags(Host& host, const std::optional<std::string>& path, int* optionLines) {
    const std::optional<std::string> chosen =
        path ? path : Core(host).op.chooseOpenFile(kLoadMcuFlagsDialog.title, kMcuFlagsFilter);
    if (!chosen) return false;
    McuFlagsResult result;
    std::string error;
    // The options change only when the whole file was read.
    std::array<std::uint8_t, 5> flags = Core(host).state.secureOptionFlags;
    // The reader fills a copy of the current flags, so a failed read leaves the state's flags
    // untouched; the copy is committed only on success.
    if (!ReadMcuFlagsFile(*chosen, flags, result, error)) {
        Core(host).op.error("Cannot read file \"" + *chosen + "\": " + error);
        return false;
    }
    Core(host).state.secureOptionFlags = flags;
    Core(host).images.mcuFlagsLoaded = 1;
    for (const std::string& line : result.lines) host.MemoLine(line);
    Show(host, result.boxes);
    if (optionLines != nullptr) *optionLines = result.optionLines;
    return true;
}

void ShowSeSummary(Host& host) {
    // The images-level overload computes the figures; this wrapper routes its log entries and then
    // refreshes the HSE tab and its grid.
    const SeSummary summary = ShowSeSummary(Core(host).images);
    Write(host, summary.log);
    ShowHseTab(host);
    Core(host).images.hseView.publish();
}

bool LoadSeFirmware(Host& host, const std::optional<std::string>& path) {
    ImageBuffers& images = Core(host).images;
    // The mark is cleared first, so a refusal or a cancelled dialog leaves it at 0 unless the
    // reader sets it.
    images.seImageLoaded = 0;
    // Without a selected chip, the operator is told to select one and no dialog opens.
    if (Core(host).state.chipSelected == 0) {
        Core(host).op.information(kSelectChipText);
        return false;
    }
    const std::optional<std::string> chosen = path ? path : Core(host).op.chooseOpenFile(kSeDialogTitle, kSeFirmwareFilter);
    if (!chosen) return false;
    // The operator is asked about each bad line, and the handler returns true only for OK, so
    // Abort returns false.
    const LineErrorHandler onLineError = [&host](int line, int code) {
        return Core(host).op.question(LineErrorText(line, code), Buttons::OkAbort) == Answer::Ok;
    };
    const SeLoadResult r = LoadSeFirmware(*chosen, images, onLineError);
    // Boxes and lines in the order of the load's steps.
    std::size_t box = 0;
    for (std::size_t line = 0; line <= r.log.size(); ++line) {
        for (; box < r.boxes.size() && r.boxAfterLines[box] == line; ++box) Show(host, {r.boxes[box]});
        if (line < r.log.size()) Write(host, {r.log[line]});
    }
    // The I/O error is reported after the replay and names r.errorPath, because the load reads a
    // pair of files.
    if (r.ioError) {
        Core(host).op.error("Cannot read file \"" + r.errorPath + "\": " + r.error);
        return false;
    }
    // A load that did not finish leaves the HSE tab and its view as they were.
    if (!r.loaded) return false;
    ShowHseTab(host);
    images.hseView.publish();
    return true;
}

}  // namespace velcor
