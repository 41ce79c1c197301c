// A minimal observer list: models announce changes, front-ends redraw.
#pragma once
#include <functional>
#include <utility>
#include <vector>

namespace velcor {

template <class... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;
    void connect(Slot slot) { slots_.push_back(std::move(slot)); }
    void notify(Args... args) const {
        for (const auto& s : slots_) s(args...);
    }

private:
    std::vector<Slot> slots_;
};

}  // namespace velcor
