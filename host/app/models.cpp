/*
 * Implements the observable models' mutators: each stored change is followed by its Signal's
 * notify, so bound front-ends update.
 */
#include "app/models.h"

#include <algorithm>

namespace velcor {

void LogModel::append(const std::string& line) {
    // Old lines are dropped and announced before the new line is added, so a listener never sees
    // more than maxLines_ lines.
    while (lines_.size() >= maxLines_) {
        lines_.pop_front();
        firstLineDropped.notify();
    }
    lines_.push_back(line);
    lineAdded.notify(lines_.back());
}

void LogModel::setMaxLines(std::size_t lines) {
    // A limit of zero becomes 1; shrinking the limit drops and announces the oldest surplus lines.
    maxLines_ = lines == 0 ? 1 : lines;
    while (lines_.size() > maxLines_) {
        lines_.pop_front();
        firstLineDropped.notify();
    }
}

void LogModel::clear() {
    lines_.clear();
    cleared.notify();
}

void GaugeModel::set(int channel, const Gauge& gauge) {
    // channel must be from 0 to kChannelCount - 1; there is no bounds check.
    gauges_[static_cast<std::size_t>(channel)] = gauge;
    changed.notify(channel);
}

void GaugeModel::layOut(int visible) {
    visible_ = visible;
    for (int i = 0; i < kChannelCount; ++i) gauges_[static_cast<std::size_t>(i)].visible = i < visible;
    layoutChanged.notify();
}

std::uint32_t GaugeModel::totalOk() const {
    std::uint32_t n = 0;
    // The sum covers every gauge, hidden ones included, in 32 bits.
    for (const Gauge& g : gauges_) n += g.chipsOk;
    return n;
}

std::uint32_t GaugeModel::totalNg() const {
    std::uint32_t n = 0;
    for (const Gauge& g : gauges_) n += g.chipsNg;
    return n;
}

const ControlState& OptionsModel::get(const std::string& name) const {
    // Unknown names get a shared default state, and the map is left unchanged.
    static const ControlState kNone{};
    auto it = controls_.find(name);
    return it == controls_.end() ? kNone : it->second;
}

void PanelModel::setInfoPanel(const std::string& text) {
    infoPanel_ = text;
    changed.notify();
}

void PanelModel::setStatusPanel(int i, const std::string& text) {
    // i must be from 0 to 3.
    status_[static_cast<std::size_t>(i)] = text;
    changed.notify();
}

}  // namespace velcor
