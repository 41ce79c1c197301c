/*
 * Implements the observable models. Each mutator changes the stored state before notifying its
 * signal, so listeners always read the new value. GaugeModel places the visible gauges from a
 * table chosen by the number of listed ports. PortListModel keeps its items in text order while
 * sorting is on, and OptionsModel answers unknown controls with a shared default.
 */
#include "shell/models.h"

#include <algorithm>

namespace velcor {

void LogModel::append(const std::string& line) {
    lines_.push_back(line);
    // Listeners get a reference to the stored line, not to the caller's argument.
    lineAdded.notify(lines_.back());
}

void LogModel::clear() {
    lines_.clear();
    cleared.notify();
}

GaugeModel::GaugeModel() { layOut(0); }

void GaugeModel::layOut(int portsFound) {
    // Gauges are 18 px high; the last visible one sits at top 512 and the
    // others stack upwards above it.
    struct Row {
        int visible;
        int memo;
        std::array<int, kChannelCount> tops;
    };
    // Odd port counts round up to the next even row: 3 ports use the four-gauge row, 7 the
    // eight-gauge row, and 9 or more all ten. Zero, one or negative counts use the single-gauge
    // row. Tops a row leaves unlisted are zero, but they are never read because only visible
    // gauges take a top.
    static constexpr Row kRows[] = {
        {1, 478, {512}},
        {2, 460, {491, 512}},
        {4, 418, {450, 471, 491, 512}},
        {6, 378, {409, 430, 450, 471, 491, 512}},
        {8, 338, {368, 389, 409, 430, 450, 471, 491, 512}},
        {10, 298, {328, 348, 368, 389, 409, 430, 450, 471, 491, 512}},
    };
    const Row* row = &kRows[0];
    if (portsFound >= 9) row = &kRows[5];
    else if (portsFound >= 7) row = &kRows[4];
    else if (portsFound >= 5) row = &kRows[3];
    else if (portsFound >= 3) row = &kRows[2];
    else if (portsFound == 2) row = &kRows[1];
    for (int i = 0; i < kChannelCount; ++i) {
        Gauge& g = gauges_[static_cast<std::size_t>(i)];
        // Hidden gauges keep their previous top.
        g.visible = i < row->visible;
        if (g.visible) g.top = row->tops[static_cast<std::size_t>(i)];
    }
    // The memo shrinks as gauges are added, from 478 with one gauge to 298 with ten.
    memoHeight_ = row->memo;
    layoutChanged.notify();
}

// Unknown names get a static default rather than a new entry; has() tells the two cases apart.
const ControlState& OptionsModel::get(const std::string& name) const {
    static const ControlState kNone{};
    auto it = controls_.find(name);
    return it == controls_.end() ? kNone : it->second;
}

void PortListModel::clear() {
    items_.clear();
    changed.notify();
}

void PortListModel::add(const std::string& item) {
    if (sorted_) {
        // upper_bound places a new item after equal ones, so duplicates stay in insertion order.
        items_.insert(std::upper_bound(items_.begin(), items_.end(), item), item);
    } else {
        items_.push_back(item);
    }
    changed.notify();
}

void PortListModel::removeAt(std::size_t index) {
    // An out-of-range index changes nothing but still notifies.
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<long>(index));
    changed.notify();
}

void PortListModel::setText(const std::string& text) {
    text_ = text;
    changed.notify();
}

void PortListModel::setSorted(bool on) {
    sorted_ = on;
    // Turning sorting on reorders the current items; turning it off leaves their order as it is.
    if (on) std::sort(items_.begin(), items_.end());
    changed.notify();
}

void PanelModel::setInfoPanel(const std::string& text) {
    infoPanel_ = text;
    changed.notify();
}

void PanelModel::setStatusPanel(int i, const std::string& text) {
    status_[static_cast<std::size_t>(i)] = text;
    changed.notify();
}

}  // namespace velcor
