/*
 * Moves a whole job to and from a project file. WriteProjectFile gathers the chip record, the job
 * settings, the family flags and the settings image built from the job into a ProjectImage.
 * ReadProjectFile checks and decodes a file, fills the images and chip record, and keeps the
 * decoded settings in a ProjectAside. LoadProject applies that aside twice, around showing the
 * part name, so that the restored settings win over the part's defaults; then it shows the images
 * and sets the controls back. The two menu handlers add the dialogs, the refusals and the
 * collection of the controls.
 */
#include "app/project_file.h"
#include "app/host_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/chip_selection.h"
#include "app/control_settings.h"
#include "app/host.h"
#include "app/image_views.h"
#include "app/option_controls.h"
#include "app/secure_files.h"
#include "engine/commands.h"
#include "images/project_store.h"
#include "link/packets.h"

namespace velcor {

namespace {

// Packs six flags of the chip record and the images into options byte B; LoadProject unpacks the
// same six masks into the same fields.
std::uint8_t FamilyBits(const Host& host) {
    const ChipRecord& c = Core(host).chip;
    const ImageBuffers& im = Core(host).images;
    std::uint8_t b = 0;
    if (c.hasSecurityPage != 0) b |= kProjectHasSecurityPage;
    if (im.lockPageHasData != 0) b |= kProjectLockPageHasData;
    if (c.isSeries2 != 0) b |= kProjectIsSeries2;
    if (im.bslHasData != 0) b |= kProjectBslHasData;
    if (c.isEfm8 != 0) b |= kProjectIsEfm8;
    if (c.isXG21 != 0) b |= kProjectIsXG21;
    return b;
}

// In unattended mode every result only goes to the log; otherwise kProjectOk is shown as
// information and any other code as an error.
void Report(Host& host, std::uint8_t code) {
    const std::string text = ProjectResultText(code);
    if (Core(host).state.unattendedMode != 0) host.LogLine(text);
    else if (code == kProjectOk) Core(host).op.information(text);
    else Core(host).op.error(text);
}

// An extension is a dot after the last '/': "dir.v1/job" has its dot at 3 and its slash at 6, so
// it has none and the save flow appends ".PJV"; "job.pjv" has one.
bool HasExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

}  // namespace

bool WriteProjectFile(Host& host, const std::string& path, std::uint8_t modelCode, std::string& error) {
    const ChipRecord& chip = Core(host).chip;
    const JobSettings& cs = Core(host).settings;
    ProjectImage p;
    p.modelCode = modelCode;
    p.modelName = ProjectModelName(modelCode);
    p.partName = chip.partName;
    p.snGain = cs.sn.snGain;
    // A disabled count limit is stored as 0xFFFFFFFF, the same value the settings block carries
    // for it.
    p.countLimit = cs.countLimitEnable != 0 ? cs.countLimit : 0xFFFFFFFFu;
    // Options byte A holds the serial-number check-box bits plus kProjectSeImage when an SE image
    // is loaded; the load hands it back to RestoreSerialCheckBoxes.
    p.optionsA = static_cast<std::uint8_t>(SerialCheckBoxBits(host) |
                                           (Core(host).images.seImageLoaded != 0 ? kProjectSeImage : 0));
    p.dataFlashSize = chip.dataFlashSize;
    p.bslSize = chip.bslSize;
    p.flashSizeKB = chip.flashSizeKB;
    p.flashStart = chip.flashStart;
    p.pageRangeLimit = chip.pageRangeLimit;
    p.readAddressStart = cs.readAddressStart;
    p.optionsB = FamilyBits(host);
    // Checksum slots 4 and 5 carry the lock-data sum and CRC; ReadProjectFile restores them from
    // the same slots.
    p.checksums[4] = cs.lockDataSum;
    p.checksums[5] = cs.lockDataCrc;
    // The image is built in channel C1's packet area from the settings as they stand, so it is
    // copied into the project at once.
    const std::uint8_t* image = BuildSettingsImage(Core(host), 0);
    std::copy(image, image + kProjectSettingsImageSize, p.settingsImage.begin());
    // The main-flash capture is sized in bytes: programSizeKB 64 gives 65536. A failure returns
    // before any file is written.
    if (!CaptureProjectImages(Core(host).images, static_cast<std::uint32_t>(chip.programSizeKB) * 1024u, p, error))
        return false;
    const ProjectWriteResult r = WriteProjectBytes(path, p);
    if (!r.ok) error = r.error;
    return r.ok;
}

std::uint8_t ReadProjectFile(Host& host, const std::string& path, ProjectAside& aside, std::string& error) {
    ProjectImage p;
    const std::uint8_t code = ReadProjectImage(path, p, error);
    if (code != kProjectOk) return code;
    // Decoded against options byte A; the result only goes to the aside, and the job is untouched
    // until the lock check below passes.
    const RestoredSettings settings = DecodeSettingsImage(p.settingsImage.data(), p.optionsA);
    // The lock controls must be able to show the stored bitmap, or the next
    // collection would send another one (an EFM8 bitmap is the image's lock page).
    if ((p.optionsB & kProjectIsEfm8) == 0 &&
        !LockRangeOfBitmap(settings.pageLockBitmap.data(), (settings.lockOptions & 0x04) != 0, p.pageRangeLimit))
        return kProjectLockBitmapUnshown;
    // The images are filled only here, after every check has passed.
    ApplyProjectImages(p, Core(host).images);
    ChipRecord& chip = Core(host).chip;
    chip.partName = p.partName;
    Core(host).settings.sn.snGain = p.snGain;
    // The size in KB comes from the captured main flash: 131072 bytes give 128.
    chip.programSizeKB = static_cast<std::uint16_t>(p.mainFlash.size() / 1024);
    chip.dataFlashSize = p.dataFlashSize;
    chip.bslSize = p.bslSize;
    chip.flashSizeKB = p.flashSizeKB;
    chip.flashStart = p.flashStart;
    chip.pageRangeLimit = p.pageRangeLimit;
    Core(host).settings.readAddressStart = p.readAddressStart;
    Core(host).settings.lockDataSum = p.checksums[4];
    Core(host).settings.lockDataCrc = p.checksums[5];
    aside.settings = settings;
    aside.optionsA = p.optionsA;
    aside.optionsB = p.optionsB;
    return kProjectOk;
}

// Copies the decoded fields into the chip record and job settings, then into the images. It only
// assigns, so LoadProject can run it a second time after the part-name step.
void RestoreSettingsImage(Host& host, const ProjectAside& aside) {
    const RestoredSettings& s = aside.settings;
    ChipRecord& chip = Core(host).chip;
    JobSettings& cs = Core(host).settings;
    chip.dataFlags = s.dataFlags;
    cs.postProgFlags = s.postProgFlags;
    chip.chipCode = s.chipCode;
    chip.chipFlags = s.chipFlags;
    cs.autoDetectFlag = s.autoDetectFlag;
    cs.powerOnDelay = s.powerOnDelay;
    chip.efm8Mark = s.efm8Mark;
    chip.headerWord16 = s.headerWord16;
    chip.pageCountWord = s.pageCountWord;
    chip.programSizeKB = s.programSizeKB;
    chip.bslSize = s.bslSize;
    chip.pageSize = s.pageSize;
    chip.pageCount = s.pageCount;
    chip.reserved30 = s.reserved30;
    chip.reserved31 = s.reserved31;
    Core(host).settings.lockOptions = s.lockOptions;
    cs.interfaceOptions = s.interfaceOptions;
    Core(host).settings.efm8LockByte = s.efm8LockByte;
    Core(host).settings.efm8LockByte2 = s.efm8LockByte2;
    // The option bytes as they were sent; the part keeps the bits the job
    // does not compose (the mode bits' bit 7; the flash-type bits but the
    // low-speed and lock-page bits; the SE option and key-flag bytes, whose
    // job bits the composition replaces for the parts that have them).
    cs.modeBits = s.modeBits;
    cs.seOptionBits = s.seOptionBits;
    cs.flashTypeBits = s.flashTypeBits;
    cs.keyFlagBits = s.keyFlagBits;
    // Only bit 7 reaches the chip record: mode bits 0xC5 leave 0x80 there.
    chip.modeBits = static_cast<std::uint8_t>(s.modeBits & 0x80u);
    chip.seOptionBits = s.seOptionBits;
    // Clears bits 7 and 2: flash-type bits 0xFF leave 0x7B in the chip record.
    chip.flashTypeBits = static_cast<std::uint8_t>(s.flashTypeBits & ~0x84u);
    chip.keyFlagBits = s.keyFlagBits;
    cs.chipInDelay = s.chipInDelay;
    cs.chipOffDelay = s.chipOffDelay;
    cs.lockDataCrc = s.lockDataCrc;
    cs.lockDataSum = s.lockDataSum;
    cs.sn.snEnable = s.snEnable;
    cs.sn.snLength = s.snLength;
    cs.sn.snAddress = s.snAddress;
    cs.sn.snValue = s.snValue;
    cs.countLimitEnable = s.countLimitEnable;
    cs.countLimit = s.countLimit;
    ApplyRestoredSettingsToImages(s, Core(host).images);
}

std::uint8_t LoadProject(Host& host, const std::string& path) {
    // 1., 2. The images are filled only once the file has passed its checks,
    // so a damaged file loses nothing of the job.
    host.LogLine("Load Tarnix Project file of \"" + path + "\" at " + Core(host).dateText());
    // 3., 4.
    ProjectAside aside;
    std::string error;
    const std::uint8_t code = ReadProjectFile(host, path, aside, error);
    // A read failure is reported with the reader's error text and the path, not with the
    // result-code text.
    if (code == kProjectIoError) {
        const std::string text = "Cannot read file \"" + path + "\": " + error;
        if (Core(host).state.unattendedMode != 0) host.LogLine(text);
        else Core(host).op.error(text);
        return code;
    }
    // Any other refusal returns before any restore, so the job stays as it was.
    if (code != kProjectOk) {
        Report(host, code);
        return code;
    }
    // 5.
    RestoreSettingsImage(host, aside);
    ChipRecord& chip = Core(host).chip;
    ImageBuffers& images = Core(host).images;
    // The six family flags come back from options byte B, before the part name is shown.
    chip.hasSecurityPage = (aside.optionsB & kProjectHasSecurityPage) != 0 ? 1 : 0;
    images.lockPageHasData = (aside.optionsB & kProjectLockPageHasData) != 0 ? 1 : 0;
    chip.isSeries2 = (aside.optionsB & kProjectIsSeries2) != 0 ? 1 : 0;
    images.bslHasData = (aside.optionsB & kProjectBslHasData) != 0 ? 1 : 0;
    chip.isEfm8 = (aside.optionsB & kProjectIsEfm8) != 0 ? 1 : 0;
    chip.isXG21 = (aside.optionsB & kProjectIsXG21) != 0 ? 1 : 0;
    // Barcode mode is always off after a load; chipSelected lets the save flow's first check pass.
    Core(host).settings.barcodeModeByte = 0;
    Core(host).state.chipSelected = 1;
    // 6. The part name runs MCUNameEditChange (also when it is already
    // shown); the restored settings then win over its defaults.
    host.panels.setStatusPanel(2, images.objectFileName);
    if (ShownPartName(host) == chip.partName) MCUNameEditChange(host);
    else SetMcuNameEdit(host, chip.partName);
    // The second restore puts back whatever the part-name step set to the part's defaults.
    RestoreSettingsImage(host, aside);
    // The two image flags come from the file again, whatever the part-name step left in them.
    images.lockPageHasData = (aside.optionsB & kProjectLockPageHasData) != 0 ? 1 : 0;
    images.bslHasData = (aside.optionsB & kProjectBslHasData) != 0 ? 1 : 0;
    // 7.
    if (chip.isEfm8 == 0) TrimToActualData(host);
    ShowInfoImage(host);
    ReportMainChecksums(host, chip.flashStart, chip.flashEnd);
    if (chip.isEfm8 != 0) ShowEfm8Image(host, chip.flashStart, chip.flashEnd);
    else ShowMainImage(host, chip.flashStart, chip.flashEnd);
    if (chip.bslSize != 0) ShowBslArea(host);
    if (images.seImageLoaded != 0) ShowSeSummary(host);
    // The EFM8 image view takes the lock byte out of the image, where a
    // saved image no longer holds it (it was taken out when the file was
    // loaded): the stored settings keep the bytes the job sent.
    Core(host).settings.efm8LockByte = aside.settings.efm8LockByte;
    Core(host).settings.efm8LockByte2 = aside.settings.efm8LockByte2;
    // 8.
    Core(host).state.imageLoaded = 1;
    // 9.
    RestoreSerialCheckBoxes(host, aside.optionsA);
    // The controls are set from the job as just restored.
    RestoreOptionControls(host);
    RestoreSerialNumberControls(host);
    ShowObjectFileName(host, images.objectFileName);
    // Remembers the file the job came from.
    host.projectFile = path;
    // A file of the original layout: the SE application must be loaded again
    // before the job runs (every command says so until then).
    if (images.seImageLoaded != 0 && images.seAppMissing != 0) host.LogLine(kSeAppMissingRefused);
    // 10.
    Report(host, kProjectOk);
    return kProjectOk;
}

bool SaveasprojectFile1Click(Host& host, const std::optional<std::string>& path) {
    // 1.
    if (Core(host).state.chipSelected == 0) {
        Core(host).op.information("请选择并确认芯片型号！");
        return false;
    }
    if (Core(host).state.imageLoaded == 0) {
        Core(host).op.information("请加载目标文件！");
        return false;
    }
    // 2.
    std::optional<std::string> chosen = path ? path : Core(host).op.chooseSaveFile(kProjectSaveTitle, kProjectSaveQtFilter);
    if (!chosen) return false;
    // ".PJV" is appended only to a dialog-chosen name without an extension; a caller's path is
    // used as given.
    if (!path && !HasExtension(*chosen)) *chosen += ".PJV";
    // 3., 4.
    if (!CollectControlSettings(host)) return false;
    ApplyDataFlags(Core(host));
    // 5.
    std::string error;
    // The save flow always writes kProjectModelCode.
    if (!WriteProjectFile(host, *chosen, kProjectModelCode, error)) {
        Core(host).op.error("Cannot write file \"" + *chosen + "\": " + error);
        return false;
    }
    // The success text goes both to the operator and to the log.
    const std::string text = ProjectCreatedText(*chosen);
    Core(host).op.information(text);
    host.LogLine(text);
    return true;
}

std::optional<std::uint8_t> LoadFromProjectFile1Click(Host& host, const std::optional<std::string>& path) {
    const std::optional<std::string> chosen =
        path ? path : Core(host).op.chooseOpenFile(kProjectOpenTitle, kProjectOpenQtFilter);
    if (!chosen) return std::nullopt;
    // The chip settings are reset before LoadProject reads the file, whatever its result.
    host.resetChipSettings();
    return LoadProject(host, *chosen);
}

}  // namespace velcor
