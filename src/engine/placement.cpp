/*
 * Maps a panel or logo position and edge offset to anchor and alignment percentages, then turns
 * those into the top-left pixel of an item inside a rectangle. PlacementFor gives the TPlacement
 * that PlaceItem consumes, one axis at a time through Axis. The two name and value readers turn
 * settings into the shared position numbers, with the centre as the fallback.
 */
#include "engine/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/strings.h"

namespace vix {

TPlacement PlacementFor(int32_t position, double offset) {
    if (!std::isfinite(offset)) offset = 0;
    // u anchors near the left or top edge and v near the right or bottom edge. For example, offset
    // 20 gives u = -80 and v = 80, which is 20 percent of half the rectangle in from that edge.
    const double u = offset - 100, v = 100 - offset;
    switch (position) {
        case kPlaceLeftTop: return {u, u, -100, -100};
        case kPlaceTop: return {0, u, 0, -100};
        case kPlaceRightTop: return {v, u, 100, -100};
        case kPlaceRight: return {v, 0, 100, 0};
        case kPlaceRightBottom: return {v, v, 100, 100};
        case kPlaceBottom: return {0, v, 0, 100};
        case kPlaceLeftBottom: return {u, v, -100, 100};
        case kPlaceLeft: return {u, 0, -100, 0};
        default: return {0, 0, 0, 0};
    }
}

namespace {
// Rounds like the authoring tool's Round: halves go to the even neighbour. Out-of-range and NaN
// values are clamped, so the caller's 64-bit sums stay exact.
int64_t RoundEven(double v) {
    if (std::isnan(v)) return 0;
    // Bounded so the rounded value and the few terms Axis adds to it stay far inside the 64-bit
    // range.
    constexpr double kLimit = 4.0e15;
    return int64_t(std::nearbyint(std::clamp(v, -kLimit, kLimit)));
}

int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Puts the anchor point along the span, then moves back by the part of the item that alignment
// sets before it. For example, begin 0, end 1000, anchor -80 and size 200: the anchor lies at 100.
// Align -100 subtracts 0, giving 100. Align 0 subtracts 100, giving 0. Align 100 subtracts 200,
// giving -100.
int64_t Axis(int32_t begin, int32_t end, double anchor, double align, double size) {
    const double extent = double(int64_t(end) - begin);
    return RoundEven((anchor / 100 + 1) * extent / 2) + begin -
           RoundEven(size * (align + 100) / 200);
}
}  // namespace

TPoint PlaceItem(const TRect& r, const TPlacement& p, double width, double height) {
    return {Clamp32(Axis(r.left, r.right, p.anchorX, p.alignX, width)),
            Clamp32(Axis(r.top, r.bottom, p.anchorY, p.alignY, height))};
}

int32_t PanelPositionFromName(std::u16string_view name) {
    static constexpr std::u16string_view kNames[] = {u"left-top",     u"top",    u"right-top",
                                                     u"right",        u"right-bottom", u"bottom",
                                                     u"left-bottom",  u"left",   u"center"};
    // The array index is the position number, so "center" yields 8, the same value as unmatched
    // text.
    for (int32_t i = 0; i < 9; ++i)
        if (SameTextIgnoreCase(name, kNames[i])) return i;
    return kPlaceCentre;
}

int32_t LogoPosition(int32_t value) {
    switch (value) {
        case 0: return kPlaceLeft;
        case 1: return kPlaceTop;
        case 2: return kPlaceRight;
        case 3: return kPlaceBottom;
        case 5: return kPlaceLeftTop;
        case 6: return kPlaceRightTop;
        case 7: return kPlaceRightBottom;
        case 8: return kPlaceLeftBottom;
        // Values 4 and anything outside 0 to 8 land here.
        default: return kPlaceCentre;
    }
}

}  // namespace vix
