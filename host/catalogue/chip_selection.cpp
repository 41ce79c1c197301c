/*
 * Holds the chip-selection dialog's state (family, series and part positions, and the edited name)
 * and, once a chip is confirmed, refreshes the main window's controls from the chip record.
 * Clicking a series or part updates the positions and the edit text and notifies `changed`.
 * Confirming derives the record from the edited name. DevButtonConfirmed then adds the page
 * geometry or EFM8 settings and pushes the part name to the MCU name edit. The edit's change
 * handler logs the sizes, clears the loaded images and shows or hides controls by family, Series 2
 * and boot-loader presence.
 */
#include "catalogue/chip_selection.h"

#include <cstdio>

#include "catalogue/install.h"
#include "shell/host.h"

namespace velcor {

// --- the dialog ---------------------------------------------------------------

void ChipSelector::buildSeriesList() {
    // The EFM8 mark follows the dialog's family as soon as the family is chosen, before any
    // confirm.
    host_.chip.isEfm8 = family_ == Family::Efm8 ? 1 : 0;
}

void ChipSelector::chooseFamily(Family family) {
    family_ = family;
    buildSeriesList();
    // Choosing a family selects its first series, which in turn selects that series' first part
    // and puts its name in the edit.
    clickSeries(0);
}

void ChipSelector::show() {
    buildSeriesList();
    clickSeries(0);
}

std::span<const char* const> ChipSelector::partList() const {
    const auto series = seriesList();
    // A series position outside the list gives an empty part list instead of indexing past the
    // end.
    if (seriesIndex_ < 0 || static_cast<std::size_t>(seriesIndex_) >= series.size()) return {};
    return series[static_cast<std::size_t>(seriesIndex_)].parts;
}

void ChipSelector::clickSeries(int index) {
    const auto series = seriesList();
    // Out-of-range clicks are ignored and send no notification.
    if (index < 0 || static_cast<std::size_t>(index) >= series.size()) return;
    seriesIndex_ = index;
    // The part position stays -1 when the series has no parts, and the edit text is then kept as
    // it was.
    partIndex_ = -1;
    const auto parts = partList();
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

// The edited text is used even when it names no catalogue part; the record then takes the selected
// series' code.
void ChipSelector::confirm() { DeriveChipRecord(host_.chip, family_, seriesIndex_, editText_); }

// --- the main window's side ---------------------------------------------------

void DevButtonConfirmed(Host& host) {
    host.chip.barcodeModeByte = 0;
    // chipSelected is set before SetMcuNameEdit because MCUNameEditChange returns early while it
    // is 0.
    host.state.chipSelected = 1;
    if (host.chip.isEfm8 == 1) ApplyEfm8Settings(host.chip, host.images);
    else ApplyPageGeometry(host.chip, host.images);
    SetMcuNameEdit(host, host.chip.partName);
}

void SetMcuNameEdit(Host& host, const std::string& text) {
    // An unchanged name skips the change handler, so confirming the same part again does not rerun
    // the refresh.
    if (host.options.get("MCUNameEdit").text == text) return;
    host.options.setText("MCUNameEdit", text);
    MCUNameEditChange(host);
}

void MCUNameEditChange(Host& host) {
    if (host.state.chipSelected == 0) return;
    ChipRecord& chip = host.chip;
    OptionsModel& o = host.options;

    // 2., 3.
    host.LogLine("Chip \"" + o.get("MCUNameEdit").text + "\" is selectd at." + host.dateText() + "," + host.timeText());
    char buf[96];
    std::string sizes;
    // Example: 256 KiB of flash, a 2048-byte data page and no boot loader give "Chip Flash
    // Size=256KB, Data Flash=2048B, No BSL Memory!".
    std::snprintf(buf, sizeof buf, "Chip Flash Size=%dKB", chip.flashSizeKB);
    sizes = buf;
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
    host.images.seImageLoaded = 0;
    // A new chip discards any loaded image and SE image; the main view is emptied and published.
    host.state.imageLoaded = 0;
    host.state.chipSelected = 1;
    host.images.mainView.clear();
    host.images.mainView.publish();

    // 5.
    o.setChecked("CheckBoxBSL", false);
    o.setChecked("CheckBoxAAP", false);
    o.setChecked("CheckBoxRST", false);
    const bool efm8 = chip.isEfm8 != 0;
    const bool se = chip.isSeries2 != 0;
    const bool bsl = chip.bslSize != 0;
    const bool c2 = chip.chipCode == 0xC2;

    o.setVisible("PanelEFM8x", efm8);
    // The driver checkbox is hidden and unchecked for EFM8 parts, and shown checked for all
    // others.
    o.update("CheckBoxDrv", [efm8](ControlState& s) {
        s.visible = !efm8;
        s.checked = !efm8;
    });
    for (const char* name : {"ChkBoxLkDB", "LabelPage", "LabelTo", "SpinEditPS", "SpinEditPE", "ChkBoxErasUSD",
                             "ChkBoxErERS", "ReadUserData1"})
        o.setVisible(name, !efm8);
    // The main and user lock checkboxes appear only for non-EFM8 parts that are not Series 2.
    o.setVisible("ChkBoxLkMain", !efm8 && !se);
    o.setVisible("ChkBoxLkUser", !efm8 && !se);
    o.setValue("ChkBoxErERS:layout", efm8 ? 1 : 0);
    // For EFM8 parts the lock-bit item becomes the security-page read, shown only when the part
    // has a security page.
    if (efm8) {
        o.update("ReadLockBits1", [&chip](ControlState& s) {
            s.text = "Read &Security Page";
            s.visible = chip.hasSecurityPage != 0;
        });
    } else {
        o.update("ReadLockBits1", [se](ControlState& s) {
            s.text = "Read &Lock Bits";
            s.visible = !se;
        });
    }
    o.setVisible("SpdBtnPrgLock", true);
    o.setVisible("CheckBoxAAP", false);
    // The RST checkbox needs chip code 0xC2. The BSL menu items need 0xC2 and a boot-loader area,
    // while the BSL checkbox needs only the boot-loader area.
    o.setVisible("CheckBoxRST", !efm8 && c2);
    o.setVisible("CheckBoxBSL", !efm8 && bsl);
    for (const char* name : {"ReadBSLMemory1", "WriteBSLMemory1", "LoadBSLDataFile1", "SaveBSLDatatoFile1"})
        o.setVisible(name, !efm8 && c2 && bsl);
    // For EFM8 parts the BSL tab and the page-erase checkbox keep their current visibility.
    if (!efm8) o.setVisible("TabSheetBSL", c2 && bsl);
    o.setVisible("TabSheetUser", !efm8);
    o.setVisible("ChkBoxScuDbg", !efm8 && se);
    if (!efm8) o.setVisible("ChkBoxPgErs", se);
    // The secure-element items follow isSeries2 alone, whatever the family.
    for (const char* name : {"ChkBoxBarPrg", "SpedBtnLdHSE", "DoSEFirmwareUpgrade1", "ReadXG2xxKeys1", "LoadSignPubKey1",
                             "LoadEncryptKey1", "LoadMcuFlagsJSON1", "LoadHSEFirmware1", "LoadSignComandkeyFile1"})
        o.setVisible(name, se);
    if (!efm8) {
        // The page spins range from 0 to pageRangeLimit - 1, and a value at or past the limit is
        // pulled down to that maximum; for example, a limit of 128 gives a maximum of 127.
        const long long max = static_cast<long long>(chip.pageRangeLimit) - 1;
        for (const char* name : {"SpinEditPS", "SpinEditPE"}) {
            o.setValue(std::string(name) + ":max", max);
            if (o.get(name).value >= chip.pageRangeLimit) o.setValue(name, max);
        }
    }

    // 6.
    if (!efm8)
        chip.pageCountWord =
            static_cast<std::uint16_t>(static_cast<std::uint32_t>(chip.flashSizeKB) * 1024u / chip.pageSize);

    // 7.
    std::snprintf(buf, sizeof buf, "%d KB.", chip.flashSizeKB);
    o.setText("lbFlashSize", buf);
    // The derived values come last, computed from the record's chip flags and flash size.
    ApplyDerivedValues(chip);
}

// --- wiring -------------------------------------------------------------------

void InstallCatalogueAndImages(Host& host) {
    // Both callbacks capture the host by reference, so the host must outlive them.
    host.resetChipSettings = [&host] { ResetChipSettings(host); };
    host.fillImages = [&host] { FillAllImages(host.images); };
}

}  // namespace velcor
