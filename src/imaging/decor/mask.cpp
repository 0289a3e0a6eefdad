/*
 * Draws preset masks into an R8G8B8 bitmap with the same value in all three channels: shape 1 is
 * an ellipse filling the size, shape 0 a rectangle with rounded corners. Each pixel's distance to
 * the edge goes through MaskEdgeValue, which turns the soft band into an eased ramp.
 */
#include "imaging/decor/mask.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/decor/decor_limits.h"

namespace vix {

namespace {

float Percent(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 100.0f) : 0.0f; }

}  // namespace

uint8_t MaskEdgeValue(double f, double d, double e) {
    if (f < d - e) return 255;
    if (f > d || e <= 0) return 0;
    // t runs from 0 at the band's inner edge to 1 at the outer edge. f = d - e gives 255 and f = d
    // gives 0; the midpoint f = d - e/2 gives t = 0.5 and ease 0.5, so 255 - 128 = 127.
    const double t = (e + f - d) / e;
    const double ease = t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    return uint8_t(std::clamp(255 - std::lround(255 * ease), 0L, 255L));
}

OwnPtr<TImage> TMaskGenerator::Generate(const TPresetMaskParams& params, std::string* why) const {
    auto fail = [&](const char* reason) -> OwnPtr<TImage> {
        if (why) *why = reason;
        return nullptr;
    };
    const int w = params.width, h = params.height;
    if (!DecorSizeFits(w, h)) return fail("mask size out of range");
    if (params.shape > 1) return fail("unknown mask shape");
    OwnPtr<TSysBitmap> bmp = NewSysBitmap(w, h, FormatR8G8B8());
    if (!bmp) return fail("no bitmap");
    const double softness = Percent(params.softness), corner = Percent(params.corner);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const int half = std::min(w / 2, h / 2);
    std::vector<uint8_t> row(static_cast<size_t>(w));

    if (params.shape == 1) {
        // Vertical distances are scaled by w/h, so the ellipse becomes a circle of radius cx in
        // horizontal units; the band is softness percent of half the shorter side.
        const double k = double(w) / double(h);
        const double e = half * softness / 100;
        for (int y = 0; y < h; ++y) {
            const double dy = (y - cy) * k;
            for (int x = 0; x < w; ++x)
                row[size_t(x)] = MaskEdgeValue(std::hypot(x - cx, dy), cx, e);
            uint8_t* dst = bmp->RowAddress(y);
            for (int x = 0; x < w; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = row[size_t(x)];
            if (yield && !yield()) break;
        }
    } else {
        // The corner radius n is corner percent of half the shorter side, truncated, and the band
        // adds 1 so it is never zero wide. Corner pixels measure from their corner's circle centre
        // against n; other edge pixels measure from the centre line against cy or cx. Example: h =
        // 100 and n > 0 give cy = 49.5, so row 0 between the corners has f = d and gets 0.
        const int n = int(half * corner / 100);
        const double e = n * softness / 100 + 1;
        for (int y = 0; y < h; ++y) {
            const bool top = y < n, bottom = y >= h - n;
            for (int x = 0; x < w; ++x) {
                const bool left = x < n, right = x >= w - n;
                uint8_t v = 255;
                if ((top || bottom) && (left || right)) {
                    const double ccx = left ? n : w - n - 1, ccy = top ? n : h - n - 1;
                    v = MaskEdgeValue(std::hypot(x - ccx, y - ccy), n, e);
                } else if (top || bottom) {
                    v = MaskEdgeValue(std::fabs(y - cy), cy, e);
                } else if (left || right) {
                    v = MaskEdgeValue(std::fabs(x - cx), cx, e);
                }
                row[size_t(x)] = v;
            }
            uint8_t* dst = bmp->RowAddress(y);
            for (int x = 0; x < w; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = row[size_t(x)];
            if (yield && !yield()) break;
        }
    }
    return ImageFromBitmap(OwnPtr<TBitmap>(bmp.release()), PresetMaskKey(params));
}

}  // namespace vix
