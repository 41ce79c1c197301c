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
    // Connecting only watches: a model shown read-only can still be watched.
    void connect(Slot slot) const { slots_.push_back(std::move(slot)); }
    void notify(Args... args) const {
        for (const auto& s : slots_) s(args...);
    }

private:
    mutable std::vector<Slot> slots_;
};

}  // namespace velcor
