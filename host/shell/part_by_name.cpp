/*
 * Picks a part by name, optionally limited to one series. A ChipSelector is driven through family,
 * series and part and then confirmed, after which DevButtonConfirmed runs. When several locations
 * match, the first one from FindPart wins; no match fills error and returns false.
 */
#include "shell/part_by_name.h"

#include <algorithm>

#include "catalogue/chip_selection.h"
#include "shell/host.h"

namespace velcor {

bool ConfirmPartByName(Host& host, const std::string& name, const std::string& series, std::string& error) {
    auto where = FindPart(name);
    if (!series.empty()) {
        std::erase_if(where, [&](const PartLocation& p) {
            return std::string(FamilySeries(p.family)[static_cast<std::size_t>(p.series)].name) != series;
        });
    }
    if (where.empty()) {
        error = "unknown part '" + name + "'" + (series.empty() ? "" : " in series '" + series + "'");
        return false;
    }
    ChipSelector sel(host);
    sel.chooseFamily(where[0].family);
    sel.clickSeries(where[0].series);
    sel.clickPart(where[0].part);
    sel.confirm();
    DevButtonConfirmed(host);
    return true;
}

}  // namespace velcor
