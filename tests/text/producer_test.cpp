// The text producer on a hand-made vector text (square glyphs in a private font cache), so that
// every expected number follows from the layout rules alone.
#include <gtest/gtest.h>

#include <limits>

#include "text/text_producer.h"

namespace vix {
namespace {

constexpr int32_t kAscent = 12, kDescent = 4;
using TLines = std::vector<std::vector<int32_t>>;

// Glyph 1: a 10 x 10 square standing on the baseline, A 0, B 10, C 2, taken at 72 points.
struct TSquareText {
    TFontCache fonts;
    TCachedVectorText text;

    explicit TSquareText(std::vector<std::vector<int32_t>> lineXs, float size = 72) {
        RefPtr<TGlyphCache> cache = fonts.Add(u"Sq:");
        TGlyphInfo info;
        info.id = {u"Sq:", 1, 72};
        info.a = 0, info.b = 10, info.c = 2, info.advance = 12;
        info.ascent = kAscent, info.descent = kDescent, info.height = 16;
        cache->Add(info, {{0, 0, kPathMoveTo}, {10, 0, kPathLineTo}, {10, -10, kPathLineTo},
                          {0, -10, kPathLineTo}, {0, 0, kPathClose}});
        text.metrics.ascent = kAscent;
        text.metrics.descent = kDescent;
        text.metrics.underlinePosition = -2;
        text.metrics.underlineThickness = 1;
        text.lineCount = int32_t(lineXs.size());
        for (const auto& xs : lineXs) {
            text.lines.emplace_back();
            for (int32_t x : xs) text.lines.back().push_back({1, u"Sq:", x, size});
        }
        std::string reason;
        EXPECT_TRUE(text.Resolve(fonts, reason)) << reason;
    }
};

uint32_t Px(const TSysBitmap& b, int x, int y) {
    return reinterpret_cast<const uint32_t*>(b.RowAddress(y))[x];
}

TEST(TextProducer, SmallerSizesScaleTheCachedOutline) {
    TSquareText sq(TLines{{0}}, 36);
    const TPath half = sq.text.GlyphPath(0, 0);
    ASSERT_EQ(half.size(), 5u);
    EXPECT_EQ(half[2], (TPathRecord{5, -5, kPathLineTo}));
    // Bearings stay those of the cached glyph; x comes from the pointer.
    EXPECT_EQ(sq.text.GlyphInfo(0, 0).b, 10);
}

TEST(TextProducer, LineSpacingAndAlignment) {
    TSquareText sq(TLines{{0, 12, 24}, {0}});
    TTextProducer producer;
    producer.SetText(sq.text);
    struct Case {
        float spacing;
        uint8_t alignment;
        float height;       // H
        int secondTop;      // second line rectangle's top in the picture
        int secondLeft;
    } cases[] = {
        {0, 0, 32, 1 + 16, 1},           // stacked at ascent + descent
        {100, 0, 40, 1 + 16 + 8, 1},     // half a line more
        {0, 1, 32, 17, 1 + (36 - 12) / 2},
        {0, 2, 32, 17, 1 + 36 - 12},     // right edges meet the widest line's
    };
    for (const Case& c : cases) {
        producer.lineSpacing = c.spacing;
        producer.alignment = c.alignment;
        const TTextLayout lay = producer.Layout(1);
        EXPECT_EQ(lay.height, c.height);
        EXPECT_EQ(lay.width, 36);
        TTextProducer::TResult r = producer.RenderSimple(0xFF000000, 0x00000000, 1);
        ASSERT_TRUE(r.bitmap);
        EXPECT_EQ(r.bitmap->Width(), 38);
        EXPECT_EQ(r.bitmap->Height(), int(c.height) + 2);
        const auto& rects = producer.LineRects();
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[0], (TRect{1, 1, 37, 17}));
        EXPECT_EQ(rects[1].top, c.secondTop) << c.spacing << " " << int(c.alignment);
        EXPECT_EQ(rects[1].left, c.secondLeft);
        EXPECT_EQ(rects[1].right - rects[1].left, 12);
        // The first glyph's square: columns 1..10, rows 3..12 (baseline at 1 + ascent).
        EXPECT_EQ(Px(*r.bitmap, 1, 3), 0xFF000000u);
        EXPECT_EQ(Px(*r.bitmap, 10, 12), 0xFF000000u);
        EXPECT_EQ(Px(*r.bitmap, 11, 12) >> 24, 0u);  // the gap of C
        EXPECT_EQ(Px(*r.bitmap, 10, 13) >> 24, 0u);  // below the baseline
        EXPECT_EQ(Px(*r.bitmap, 1, 2) >> 24, 0u);
    }
}

TEST(TextProducer, BackgroundUnderlineScaleAndStop) {
    TSquareText sq(TLines{{0}});
    TTextProducer producer;
    producer.SetText(sq.text);
    producer.alignment = 0;
    // Underline at 2 below the baseline, 1 thick; a red background under everything not opaque.
    TTextProducer::TResult r = producer.Render(0xFF0000FF, 0xFFFF0000, {}, true, false, 1);
    ASSERT_TRUE(r.bitmap);
    EXPECT_EQ(Px(*r.bitmap, 5, 8), 0xFF0000FFu);
    EXPECT_EQ(Px(*r.bitmap, 11, 8), 0xFFFF0000u);  // nothing drawn: the background
    EXPECT_EQ(Px(*r.bitmap, 5, 15), 0xFF0000FFu);  // the underline row
    EXPECT_EQ(Px(*r.bitmap, 5, 14), 0xFFFF0000u);
    // Scale 2 doubles the picture's content; nonsense scales read as 1.
    const TTextLayout at2 = producer.Layout(2);
    EXPECT_EQ(at2.width, 24);
    EXPECT_EQ(at2.height, 32);
    for (float bad : {0.f, -3.f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(producer.Layout(bad).height, 16) << bad;
    // Beyond the picture caps: no picture, and no attempt to allocate one.
    EXPECT_FALSE(producer.RenderSimple(0xFF000000, 0, 1e7f).bitmap);
    // The yield callback stops after the first line; the picture still comes back, marked.
    TSquareText two(TLines{{0}, {0}});
    producer.SetText(two.text);
    int asked = 0;
    producer.yield = [&asked] { return ++asked < 1; };
    r = producer.RenderSimple(0xFF000000, 0, 1);
    EXPECT_TRUE(r.stopped);
    ASSERT_TRUE(r.bitmap);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(producer.LineRects().size(), 1u);
}

}  // namespace
}  // namespace vix
