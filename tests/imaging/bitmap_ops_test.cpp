/*
 * Tests pixel operations on 32-bit bitmaps stored as blue, green, red, alpha bytes, and on 24-bit
 * ones. Blending is checked against an integer reference formula with a fixed-point reciprocal,
 * and the single-pixel blend against the rectangle blend. Quarter and half turns are checked by
 * round trips. Colour filters, alpha analysis, masks from colour, phase-anchored tiling and HSL
 * adjustment are pinned to exact bytes. Two helpers build a one-pixel bitmap from its four bytes
 * and read back the bytes of any pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/exceptions.h"
#include "imaging/bitmap_ops.h"
#include "imaging_test_util.h"

namespace vix {
namespace {

using test::RandomBitmap;

// Bytes go into memory in the order blue, green, red, alpha, matching how every test here lists
// pixels.
OwnPtr<TSysBitmap> OnePixel(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    OwnPtr<TSysBitmap> bm = NewSysBitmap(1, 1, FormatA8R8G8B8());
    uint8_t* p = bm->RowAddress(0);
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    return bm;
}

// Returns as many bytes as the format has per pixel, so 24-bit pixels give three values.
std::vector<uint8_t> Px(const TSysBitmap& b, int x = 0, int y = 0) {
    const uint8_t* p = b.RowAddress(y) + x * b.BytesPerPixel();
    return {p, p + b.BytesPerPixel()};
}

TEST(AlphaBlendRect, Cases) {
    using V = std::vector<uint8_t>;
    struct Case {
        V target, source, result;
    } cases[] = {
        {{10, 20, 30, 200}, {255, 255, 255, 255}, {255, 255, 255, 255}},  // opaque source
        {{0, 0, 0, 255}, {255, 255, 255, 128}, {128, 128, 128, 255}},     // half white on black
        {{10, 20, 30, 0}, {40, 50, 60, 0}, {10, 20, 30, 0}},  // both transparent: no division by 0
        {{10, 20, 30, 0}, {40, 50, 60, 90}, {40, 50, 60, 90}},  // transparent target takes source
        {{10, 20, 30, 77}, {40, 50, 60, 0}, {10, 20, 30, 77}},  // transparent source leaves it
    };
    for (const auto& c : cases) {
        auto t = OnePixel(c.target[0], c.target[1], c.target[2], c.target[3]);
        auto s = OnePixel(c.source[0], c.source[1], c.source[2], c.source[3]);
        // True means some part of the rectangle overlapped the target and was blended.
        EXPECT_TRUE(AlphaBlendRect(*t, 0, 0, *s, 0, 0, 1, 1));
        EXPECT_EQ(Px(*t), c.result);
    }
}

TEST(AlphaBlendRect, MatchesTheFormulaEverywhereAndClips) {
    auto t = RandomBitmap(9, 7, FormatA8R8G8B8(), 11);
    auto s = RandomBitmap(5, 4, FormatA8R8G8B8(), 12);
    auto before = t->Clone();
    // With the source placed at 6,-1 on a 9 x 7 target, only target columns 6..8 and rows 0..2
    // change; they receive source columns 0..2 and rows 1..3.
    EXPECT_TRUE(AlphaBlendRect(*t, 6, -1, *s, 0, 0, 5, 4));  // cut at the right and top
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            const uint8_t* o = before->RowAddress(y) + x * 4;
            std::vector<uint8_t> want(o, o + 4);
            // sx and sy map a target pixel back to the source pixel blended onto it.
            const int sx = x - 6, sy = y + 1;
            if (x >= 6 && y < 3) {
                const uint8_t* sp = s->RowAddress(sy) + sx * 4;
                const int as = sp[3], ad = o[3];
                // An opaque source, or a visible source over a fully transparent target, is copied
                // unchanged; a transparent source leaves the target as it was.
                if (as == 255 || (ad == 0 && as != 0)) {
                    want.assign(sp, sp + 4);
                } else if (as != 0) {
                    // ao is the combined coverage and w is the target's weight under the source;
                    // half white (as 128) on opaque black gives ao 255 and w 127.
                    const int ao = 255 - (255 - as) * (255 - ad) / 255;
                    const int w = ad * (255 - as) / 255;
                    // k is 2^20 / ao rounded. For ao 255 it rounds to 4112, and then 255 × 255 ×
                    // 4112 >> 20 gives 254; with 4113 it gives 255, so full white stays full.
                    long k = std::lround(1048576.0 / ao);
                    if (k == 4112) k = 4113;
                    for (int ch = 0; ch < 3; ++ch)
                        want[ch] = uint8_t(((w * o[ch] + as * sp[ch]) * k) >> 20);
                    want[3] = uint8_t(ao);
                }
            }
            EXPECT_EQ(Px(*t, x, y), want) << x << "," << y;
        }
    }
    // A placement that starts at x 9, the target's width, overlaps nothing and reports false.
    EXPECT_FALSE(AlphaBlendRect(*t, 9, 0, *s, 0, 0, 5, 4));
}

TEST(AlphaBlendPixel, EqualsTheRectangleBlendOfOnePixel) {
    auto t = RandomBitmap(16, 16, FormatA8R8G8B8(), 21);
    auto s = RandomBitmap(16, 16, FormatA8R8G8B8(), 22);
    // Make the edge alphas common: 0 and 255 on either side.
    for (int i = 0; i < 16; ++i) {
        // Alpha alternates between 0 and 255 along row 0 of the target and row 1 of the source, so
        // each edge pairing occurs.
        t->RowAddress(0)[i * 4 + 3] = i % 2 ? 0 : 255;
        s->RowAddress(1)[i * 4 + 3] = i % 2 ? 255 : 0;
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint8_t* sp = s->RowAddress(y) + x * 4;
            auto a = OnePixel(t->RowAddress(y)[x * 4], t->RowAddress(y)[x * 4 + 1],
                              t->RowAddress(y)[x * 4 + 2], t->RowAddress(y)[x * 4 + 3]);
            auto b = a->Clone();
            auto src = OnePixel(sp[0], sp[1], sp[2], sp[3]);
            AlphaBlendRect(*a, 0, 0, *src, 0, 0, 1, 1);
            // The source pixel is packed with alpha in the top byte down to blue in the lowest,
            // from its bytes in memory.
            const uint32_t colour = uint32_t(sp[3]) << 24 | uint32_t(sp[2]) << 16 |
                                    uint32_t(sp[1]) << 8 | sp[0];
            AlphaBlendPixel(b->RowAddress(0), colour);
            EXPECT_EQ(Px(*a), std::vector<uint8_t>(b->RowAddress(0), b->RowAddress(0) + 4))
                << x << "," << y;
        }
    }
}

TEST(BitmapOps, QuarterTurns) {
    // [a b] turned clockwise is a above b.
    OwnPtr<TSysBitmap> ab = NewSysBitmap(2, 1, FormatA8R8G8B8());
    // Each four-byte pixel is filled with its own letter, so the first byte of a pixel tells which
    // source pixel landed there.
    std::memcpy(ab->RowAddress(0), "aaaabbbb", 8);
    OwnPtr<TSysBitmap> cw = NewSysBitmap(1, 2, FormatA8R8G8B8());
    Rotate90CW(*ab, *cw);
    EXPECT_EQ(cw->RowAddress(0)[0], 'a');
    EXPECT_EQ(cw->RowAddress(1)[0], 'b');

    for (PixelFormat f : {FormatR8G8B8(), FormatA8R8G8B8()}) {
        for (auto [w, h] : {std::pair{5, 3}, std::pair{4, 4}, std::pair{1, 6}}) {
            auto src = RandomBitmap(w, h, f, 13);
            // The turned copy has width and height swapped; back has the source's shape for the
            // reverse turn.
            OwnPtr<TSysBitmap> a = NewSysBitmap(h, w, f), back = NewSysBitmap(w, h, f);
            Rotate90CW(*src, *a);
            Rotate90CCW(*a, *back);
            EXPECT_TRUE(test::SamePixels(*back, *src));
            // Two quarter turns make a half turn.
            OwnPtr<TSysBitmap> twice = NewSysBitmap(w, h, f);
            // Turning the already turned copy clockwise again must match a half turn of the
            // source.
            Rotate90CW(*a, *twice);
            auto half = src->Clone();
            Rotate180(static_cast<TSysBitmap&>(*half));
            EXPECT_TRUE(test::SamePixels(*twice, *half)) << w << "x" << h;
        }
    }
}

TEST(BitmapOps, GreySepiaAndWhiten) {
    auto white = OnePixel(255, 255, 255, 9);
    // White stays white under grey conversion, and alpha is never touched.
    ToGrayscale(*white);
    EXPECT_EQ(Px(*white), (std::vector<uint8_t>{255, 255, 255, 9}));
    auto black = OnePixel(0, 0, 0, 1), full = OnePixel(255, 255, 255, 2);
    ToSepia(*black);
    ToSepia(*full);
    // Black does not stay black under sepia but gets these fixed tinted bytes, while white stays
    // white; alpha is kept in both.
    EXPECT_EQ(Px(*black), (std::vector<uint8_t>{29, 36, 45, 1}));
    EXPECT_EQ(Px(*full), (std::vector<uint8_t>{255, 255, 255, 2}));
    auto c = OnePixel(1, 2, 3, 4);
    // All three colour channels go to 255 and alpha stays 4.
    Whiten(*c);
    EXPECT_EQ(Px(*c), (std::vector<uint8_t>{255, 255, 255, 4}));
    auto d = OnePixel(30, 60, 90, 200);
    DesaturateDimmed(d.get());
    // Here the grey 60 equals the mean of 30, 60 and 90, and alpha drops from 200 to 50.
    EXPECT_EQ(Px(*d), (std::vector<uint8_t>{60, 60, 60, 50}));
    Desaturate(nullptr);  // does nothing
}

TEST(BitmapOps, AnalyzeAlphaAndSingleColour) {
    struct Case {
        uint8_t a0, a1;
        bool uniform;
    } cases[] = {{255, 255, true}, {0, 0, true}, {0, 255, false}, {255, 128, false}};
    for (const auto& c : cases) {
        OwnPtr<TSysBitmap> b = NewSysBitmap(2, 1, FormatA8R8G8B8());
        const uint8_t px[8] = {5, 5, 5, c.a0, 6, 6, 6, c.a1};
        std::memcpy(b->RowAddress(0), px, 8);
        bool grey = false;
        // The result is true only when both pixels have the same alpha; the grey flag is checked
        // only in those cases.
        EXPECT_EQ(AnalyzeAlpha(*b, grey), c.uniform);
        if (c.uniform) {
            EXPECT_TRUE(grey);
        }
    }
    OwnPtr<TSysBitmap> b = NewSysBitmap(2, 1, FormatA8R8G8B8());
    const uint8_t px[8] = {5, 5, 5, 255, 9, 9, 9, 0};  // the different one is invisible
    std::memcpy(b->RowAddress(0), px, 8);
    // The second pixel's different colour does not count while its alpha is 0; with alpha 1 it
    // makes the bitmap two-coloured.
    EXPECT_TRUE(IsSingleColor(*b));
    b->RowAddress(0)[7] = 1;
    EXPECT_FALSE(IsSingleColor(*b));
}

TEST(BitmapOps, MaskFromColor) {
    OwnPtr<TSysBitmap> src = NewSysBitmap(2, 1, FormatR8G8B8());
    OwnPtr<TSysBitmap> dst = NewSysBitmap(2, 1, FormatA8R8G8B8());
    // In every case here the result's alpha equals the source pixel's largest channel: 102 and 1
    // for these nearly grey pixels, whose colour becomes white.
    const uint8_t neutral[6] = {100, 101, 102, 0, 1, 0};
    std::memcpy(src->RowAddress(0), neutral, 6);
    MaskFromColor(*src, *dst);
    EXPECT_EQ(Px(*dst, 0), (std::vector<uint8_t>{255, 255, 255, 102}));
    EXPECT_EQ(Px(*dst, 1), (std::vector<uint8_t>{255, 255, 255, 1}));
    const uint8_t colour[6] = {0, 50, 100, 10, 10, 20};
    std::memcpy(src->RowAddress(0), colour, 6);
    MaskFromColor(*src, *dst);
    // Coloured pixels are scaled by 255 over their largest channel: 50 of 100 gives 127, and 10 of
    // 20 gives 127 too.
    EXPECT_EQ(Px(*dst, 0), (std::vector<uint8_t>{0, 127, 255, 100}));
    EXPECT_EQ(Px(*dst, 1), (std::vector<uint8_t>{127, 127, 255, 20}));
}

TEST(BitmapOps, TileRectRepeatsTheTileAnchoredAtThePhase) {
    auto src = RandomBitmap(6, 5, FormatA8R8G8B8(), 14);
    const TRect sr{1, 1, 4, 3};  // 3 x 2 tile
    // The phases include negative offsets and offsets larger than the 3 x 2 tile, to check that
    // they wrap.
    for (TPoint phase : {TPoint{0, 0}, TPoint{1, -1}, TPoint{7, 5}, TPoint{-4, -3}}) {
        auto dst = RandomBitmap(10, 7, FormatA8R8G8B8(), 15);
        auto before = dst->Clone();
        const TRect tr{2, 1, 9, 6};
        TileRect(*dst, *src, tr, phase, sr);
        // The remainder is kept non-negative, so mod(-4, 3) is 2 and not -1.
        auto mod = [](int a, int m) { return ((a % m) + m) % m; };
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 10; ++x) {
                const bool in = x >= tr.left && x < tr.right && y >= tr.top && y < tr.bottom;
                // Inside tr, the tile pixel is the offset from tr's corner minus the phase,
                // wrapped to 3 x 2. With phase 1,-1 at 2,1 this is column 1 + mod(-1, 3) = 3 and
                // row 1 + mod(1, 2) = 2; outside tr the old pixel must remain.
                const uint8_t* want =
                    in ? src->RowAddress(sr.top + mod(y - tr.top - phase.y, 2)) +
                             (sr.left + mod(x - tr.left - phase.x, 3)) * 4
                       : before->RowAddress(y) + x * 4;
                ASSERT_EQ(std::memcmp(dst->RowAddress(y) + x * 4, want, 4), 0)
                    << phase.x << "," << phase.y << " at " << x << "," << y;
            }
        }
    }
}

TEST(BitmapOps, AdjustHSL) {
    auto p = OnePixel(10, 120, 200, 7);
    // With all three amounts 0 the pixel is left byte for byte; a first amount of +100 or -100
    // gives white or black with alpha kept.
    AdjustHSL(*p, {0, 0, 1, 1}, 0, 0, 0);
    EXPECT_EQ(Px(*p), (std::vector<uint8_t>{10, 120, 200, 7}));  // nothing to do
    AdjustHSL(*p, {0, 0, 1, 1}, 100, 0, 0);
    EXPECT_EQ(Px(*p), (std::vector<uint8_t>{255, 255, 255, 7}));
    auto q = OnePixel(10, 120, 200, 7);
    AdjustHSL(*q, {0, 0, 1, 1}, -100, 0, 0);
    EXPECT_EQ(Px(*q), (std::vector<uint8_t>{0, 0, 0, 7}));
    auto grey = OnePixel(90, 90, 90, 1);
    AdjustHSL(*grey, {0, 0, 1, 1}, 0, 0, 120);  // grey has no hue to turn
    EXPECT_EQ(Px(*grey), (std::vector<uint8_t>{90, 90, 90, 1}));
    auto red = OnePixel(0, 0, 255, 255);
    // A small tolerance of 2 allows for rounding in the hue turn; red must come out as nearly pure
    // green.
    AdjustHSL(*red, {0, 0, 1, 1}, 0, 0, 120);  // a third of the circle: red becomes green
    const auto g = Px(*red);
    EXPECT_LE(g[0], 2);
    EXPECT_GE(g[1], 254);
    EXPECT_LE(g[2], 2);
}

}  // namespace
}  // namespace vix
