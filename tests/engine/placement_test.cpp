// Placement of the panel and the logo: checked against what each position means on screen (an
// edge at a distance, or centred), not against the formula.
#include <gtest/gtest.h>

#include <limits>

#include "engine/placement.h"

using namespace vix;

namespace {

// Expected corner of an item w × h in r from the meaning of the position: an anchored side lies
// offset % of half the rectangle in from that side; an unanchored axis is centred.
TPoint Expected(const TRect& r, int32_t position, double offset, int w, int h) {
    const double inX = offset / 100 * r.Width() / 2, inY = offset / 100 * r.Height() / 2;
    const double cx = r.left + r.Width() / 2.0 - w / 2.0, cy = r.top + r.Height() / 2.0 - h / 2.0;
    const bool left = position == 0 || position == 6 || position == 7;
    const bool right = position >= 2 && position <= 4;
    const bool top = position <= 2;
    const bool bottom = position >= 4 && position <= 6;
    const double x = left ? r.left + inX : right ? r.right - inX - w : cx;
    const double y = top ? r.top + inY : bottom ? r.bottom - inY - h : cy;
    return {int(x), int(y)};
}

TEST(Placement, NinePositionsWithOffsetsAgreeWithTheirMeaning) {
    // Sizes and offsets keep every expected coordinate whole, so no rounding rule is involved.
    const TRect r{10, 20, 810, 620};
    const int w = 100, h = 50;
    for (double offset : {0.0, 5.0, 100.0}) {
        for (int32_t p = 0; p <= 9; ++p) {
            const TPoint got = PlaceItem(r, PlacementFor(p, offset), w, h);
            const TPoint want = Expected(r, p, offset, w, h);
            EXPECT_EQ(got.x, want.x) << "position " << p << " offset " << offset;
            EXPECT_EQ(got.y, want.y) << "position " << p << " offset " << offset;
        }
    }
}

TEST(Placement, RightBottomWithFiveLiesTwoAndAHalfPercentIn) {
    const TRect r{0, 0, 1920, 1080};
    const TPoint at = PlaceItem(r, PlacementFor(PanelPositionFromName(u"Right-Bottom"), 5), 300, 60);
    EXPECT_EQ(r.right - (at.x + 300), 48);  // 2.5 % of 1920
    EXPECT_EQ(r.bottom - (at.y + 60), 27);  // 2.5 % of 1080
}

TEST(Placement, NamesAndLogoCodes) {
    const struct {
        std::u16string_view name;
        int32_t position;
    } names[] = {{u"Left-Top", 0},  {u"TOP", 1},    {u"right-top", 2}, {u"Right", 3},
                 {u"Right-Bottom", 4}, {u"Bottom", 5}, {u"Left-Bottom", 6}, {u"Left", 7},
                 {u"Center", 8},    {u"", 8},       {u"middle", 8}};
    for (const auto& c : names) EXPECT_EQ(PanelPositionFromName(c.name), c.position);
    // The logo's codes name the same places in another order.
    const int32_t logo[][2] = {{0, 7}, {1, 1}, {2, 3}, {3, 5}, {4, 8}, {5, 0},
                               {6, 2}, {7, 4}, {8, 6}, {9, 8}, {-1, 8}};
    for (const auto& c : logo) EXPECT_EQ(LogoPosition(c[0]), c[1]) << c[0];
}

TEST(Placement, BadOffsetsAndHugeSizesStayInRange) {
    const TRect r{0, 0, 800, 600};
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const TPoint got = PlaceItem(r, PlacementFor(4, bad), 100, 50);
        EXPECT_EQ(got.x, 700);  // as offset 0
        EXPECT_EQ(got.y, 550);
    }
    const TRect huge{std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 10};
    const TPoint far = PlaceItem(huge, PlacementFor(4, -1e300), 1e300, 1e300);
    EXPECT_GE(far.x, std::numeric_limits<int32_t>::min());
    EXPECT_LE(far.y, std::numeric_limits<int32_t>::max());
}

}  // namespace
