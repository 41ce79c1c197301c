/*
 * Edits the port list. Each call notifies changed once, even a removeAt whose index is past the
 * end and so removes nothing.
 */
#include "engine/port_list.h"

#include <algorithm>

namespace velcor {

void PortListModel::clear() {
    items_.clear();
    changed.notify();
}

void PortListModel::add(const std::string& item) {
    if (sorted_) {
        // upper_bound puts a duplicate after its equals, so the list stays in text order.
        items_.insert(std::upper_bound(items_.begin(), items_.end(), item), item);
    } else {
        items_.push_back(item);
    }
    changed.notify();
}

void PortListModel::removeAt(std::size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<long>(index));
    changed.notify();
}

void PortListModel::setText(const std::string& text) {
    text_ = text;
    changed.notify();
}

void PortListModel::setSorted(bool on) {
    sorted_ = on;
    if (on) std::sort(items_.begin(), items_.end());
    changed.notify();
}

}  // namespace velcor
