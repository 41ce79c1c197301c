// Choosing the target part: the logic of the chip selection dialog
// (`TCHipSelectForm`), the device button's steps after a confirmation, and
// the main window's reaction to a new part name (`MCUNameEditChange`).
// The Qt dialog and the CLI both drive these; nothing here touches a widget.
#pragma once
#include <span>
#include <string>

#include "catalogue/catalogue.h"
#include "common/signal.h"

namespace velcor {

class Host;

// The dialog's state and handlers. Created once and reused, so the family
// choice survives between openings.
class ChipSelector {
public:
    explicit ChipSelector(Host& host) : host_(host) {}

    // The radio buttons: RadioBtnEFM32x is checked at program start.
    Family family() const { return family_; }
    // RadioBtnEFM32xClick, RadioBtnEF8xClick, RadioBtnEFRxClick: builds the
    // family's series list, selects series 0 and runs the series click.
    void chooseFamily(Family family);
    // FormShow: the family in force, series 0, its first part.
    void show();

    std::span<const SeriesEntry> seriesList() const { return FamilySeries(family_); }
    int seriesIndex() const { return seriesIndex_; }
    // ListBoxSeriesClick: fills the part list, selects part 0.
    void clickSeries(int index);

    std::span<const char* const> partList() const;
    int partIndex() const { return partIndex_; }
    // ListBoxChipsClick.
    void clickPart(int index);

    // EditSelChip: the name the confirm action uses; freely editable.
    const std::string& editText() const { return editText_; }
    void setEditText(const std::string& text);

    // BitBtnOKClick (and a double click on a part): derives the chip record
    // from the family in force, the selected series and EditSelChip.
    void confirm();

    // Announces a change of the lists, selections or the edit text.
    Signal<> changed;

private:
    void buildSeriesList();

    Host& host_;
    Family family_ = Family::Efm32;
    int seriesIndex_ = 0;
    int partIndex_ = -1;
    std::string editText_;
};

// The device button after the dialog closed with OK: BarcodeModeByte = 0,
// ChipSelected = 1, the EFM8 settings or the page geometry, then the part
// name into MCUNameEdit.
void DevButtonConfirmed(Host& host);

// Writes a name into MCUNameEdit; when the text changes, the window reacts
// (MCUNameEditChange). The front-ends call this, never both.
void SetMcuNameEdit(Host& host, const std::string& text);

// The window's reaction to a new part name: log lines, forgets the loaded
// image, adapts the family-specific controls and applies the derived values.
void MCUNameEditChange(Host& host);

// Geometry of `ChkBoxErERS`, which moves with the family. The options model
// carries the choice as the value of "ChkBoxErERS:layout" (1 for EFM8).
struct ControlGeometry {
    int left, top, width;
    bool wordWrap;
};
inline constexpr ControlGeometry kErersEfm8Geometry{75, 64, 200, false};
inline constexpr ControlGeometry kErersOtherGeometry{274, 40, 73, true};
// The page-range spin edits' maximum travels as "SpinEditPS:max" and "SpinEditPE:max".

}  // namespace velcor
