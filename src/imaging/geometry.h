// Plain integer rectangles and points of the imaging code (pixels; right and bottom exclusive).
#pragma once

#include <algorithm>

namespace vix {

struct TPoint {
    int x = 0;
    int y = 0;
};

struct TRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static TRect FromSize(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    TRect Intersect(const TRect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    bool operator==(const TRect&) const = default;
};

}  // namespace vix
