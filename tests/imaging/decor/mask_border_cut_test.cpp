/*
 * Tests three decoration steps against fixed expectations: the preset mask generator (edge values,
 * hard and soft ellipses, rounded rectangles, rejected parameters and a stopping yield callback),
 * the picture border with its crop rectangle, and the centred aspect cut. Each test builds its own
 * input, either a parameter struct or a position-coded picture from test::MakePicture, and reads
 * pixels back through two helpers: MaskAt for the three-byte mask and Argb for any picture seen as
 * 32-bit ARGB. Position coding puts x in blue and y in green, so a pixel's value tells which
 * source pixel it came from. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "imaging/decor/ratio_cut.h"
#include "imaging/decor/border.h"
#include "imaging/decor/mask.h"
#include "support/pictures.h"

namespace vix {
namespace {

// Reads only the first of the three bytes; HardEllipse checks that all three channels agree, so
// one byte stands for the mask value.
uint8_t MaskAt(const TBitmap& b, int x, int y) { return b.RowAddress(y)[3 * x]; }

// Clones the whole bitmap as A8R8G8B8 on every call, so results in R8G8B8 and in A8R8G8B8 are
// compared as one 32-bit value with alpha in the top byte.
uint32_t Argb(const TImage& image, int x, int y) {
    OwnPtr<TBitmap> argb = image.GetBitmap()->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
    return reinterpret_cast<const uint32_t*>(argb->RowAddress(y))[x];
}

// Each case is a position f, an edge d and a soft width e with the expected value: 255 up to d −
// e, 0 from d on, and a fall in between. With e 0 there is no band, so 9 stays 255 while 10 is
// already 0.
TEST(PresetMask, EdgeValues) {
    struct Case { double f, d, e; int v; };
    const Case cases[] = {
        {0, 10, 2, 255},  {7.9, 10, 2, 255}, {10.01, 10, 2, 0},
        {9, 10, 2, 127},   // t = 0.5: half way
        {8.5, 10, 2, 223}, // t = 0.25: 255 − round(255 × 0.125)
        {9.5, 10, 2, 32},  // t = 0.75: 255 − round(255 × 0.875)
        {10, 10, 2, 0},
        {9, 10, 0, 255},  {10, 10, 0, 0}, {11, 10, 0, 0},  // a hard edge: 0 on the edge itself
    };
    // Streams the inputs so that a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(MaskEdgeValue(c.f, c.d, c.e), c.v) << c.f << " " << c.d << " " << c.e;
}

TEST(PresetMask, HardEllipse) {
    TMaskGenerator g;
    // The fields are shape, softness, corner, width and height, as the cases below use them; shape
    // 1 with softness 0 gives a hard-edged ellipse.
    OwnPtr<TImage> img = g.Generate({1, 0, 0, 100, 50});
    ASSERT_TRUE(img);
    const TBitmap& b = *img->GetBitmap();
    ASSERT_EQ(b.Width(), 100);
    ASSERT_EQ(b.Height(), 50);
    EXPECT_EQ(b.Format(), FormatR8G8B8());
    // The name lists width, height, shape, softness and corner in that order.
    EXPECT_EQ(img->Params().name, u"PresetedMask: 100:50:1:0:0");
    EXPECT_EQ(MaskAt(b, 50, 25), 255);
    // The four corners of the bounding box lie outside the inscribed ellipse.
    for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 49}, {99, 49}}) EXPECT_EQ(MaskAt(b, x, y), 0);
    int inside = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint8_t* p = b.RowAddress(y) + 3 * x;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
            ASSERT_TRUE(p[0] == 0 || p[0] == 255);
            inside += p[0] == 255;
        }
    // The count of 255 pixels should approach the ellipse area π × 50 × 25 ≈ 3927, within 2 %
    // (about 79 pixels), since pixels only approximate the curve.
    EXPECT_NEAR(inside, std::numbers::pi * 50 * 25, 0.02 * std::numbers::pi * 50 * 25);
}

TEST(PresetMask, SoftEllipseFallsOffOutwards) {
    TMaskGenerator g;
    OwnPtr<TImage> img = g.Generate({1, 100, 0, 80, 80});
    ASSERT_TRUE(img);
    const TBitmap& b = *img->GetBitmap();
    // Along the middle row the mask never rises going out from the centre.
    for (int x = 40; x < 79; ++x) EXPECT_GE(MaskAt(b, x, 40), MaskAt(b, x + 1, 40)) << x;
    // Column 60 is halfway from the centre 40 to the edge, inside the soft ramp of softness 100,
    // so it is neither 0 nor 255.
    EXPECT_GT(MaskAt(b, 60, 40), 0);
    EXPECT_LT(MaskAt(b, 60, 40), 255);
}

TEST(PresetMask, RoundedRectangles) {
    TMaskGenerator g;
    // No corner: a plain rectangle, whatever the softness.
    OwnPtr<TImage> plain = g.Generate({0, 50, 0, 200, 100});
    ASSERT_TRUE(plain);
    // With corner 0 every pixel is 255, even at softness 50.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(MaskAt(*plain->GetBitmap(), x, y), 255);
    // Corner 50 on 200 × 100: radius 25; softness 0 leaves a soft width of 1 (one edge row).
    OwnPtr<TImage> hard = g.Generate({0, 0, 50, 200, 100});
    const TBitmap& h = *hard->GetBitmap();
    // Row 0 and column 0 form the single soft row and column, so they are 0 while row 1 and column
    // 1 are already full.
    EXPECT_EQ(MaskAt(h, 100, 0), 0);
    EXPECT_EQ(MaskAt(h, 100, 1), 255);
    EXPECT_EQ(MaskAt(h, 0, 50), 0);
    EXPECT_EQ(MaskAt(h, 1, 50), 255);
    EXPECT_EQ(MaskAt(h, 0, 0), 0);
    // The arc has radius 25 about (25, 25): (3, 3) lies about 31 from it and is outside, while
    // (10, 10) lies about 21 away and is inside.
    EXPECT_EQ(MaskAt(h, 3, 3), 0);       // outside the corner's arc
    EXPECT_EQ(MaskAt(h, 10, 10), 255);   // inside it
    EXPECT_EQ(MaskAt(h, 100, 50), 255);
    // Softness 100: a soft width of 26 ramps the top band from 0 up.
    OwnPtr<TImage> soft = g.Generate({0, 100, 50, 200, 100});
    const TBitmap& s = *soft->GetBitmap();
    EXPECT_EQ(MaskAt(s, 100, 0), 0);
    // The first 25 rows of the 26-wide soft band never fall going inwards.
    for (int y = 0; y < 24; ++y) EXPECT_LE(MaskAt(s, 100, y), MaskAt(s, 100, y + 1)) << y;
    EXPECT_GT(MaskAt(s, 100, 12), 0);
    EXPECT_LT(MaskAt(s, 100, 12), 255);
}

TEST(PresetMask, BadParamsAndStops) {
    TMaskGenerator g;
    struct Case { TPresetMaskParams p; const char* what; };
    // Each case must return null and fill the reason; 70000 breaks a limit on one side that 65535
    // keeps, while 65535 × 65535 keeps that limit and breaks the one on the pixel count.
    const Case cases[] = {
        {{2, 0, 0, 10, 10}, "shape 2"},
        {{0, 0, 0, 0, 10}, "width 0"},
        {{1, 0, 0, 10, -1}, "negative height"},
        {{1, 0, 0, 70000, 1}, "past the side cap"},
        {{1, 0, 0, 65535, 65535}, "past the pixel cap"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(g.Generate(c.p, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // Not-finite percentages are 0: the same picture as softness 0.
    OwnPtr<TImage> nan = g.Generate({1, std::nanf(""), INFINITY, 30, 20});
    OwnPtr<TImage> zero = g.Generate({1, 0, 0, 30, 20});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(MaskAt(*nan->GetBitmap(), x, y), MaskAt(*zero->GetBitmap(), x, y));
    // A stop after the first row: the picture is returned, the rows below stay 0.
    TMaskGenerator stopping;
    // A yield that returns false stops the generator after its first row.
    stopping.yield = [] { return false; };
    OwnPtr<TImage> part = stopping.Generate({0, 0, 0, 10, 10});
    ASSERT_TRUE(part);
    EXPECT_EQ(MaskAt(*part->GetBitmap(), 5, 0), 255);
    EXPECT_EQ(MaskAt(*part->GetBitmap(), 5, 1), 0);
}

TEST(PictureBorder, CropRectangles) {
    struct Case { float l, t, r, b, lw, rw; TRect want; const char* what; };
    // Each case gives left, top, right and bottom in percent, then left and right in percent of
    // the width, where −1 means unset. On 200 × 100: left 10 % of the height is 10, right 200 − 10
    // = 190, bottom 100 − 20 = 80; with the width values, left becomes 10 % of 200 = 20 and right
    // 200 − 5 % of 200 = 190.
    const Case cases[] = {
        {0, 0, 0, 0, -1, -1, {0, 0, 200, 100}, "no crop"},
        {10, 5, 10, 20, -1, -1, {10, 5, 190, 80}, "left and right in percent of the height"},
        {10, 5, 10, 20, 10, 5, {20, 5, 190, 80}, "left and right in percent of the width"},
        {10, 0, 10, 0, 10, -1, {10, 0, 190, 100}, "one width value alone is not used"},
        {150, 0, 150, 0, -1, -1, {0, 0, 200, 100}, "inverted: the whole picture"},
        {0, 60, 0, 60, -1, -1, {0, 0, 200, 100}, "empty: the whole picture"},
        {-20, -5, -30, 0, -1, -1, {0, 0, 200, 100}, "negative values clipped"},
        {NAN, INFINITY, 0, 0, -1, -1, {0, 0, 200, 100}, "not finite: 0"},
        {1e30f, 0, 0, 0, -1, -1, {0, 0, 200, 100}, "huge: the whole picture"},
    };
    for (const Case& c : cases) {
        TBorderParams p;
        p.cropLeft = c.l, p.cropTop = c.t, p.cropRight = c.r, p.cropBottom = c.b;
        p.cropLeftOfWidth = c.lw, p.cropRightOfWidth = c.rw;
        // A crop that inverts or empties the rectangle gives the whole picture instead.
        TRect r = BorderCropRect(p, 200, 100);
        EXPECT_EQ(r.left, c.want.left) << c.what;
        EXPECT_EQ(r.top, c.want.top) << c.what;
        EXPECT_EQ(r.right, c.want.right) << c.what;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.what;
    }
}

TEST(PictureBorder, BandsAroundTheCrop) {
    // Position-coded pixels: blue x, green y.
    auto source = test::MakePicture(1000, 1000, [](int x, int y) {
        // Blue holds x and green holds y, each modulo 256.
        return 0xFF000000u | uint32_t(y & 0xFF) << 8 | uint32_t(x & 0xFF);
    });
    TBorderParams p;
    p.borderEnabled = true;
    OwnPtr<TImage> img = MakeBorderPicture(*source, p, u"k");
    ASSERT_TRUE(img);
    const TBitmap& b = *img->GetBitmap();
    // The default parameters add a band of 34 pixels on each side: 1000 + 2 × 34 = 1068, white at
    // 33 and at 1034 = 34 + 1000.
    ASSERT_EQ(b.Width(), 1068);
    ASSERT_EQ(b.Height(), 1068);
    EXPECT_EQ(b.Format(), FormatA8R8G8B8());
    for (auto [x, y] : {std::pair{0, 0}, {33, 500}, {500, 33}, {1034, 500}, {500, 1067}, {1067, 1067}})
        EXPECT_EQ(Argb(*img, x, y), 0xFFFFFFFFu) << x << "," << y;
    // Target (34, 34) is source (0, 0), where both coded channels are 0.
    EXPECT_EQ(Argb(*img, 34, 34), 0xFF000000u);
    // Target (111, 39) is source (77, 5): green 5 and blue 77 = 0x4D.
    EXPECT_EQ(Argb(*img, 34 + 77, 34 + 5), 0xFF00054Du);
    EXPECT_EQ(img->Params().name, u"k");

    // The crop without a border: the cut alone; a translucent colour is kept as given.
    p.borderEnabled = false;
    p.cropLeft = 10, p.cropTop = 20;
    OwnPtr<TImage> cut = MakeBorderPicture(*source, p, u"c");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->GetBitmap()->Width(), 900);
    EXPECT_EQ(cut->GetBitmap()->Height(), 800);
    // Left 10 % and top 20 % of the height 1000 start the cut at x 100 and y 200, leaving 900 ×
    // 800; its first pixel codes those positions.
    EXPECT_EQ(Argb(*cut, 0, 0), 0xFF000000u | 200u << 8 | 100u);
    p = {};
    p.borderEnabled = true, p.borderWidth = 1, p.borderColour = 0x80FF0000u;
    // The band keeps the alpha 0x80 of the colour instead of making it opaque.
    OwnPtr<TImage> red = MakeBorderPicture(*source, p, u"r");
    EXPECT_EQ(Argb(*red, 0, 0), 0x80FF0000u);
}

TEST(PictureBorder, WidthsThatGiveNothingOrNoBand) {
    auto source = test::MakePicture(40, 20, [](int, int) { return 0xFF102030u; });
    struct Case { float width; int side; };  // side 0: no picture
    // On a 40 × 20 picture, 1e9 gives no picture; NaN, −50 and 2 leave the width at 40; 50 makes
    // it 60, a band of 10 per side.
    for (Case c : {Case{1e9f, 0}, Case{NAN, 40}, Case{-50, 40}, Case{50, 60}, Case{2, 40}}) {
        TBorderParams p;
        p.borderEnabled = true;
        p.borderWidth = c.width;
        std::string why;
        OwnPtr<TImage> img = MakeBorderPicture(*source, p, u"k", &why);
        if (c.side == 0) {
            EXPECT_FALSE(img) << c.width;
            EXPECT_FALSE(why.empty());
        } else {
            ASSERT_TRUE(img) << c.width;
            EXPECT_EQ(img->GetBitmap()->Width(), c.side) << c.width;
        }
    }
}

TEST(AspectCut, CentreCuts) {
    struct Case { int w, h; double aspect; int cw, ch; };  // cw 0: the picture itself
    const Case cases[] = {
        {1000, 1000, 4.0 / 3, 1000, 750}, {1000, 500, 4.0 / 3, 667, 500},
        {400, 300, 4.0 / 3, 0, 0},  // already 4:3
        {300, 400, 16.0 / 9, 300, 169},
        {10, 1000, 1000, 0, 0},     // a cut to nothing
        {100, 100, 0, 0, 0},        {100, 100, -1, 0, 0},
        {100, 100, NAN, 0, 0},      {100, 100, INFINITY, 0, 0},
        {100, 100, 1e-9, 0, 0},     // round(100 × 1e-9) = 0
    };
    for (const Case& c : cases) {
        auto source = test::MakePicture(c.w, c.h, [](int x, int y) {
            return 0xFF000000u | uint32_t(y & 0xFF) << 8 | uint32_t(x & 0xFF);
        });
        OwnPtr<TImage> cut = AspectCut(*source, c.aspect, u"a");
        if (c.cw == 0) {
            EXPECT_FALSE(cut) << c.w << "x" << c.h << " " << c.aspect;
            continue;
        }
        ASSERT_TRUE(cut) << c.w << "x" << c.h << " " << c.aspect;
        EXPECT_EQ(cut->GetBitmap()->Width(), c.cw);
        EXPECT_EQ(cut->GetBitmap()->Height(), c.ch);
        EXPECT_EQ(cut->GetBitmap()->Format(), FormatR8G8B8());
        // The cut is centred with integer division: (1000 − 667) / 2 = 166.
        const int x0 = (c.w - c.cw) / 2, y0 = (c.h - c.ch) / 2;
        EXPECT_EQ(Argb(*cut, 0, 0), 0xFF000000u | uint32_t(y0 & 0xFF) << 8 | uint32_t(x0 & 0xFF));
        EXPECT_EQ(Argb(*cut, c.cw - 1, c.ch - 1),
                  0xFF000000u | uint32_t((y0 + c.ch - 1) & 0xFF) << 8 | uint32_t((x0 + c.cw - 1) & 0xFF));
    }
    // A picture with alpha keeps it.
    auto clear = test::MakePicture(8, 8, [](int, int) { return 0x40102030u; }, true);
    OwnPtr<TImage> cut = AspectCut(*clear, 2, u"a");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->GetBitmap()->Format(), FormatA8R8G8B8());
    EXPECT_EQ(Argb(*cut, 0, 0), 0x40102030u);
}

}  // namespace
}  // namespace vix
