// The port list: the ports a search found, in channel order (the items of
// the window's port combo box) and the text shown over them.
#pragma once
#include <string>
#include <vector>

#include "common/signal.h"

namespace velcor {

class PortListModel {
public:
    const std::vector<std::string>& items() const { return items_; }
    const std::string& text() const { return text_; }
    bool sorted() const { return sorted_; }
    void clear();
    // Adds an item; keeps the list sorted as text while sorting is on.
    void add(const std::string& item);
    void removeAt(std::size_t index);
    void setText(const std::string& text);
    void setSorted(bool on);

    Signal<> changed;

private:
    std::vector<std::string> items_;
    std::string text_;
    bool sorted_ = true;
};

}  // namespace velcor
