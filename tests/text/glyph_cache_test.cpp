// Glyph caches: the stored format both ways, hostile entries, and the font cache's identity.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "base/exceptions.h"
#include "text/glyph_cache.h"

namespace vix {
namespace {

// One stored glyph, written field by field as the format lists them.
void WriteGlyph(TByteWriter& w, int16_t index, float em, const TPath& path,
                int32_t pointCount = INT32_MIN) {
    // Record layout: a 16-bit index, five 32-bit ints (A, B, C, ascent, descent), a float em size,
    // a 32-bit point count, then x, y and command for each point.
    w.Int16(index);
    w.Int32(1);   // A
    w.Int32(10);  // B
    w.Int32(2);   // C
    w.Int32(20);  // ascent
    w.Int32(5);   // descent
    w.Float32(em);
    // INT32_MIN means write the path's true size. Any other value lets a case store a count that
    // disagrees with the points that follow.
    w.Int32(pointCount != INT32_MIN ? pointCount : int32_t(path.size()));
    for (const TPathRecord& r : path) {
        w.Float32(r.x);
        w.Float32(r.y);
        w.Int32(r.command);
    }
}

const TPath kTriangle = {{0, 0, kPathMoveTo}, {4, 0, kPathLineTo}, {2, -3, kPathLineTo}, {0, 0, kPathClose}};

TEST(FontKey, StyleTextOrderAndKeys) {
    // A key is the family, a colon, then the style text.
    EXPECT_EQ(FontKey(u"Arial", 0), u"Arial:");
    EXPECT_EQ(FontKey(u"Arial", kStyleBold | kStyleItalic), u"Arial:Bold,Italic");
    // The style text lists the set styles in the order Bold, Underline, StrikeOut.
    EXPECT_EQ(StyleText(kStyleStrikeOut | kStyleBold | kStyleUnderline), u"Bold,Underline,StrikeOut");
}

TEST(GlyphCache, LoadsWhatItSavesAndKeepsTheFirstOfAnIndex) {
    TByteWriter w;
    // An entry is a glyph count and the font key, followed by that many glyph records.
    w.Int32(3);
    w.Text(u"Arial:Bold");
    WriteGlyph(w, 36, 72, kTriangle);
    // Written as a signed 16-bit -2 and found at 65534, so the index is read as unsigned.
    WriteGlyph(w, -2, 72, {});  // index 65534, no outline (a space)
    WriteGlyph(w, 36, 10, {});  // the same index again: the first one stays the one found
    TGlyphCache cache(u"placeholder");
    std::string reason;
    ASSERT_TRUE(cache.Load(w.bytes.data(), w.bytes.size(), reason)) << reason;
    // Load replaces the key the cache was built with by the key stored in the entry.
    EXPECT_EQ(cache.Key(), u"Arial:Bold");
    // The duplicate is counted, though Find only returns the first.
    EXPECT_EQ(cache.Count(), 3u);
    const TGlyphData* g = cache.Find(36);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->path, kTriangle);
    EXPECT_EQ(g->info.advance, 13);  // not stored: A + B + C
    // Height is ascent plus descent: 20 + 5 = 25.
    EXPECT_EQ(g->info.height, 25);
    EXPECT_EQ(g->info.id.emSize, 72.f);
    EXPECT_EQ(g->info.id.fontKey, u"Arial:Bold");
    ASSERT_TRUE(cache.Find(65534));
    EXPECT_FALSE(cache.Find(7));
    // Save writes the same bytes back, duplicate included.
    EXPECT_EQ(cache.Save(), w.bytes);
}

TEST(GlyphCache, HostileEntries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case either fails to load, or loads with glyph 5 present but possibly without its
    // outline.
    struct Case {
        const char* what;
        std::function<void(TByteWriter&)> write;
        bool loads;
        bool outlineKept;  // of glyph 5, when it loads
    } cases[] = {
        {"sound", [](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, 72, kTriangle); }, true, true},
        {"empty entry", [](TByteWriter&) {}, false, false},
        {"negative count", [](TByteWriter& w) { w.Int32(-1), w.Text(u"K:"); }, false, false},
        {"count beyond the bytes", [](TByteWriter& w) { w.Int32(1 << 30), w.Text(u"K:"), WriteGlyph(w, 5, 72, kTriangle); }, false, false},
        {"key longer than the bytes", [](TByteWriter& w) { w.Int32(0), w.Int32(1000), w.Int16(65); }, false, false},
        {"negative key length", [](TByteWriter& w) { w.Int32(0), w.Int32(-4); }, false, false},
        {"points beyond the bytes", [](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, 72, kTriangle, 1 << 28); }, false, false},
        {"negative point count", [](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, 72, {}, -3); }, false, false},
        {"glyph cut short", [](TByteWriter& w) { w.Int32(2), w.Text(u"K:"), WriteGlyph(w, 5, 72, kTriangle), w.Int32(0), w.Int32(0), w.Int32(0), w.Int32(0), w.Int32(0), w.Int32(0); }, false, false},
        {"command 4", [](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, 72, {{0, 0, 0}, {1, 1, 4}}); }, true, false},
        {"command -1", [](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, 72, {{0, 0, 0}, {1, 1, -1}}); }, true, false},
        {"NaN point", [nan](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, 72, {{0, 0, 0}, {nan, 1, 1}}); }, true, false},
        {"infinite point", [inf](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, 72, {{0, inf, 0}}); }, true, false},
        {"em size 0", [](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, 0, kTriangle); }, true, false},
        {"negative em size", [](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, -72, kTriangle); }, true, false},
        {"NaN em size", [nan](TByteWriter& w) { w.Int32(1), w.Text(u"K:"), WriteGlyph(w, 5, nan, kTriangle); }, true, false},
    };
    for (const Case& c : cases) {
        TByteWriter w;
        c.write(w);
        TGlyphCache cache(u"K:");
        std::string reason;
        const bool loaded = cache.Load(w.bytes.data(), w.bytes.size(), reason);
        EXPECT_EQ(loaded, c.loads) << c.what;
        // A rejected entry leaves the cache empty and always gives a reason.
        if (!loaded) {
            EXPECT_FALSE(reason.empty()) << c.what;
            EXPECT_EQ(cache.Count(), 0u) << c.what;
            continue;
        }
        const TGlyphData* g = cache.Find(5);
        ASSERT_TRUE(g) << c.what;
        // Bad commands, non-finite points and an em size of zero, below zero or NaN keep the glyph
        // but drop its path.
        EXPECT_EQ(!g->path.empty(), c.outlineKept) << c.what;
    }
    // Hostile bearings do not overflow the sums.
    TByteWriter w;
    w.Int32(1), w.Text(u"K:");
    w.Int16(1);
    // A, B, C, ascent and descent are all INT32_MAX, so A + B + C would be about three times that.
    for (int i = 0; i < 5; ++i) w.Int32(0x7FFFFFFF);
    // Em size 72, then a point count of 0.
    w.Float32(72), w.Int32(0);
    TGlyphCache cache(u"K:");
    std::string reason;
    ASSERT_TRUE(cache.Load(w.bytes.data(), w.bytes.size(), reason));
    // The advance stops at INT32_MAX instead of wrapping.
    EXPECT_EQ(cache.Find(1)->info.advance, 0x7FFFFFFF);
}

TEST(GlyphCache, AddChecksTheKey) {
    TGlyphCache cache(u"Arial:");
    TGlyphInfo info;
    info.id.fontKey = u"Arial:";
    info.id.index = 3;
    EXPECT_TRUE(cache.Add(info, kTriangle));
    info.id.fontKey = u"Arial:Bold";
    // A glyph whose key differs from the cache's key throws EAbort and is not added.
    EXPECT_THROW(cache.Add(info, {}), EAbort);
    EXPECT_EQ(cache.Count(), 1u);
}

TEST(FontCache, FindsTheFirstKeyAndDropsAllOnANewIdentity) {
    TFontCache fonts;
    RefPtr<TGlyphCache> a = fonts.Add(u"Arial:");
    // Add does not check for an existing key.
    RefPtr<TGlyphCache> b = fonts.Add(u"Arial:");  // a second cache of the same key
    // Find returns the first cache added under a key.
    EXPECT_EQ(fonts.Find(u"Arial:"), a);
    EXPECT_FALSE(fonts.Find(u"arial:"));  // exact comparison
    // FindOrAdd finds a and adds nothing, so two caches remain below.
    EXPECT_EQ(fonts.FindOrAdd(u"Arial:"), a);
    fonts.SetIdentity(u"");  // the same (empty) identity keeps everything
    EXPECT_EQ(fonts.Count(), 2u);
    // A different identity drops every cache.
    fonts.SetIdentity(u"{GUID-1}");
    EXPECT_EQ(fonts.Count(), 0u);
    EXPECT_EQ(fonts.Identity(), u"{GUID-1}");
    EXPECT_EQ(a->Key(), u"Arial:");  // holders keep their caches
    fonts.Add(u"Times:");
    // Setting the same identity again keeps the one cache added since.
    fonts.SetIdentity(u"{GUID-1}");
    EXPECT_EQ(fonts.Count(), 1u);
}

}  // namespace
}  // namespace vix
