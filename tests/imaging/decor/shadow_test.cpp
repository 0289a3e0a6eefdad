/*
 * Tests the shadow parts: TCurvesData contour presets and records, checked against a python3
 * Catmull-Rom reference; TDropShadow's blur, checked against a python3 Gaussian; FillShadowRect's
 * gradient kinds; and TShadowGenerator, which builds or loads a key, blurs it by the look's size
 * and colours it. The python references run through test::PythonNumbers as rows of numbers, and a
 * row-count check reports when python3 did not run. Generator tests pass an open callback for
 * named pictures, or nullptr for a plain rectangle key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imaging/decor/shadow.h"
#include "imaging/decoders.h"
#include "imaging/decor/decor_test_util.h"
#include "support/pictures.h"

namespace vix {
namespace {

// Byte 3 of each A8R8G8B8 pixel is its alpha.
uint8_t AlphaAt(const TBitmap& b, int x, int y) { return b.RowAddress(y)[x * 4 + 3]; }

TEST(ShadowContour, PresetTablesMatchAnIndependentCatmullRom) {
    auto reference = test::PythonNumbers("contour_reference.py");
    // Ten rows, one of 256 values for each of the presets 0 to 9.
    ASSERT_EQ(reference.size(), 10u) << "python3 reference did not run";
    for (int i = 0; i < TCurvesData::kPresetCount; ++i) {
        TCurvesData c;
        c.LoadPreset(i);
        ASSERT_EQ(reference[size_t(i)].size(), 256u);
        for (int x = 0; x < 256; ++x)
            EXPECT_EQ(c.Lookup(x), int(reference[size_t(i)][size_t(x)])) << "preset " << i << " x " << x;
        EXPECT_EQ(c.PresetIndex(), i);
    }
}

TEST(ShadowContour, NamedPresetsAndIndicesOutside) {
    TCurvesData c;
    c.LoadPreset(3);
    EXPECT_EQ(c.Name(), "Cove - Deep");
    // Cove - Deep starts at 63 and is 255 from 192 on.
    EXPECT_EQ(c.Lookup(0), 63);
    EXPECT_EQ(c.Lookup(1), 63);
    for (int x = 192; x < 256; ++x) EXPECT_EQ(c.Lookup(x), 255) << x;
    c.LoadPreset(9);
    EXPECT_EQ(c.Name(), "Tooth");
    // An index outside the presets gives the identity whatever was loaded before.
    for (int index : {10, -1, 1 << 30}) {
        c.LoadPreset(1);
        c.LoadPreset(index);
        EXPECT_EQ(c.PresetIndex(), -1);
        for (int x = 0; x < 256; ++x) ASSERT_EQ(c.Lookup(x), x) << index;
    }
}

TEST(ShadowContour, DamagedRecordsLeaveTheCurve) {
    TCurvesData c;
    c.LoadPreset(1);
    const std::vector<uint8_t>& good = TCurvesData::PresetRecord(5);
    // A damaged record must fail and leave the loaded curve, preset 1 "Cone", in place; the last
    // case is preset 5's record cut by one byte.
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {0xFF, 0xFF, 0xFF, 0x7F},                        // name length past the record
        {0, 0, 0, 0, 0, 1, 0, 0, 0, 0},                  // one point
        {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0},      // x of 256
        std::vector<uint8_t>(good.begin(), good.end() - 1),
    };
    for (const auto& r : bad) {
        EXPECT_FALSE(c.LoadRecord(r.data(), r.size()));
        EXPECT_EQ(c.Name(), "Cone");
    }
    // The whole record loads, replacing the name with "Gaussian".
    EXPECT_TRUE(c.LoadRecord(good.data(), good.size()));
    EXPECT_EQ(c.Name(), "Gaussian");
}

TEST(ShadowContour, FineTableFollowsTheCurve) {
    // Linear: the fine table is the identity scaled to 0..255 (the last entry included).
    TCurvesData c;
    c.LoadPreset(0);
    auto fine = c.FineTable();
    // The linear preset maps entry j to about j × 255 / 4095, so entry 4095 is 255.
    for (int j = 0; j < 4096; ++j) EXPECT_NEAR(fine[size_t(j)], j * 255.0 / 4095.0, 1.0) << j;
    c.LoadPreset(3);
    fine = c.FineTable();
    EXPECT_EQ(fine[0], 63);
    EXPECT_EQ(fine[4095], 255);
}

// An opaque rectangle's blurred mask is close to a Gaussian of sigma 0.82 × factor.
TEST(ShadowBlur, MatchesAGaussian) {
    // A single pixel falls between the coarse samples: its values still match, its mass not.
    struct Case { int w, h; double s; bool mass; };
    // Each case is a rectangle, a factor and whether the total mass is compared.
    for (Case c : {Case{20, 12, 2, true}, Case{9, 30, 3.5, true}, Case{40, 40, 6, true},
                   Case{1, 1, 2.5, false}}) {
        TDirectBitmap src(c.w, c.h, FormatA8());
        for (int y = 0; y < c.h; ++y) std::memset(src.RowAddress(y), 255, size_t(c.w));
        TDropShadow drop;
        drop.SetFactor(c.s);
        const TBitmap* mask = drop.Blur(src);
        ASSERT_NE(mask, nullptr);
        // Padding is ceil(2.5 × s): s 3.5 gives 9, so the 9 × 30 rectangle becomes 27 × 48.
        const int b = int(std::ceil(2.5 * c.s));
        ASSERT_EQ(mask->Width(), c.w + 2 * b);
        ASSERT_EQ(mask->Height(), c.h + 2 * b);
        // The reference gets the size, the padding and sigma 0.82 × s.
        auto ref = test::PythonNumbers("gauss_reference.py", std::to_string(c.w) + " " +
                                                              std::to_string(c.h) + " " +
                                                              std::to_string(b) + " " +
                                                              std::to_string(0.82 * c.s));
        ASSERT_EQ(ref.size(), size_t(mask->Height())) << "python3 reference did not run";
        double mass = 0, refMass = 0;
        for (int y = 0; y < mask->Height(); ++y)
            for (int x = 0; x < mask->Width(); ++x) {
                const double r = ref[size_t(y)][size_t(x)];
                const int v = mask->RowAddress(y)[x];
                // Each pixel may differ by 4 levels; the totals must agree within 0.5 %.
                EXPECT_LE(std::fabs(v - r), 4.0) << c.w << "x" << c.h << " s " << c.s << " at " << x << "," << y;
                mass += v, refMass += r;
            }
        if (c.mass) { EXPECT_NEAR(mass, refMass, refMass * 0.005) << c.w << "x" << c.h << " s " << c.s; }
    }
}

TEST(ShadowBlur, TakesThe32BitAlphaAndGuardsItsSize) {
    OwnPtr<TImage> pic = test::MakePicture(10, 10, [](int x, int) { return x < 5 ? 0xFF123456u : 0x00FFFFFFu; }, true);
    TDropShadow drop;
    // NaN and 0.2 both read back as factor 1.
    drop.SetFactor(std::nan(""));
    EXPECT_EQ(drop.Factor(), 1);
    drop.SetFactor(0.2);
    EXPECT_EQ(drop.Factor(), 1);
    drop.SetFactor(2);
    // Factor 2 pads by ceil(5) = 5, so mask row 10 is source row 5, column 7 lies in the opaque
    // half and column 19 in the right padding.
    const TBitmap* mask = drop.Blur(*pic->GetBitmap());
    ASSERT_NE(mask, nullptr);
    // The opaque left half is brighter than the clear right half.
    EXPECT_GT(mask->RowAddress(10)[7], 200);
    EXPECT_LT(mask->RowAddress(10)[19], 30);
    // A factor whose padding passes the caps gives nothing instead of allocating.
    drop.SetFactor(1e7);
    EXPECT_EQ(drop.Blur(*pic->GetBitmap()), nullptr);
}

TEST(ShadowFill, KindsOnASevenByFiveRectangle) {
    // Corners top-left, top-right, bottom-left, bottom-right with first alpha 10, last 250.
    struct Case { int kind; int tl, tr, bl, br; };
    const Case cases[] = {
        {0, 10, 130, 90, 210},  {1, 130, 10, 210, 90},   {2, 210, 90, 130, 10},
        {3, 90, 210, 10, 130},  {4, 202, 202, 10, 10},   {5, 10, 10, 202, 202},
        {6, 10, 215, 10, 215},  {7, 215, 10, 215, 10},   {8, 10, 10, 10, 10},
        {200, 10, 10, 10, 10},  // past 8: 8
    };
    for (const Case& c : cases) {
        TDirectBitmap b(7, 5, FormatA8R8G8B8());
        FillShadowRect(b, uint8_t(c.kind), 10, 250);
        EXPECT_EQ(AlphaAt(b, 0, 0), c.tl) << c.kind;
        EXPECT_EQ(AlphaAt(b, 6, 0), c.tr) << c.kind;
        EXPECT_EQ(AlphaAt(b, 0, 4), c.bl) << c.kind;
        EXPECT_EQ(AlphaAt(b, 6, 4), c.br) << c.kind;
        // Byte 12 of row 2 is the first colour byte of pixel 3, expected 0.
        EXPECT_EQ(b.RowAddress(2)[3 * 4], 0);  // black
    }
    TDirectBitmap b(7, 5, FormatA8R8G8B8());
    FillShadowRect(b, 0, 10, 250);
    // Kind 0 at the middle pixel (3, 2) gives 10 + 100 = 110 in integers.
    EXPECT_EQ(AlphaAt(b, 3, 2), 10 + 240 * 5 / 12);
    // Falling alphas truncate toward zero: 250 − 1440 / 7 → 250 − 205.
    FillShadowRect(b, 6, 250, 10);
    EXPECT_EQ(AlphaAt(b, 6, 0), 45);
    // Both alphas 255: opaque whatever the kind; kind 8 with 128 and 255: uniform 128.
    FillShadowRect(b, 0, 255, 255);
    EXPECT_EQ(AlphaAt(b, 0, 0), 255);
    EXPECT_EQ(AlphaAt(b, 6, 4), 255);
    FillShadowRect(b, 8, 128, 255);
    EXPECT_EQ(AlphaAt(b, 0, 0), 128);
    EXPECT_EQ(AlphaAt(b, 6, 4), 128);
    // A stop after the first row leaves the rows above untouched (rows go bottom up).
    TDirectBitmap part(7, 5, FormatA8R8G8B8());
    FillShadowRect(part, 8, 200, 200, [] { return false; });
    EXPECT_EQ(AlphaAt(part, 0, 4), 200);
    EXPECT_EQ(AlphaAt(part, 0, 3), 0);
}

TShadowParams Rect(int w, int h) {
    TShadowParams p;
    p.width = w, p.height = h;
    return p;
}

TEST(ShadowGenerator, RectangleShadowColourAndOpacity) {
    TShadowGenerator g;
    TShadowLook look{0, 59, 4, TColor3{10, 20, 30}};
    OwnPtr<TImage> img = g.Generate(Rect(100, 60), look, nullptr);
    ASSERT_NE(img, nullptr);
    const TBitmap* b = img->GetBitmap();
    // Size 4 without halving gives factor 5, so the padding is ceil(12.5) = 13.
    const int pad = int(std::ceil(2.5 * 5));
    EXPECT_EQ(b->Width(), 100 + 2 * pad);
    EXPECT_EQ(b->Height(), 60 + 2 * pad);
    const uint8_t* centre = b->RowAddress(b->Height() / 2) + (b->Width() / 2) * 4;
    // The colour bytes follow TColor3's order, 10, 20 and 30.
    EXPECT_EQ(centre[0], 10);
    EXPECT_EQ(centre[1], 20);
    EXPECT_EQ(centre[2], 30);
    EXPECT_EQ(centre[3], 150);  // trunc(59 × 255 / 100)
    EXPECT_EQ(AlphaAt(*b, 0, 0), 0);
    // The picture is named by ShadowKey of its parameters.
    EXPECT_EQ(img->Params().name, ShadowKey(Rect(100, 60)));
}

TEST(ShadowGenerator, LargePicturesAreHalvedAndTheirBlurShrinks) {
    int opened = 0;
    auto open = [&](const std::u16string& name) -> OwnPtr<TImage> {
        ++opened;
        EXPECT_EQ(name, u"big.png");
        // The picture is opened once, by the name in the parameters.
        return test::MakePicture(2000, 2000, [](int, int) { return 0xFF000000u; }, true);
    };
    TShadowParams p = Rect(2000, 2000);
    p.pictureName = u"big.png";
    TShadowGenerator g;
    OwnPtr<TImage> img = g.Generate(p, TShadowLook{0, 100, 16, {}}, open);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(opened, 1);
    // 2000 → 500 (two halvings), blur 16 / 4 → factor 5, padding 13.
    EXPECT_EQ(img->GetBitmap()->Width(), 500 + 2 * 13);
    // Pixel 263 = 13 + 500 / 2 is the centre of the halved key.
    EXPECT_EQ(AlphaAt(*img->GetBitmap(), 263, 263), 255);
    // The configured size is back for the next shadow.
    EXPECT_EQ(g.Producer().size, 16);
}

TEST(ShadowGenerator, KeysThatGiveNothing) {
    auto open = [](const std::u16string& name) -> OwnPtr<TImage> {
        if (name != u"p.png") return nullptr;
        return test::MakePicture(8, 8, [](int, int) { return 0xFF000000u; }, true);
    };
    struct Case { const char* what; TShadowParams p; };
    std::vector<Case> cases;
    cases.push_back({"zero width", Rect(0, 10)});
    cases.push_back({"negative height", Rect(10, -5)});
    // Past the caps: the key is refused before any allocation of that size.
    cases.push_back({"past the caps", Rect(1, 2000000000)});
    TShadowParams missing = Rect(8, 8);
    missing.pictureName = u"none.png";
    cases.push_back({"missing picture", missing});
    TShadowParams deep = Rect(8, 8);
    deep.pictureName = u"p.png";
    // Levels 4 and −1 are both refused for the 8 × 8 picture.
    deep.level = 4;
    cases.push_back({"level past the picture", deep});
    deep.level = -1;
    cases.push_back({"negative level", deep});
    TShadowGenerator g;
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(g.Generate(c.p, TShadowLook{}, open, &why), nullptr) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // A key larger than its picture copies what the picture has and stays inside both.
    TShadowParams wide = Rect(50, 3);
    wide.pictureName = u"p.png";
    // A 50 × 3 key on an 8 × 8 picture still yields a shadow.
    EXPECT_NE(g.Generate(wide, TShadowLook{}, open), nullptr);
}

TEST(ShadowGenerator, ConfigureSetsAlphaAndContour) {
    TShadowGenerator g;
    struct Case { float opacity; uint32_t alpha; };
    // Alpha is trunc(opacity × 255 / 100) kept within 0..255; 250 gives 255, and −3 and NaN give
    // 0.
    for (Case c : {Case{59, 150}, Case{100, 255}, Case{0, 0}, Case{250, 255}, Case{-3, 0},
                   Case{std::nanf(""), 0}}) {
        g.Configure(TShadowLook{2, c.opacity, 8, TColor3{1, 2, 3}});
        EXPECT_EQ(g.Producer().colour >> 24, c.alpha) << c.opacity;
        // The first colour component lands in the lowest byte: {1, 2, 3} packs as 0x030201.
        EXPECT_EQ(g.Producer().colour & 0xFFFFFF, 0x030201u);
    }
    EXPECT_EQ(g.Producer().Drop().Contour().PresetIndex(), 2);
    EXPECT_EQ(g.Producer().size, 8);
}

TEST(ShadowGenerator, ContourShapesTheEdge) {
    // "Cone" turns the full interior transparent and the half-blurred edge bright.
    TShadowGenerator g;
    OwnPtr<TImage> linear = g.Generate(Rect(60, 60), TShadowLook{0, 100, 4, {}}, nullptr);
    OwnPtr<TImage> cone = g.Generate(Rect(60, 60), TShadowLook{1, 100, 4, {}}, nullptr);
    ASSERT_TRUE(linear && cone);
    const int c = linear->GetBitmap()->Width() / 2;
    EXPECT_EQ(AlphaAt(*linear->GetBitmap(), c, c), 255);
    EXPECT_LT(AlphaAt(*cone->GetBitmap(), c, c), 5);
    // Column 13, the padding ceil(2.5 × 5), is the rectangle's first column.
    const int edge = int(std::ceil(2.5 * 5));  // the rectangle's first column: about half
    EXPECT_GT(AlphaAt(*cone->GetBitmap(), edge, c), 200);
}

}  // namespace
}  // namespace vix
