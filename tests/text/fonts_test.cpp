// Installed fonts through fontconfig and FreeType: which font a request gets, outlines as path
// records, and glyphs drawn by our rasteriser against FreeType's rendering of the same glyphs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "text/installed_fonts.h"
#include "text/raster.h"
#include "text_test_util.h"

namespace vix {
namespace {

TEST(InstalledFonts, RequestsFindTheFamilyItsMetricAliasOrASubstitute) {
    struct Case {
        std::u16string family;
        uint8_t style;
        const char* wantFamily;  // null: any
        const char* fileHas;
        bool requested, fixedPitch;
    } cases[] = {
        {u"Arial", 0, "Liberation Sans", "LiberationSans-Regular", true, false},
        {u"arial", kStyleBold, "Liberation Sans", "LiberationSans-Bold.", true, false},
        {u"Arial", kStyleBold | kStyleItalic, "Liberation Sans", "LiberationSans-BoldItalic", true, false},
        {u"Times New Roman", 0, "Liberation Serif", "LiberationSerif-Regular", true, false},
        {u"Courier New", 0, "Liberation Mono", "LiberationMono-Regular", true, true},
        {u"DejaVu Sans", kStyleItalic, "DejaVu Sans", "DejaVuSans-Oblique", true, false},
        {u"Lohit Devanagari", 0, "Lohit Devanagari", "Lohit-Devanagari", true, false},
        {u"No Such Family Qzx", 0, nullptr, "", false, false},
    };
    for (const Case& c : cases) {
        TFontChoice choice = FindInstalledFont(c.family, c.style);
        ASSERT_TRUE(choice.font) << c.fileHas;
        EXPECT_EQ(choice.requested, c.requested) << c.fileHas;
        if (c.wantFamily) {
            EXPECT_EQ(choice.font->family, c.wantFamily);
        }
        EXPECT_NE(choice.font->file.find(c.fileHas), std::string::npos) << choice.font->file;
        EXPECT_EQ(choice.font->fixedPitch, c.fixedPitch) << c.fileHas;
    }
    // One object per face: two requests for the same face share it.
    EXPECT_EQ(FindInstalledFont(u"Arial", 0).font, FindInstalledFont(u"Liberation Sans", 0).font);
}

TEST(InstalledFonts, CoverageAndFallbacks) {
    RefPtr<TInstalledFont> sans = FindInstalledFont(u"DejaVu Sans", 0).font;
    RefPtr<TInstalledFont> deva = FindInstalledFont(u"Lohit Devanagari", 0).font;
    ASSERT_TRUE(sans && deva);
    EXPECT_TRUE(sans->Covers(U'A'));
    EXPECT_TRUE(sans->Covers(U'\u05D0'));   // Hebrew alef
    EXPECT_FALSE(sans->Covers(U'\u0915'));  // Devanagari ka
    EXPECT_TRUE(deva->Covers(U'\u0915'));
    // "Arial" is among the fallback names and resolves to its alias, so it leads the list.
    const auto list = FallbackFonts(u"Arial", 0);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front()->family, "Liberation Sans");
    bool devanagari = false;
    for (const auto& f : list) devanagari = devanagari || f->Covers(U'\u0915');
    EXPECT_TRUE(devanagari);
    // Proportional fonts first for a proportional request, fixed ones first for a fixed one.
    const auto mono = FallbackFonts(u"Courier New", 0);
    ASSERT_FALSE(mono.empty());
    EXPECT_TRUE(mono.front()->fixedPitch);
    EXPECT_FALSE(list.front()->fixedPitch);
}

TEST(InstalledFonts, OutlineRecordsKeepEveryCurveKind) {
    // A hand-made outline: on, conic, on, cubic, cubic, on; then a contour of conics only.
    FT_Vector pts[] = {{0, 0},     {64, 128},  {128, 0},   {192, 64}, {192, 128},
                       {128, 192}, {640, 0},   {704, 64},  {640, 128}, {576, 64}};
    char tags[] = {FT_CURVE_TAG_ON,    FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON,    FT_CURVE_TAG_CUBIC,
                   FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_ON,    FT_CURVE_TAG_CONIC, FT_CURVE_TAG_CONIC,
                   FT_CURVE_TAG_CONIC, FT_CURVE_TAG_CONIC};
    short ends[] = {5, 9};
    FT_Outline o{};
    o.n_points = 10;
    o.n_contours = 2;
    o.points = pts;
    o.tags = tags;
    o.contours = ends;
    const TPath path = PathFromOutline(&o);
    std::vector<int32_t> cmds;
    for (const auto& r : path) cmds.push_back(r.command);
    const std::vector<int32_t> want = {0, 2, 2, 3, 3, 3, 1, 9,   // back to the start by a line
                                       0, 2, 2, 2, 2, 2, 2, 2, 2, 9};
    EXPECT_EQ(cmds, want);
    // y is down and in pixels.
    EXPECT_EQ(path[1], (TPathRecord{1, -2, kPathQuadratic}));
    EXPECT_EQ(path[5], (TPathRecord{2, -3, kPathCubic}));
    // Conic-only contours start between the last and first points.
    EXPECT_EQ(path[8], (TPathRecord{9.5f, -0.5f, kPathMoveTo}));
}

TEST(InstalledFonts, GlyphsDrawnByUsMatchFreeTypesRendering) {
    struct Font {
        std::u16string family;
    } fonts[] = {{u"DejaVu Sans"}, {u"Liberation Sans"}};
    const char32_t chars[] = {U'a', U'Q', U'&', U'g', U'@', U'\u00DF', U'%', U'W', U'8', U'e'};
    for (const Font& f : fonts) {
        RefPtr<TInstalledFont> font = FindInstalledFont(f.family, 0).font;
        ASSERT_TRUE(font);
        for (double ppem : {24.0, 96.0}) {
            for (char32_t ch : chars) {
                uint32_t glyph;
                {
                    std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
                    glyph = font->GlyphIndex(ch);
                }
                ASSERT_NE(glyph, 0u);
                const int side = int(ppem * 1.6), ox = int(ppem * 0.2), oy = int(ppem * 1.1);
                const TPath path = font->GlyphPath(glyph, ppem);
                ASSERT_FALSE(path.empty());
                TRasterHelper helper;
                helper.SetPointTransform([=](TVec2 p) { return TVec2{p.x + ox, p.y + oy}; });
                helper.BeginPaint(side, side);
                ASSERT_TRUE(helper.FillPath(path, false));
                const std::vector<uint8_t> got = test::AlphaOf(*helper.EndPaint());
                const std::vector<uint8_t> ref =
                    test::FreeTypeGlyphCoverage(font->file, glyph, ppem, ox, oy, side, side);
                ASSERT_EQ(ref.size(), got.size());
                double inkGot = 0, inkRef = 0, diff = 0;
                for (size_t i = 0; i < ref.size(); ++i) {
                    // Painting truncates alpha x coverage / 256: a partly covered pixel loses
                    // half a level on average, which the ink gets back here.
                    inkGot += got[i] + (got[i] > 0 && got[i] < 255 ? 0.5 : 0.0);
                    inkRef += ref[i];
                    diff += std::abs(int(got[i]) - int(ref[i]));
                }
                const std::string what = font->family + " " + std::to_string(int(ch)) + " at " +
                                         std::to_string(int(ppem));
                ASSERT_GT(inkRef, 0) << what;
                EXPECT_LE(std::fabs(inkGot - inkRef) / inkRef, 0.01) << what << " " << inkGot << " " << inkRef;
                EXPECT_LE(diff / double(ref.size()), 1.0) << what;
            }
        }
    }
}

TEST(InstalledFonts, MetricsAndBearingsInWholePixels) {
    RefPtr<TInstalledFont> font = FindInstalledFont(u"Liberation Sans", 0).font;
    ASSERT_TRUE(font);
    // Liberation Sans: 2048 units per em, win ascent 1854, win descent 434; 'H' advances 1479.
    const TFontMetrics m = font->Metrics(32);
    EXPECT_EQ(m.ascent, std::lround(1854 * 32 / 2048.0));
    EXPECT_EQ(m.descent, std::lround(434 * 32 / 2048.0));
    EXPECT_LT(m.underlinePosition, 0);
    EXPECT_GT(m.strikeOutPosition, 0);
    uint32_t h;
    {
        std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
        h = font->GlyphIndex(U'H');
    }
    const auto abc = font->GlyphAbc(h, 32);
    EXPECT_EQ(abc.a + abc.b + abc.c, std::lround(1479 * 32 / 2048.0));
    EXPECT_GT(abc.a, 0);
    EXPECT_GT(abc.b, 15);
}

}  // namespace
}  // namespace vix
