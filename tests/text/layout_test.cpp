// Lines laid out with installed fonts, checked against independent tools: fontTools' hmtx
// widths for Latin, hb-shape for Devanagari; bidirectional order and font runs; the frowning
// face for characters no font shows; vectorised texts through the stored format.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/strings.h"
#include "text/text_layout.h"
#include "text_test_util.h"
#include "vix_test_paths.h"

namespace vix {
namespace {

const double kPpem = PointsToPixels(kVectoriseSize);  // 96

std::vector<int> Ints(const std::string& text) {
    std::istringstream in(text);
    std::vector<int> v;
    for (int x; in >> x;) v.push_back(x);
    return v;
}

TEST(LineLayout, LatinAdvancesAreTheFontsOwnWidthsWithoutKerningOrLigatures) {
    const std::string py = test::FontToolsPython();
    if (py.empty()) GTEST_SKIP() << "python3 with fontTools is not installed";
    struct Case {
        std::u16string family;
        std::string text;
    } cases[] = {
        {u"Arial", "Hello World"},
        {u"Arial", "AVATAR Ty. Wave"},   // kerning pairs, if kerning were on
        {u"Times New Roman", "office fifty ffl"},  // ligatures, if they were on
        {u"DejaVu Sans", "To, Vy; LT"},
        {u"Courier New", "fixed pitch"},
    };
    for (const Case& c : cases) {
        const TLineLayout line = LayoutLine(FromUtf8(c.text), {c.family, 0, kVectoriseSize});
        ASSERT_EQ(line.runs.size(), 1u) << c.text;
        const std::vector<int> advances = Ints(test::CommandOutput(
            py + " " VIX_SOURCE_DIR "/tests/text/hmtx_widths.py '" + line.runs[0].font->file + "' " +
            std::to_string(kPpem) + " '" + c.text + "'"));
        ASSERT_EQ(advances.size(), c.text.size()) << c.text;
        ASSERT_EQ(line.glyphs.size(), c.text.size()) << c.text;  // no ligature joined two
        int pen = 0;
        for (size_t i = 0; i < advances.size(); ++i) {
            EXPECT_EQ(line.glyphs[i].x, pen) << c.text << " glyph " << i;
            pen += advances[i];
        }
        // The vectorised line ends where the widths add up to.
        TFontCache fonts;
        OwnPtr<TCachedVectorText> text = Vectorise({c.family, 0, kVectoriseSize}, {FromUtf8(c.text)}, fonts);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->LineMetrics(0).advanceEnd, pen) << c.text;
    }
}

TEST(LineLayout, DevanagariGlyphsAreHarfBuzzsShaping) {
    const std::string font = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
    const std::string text = "नमस्ते क्षत्रिय हिन्दी";
    const std::string shaped = test::CommandOutput(
        "hb-shape --features=-kern,-liga,-clig --no-glyph-names --no-clusters '" + font + "' '" + text + "'");
    if (shaped.empty()) GTEST_SKIP() << "hb-shape is not installed";
    // [gid@xoff,yoff+advance|...] in font units (1024 per em).
    struct Ref {
        unsigned gid;
        int xoff = 0, advance = 0;
    };
    std::vector<Ref> refs;
    std::string body = shaped.substr(shaped.find('[') + 1);
    body = body.substr(0, body.find(']'));
    std::istringstream in(body);
    for (std::string item; std::getline(in, item, '|');) {
        Ref r{unsigned(std::stoul(item))};
        const size_t at = item.find('@'), plus = item.find('+');
        if (at != std::string::npos) r.xoff = std::stoi(item.substr(at + 1));
        r.advance = std::stoi(item.substr(plus + 1));
        refs.push_back(r);
    }
    const TLineLayout line = LayoutLine(FromUtf8(text), {u"Lohit Devanagari", 0, kVectoriseSize});
    ASSERT_EQ(line.glyphs.size(), refs.size());
    int pen = 0;
    const double k = kPpem / 1024.0;
    for (size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(line.glyphs[i].index, refs[i].gid) << i;
        EXPECT_EQ(line.glyphs[i].x, pen + std::lround(refs[i].xoff * k)) << i;
        pen += int(std::lround(refs[i].advance * k));
    }
}

TEST(LineLayout, MixedScriptsGiveRunsPerFontInVisualOrder) {
    // Latin, then Hebrew (right to left), then Devanagari, asked of "Arial".
    const std::u16string text = u"Hello \u05E9\u05DC\u05D5\u05DD \u0928\u092E\u0938\u094D\u0924\u0947";
    const TLineLayout line = LayoutLine(text, {u"Arial", 0, kVectoriseSize});
    ASSERT_EQ(line.runs.size(), 4u);
    struct Want {
        int start, length;
        bool rtl;
        const char* family;
        std::u16string name;
    } want[] = {
        {0, 6, false, "Liberation Sans", u"Arial"},
        {6, 4, true, "Liberation Sans", u"Arial"},
        {10, 1, false, "Liberation Sans", u"Arial"},  // the blank: the requested font shows it
        {11, 6, false, "Lohit Devanagari", u"Lohit Devanagari"},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(line.runs[i].start, want[i].start) << i;
        EXPECT_EQ(line.runs[i].length, want[i].length) << i;
        EXPECT_EQ(line.runs[i].rightToLeft, want[i].rtl) << i;
        EXPECT_EQ(line.runs[i].font->family, want[i].family) << i;
        EXPECT_EQ(line.runs[i].fontName, want[i].name) << i;
        EXPECT_TRUE(line.runs[i].substituted) << i;
    }
    // The requested font's runs keep the size; the substitute's is fitted to the requested
    // font's ascent: the first whole pixel height at which its ascent passes it.
    for (int i : {0, 1, 2}) EXPECT_EQ(line.runs[size_t(i)].size, kVectoriseSize);
    const double px = PointsToPixels(line.runs[3].size);
    EXPECT_NEAR(px, std::round(px), 1e-3);
    const int32_t target = line.runs[0].font->Metrics(kPpem).ascent;
    EXPECT_GT(line.runs[3].font->Metrics(std::round(px)).ascent, target);
    EXPECT_LE(line.runs[3].font->Metrics(std::round(px) - 1).ascent, target);
    // The Hebrew word is drawn right to left: its last letter comes first, at the smallest x.
    std::vector<uint32_t> hebrew;
    int32_t lastX = -1;
    for (const TPlacedGlyph& g : line.glyphs) {
        EXPECT_GE(g.x, lastX);  // visual order: x never goes back between glyphs with advance
        lastX = g.x;
        if (g.run == 1) hebrew.push_back(g.index);
    }
    std::vector<uint32_t> reversed;
    {
        std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
        for (char16_t c : {u'\u05DD', u'\u05D5', u'\u05DC', u'\u05E9'})
            reversed.push_back(line.runs[1].font->GlyphIndex(c));
    }
    EXPECT_EQ(hebrew, reversed);
}

TEST(LineLayout, CharactersNoFontShowsBecomeFrowningFaces) {
    // Two characters of the last private-use plane (a surrogate pair each) between two letters.
    const std::u16string text = u"A\U0010FFFD\U0010FFFDB";
    const TLineLayout line = LayoutLine(text, {u"Arial", 0, kVectoriseSize});
    ASSERT_EQ(line.glyphs.size(), 4u);
    ASSERT_EQ(line.runs.size(), 3u);
    const TTextRun& none = line.runs[1];
    EXPECT_FALSE(none.substituted);
    EXPECT_EQ(none.start, 1);
    EXPECT_EQ(none.length, 4);
    EXPECT_TRUE(none.font->Covers(U'\u2639'));
    uint32_t face;
    {
        std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
        face = none.font->GlyphIndex(U'\u2639');
    }
    EXPECT_NE(face, 0u);
    EXPECT_EQ(line.glyphs[1].index, face);
    EXPECT_EQ(line.glyphs[2].index, face);
    EXPECT_GT(line.glyphs[2].x, line.glyphs[1].x);
    EXPECT_GT(line.glyphs[3].x, line.glyphs[2].x);
}

TEST(Vectorise, StoredTextReadsBackToTheSameGlyphs) {
    TFontCache fonts;
    const std::vector<std::u16string> lines = {u"Hello", u"", u"W\u00F6rld \u0928\u092E"};
    OwnPtr<TCachedVectorText> text = Vectorise({u"Arial", kStyleBold, kVectoriseSize}, lines, fonts);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->lineCount, 3);
    EXPECT_GT(text->metrics.ascent, 0);
    // The glyph caches are named by font key: the request's name, or the substitute's family,
    // whose glyphs are taken at the substitute's fitted size.
    EXPECT_TRUE(fonts.Find(u"Arial:Bold"));
    RefPtr<TGlyphCache> deva = fonts.Find(u"Lohit Devanagari:Bold");
    ASSERT_TRUE(deva);
    const TGlyphInfo last = text->GlyphInfo(2, text->GlyphCount(2) - 1);
    EXPECT_EQ(last.id.fontKey, u"Lohit Devanagari:Bold");
    EXPECT_NE(last.id.emSize, kVectoriseSize);
    // The empty line takes the text's ascent and descent.
    const TLineMetrics empty = text->LineMetrics(1);
    EXPECT_EQ(empty.ascent, text->metrics.ascent);
    EXPECT_EQ(empty.descent, text->metrics.descent);
    EXPECT_EQ(empty.advanceEnd, 0);

    const std::vector<uint8_t> bytes = text->Write();
    TCachedVectorText back;
    std::vector<std::u16string> keys;
    std::string reason;
    ASSERT_TRUE(back.Read(bytes.data(), bytes.size(), [&](const std::u16string& k) { keys.push_back(k); }, reason));
    EXPECT_EQ(keys.size(), size_t(text->GlyphCount(0) + text->GlyphCount(2)));
    ASSERT_TRUE(back.Resolve(fonts, reason)) << reason;
    EXPECT_EQ(back.Write(), bytes);
    for (int l = 0; l < 3; ++l) {
        for (int g = 0; g < text->GlyphCount(l); ++g) {
            EXPECT_EQ(back.GlyphPath(l, g), text->GlyphPath(l, g));
            EXPECT_EQ(back.GlyphInfo(l, g).x, text->GlyphInfo(l, g).x);
        }
    }
    // Another font cache lacks the keys: damage, reported with the key.
    TFontCache other;
    EXPECT_FALSE(back.Resolve(other, reason));
    EXPECT_EQ(reason, "Font Arial:Bold not found");
    other.Add(u"Arial:Bold");
    EXPECT_FALSE(back.Resolve(other, reason));
    EXPECT_EQ(reason.rfind("Glyph Arial:Bold ", 0), 0u) << reason;
    // The installed-font text of the same request holds the same glyphs, and filling a used
    // text starts it afresh.
    OwnPtr<TSimpleVectorText> simple = TSimpleVectorText::Make({u"Arial", kStyleBold, kVectoriseSize}, lines);
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->Write(), bytes);
    ASSERT_TRUE(VectoriseInto(*simple, {u"Arial", kStyleBold, kVectoriseSize}, {u"Hello"}, InstalledFontCache()));
    EXPECT_EQ(simple->lineCount, 1);
    EXPECT_EQ(simple->GlyphCount(0), text->GlyphCount(0));
    // Cut anywhere, the stored text is refused, never read past its end.
    for (size_t cut = 0; cut < bytes.size(); cut += 3) {
        TCachedVectorText part;
        EXPECT_FALSE(part.Read(bytes.data(), cut, {}, reason)) << cut;
    }
}

}  // namespace
}  // namespace vix
