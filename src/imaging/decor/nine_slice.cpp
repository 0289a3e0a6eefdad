/*
 * Draws a nine-slice skin into a 32-bit target. The source rectangle and the target rectangle are
 * each cut into a 3 × 3 grid by the same four margins. Cells of equal size are copied 1:1, the
 * others are bilinearly stretched, or the centre is filled with one colour. Every pixel is
 * composited over the target with an 8-bit blend. Sampling uses 16-bit fixed-point weights, and
 * all reads are clamped to the skin.
 */
#include "imaging/decor/nine_slice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vix {

// Splits [a, b) into margin, middle and margin spans, each margin clamped to [0, b - a]. Example:
// a = 0, b = 10, m1 = 3, m2 = 2 give [0,3), [3,8) and [8,10).
void NineSliceCells(int a, int b, int m1, int m2, TNineSliceSpan cells[3]) {
    // 64-bit so that margins and sides near the int limits cannot overflow.
    const int64_t size = std::max<int64_t>(0, int64_t(b) - a);
    const int64_t l = std::clamp<int64_t>(m1, 0, size), r = std::clamp<int64_t>(m2, 0, size);
    cells[0] = {a, int(a + l)};
    cells[1] = {int(a + l), int(b - r)};
    cells[2] = {int(b - r), b};
}

TNineSliceSample NineSliceSample(int i, int n, int m) {
    // Maps target index i of n onto [0, m - 1], so both end pixels hit the end source pixels, and
    // returns the whole source index plus the fraction as a 0..65535 weight. Example: n = 5, m =
    // 3, i = 1 give t = 0.5, whole 0 and weight 32768 once the half is rounded to even. A side of
    // one pixel or less always samples index 0 with weight 0.
    if (n <= 1 || m <= 1) return {0, 0};
    const double t = double(i) * double(m - 1) / double(n - 1);
    const double whole = std::trunc(t);
    // Ties to even, as the drawing has always rounded.
    double w = std::nearbyint((t - whole) * 65536.0 - 0.5);
    return {int(whole), int(std::clamp(w, 0.0, 65535.0))};
}

void NineSliceBlend(uint8_t* d, const uint8_t* s) {
    // Alpha sits in byte 3. A clear source changes nothing; an opaque source, or a clear target,
    // is copied as it is.
    const int as = s[3], ad = d[3];
    if (as == 0) return;
    if (as == 255 || ad == 0) {
        std::memcpy(d, s, 4);
        return;
    }
    if (ad == 255) {
        // An opaque target moves each channel toward the source by as/256 of the gap, and its
        // alpha stays 255. Example: d = 100, s = 200, as = 128 give 150.
        for (int ch = 0; ch < 3; ++ch) d[ch] = uint8_t(d[ch] + ((as * (s[ch] - d[ch])) >> 8));
        return;
    }
    // In the general case f is the combined alpha, as + ad - ad·as/256, and k is its reciprocal in
    // 16.16 fixed point. Example: as = ad = 128 give f = 192, k = 341 and a new alpha of 192.
    const int f = as + ad - ((ad * as) >> 8);
    const int k = 65536 / f;
    for (int ch = 0; ch < 3; ++ch) {
        const int64_t v = (int64_t(k) * (ad * d[ch] + as * (s[ch] - (ad * d[ch]) / 256))) >> 16;
        d[ch] = uint8_t(std::clamp<int64_t>(v, 0, 255));
    }
    d[3] = uint8_t(std::min(f, 255));
}

namespace {

const uint8_t* Pixel(const TSysBitmap& b, int x, int y) { return b.RowAddress(y) + size_t(x) * 4; }

// Interpolates with a 16-bit weight; the division truncates toward zero.
uint8_t Lerp(int a, int b, int w) { return uint8_t(a + (int64_t(w) * (b - a)) / 65536); }

void StretchCell(TSysBitmap& target, const TRect& to, const TRect& visible, const TSysBitmap& skin,
                 const TRect& from) {
    // Neighbours stay inside the source cell and the skin.
    const TRect limit = from.Intersect({0, 0, skin.Width(), skin.Height()});
    if (limit.IsEmpty()) return;
    // Sampling uses the full cell sizes, so a clipped visible part reads the same source positions
    // as an unclipped draw.
    const int n = to.Width(), m = from.Width(), nh = to.Height(), mh = from.Height();
    for (int y = visible.top; y < visible.bottom; ++y) {
        const TNineSliceSample sy = NineSliceSample(y - to.top, nh, mh);
        const int y0 = std::clamp(from.top + sy.first, limit.top, limit.bottom - 1);
        // At the last row or column the +1 neighbour clamps back onto the same pixel.
        const int y1 = std::clamp(from.top + sy.first + 1, limit.top, limit.bottom - 1);
        uint8_t* out = target.RowAddress(y) + size_t(visible.left) * 4;
        for (int x = visible.left; x < visible.right; ++x, out += 4) {
            const TNineSliceSample sx = NineSliceSample(x - to.left, n, m);
            const int x0 = std::clamp(from.left + sx.first, limit.left, limit.right - 1);
            const int x1 = std::clamp(from.left + sx.first + 1, limit.left, limit.right - 1);
            const uint8_t *p00 = Pixel(skin, x0, y0), *p10 = Pixel(skin, x1, y0);
            const uint8_t *p01 = Pixel(skin, x0, y1), *p11 = Pixel(skin, x1, y1);
            uint8_t px[4];
            for (int ch = 0; ch < 4; ++ch) {
                const uint8_t upper = Lerp(p00[ch], p10[ch], sx.weight);
                const uint8_t lower = Lerp(p01[ch], p11[ch], sx.weight);
                px[ch] = Lerp(upper, lower, sy.weight);
            }
            NineSliceBlend(out, px);
        }
    }
}

void CopyCell(TSysBitmap& target, const TRect& to, const TRect& visible, const TSysBitmap& skin,
              const TRect& from) {
    // Copies each pixel from the matching source pixel, skipping any that would read outside the
    // skin.
    const TRect skinBounds{0, 0, skin.Width(), skin.Height()};
    for (int y = visible.top; y < visible.bottom; ++y) {
        const int sy = from.top + (y - to.top);
        if (sy < skinBounds.top || sy >= skinBounds.bottom) continue;
        for (int x = visible.left; x < visible.right; ++x) {
            const int sx = from.left + (x - to.left);
            if (sx < skinBounds.left || sx >= skinBounds.right) continue;
            NineSliceBlend(target.RowAddress(y) + size_t(x) * 4, Pixel(skin, sx, sy));
        }
    }
}

void FillCell(TSysBitmap& target, const TRect& visible, const TSysBitmap& skin, const TRect& from) {
    // Fills with the colour of the source cell's top-left pixel; nothing is drawn when that pixel
    // lies outside the skin or is fully transparent.
    if (from.left < 0 || from.top < 0 || from.left >= skin.Width() || from.top >= skin.Height())
        return;
    const uint8_t* colour = Pixel(skin, from.left, from.top);
    if (colour[3] == 0) return;
    for (int y = visible.top; y < visible.bottom; ++y) {
        uint8_t* out = target.RowAddress(y) + size_t(visible.left) * 4;
        for (int x = visible.left; x < visible.right; ++x, out += 4) {
            if (colour[3] == 255)
                std::memcpy(out, colour, 4);
            else
                NineSliceBlend(out, colour);
        }
    }
}

}  // namespace

void DrawNineSlice(TSysBitmap& target, const TRect& targetRect, const TRect& clip,
                   const TNineSlice& slice) {
    // Both bitmaps must be A8R8G8B8; otherwise nothing is drawn.
    if (!slice.skin || slice.skin->Format() != FormatA8R8G8B8() ||
        target.Format() != FormatA8R8G8B8())
        return;
    const TRect bounds =
        targetRect.Intersect(clip).Intersect({0, 0, target.Width(), target.Height()});
    if (bounds.IsEmpty()) return;
    TNineSliceSpan tx[3], ty[3], sx[3], sy[3];
    // Target and source are split with the same margins, so the corner cells keep their size and
    // only the middle row and column change size.
    NineSliceCells(targetRect.left, targetRect.right, slice.marginLeft, slice.marginRight, tx);
    NineSliceCells(targetRect.top, targetRect.bottom, slice.marginTop, slice.marginBottom, ty);
    NineSliceCells(slice.source.left, slice.source.right, slice.marginLeft, slice.marginRight, sx);
    NineSliceCells(slice.source.top, slice.source.bottom, slice.marginTop, slice.marginBottom, sy);
    // Cells are drawn row by row from the top left; where clamped margins make cells overlap,
    // later cells blend over earlier ones.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const TRect to{tx[col].begin, ty[row].begin, tx[col].end, ty[row].end};
            const TRect from{sx[col].begin, sy[row].begin, sx[col].end, sy[row].end};
            if (to.IsEmpty() || from.IsEmpty()) continue;
            const TRect visible = to.Intersect(bounds);
            if (visible.IsEmpty()) continue;
            // The centre cell is filled with one colour when the flag is set; otherwise a cell
            // whose two sizes match is copied, and the rest are stretched.
            if (row == 1 && col == 1 && (slice.flags & kNineSliceSolidCentre))
                FillCell(target, visible, *slice.skin, from);
            else if (to.Width() == from.Width() && to.Height() == from.Height())
                CopyCell(target, to, visible, *slice.skin, from);
            else
                StretchCell(target, to, visible, *slice.skin, from);
        }
    }
}

void DrawNineSlice(TSysBitmap& target, const TRect& targetRect, const TNineSlice& slice) {
    // The clip is the whole target.
    DrawNineSlice(target, targetRect, {0, 0, target.Width(), target.Height()}, slice);
}

}  // namespace vix
