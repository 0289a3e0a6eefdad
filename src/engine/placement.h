// Where the overlay puts the navigation panel and the logo: nine positions inside the slide
// rectangle with an offset from the anchored edge. One function for both, so a logo and a bar
// given the same position and offset line up.
//
// Threads: plain functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/geometry.h"

namespace vix {

// Anchor and alignment, each -100 (left or top) .. 0 (centre) .. 100 (right or bottom).
struct TPlacement {
    double anchorX = 0, anchorY = 0;
    double alignX = 0, alignY = 0;
};

// The nine positions: 0 left-top, 1 top, 2 right-top, 3 right, 4 right-bottom, 5 bottom,
// 6 left-bottom, 7 left, anything else the centre.
enum : int32_t {
    kPlaceLeftTop = 0,
    kPlaceTop = 1,
    kPlaceRightTop = 2,
    kPlaceRight = 3,
    kPlaceRightBottom = 4,
    kPlaceBottom = 5,
    kPlaceLeftBottom = 6,
    kPlaceLeft = 7,
    kPlaceCentre = 8,
};

// The anchor and alignment of a position with an offset (percent of half the rectangle from the
// anchored edge). NaN or infinite offsets count as 0.
TPlacement PlacementFor(int32_t position, double offset);

// The top-left corner of a width × height item (pixels, fractions allowed) placed in r. Computed
// in 64 bits and clamped to the 32-bit range, so huge rectangles or items never overflow.
TPoint PlaceItem(const TRect& r, const TPlacement& p, double width, double height);

// "opt_cp": the position named (case-insensitive), centre for any other text.
int32_t PanelPositionFromName(std::u16string_view name);
// "opt_logo_pos": 0 left, 1 top, 2 right, 3 bottom, 5 left-top, 6 right-top, 7 right-bottom,
// 8 left-bottom, any other value the centre.
int32_t LogoPosition(int32_t value);

}  // namespace vix
