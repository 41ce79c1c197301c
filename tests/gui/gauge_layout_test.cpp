/*
 * Checks the gauge layout for each number of ports found: VisibleGauges turns the count into the
 * number of gauges shown, and GaugeLayoutFor gives their tops and the memo's height. Across the
 * cases, the first top and the memo height step down as gauges are added, the last top stays at
 * 512, and the tops rise strictly.
 */
#include <gtest/gtest.h>

#include "engine/events.h"
#include "ui/main/gauge_layout.h"

namespace velcor::ui {
namespace {

TEST(GaugeLayout, TopsAndMemoHeightByPortsFound) {
    struct Case {
        int portsFound;
        int firstTop;
        int memo;
    };
    // Counts that share a layout are paired: 0 and 1, 3 and 4, 5 and 6, 7 and 8; 12 gives the same
    // as 9.
    const Case cases[] = {{0, 512, 478}, {1, 512, 478}, {2, 491, 460}, {3, 450, 418}, {4, 450, 418}, {5, 409, 378},
                          {6, 409, 378}, {7, 368, 338}, {8, 368, 338}, {9, 328, 298}, {12, 328, 298}};
    for (const auto& c : cases) {
        const int visible = VisibleGauges(c.portsFound);
        const GaugeLayout layout = GaugeLayoutFor(visible);
        EXPECT_EQ(layout.tops[0], c.firstTop) << c.portsFound;
        EXPECT_EQ(layout.tops[static_cast<std::size_t>(visible - 1)], 512) << c.portsFound;
        EXPECT_EQ(layout.memoHeight, c.memo) << c.portsFound;
        for (int i = 1; i < visible; ++i)
            EXPECT_GT(layout.tops[static_cast<std::size_t>(i)], layout.tops[static_cast<std::size_t>(i - 1)]);
    }
}

}  // namespace
}  // namespace velcor::ui
