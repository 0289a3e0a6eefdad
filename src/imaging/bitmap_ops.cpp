/*
 * Implements pixel operations on row-addressed bitmaps of 32 bits (B, G, R, A in memory) or 24
 * bits per pixel: grey and sepia toning, mask building, alpha and colour analysis, rotations,
 * tiling, straight-alpha blending and an HSL adjustment. Loops take each row from RowAddress and
 * step 3 or 4 bytes per pixel. ForRows wraps the per-row progress pattern, and operations that
 * report progress stop when ReportProgress answers false, keeping the rows already written. Both
 * blend functions share one lazily built table of output alpha, target weight and reciprocal.
 * Desaturate reports nothing, and AdjustHSL polls a caller-supplied yield hook after each row.
 */
#include "imaging/bitmap_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "base/exceptions.h"

namespace vix {

namespace {

void RequireFormat(const TBitmap& b, PixelFormat f) {
    VIX_ASSERT(b.Format() == f, "Assertion failure");
}
void Require32(const TBitmap& b) { VIX_ASSERT(b.BytesPerPixel() == 4, "Assertion failure"); }

// A pixel counts as neutral when every pair of its three colour bytes differs by at most 2, so
// (100, 101, 102) is neutral and (100, 100, 103) is not.
bool Neutral(const uint8_t* p) {
    return std::abs(p[2] - p[1]) < 3 && std::abs(p[2] - p[0]) < 3 && std::abs(p[1] - p[0]) < 3;
}

// The weights add up to 1024, so after the shift white stays 255 (255 × 1024 >> 10) and black
// stays 0. Red (p[2]) and green carry most of the weight.
unsigned Luma(const uint8_t* p) { return (306u * p[2] + 601u * p[1] + 117u * p[0]) >> 10; }

// Runs fn(row pointer, y) for every row with progress from..to; false when stopped.
template <class Fn>
bool ForRows(const TSysBitmap& b, double from, double to, Fn fn) {
    const int h = b.Height();
    for (int y = 0; y < h; ++y) {
        // Progress runs linearly from 'from' to 'to' over the rows, so two passes can share one
        // bar: 0..0.5, then 0.5..1.
        if (!b.ReportProgress(from + (to - from) * y / h)) return false;
        fn(b.RowAddress(y), y);
    }
    return b.ReportProgress(to);
}

}  // namespace

void SetAlphaRect(TSysBitmap& bitmap, const TRect& rectIn, uint8_t alpha) {
    Require32(bitmap);
    // Clipping to the bitmap first lets callers pass any rectangle. A rectangle wholly outside
    // ends up empty and returns without touching the progress callback.
    const TRect r = rectIn.Intersect({0, 0, bitmap.Width(), bitmap.Height()});
    if (r.IsEmpty()) return;
    for (int y = r.top; y < r.bottom; ++y) {
        if (!bitmap.ReportProgress(double(y - r.top) / r.Height())) return;
        uint8_t* p = bitmap.RowAddress(y) + size_t(r.left) * 4;
        for (int x = r.left; x < r.right; ++x, p += 4) p[3] = alpha;
    }
    bitmap.ReportProgress(1);
}

void ToGrayscale(TSysBitmap& bitmap) {
    RequireFormat(bitmap, FormatA8R8G8B8());
    const int w = bitmap.Width();
    // Writes the same luma into B, G and R and leaves alpha unchanged.
    ForRows(bitmap, 0, 1, [w](uint8_t* p, int) {
        for (int x = 0; x < w; ++x, p += 4) p[0] = p[1] = p[2] = uint8_t(Luma(p));
    });
}

void ToSepia(TSysBitmap& bitmap) {
    RequireFormat(bitmap, FormatA8R8G8B8());
    const int w = bitmap.Width();
    ForRows(bitmap, 0, 1, [w](uint8_t* p, int) {
        for (int x = 0; x < w; ++x, p += 4) {
            const int y = int(Luma(p));
            // Luma above 101 takes the bright curve and anything else the dark curve. At luma 200:
            // g = (200×110 >> 7) + 36 = 207, b = 207 + 34 − 43 = 198, r = 207 + 47 − 37 = 217. At
            // luma 0 the result is (b, g, r) = (29, 36, 45).
            const bool bright = y > 101;
            const int g = ((y * (bright ? 110 : 106)) >> 7) + 36;
            const int b = bright ? g + ((y * 22) >> 7) - 43 : g - ((y * 24) >> 7) - 7;
            const int r = bright ? g + 47 - ((y * 24) >> 7) : g + 9 + ((y * 27) >> 7);
            p[0] = uint8_t(std::clamp(b, 0, 255));
            p[1] = uint8_t(std::clamp(g, 0, 255));
            p[2] = uint8_t(std::clamp(r, 0, 255));
        }
    });
}

namespace {
void MaskPixel(const uint8_t* s, uint8_t* d, bool neutral) {
    // Alpha becomes the largest colour byte, and colours are scaled so that this byte reaches 255.
    // Source (B, G, R) = (50, 100, 200) gives (63, 127, 255) with alpha 200. Raising a max of 0 to
    // 1 keeps the division defined for black pixels.
    int a = std::max({s[0], s[1], s[2]});
    if (a < 2) a = 1;
    if (neutral) {
        d[0] = d[1] = d[2] = 255;
    } else {
        // The bytes are read into locals before any write, so s and d may be the same pixel, as
        // they are in MaskFromColorInPlace.
        const uint8_t b = s[0], g = s[1], r = s[2];
        d[0] = uint8_t(b * 255 / a);
        d[1] = uint8_t(g * 255 / a);
        d[2] = uint8_t(r * 255 / a);
    }
    d[3] = uint8_t(a);
}
}  // namespace

void MaskFromColor(const TSysBitmap& source, TSysBitmap& target) {
    RequireFormat(source, FormatR8G8B8());
    RequireFormat(target, FormatA8R8G8B8());
    VIX_ASSERT(source.Width() == target.Width() && source.Height() == target.Height(),
               "Assertion failure");
    const int w = source.Width();
    // The first pass only decides whether the whole picture is neutral. The inner loop quits once
    // a pixel fails, but the row walk still goes on to report progress up to 0.5.
    bool neutral = true;
    if (!ForRows(source, 0, 0.5, [&](uint8_t* p, int) {
            for (int x = 0; x < w && neutral; ++x, p += 3) neutral = Neutral(p);
        }))
        return;
    // The second pass converts 3-byte source pixels into 4-byte target pixels, sharing one neutral
    // decision for the whole picture.
    for (int y = 0; y < source.Height(); ++y) {
        if (!source.ReportProgress(0.5 + 0.5 * y / source.Height())) return;
        const uint8_t* s = source.RowAddress(y);
        uint8_t* d = target.RowAddress(y);
        for (int x = 0; x < w; ++x, s += 3, d += 4) MaskPixel(s, d, neutral);
    }
    source.ReportProgress(1);
}

bool AnalyzeAlpha(const TSysBitmap& bitmap, bool& grey) {
    RequireFormat(bitmap, FormatA8R8G8B8());
    const int w = bitmap.Width();
    bool seen0 = false, seen255 = false;
    grey = true;
    for (int y = 0; y < bitmap.Height(); ++y) {
        if (!bitmap.ReportProgress(double(y) / bitmap.Height())) return false;
        const uint8_t* p = bitmap.RowAddress(y);
        for (int x = 0; x < w; ++x, p += 4) {
            // Any alpha other than 0 or 255 answers false at once, leaving grey as it stood at
            // that pixel.
            if (p[3] != 0 && p[3] != 255) return false;
            (p[3] == 0 ? seen0 : seen255) = true;
            if (grey && !Neutral(p)) grey = false;
        }
    }
    bitmap.ReportProgress(1);
    // Only a picture that mixes fully transparent and fully opaque pixels answers false here. A
    // picture with no rows answers true with grey still true.
    return !(seen0 && seen255);
}

void MaskFromColorInPlace(TSysBitmap& bitmap, bool grey) {
    RequireFormat(bitmap, FormatA8R8G8B8());
    const int w = bitmap.Width();
    ForRows(bitmap, 0, 1, [&](uint8_t* p, int) {
        for (int x = 0; x < w; ++x, p += 4) MaskPixel(p, p, grey);
    });
}

bool IsSingleColor(const TSysBitmap& bitmap) {
    RequireFormat(bitmap, FormatA8R8G8B8());
    const int w = bitmap.Width();
    bool found = false;
    uint8_t ref[3] = {};
    for (int y = 0; y < bitmap.Height(); ++y) {
        if (!bitmap.ReportProgress(double(y) / bitmap.Height())) return false;
        const uint8_t* p = bitmap.RowAddress(y);
        for (int x = 0; x < w; ++x, p += 4) {
            // Fully transparent pixels are ignored, so a bitmap with no visible pixel counts as
            // single-coloured. Only B, G and R are compared.
            if (p[3] == 0) continue;
            if (!found) {
                std::memcpy(ref, p, 3);
                found = true;
            } else if (std::memcmp(ref, p, 3) != 0) {
                return false;
            }
        }
    }
    bitmap.ReportProgress(1);
    return true;
}

void Whiten(TSysBitmap& bitmap) {
    RequireFormat(bitmap, FormatA8R8G8B8());
    const int w = bitmap.Width();
    ForRows(bitmap, 0, 1, [w](uint8_t* p, int) {
        for (int x = 0; x < w; ++x, p += 4) p[0] = p[1] = p[2] = 255;
    });
}

void Rotate180(TSysBitmap& bitmap) {
    const size_t bpp = size_t(bitmap.BytesPerPixel());
    VIX_ASSERT(bpp == 3 || bpp == 4, "Assertion failure");
    const int w = bitmap.Width(), h = bitmap.Height();
    uint8_t tmp[4];
    // Each step swaps row i with row j mirrored, so h/2 steps cover the picture. The progress
    // factor of 2 makes this reach about 1 halfway down.
    for (int i = 0, j = h - 1; j >= i; ++i, --j) {
        if (!bitmap.ReportProgress(2.0 * i / h)) return;
        uint8_t* a = bitmap.RowAddress(i);
        uint8_t* b = bitmap.RowAddress(j);
        // When both indices meet on the middle row of an odd height, only half of it is swapped so
        // that no pair is swapped twice. For an odd width the centre pixel stays where it is.
        const int n = i == j ? w / 2 : w;
        for (int k = 0; k < n; ++k) {
            uint8_t* p = a + size_t(k) * bpp;
            uint8_t* q = b + size_t(w - 1 - k) * bpp;
            std::memcpy(tmp, p, bpp);
            std::memcpy(p, q, bpp);
            std::memcpy(q, tmp, bpp);
        }
    }
    bitmap.ReportProgress(1);
}

namespace {
// Target row y is source column y. Clockwise, target pixel x comes from source row sh − 1 − x, so
// the source's bottom-left ends up top-left. Counter-clockwise it comes from row x and column sw −
// 1 − y, so the source's top-right ends up top-left. The target must already have swapped
// dimensions and the same pixel size.
template <bool Clockwise>
void RotateQuarter(const TSysBitmap& source, TSysBitmap& target) {
    const size_t bpp = size_t(source.BytesPerPixel());
    VIX_ASSERT((bpp == 3 || bpp == 4) && target.BytesPerPixel() == int(bpp), "Assertion failure");
    const int sw = source.Width(), sh = source.Height();
    VIX_ASSERT(target.Width() == sh && target.Height() == sw, "Assertion failure");
    for (int y = 0; y < sw; ++y) {
        if (!target.ReportProgress(double(y) / sw)) return;
        uint8_t* d = target.RowAddress(y);
        for (int x = 0; x < sh; ++x, d += bpp) {
            const uint8_t* s = Clockwise ? source.RowAddress(sh - 1 - x) + size_t(y) * bpp
                                         : source.RowAddress(x) + size_t(sw - 1 - y) * bpp;
            std::memcpy(d, s, bpp);
        }
    }
    target.ReportProgress(1);
}
}  // namespace

void Rotate90CW(const TSysBitmap& source, TSysBitmap& target) { RotateQuarter<true>(source, target); }
void Rotate90CCW(const TSysBitmap& source, TSysBitmap& target) {
    RotateQuarter<false>(source, target);
}

namespace {
void DesaturateImpl(TSysBitmap* bitmap, bool dim) {
    if (!bitmap || bitmap->BytesPerPixel() != 4) return;
    const int w = bitmap->Width();
    for (int y = 0; y < bitmap->Height(); ++y) {
        uint8_t* p = bitmap->RowAddress(y);
        for (int x = 0; x < w; ++x, p += 4) {
            // A plain average of the three channels. The dimmed variant also divides alpha by 4,
            // so 255 becomes 63.
            p[0] = p[1] = p[2] = uint8_t((p[0] + p[1] + p[2]) / 3);
            if (dim) p[3] = uint8_t(p[3] >> 2);
        }
    }
}
}  // namespace

void Desaturate(TSysBitmap* bitmap) { DesaturateImpl(bitmap, false); }
void DesaturateDimmed(TSysBitmap* bitmap) { DesaturateImpl(bitmap, true); }

void TileRect(TSysBitmap& target, const TSysBitmap& source, const TRect& targetRect, TPoint phase,
              const TRect& sourceRect) {
    Require32(target);
    Require32(source);
    const int tw = sourceRect.Width(), th = sourceRect.Height();
    if (tw <= 0 || th <= 0 || targetRect.IsEmpty()) return;
    // The phase is reduced to 0..tile − 1 even when negative: tw = 10, phase.x = −3 gives −3 % 10
    // = −3, then 7. The grid starts one tile before the rectangle so that partly covered tiles at
    // the left and top are drawn too.
    int px = phase.x % tw, py = phase.y % th;
    if (px < 0) px += tw;
    if (py < 0) py += th;
    // The coordinates are 64-bit so that stepping past a rectangle near the int limit cannot
    // overflow.
    for (int64_t y = int64_t(targetRect.top) + py - th; y < targetRect.bottom; y += th) {
        for (int64_t x = int64_t(targetRect.left) + px - tw; x < targetRect.right; x += tw) {
            const TRect tile = TRect::FromSize(int(x), int(y), tw, th).Intersect(targetRect);
            if (tile.IsEmpty()) continue;
            // A tile clipped on its left or top edge reads from the source point shifted by the
            // same amount, which keeps the pattern continuous across the clip.
            target.CopyRect(tile, source,
                            {sourceRect.left + tile.left - int(x), sourceRect.top + tile.top - int(y)});
        }
    }
}

void TileRectInBounds(TSysBitmap& target, const TSysBitmap& source, const TRect& targetRect,
                      const TRect& bounds, const TRect& sourceRect) {
    const TRect clipped = targetRect.Intersect(bounds);
    if (clipped.IsEmpty()) return;
    // The phase bounds − clipped is never positive and is reduced by TileRect, so tile edges fall
    // at bounds.left + k × width whatever part of the bounds is drawn.
    TileRect(target, source, clipped, {bounds.left - clipped.left, bounds.top - clipped.top},
             sourceRect);
}

namespace {

struct TBlendEntry {
    uint32_t k;       // 2^20 / output alpha
    uint8_t alpha;    // output alpha
    uint8_t weight;   // target weight
};

// Indexed by target alpha * 256 + source alpha; built once.
const TBlendEntry* BlendTable() {
    // A function-local static is initialised once, and the language makes that initialisation
    // thread-safe.
    static std::unique_ptr<TBlendEntry[]> table = [] {
        auto t = std::make_unique<TBlendEntry[]>(65536);
        for (int ad = 0; ad < 256; ++ad) {
            for (int as = 0; as < 256; ++as) {
                // ao is the usual "over" alpha and w is the target colour's share of it. For ad =
                // as = 128: ao = 255 − 127×127/255 = 192 and w = 128×127/255 = 63.
                const int ao = 255 - (255 - as) * (255 - ad) / 255;
                const int w = ad * (255 - as) / 255;
                // Both alphas 0 give an output alpha of 0: no weight exists, and that pair
                // never blends (a transparent source leaves the target).
                uint32_t k = ao > 0 ? uint32_t(std::lround(1048576.0 / ao)) : 0;
                // When the output alpha is 255, 2^20/255 rounds to 4112, and white over white
                // would give (65025 × 4112) >> 20 = 254. 4113 gives 255.
                if (k == 4112) k = 4113;
                t[size_t(ad * 256 + as)] = {k, uint8_t(ao), uint8_t(w)};
            }
        }
        return t;
    }();
    return table.get();
}

}  // namespace

bool AlphaBlendRect(TSysBitmap& target, int x, int y, const TSysBitmap& source, int sx, int sy,
                    int w, int h) {
    Require32(target);
    Require32(source);
    TRect dest = TRect::FromSize(x, y, w, h);
    TPoint sp{sx, sy};
    if (!ClipCopyRect(target.Width(), target.Height(), source.Width(), source.Height(), dest, sp))
        return false;
    const TBlendEntry* table = BlendTable();
    for (int r = 0; r < dest.Height(); ++r) {
        uint8_t* d = target.RowAddress(dest.top + r) + size_t(dest.left) * 4;
        const uint8_t* s = source.RowAddress(sp.y + r) + size_t(sp.x) * 4;
        for (int c = 0; c < dest.Width(); ++c, d += 4, s += 4) {
            const unsigned as = s[3], ad = d[3];
            // A transparent source leaves the pixel unchanged. An opaque source or a transparent
            // target makes the source the result exactly, so both skip the table.
            if (as == 0) continue;
            if (as == 255 || ad == 0) {
                std::memcpy(d, s, 4);
                continue;
            }
            const TBlendEntry& e = table[ad * 256 + as];
            for (int ch = 0; ch < 3; ++ch)
                d[ch] = uint8_t((uint64_t(e.weight * d[ch] + as * s[ch]) * e.k) >> 20);
            d[3] = e.alpha;
        }
    }
    return true;
}

void AlphaBlendPixel(uint8_t* d, uint32_t colour) {
    const unsigned as = colour >> 24, ad = d[3];
    if (as == 0) return;
    // The packed 0xAARRGGBB colour is unpacked into the memory order B, G, R, A so that it can go
    // through the same path as AlphaBlendRect.
    const uint8_t s[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(as)};
    if (as == 255 || ad == 0) {
        std::memcpy(d, s, 4);
        return;
    }
    const TBlendEntry& e = BlendTable()[ad * 256 + as];
    for (int ch = 0; ch < 3; ++ch)
        d[ch] = uint8_t((uint64_t(e.weight * d[ch] + as * s[ch]) * e.k) >> 20);
    d[3] = e.alpha;
}

void AdjustHSL(TSysBitmap& bitmap, const TRect& rectIn, int lightness, int saturation, int hue,
               const TYieldHook& yield) {
    if (bitmap.Format() != FormatA8R8G8B8()) return;
    if (lightness == 0 && saturation == 0 && hue == 0) return;
    const TRect rect = rectIn.Intersect({0, 0, bitmap.Width(), bitmap.Height()});
    // Hue moves on a circle of 256 steps and saturation and lightness on 0..255: +90° gives 64,
    // and +50% gives 128.
    const int dh = hue * 256 / 360, ds = saturation * 256 / 100, dl = lightness * 256 / 100;
    for (int y = rect.top; y < rect.bottom; ++y) {
        uint8_t* p = bitmap.RowAddress(y) + size_t(rect.left) * 4;
        for (int x = rect.left; x < rect.right; ++x, p += 4) {
            const double B = p[0], G = p[1], R = p[2];
            const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
            const double l = (mx + mn) / 2;
            double h = 0, s = 0;
            if (mx != mn) {
                const double d = mx - mn;
                // The 0..255 form of the HSL saturation formula, whose divisor depends on whether
                // lightness is above or below half.
                s = d * 255 / (l >= 128 ? 511 - mx - mn : mx + mn);
                h = 42.5 * (R == mx ? (G - B) / d : G == mx ? (B - R) / d + 2 : (R - G) / d + 4);
                if (h < 0) h += 255;
                if (h > 255) h -= 255;
            }
            int H = int(std::nearbyint(h)), S = int(std::nearbyint(s)), L = int(std::nearbyint(l));
            H += dh;
            if (H < 0) H += 256;
            if (H >= 256) H -= 256;
            S = std::clamp(S + ds, 0, 255);
            L = std::clamp(L + dl, 0, 255);
            // With zero saturation every channel is just the lightness, so hue plays no part.
            if (S == 0) {
                p[0] = p[1] = p[2] = uint8_t(L);
                continue;
            }
            // m1 and m2 are the lower and upper channel levels (0..1) for this lightness and
            // saturation. The helper f maps a hue position onto a rising ramp, a plateau, a
            // falling ramp or the floor.
            const double m2 = L >= 128 ? (S + L - S * L / 255.0) / 255.0 : L * (S + 255) / 65025.0;
            const double m1 = 2.0 * L / 255.0 - m2;
            auto f = [m1, m2](double hh) {
                if (hh > 255) hh -= 255;
                if (hh < 0) hh += 255;
                double v;
                if (hh < 42.5) v = m1 + (m2 - m1) * 6 * hh / 255;
                else if (hh < 127.5) v = m2;
                else if (hh < 170) v = m1 + (m2 - m1) * 6 * (170 - hh) / 255;
                else v = m1;
                return uint8_t(std::clamp(std::nearbyint(255 * v), 0.0, 255.0));
            };
            // Red and blue are read one third of the circle (85) on either side of green's hue.
            p[2] = f(H + 85);
            p[1] = f(H);
            p[0] = f(H - 85);
        }
        // The hook is polled once per finished row. A false answer stops the work, and the rows
        // already changed stay changed.
        if (yield && !yield()) return;
    }
}

}  // namespace vix
