/*
 * Checks placement arithmetic without a window system. ChooseMonitor maps the display switch and
 * monitor count to a monitor index. PlaceShowWindow maps a window kind, show size, frame sizes,
 * monitor list and switches to an outer box, client size, border style and monitor. The expected
 * values are worked out by hand from the two monitors defined below.
 */
#include "shell/window_placement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vix {
namespace {

// The monitor box comes first, then the work area. Framed and borderless windows centre in the
// 1366 by 728 work area, while full screen takes all 768 rows.
const TMonitorInfo kLaptop{{0, 0, 1366, 768}, {0, 0, 1366, 728}};  // a 40-pixel panel below
const TMonitorInfo kRight{{1366, 0, 3286, 1080}, {1366, 0, 3286, 1080}};

TEST(WindowPlacement, MonitorComesFromTheDisplaySwitchWhenItExists) {
    struct Case {
        size_t monitors;
        int64_t display;
        int32_t expected;
    };
    // Display numbers count from one, so with two monitors 2 picks index 1. Zero, a negative
    // number, a number past the count, or an empty monitor list all give the primary, index 0.
    const Case cases[] = {{1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {2, 2, 1}, {2, 3, 0},
                          {2, -1, 0}, {0, 1, 0}, {3, INT64_MAX, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ChooseMonitor(c.monitors, c.display), c.expected)
            << c.monitors << " monitors, -display " << c.display;
}

// A 1920x1080 framed show on a 1366x768 monitor with a panel: scaled to fit the work area with
// its frame, proportions kept, centred in the work area.
TEST(WindowPlacement, LargeFramedShowIsScaledIntoTheWorkAreaAndCentred) {
    const TFrameSizes frame{4, 30, 4, 4};
    const TWindowPlacement p =
        PlaceShowWindow(TWindowKind::Framed, {1920, 1080}, frame, {kLaptop}, {});
    // Width allows 1358/1920 ≈ 0.707 and height allows 694/1080 ≈ 0.643. The smaller wins, giving
    // a 1234 by 694 client and an outer height of exactly 728.
    const double scale = std::min((1366.0 - 8) / 1920, (728.0 - 34) / 1080);
    EXPECT_EQ(p.client.width, std::lround(1920 * scale));
    EXPECT_EQ(p.client.height, std::lround(1080 * scale));
    EXPECT_EQ(p.outer.Width(), p.client.width + 8);
    EXPECT_EQ(p.outer.Height(), p.client.height + 34);
    EXPECT_LE(p.outer.Height(), 728);
    // Centred: equal margins (to a pixel) inside the work area.
    EXPECT_LE(std::abs(p.outer.left - (1366 - p.outer.right)), 1);
    EXPECT_LE(std::abs(p.outer.top - (728 - p.outer.bottom)), 1);
    EXPECT_EQ(p.border, TBorderStyle::Single);
}

TEST(WindowPlacement, KindsSwitchesAndMonitors) {
    struct Case {
        const char* what;
        TWindowKind kind;
        TPixelSize show;
        TPlacementSwitches sw;
        TRect outer;
        TPixelSize client;
        TBorderStyle border;
    };
    // This frame adds 4 across and 22 down, so 800 by 600 becomes 804 by 622. Centring gives (1366
    // − 804) / 2 = 281 and (728 − 622) / 2 = 53. A 1 by 1 window lands at 682, 363, with the half
    // pixel dropped.
    const TFrameSizes frame{2, 20, 2, 2};
    const Case cases[] = {
        {"fits: show size plus frame, centred", TWindowKind::Framed, {800, 600}, {},
         {281, 53, 281 + 804, 53 + 622}, {800, 600}, TBorderStyle::Single},
        {"-resize gives a sizeable border", TWindowKind::Framed, {800, 600}, {0, false, true},
         {281, 53, 281 + 804, 53 + 622}, {800, 600}, TBorderStyle::Sizeable},
        {"borderless has no frame", TWindowKind::Borderless, {800, 600}, {0, false, true},
         {283, 64, 283 + 800, 64 + 600}, {800, 600}, TBorderStyle::None},
        {"full screen covers the whole monitor", TWindowKind::FullScreen, {800, 600}, {},
         {0, 0, 1366, 768}, {1366, 768}, TBorderStyle::None},
        {"-display 2 full screen", TWindowKind::FullScreen, {800, 600}, {2, false, false},
         {1366, 0, 3286, 1080}, {1920, 1080}, TBorderStyle::None},
        {"-display 2 framed, centred there", TWindowKind::Framed, {800, 600}, {2, false, false},
         {1366 + 558, 229, 1366 + 558 + 804, 229 + 622}, {800, 600}, TBorderStyle::Single},
        {"-display 9 falls back to the primary", TWindowKind::Borderless, {800, 600},
         {9, false, false}, {283, 64, 283 + 800, 64 + 600}, {800, 600}, TBorderStyle::None},
        // Both work areas together: 3286 x 1080; the show fits and is centred across them.
        {"-desktopalign", TWindowKind::Borderless, {3000, 1000}, {0, true, false},
         {143, 40, 143 + 3000, 40 + 1000}, {3000, 1000}, TBorderStyle::None},
        {"zero show size counts as one pixel", TWindowKind::Borderless, {0, 0}, {},
         {682, 363, 683, 364}, {1, 1}, TBorderStyle::None},
    };
    for (const Case& c : cases) {
        const TWindowPlacement p = PlaceShowWindow(c.kind, c.show, frame, {kLaptop, kRight}, c.sw);
        EXPECT_EQ(p.outer, c.outer) << c.what;
        EXPECT_EQ(p.client, c.client) << c.what;
        EXPECT_EQ(p.border, c.border) << c.what;
    }
}

TEST(WindowPlacement, NoMonitorsGivesTheShowSize) {
    // With no monitors there is nothing to fit or centre against, so the show size passes through
    // and the monitor index is 0.
    const TWindowPlacement p = PlaceShowWindow(TWindowKind::FullScreen, {640, 480}, {}, {}, {});
    EXPECT_EQ(p.client, (TPixelSize{640, 480}));
    EXPECT_EQ(p.monitor, 0);
}

}  // namespace
}  // namespace vix
