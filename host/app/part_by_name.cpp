/*
 * Confirms a part for callers without the dialog by driving a ChipSelector through the same
 * family, series and part clicks the chip selection dialog uses, then runs the device button's
 * confirmation. FindPart gives every catalogue place of the name. A name found nowhere is instead
 * typed into the edit of a series looked up by its display name. Refused while a job runs.
 */
#include "engine/commands.h"
#include "app/part_by_name.h"

#include <algorithm>

#include "app/chip_selection.h"
#include "app/host.h"

namespace velcor {

bool ConfirmPartByName(Host& host, const std::string& name, const std::string& series, std::string& error) {
    auto seriesName = [](const PartLocation& p) {
        return std::string(FamilySeries(p.family)[static_cast<std::size_t>(p.series)].name);
    };
    if (JobBusy(host.engine())) {
        error = kJobBusy;
        return false;
    }
    auto where = FindPart(name);
    // A known name paired with a series that does not list it empties `where`, so it takes the
    // typed-in branch below and is entered into that series' edit.
    if (!series.empty()) std::erase_if(where, [&](const PartLocation& p) { return seriesName(p) != series; });
    ChipSelector sel(host);
    if (!where.empty()) {
        // A name in more than one list needs its series.
        for (const auto& w : where) {
            if (series.empty() && (w.family != where[0].family || w.series != where[0].series)) {
                error = "'" + name + "' stands in more than one list; name one with its series:";
                for (const auto& x : where) error += " \"" + seriesName(x) + "\"";
                return false;
            }
        }
        sel.chooseFamily(where[0].family);
        sel.clickSeries(where[0].series);
        sel.clickPart(where[0].part);
    } else {
        // A name typed into EditSelChip takes the chosen series' code.
        if (series.empty()) {
            error = "unknown part '" + name + "' (a name typed in needs its series)";
            return false;
        }
        bool found = false;
        // The families are searched in this order and the first series whose display name matches
        // wins; once `found` is set, no later list is examined.
        for (Family f : {Family::Efm32, Family::Efm8, Family::Efr}) {
            const auto list = FamilySeries(f);
            for (std::size_t i = 0; i < list.size() && !found; ++i) {
                if (series == list[i].name) {
                    sel.chooseFamily(f);
                    sel.clickSeries(static_cast<int>(i));
                    found = true;
                }
            }
        }
        if (!found) {
            error = "unknown series '" + series + "'";
            return false;
        }
        sel.setEditText(name);
    }
    sel.confirm();
    DevButtonConfirmed(host);
    return true;
}

}  // namespace velcor
