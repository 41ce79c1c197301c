/*
 * Holds the chip selection dialog's state and the main window's reaction to a confirmed part.
 * ChipSelector keeps the family, the series and part indexes and the edit text, and notifies
 * `changed` after each accepted click or edit. confirm() derives the chip record.
 * DevButtonConfirmed then clears the key-file and BSL flags, applies the family's settings and
 * hands the part name to SetMcuNameEdit. MCUNameEditChange reacts to that name by logging the
 * sizes, dropping the loaded image and updating the controls.
 */
#include "app/chip_selection.h"
#include "app/host_internal.h"

#include <cstdio>

#include "app/host.h"
#include "app/option_controls.h"

namespace velcor {

// --- the dialog ---------------------------------------------------------------

void ChipSelector::buildSeriesList() {
    // Only the EFM8 flag is set here; the series list itself always comes fresh from
    // FamilySeries(family_).
    Core(host_).chip.isEfm8 = family_ == Family::Efm8 ? 1 : 0;
}

void ChipSelector::chooseFamily(Family family) {
    family_ = family;
    buildSeriesList();
    // Series 0 also picks its first part and notifies, so the dialog never shows a stale part
    // list.
    clickSeries(0);
}

void ChipSelector::show() {
    buildSeriesList();
    clickSeries(0);
}

std::span<const char* const> ChipSelector::partList() const {
    const auto series = seriesList();
    // A series index out of range yields an empty part list rather than an invalid access.
    if (seriesIndex_ < 0 || static_cast<std::size_t>(seriesIndex_) >= series.size()) return {};
    return series[static_cast<std::size_t>(seriesIndex_)].parts;
}

void ChipSelector::clickSeries(int index) {
    const auto series = seriesList();
    // An out-of-range index changes nothing and sends no notification.
    if (index < 0 || static_cast<std::size_t>(index) >= series.size()) return;
    seriesIndex_ = index;
    partIndex_ = -1;
    const auto parts = partList();
    // A series with no parts leaves partIndex_ at -1 and keeps the previous edit text.
    if (!parts.empty()) {
        partIndex_ = 0;
        editText_ = parts[0];
    }
    changed.notify();
}

void ChipSelector::clickPart(int index) {
    const auto parts = partList();
    if (index < 0 || static_cast<std::size_t>(index) >= parts.size()) return;
    partIndex_ = index;
    editText_ = parts[static_cast<std::size_t>(index)];
    changed.notify();
}

void ChipSelector::setEditText(const std::string& text) {
    // Setting the same text again sends no notification.
    if (text == editText_) return;
    editText_ = text;
    changed.notify();
}

// The record comes from the edit text, not partIndex_, so a hand-typed name is what gets used.
void ChipSelector::confirm() { DeriveChipRecord(Core(host_).chip, family_, seriesIndex_, editText_); }

// --- the main window's side ---------------------------------------------------

void DevButtonConfirmed(Host& host) {
    // This must be set before SetMcuNameEdit, because MCUNameEditChange returns early while
    // chipSelected is 0.
    Core(host).state.chipSelected = 1;
    // A new part forgets the loaded key files and the BSL content.
    ImageBuffers& images = Core(host).images;
    images.bslHasData = 0;
    images.signKeyLoaded = 0;
    images.aesKeyLoaded = 0;
    images.commandKeyLoaded = 0;
    images.mcuFlagsLoaded = 0;
    if (Core(host).chip.isEfm8 == 1) ApplyEfm8Settings(Core(host).chip);
    else ApplyPageGeometry(Core(host).chip);
    TakePartOptionBytes(Core(host).settings, Core(host).chip);
    SetMcuNameEdit(host, Core(host).chip.partName);
}

void SetMcuNameEdit(Host& host, const std::string& text) {
    // An unchanged name skips MCUNameEditChange entirely.
    if (ShownPartName(host) == text) return;
    ShowPartName(host, text);
    MCUNameEditChange(host);
}

void MCUNameEditChange(Host& host) {
    if (Core(host).state.chipSelected == 0) return;
    ChipRecord& chip = Core(host).chip;
    // 2., 3.
    host.LogLine("Chip \"" + ShownPartName(host) + "\" is selectd at." + Core(host).dateText() + "," + Core(host).timeText());
    char buf[96];
    std::string sizes;
    std::snprintf(buf, sizeof buf, "Chip Flash Size=%dKB", chip.flashSizeKB);
    sizes = buf;
    // For example, 256 KB flash with no data flash and a 2048-byte BSL logs "Chip Flash
    // Size=256KB, No Data Flash, BSL Size=2048B!".
    if (chip.dataFlashSize != 0) {
        std::snprintf(buf, sizeof buf, ", Data Flash=%dB", chip.dataFlashSize);
        sizes += buf;
    } else {
        sizes += ", No Data Flash";
    }
    if (chip.bslSize != 0) {
        std::snprintf(buf, sizeof buf, ", BSL Size=%dB!", chip.bslSize);
        sizes += buf;
    } else {
        sizes += ", No BSL Memory!";
    }
    host.LogLine(sizes);

    // 4.
    Core(host).images.seImageLoaded = 0;
    Core(host).state.imageLoaded = 0;
    Core(host).state.chipSelected = 1;
    Core(host).images.mainView.clear();
    Core(host).images.mainView.publish();

    // 5.
    ShowControlsForPart(host);

    // 6.
    if (chip.isEfm8 == 0)
        chip.pageCountWord =
            static_cast<std::uint16_t>(static_cast<std::uint32_t>(chip.flashSizeKB) * 1024u / chip.pageSize);

    // 7.
    std::snprintf(buf, sizeof buf, "%d KB.", chip.flashSizeKB);
    ShowFlashSize(host, buf);
    // This runs last, after pageCountWord was recomputed for non-EFM8 parts; for example, 256 KB
    // with 2048-byte pages gives 262144/2048 = 128.
    ApplyDerivedValues(chip);
}

}  // namespace velcor
