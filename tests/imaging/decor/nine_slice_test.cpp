/*
 * Tests nine-slice drawing from its parts up: NineSliceCells splits a span into three cells by two
 * margins, NineSliceSample gives each target pixel a source index and a 16-bit fractional weight,
 * NineSliceBlend puts one straight-alpha pixel over another, and DrawNineSlice combines them to
 * paint a skin rectangle into a target rectangle with copied corners and stretched edges and
 * centre. The helpers At and Put move 32-bit pixels through memcpy, so a row byte address is read
 * without aliasing it as uint32_t. Opaque gives a random skin with every alpha 255, so the blend
 * leaves copied pixels unchanged and they can be compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imaging/decor/nine_slice.h"
#include "imaging/imaging_test_util.h"

namespace vix {
namespace {

uint32_t At(const TSysBitmap& b, int x, int y) {
    uint32_t v;
    std::memcpy(&v, b.RowAddress(y) + size_t(x) * 4, 4);
    return v;
}

void Put(TSysBitmap& b, int x, int y, uint32_t argb) { std::memcpy(b.RowAddress(y) + size_t(x) * 4, &argb, 4); }

OwnPtr<TSysBitmap> Opaque(int w, int h, uint32_t seed) {
    OwnPtr<TSysBitmap> b = test::RandomBitmap(w, h, FormatA8R8G8B8(), seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->RowAddress(y)[x * 4 + 3] = 255;
    return b;
}

TEST(NineSlice, CellBounds) {
    // Each case is a span a..b and two margins with the three expected cells; the results show
    // margins clamped to 0 and to the span length.
    struct Case { int a, b, m1, m2; TNineSliceSpan c0, c1, c2; };
    const Case cases[] = {
        {0, 10, 2, 3, {0, 2}, {2, 7}, {7, 10}},
        {5, 15, 0, 0, {5, 5}, {5, 15}, {15, 15}},        // no margins: all centre
        {0, 4, 3, 3, {0, 3}, {3, 1}, {1, 4}},            // margins overlap: centre empty
        {0, 4, 9, -2, {0, 4}, {4, 4}, {4, 4}},           // beyond the side / negative: clamped
        {0, 0, 1, 1, {0, 0}, {0, 0}, {0, 0}},
        {INT32_MAX - 4, INT32_MAX, INT32_MAX, 1, {INT32_MAX - 4, INT32_MAX}, {INT32_MAX, INT32_MAX - 1},
         {INT32_MAX - 1, INT32_MAX}},
    };
    for (const Case& c : cases) {
        TNineSliceSpan s[3];
        NineSliceCells(c.a, c.b, c.m1, c.m2, s);
        const TNineSliceSpan want[3] = {c.c0, c.c1, c.c2};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s[i].begin, want[i].begin) << c.a << ".." << c.b << " cell " << i;
            EXPECT_EQ(s[i].end, want[i].end) << c.a << ".." << c.b << " cell " << i;
        }
    }
}

TEST(NineSlice, SamplePositionsAndWeights) {
    // Each case is target index i, target length n and source length m. For i 1, n 4, m 2: t =
    // 1/3, 65536 / 3 − 1/2 ≈ 21844.8, which rounds to 21845.
    struct Case { int i, n, m, first, weight; };
    const Case cases[] = {
        {0, 5, 3, 0, 0}, {1, 5, 3, 0, 32768}, {2, 5, 3, 1, 0}, {3, 5, 3, 1, 32768}, {4, 5, 3, 2, 0},
        {1, 4, 2, 0, 21845}, {2, 4, 2, 0, 43690}, {3, 4, 2, 1, 0},
        {0, 1, 7, 0, 0},   // a one-pixel target samples the cell's start
        {2, 3, 1, 0, 0},   // a one-pixel source
    };
    for (const Case& c : cases) {
        TNineSliceSample s = NineSliceSample(c.i, c.n, c.m);
        EXPECT_EQ(s.first, c.first) << c.i << " of " << c.n << " from " << c.m;
        EXPECT_EQ(s.weight, c.weight) << c.i << " of " << c.n << " from " << c.m;
    }
    // Against exact integer arithmetic: t = i (m-1) / (n-1) = p / q; the weight is
    // 65536 frac(t) - 1/2 rounded half to even.
    for (int n : {2, 3, 7, 64, 333})
        for (int m : {2, 5, 17, 400})
            for (int i = 0; i < n; ++i) {
                // p / q is t as an exact fraction, so its integer part is the expected first
                // sample.
                const int64_t p = int64_t(i) * (m - 1), q = n - 1;
                // Doubling keeps the half in integers: 2q × (65536 × (p mod q) / q − 1/2) = 2 ×
                // 65536 × (p mod q) − q.
                const int64_t twice = 2 * 65536 * (p % q) - q;  // 2q × (65536 frac - 1/2)
                int64_t w = twice / (2 * q), rem = twice % (2 * q);
                // C++ division truncates toward zero; a negative remainder moves the quotient down
                // to the floor.
                if (rem < 0) rem += 2 * q, --w;                  // floor
                // Rounds half to even: the remainder is compared with q, half of the divisor 2q.
                if (2 * rem > 2 * q || (2 * rem == 2 * q && (w & 1))) ++w;
                // At frac 0 the value is −1/2, which rounds to 0 already; the clamp keeps any
                // weight non-negative.
                w = std::max<int64_t>(w, 0);
                TNineSliceSample s = NineSliceSample(i, n, m);
                ASSERT_EQ(s.first, p / q) << i << " " << n << " " << m;
                ASSERT_EQ(s.weight, w) << i << " " << n << " " << m;
            }
}

TEST(NineSlice, BlendFollowsTheOverOperator) {
    // The integer rule against straight-alpha "over" in reals.
    for (int as : {0, 1, 64, 128, 200, 255})
        for (int ad : {0, 1, 90, 180, 255})
            for (int sc : {0, 77, 255})
                for (int dc : {0, 150, 255}) {
                    uint8_t d[4] = {uint8_t(dc), uint8_t(dc), uint8_t(dc), uint8_t(ad)};
                    const uint8_t s[4] = {uint8_t(sc), uint8_t(sc), uint8_t(sc), uint8_t(as)};
                    NineSliceBlend(d, s);
                    // Straight-alpha over in reals: alpha a + b(1 − a), colour (sc·a + dc·b(1 −
                    // a)) / that alpha; the tolerances of 3 and 2 allow for integer rounding.
                    const double a = as / 255.0, b = ad / 255.0, out = a + b * (1 - a);
                    // A clear source must leave the destination bit for bit, which also avoids
                    // dividing by an alpha of 0.
                    if (as == 0) {
                        EXPECT_EQ(d[0], dc);
                        EXPECT_EQ(d[3], ad);
                        continue;
                    }
                    const double colour = (sc * a + dc * b * (1 - a)) / out;
                    EXPECT_NEAR(d[0], colour, 3.0) << as << " " << ad << " " << sc << " " << dc;
                    EXPECT_NEAR(d[3], out * 255, 2.0) << as << " " << ad;
                }
}

TEST(NineSlice, SameSizeCellsAreCopied) {
    OwnPtr<TSysBitmap> skin = Opaque(12, 9, 3);
    OwnPtr<TSysBitmap> target = NewSysBitmap(20, 20, FormatA8R8G8B8());
    // The 9 × 7 source rectangle and the 9 × 7 target rectangle give cells of equal size, so each
    // pixel is copied: target (5, 6) holds skin (2, 1), an offset of 3 and 5.
    TNineSlice slice{skin.get(), {2, 1, 11, 8}, 3, 2, 1, 2, 0};
    DrawNineSlice(*target, TRect::FromSize(5, 6, 9, 7), slice);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // Pixels outside the target rectangle are expected to stay 0.
            const bool inside = x >= 5 && x < 14 && y >= 6 && y < 13;
            ASSERT_EQ(At(*target, x, y), inside ? At(*skin, x - 3, y - 5) : 0u) << x << "," << y;
        }
}

TEST(NineSlice, StretchedCellsSampleBilinearly) {
    // A 2 × 1 source (red 0 and 200) stretched to 5 × 1: weights 0, 1/4, 1/2, 3/4 and the end.
    OwnPtr<TSysBitmap> skin = NewSysBitmap(2, 1, FormatA8R8G8B8());
    Put(*skin, 0, 0, 0xFF000000u);
    Put(*skin, 1, 0, 0xFFC80000u);
    OwnPtr<TSysBitmap> target = NewSysBitmap(5, 1, FormatA8R8G8B8());
    DrawNineSlice(*target, {0, 0, 5, 1}, TNineSlice{skin.get(), {0, 0, 2, 1}});
    // Red 200 × t with t = x / 4 gives 0, 50, 100, 150 and 200.
    const int want[] = {0, 50, 100, 150, 200};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(*target, x, 0), 0xFF000000u | uint32_t(want[x]) << 16) << x;

    // Corners stay copied while the edges and the centre stretch; a flat centre stays flat.
    OwnPtr<TSysBitmap> framed = Opaque(9, 9, 11);
    // A flat 3 × 3 centre must stay exactly its colour when stretched, since weights between equal
    // pixels give that same value.
    for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x) Put(*framed, x, y, 0xFF336699u);
    OwnPtr<TSysBitmap> big = NewSysBitmap(40, 30, FormatA8R8G8B8());
    DrawNineSlice(*big, {0, 0, 40, 30}, TNineSlice{framed.get(), {0, 0, 9, 9}, 3, 3, 3, 3, 0});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(At(*big, x, y), At(*framed, x, y));
            // The bottom-right corner lands at 40 − 3 = 37 and 30 − 3 = 27, copied from skin 6..8.
            EXPECT_EQ(At(*big, 37 + x, 27 + y), At(*framed, 6 + x, 6 + y));
        }
    for (int y = 3; y < 27; ++y)
        for (int x = 3; x < 37; ++x) ASSERT_EQ(At(*big, x, y), 0xFF336699u) << x << "," << y;
}

TEST(NineSlice, SolidCentreIsOneColourAndClipIsKept) {
    OwnPtr<TSysBitmap> skin = Opaque(9, 9, 5);
    // With source {1, 1, 8, 8} and margins 3, the centre cell starts at 1 + 3 = 4;
    // kNineSliceSolidCentre fills the centre with that pixel alone.
    Put(*skin, 4, 4, 0xFF102030u);  // the centre cell's top-left
    struct Case { uint32_t centre; uint32_t under; uint32_t want; };
    const Case cases[] = {
        {0xFF102030u, 0xFFFFFFFFu, 0xFF102030u},  // opaque: a plain fill
        {0x00102030u, 0xFF445566u, 0xFF445566u},  // transparent: nothing
        {0x80FF0000u, 0xFF0000FFu, 0},            // half: blended (checked below)
    };
    for (const Case& c : cases) {
        Put(*skin, 4, 4, c.centre);
        OwnPtr<TSysBitmap> target = NewSysBitmap(300, 200, FormatA8R8G8B8());
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) Put(*target, x, y, c.under);
        // The clip covers the left half, so from column 150 on the target must keep its prior
        // colour.
        const TRect clip{0, 0, 150, 200};
        DrawNineSlice(*target, {0, 0, 300, 200}, clip,
                      TNineSlice{skin.get(), {1, 1, 8, 8}, 3, 3, 3, 3, kNineSliceSolidCentre});
        uint32_t want = c.want;
        // A want of 0 selects the blend case; its expected value comes from NineSliceBlend itself,
        // so the fill must blend the same way.
        if (!want) {
            uint8_t d[4];
            std::memcpy(d, &c.under, 4);
            NineSliceBlend(d, reinterpret_cast<const uint8_t*>(&c.centre));
            std::memcpy(&want, d, 4);
        }
        // The 3-pixel margins are skipped, since edges and corners there come from random skin
        // pixels.
        for (int y = 3; y < 197; ++y)
            for (int x = 3; x < 297; ++x)
                ASSERT_EQ(At(*target, x, y), x < 150 ? want : c.under) << std::hex << c.centre << " " << x << "," << y;
    }
}

TEST(NineSlice, NothingWithoutSkinOrOutsideTheTarget) {
    OwnPtr<TSysBitmap> target = NewSysBitmap(8, 8, FormatA8R8G8B8());
    OwnPtr<TSysBitmap> skin = Opaque(4, 4, 1);
    OwnPtr<TSysBitmap> grey = NewSysBitmap(4, 4, FormatR8G8B8());
    // A missing skin, an R8G8B8 skin and a target rectangle wholly outside must each draw nothing.
    DrawNineSlice(*target, {0, 0, 8, 8}, TNineSlice{});
    DrawNineSlice(*target, {0, 0, 8, 8}, TNineSlice{grey.get(), {0, 0, 4, 4}});
    DrawNineSlice(*target, {-50, -50, -10, -10}, TNineSlice{skin.get(), {0, 0, 4, 4}});
    // A source rectangle reaching outside the skin samples only the skin.
    DrawNineSlice(*target, {-3, -3, 200, 9}, TNineSlice{skin.get(), {-5, -5, 40, 40}, 1, 1, 1, 1, 0});
    uint32_t sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) sum |= At(*target, x, y) & 0xFF000000u;
    EXPECT_EQ(sum, 0xFF000000u);  // only the last call drew
}

}  // namespace
}  // namespace vix
