// Where the channel gauges sit in the Chip Setting tab: 18 px high, the last
// visible one at top 512 and the others stacked upwards above it; the memo
// above them takes the height they leave.
#pragma once
#include <array>

namespace velcor::ui {

struct GaugeLayout {
    int memoHeight;
    std::array<int, 10> tops;  // the first `visible` entries count
};

// The layout for 1, 2, 4, 6, 8 or 10 visible gauges (any other count takes
// the next smaller row).
inline GaugeLayout GaugeLayoutFor(int visible) {
    static constexpr struct {
        int visible;
        GaugeLayout layout;
    } kRows[] = {
        {1, {478, {512}}},
        {2, {460, {491, 512}}},
        {4, {418, {450, 471, 491, 512}}},
        {6, {378, {409, 430, 450, 471, 491, 512}}},
        {8, {338, {368, 389, 409, 430, 450, 471, 491, 512}}},
        {10, {298, {328, 348, 368, 389, 409, 430, 450, 471, 491, 512}}},
    };
    GaugeLayout chosen = kRows[0].layout;
    for (const auto& row : kRows)
        if (visible >= row.visible) chosen = row.layout;
    return chosen;
}

}  // namespace velcor::ui
