// The "Text: " picture name: escaping that keeps case apart, the fields written and read back,
// bad fields, caps, and the name of the stored glyph text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "base/strings.h"
#include "show/text_key.h"

namespace vix {
namespace {

// Compares and prints through UTF-8, so each expectation works on narrow strings.
std::string U8(const std::u16string& s) { return ToUtf8(s); }

// Lowercase runs are wrapped in angle brackets while capitals, digits and blanks stay, and a
// literal "<" or ">" is doubled, so "x>y" becomes "<x>", then ">>", then "<y>".
TEST(TextKey, EscapeCases) {
    struct Case {
        std::u16string text, escaped;
    } cases[] = {
        {u"Hello", u"H<ello>"},
        {u"ABC 12", u"ABC 12"},
        {u"a<b", u"<a><<<b>"},     // a "<" closes the run first, then is doubled
        {u"x>y", u"<x>>><y>"},
        {u"<>", u"<<>>"},
        {u"\u00fcber", u"<\u00fcber>"},   // non-ASCII letters change too
        {u"\u05e9\u05dc", u"\u05e9\u05dc"},  // Hebrew has no case
        {u"", u""},
    };
    for (const Case& c : cases) {
        // Each case is checked both ways: the escaped form must match, and unescaping it must give
        // the text back.
        EXPECT_EQ(U8(EscapeKeyText(c.text)), U8(c.escaped)) << U8(c.text);
        EXPECT_EQ(U8(UnescapeKeyText(c.escaped)), U8(c.text));
    }
}

// Texts that differ only in case give names that differ without regard to case, and every
// text comes back from its escaped form.
TEST(TextKey, EscapingKeepsCaseApartAndRoundTrips) {
    // The alphabet holds both cases, the escape brackets, the field colon, the caret and quote
    // used around lines, a blank and an accented pair.
    const char16_t alphabet[] = u"aAbB<>:^ \u00e9\u00c9\"";
    std::mt19937 rng(7);
    std::set<std::u16string> folded;
    std::set<std::u16string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::u16string t;
        const int n = int(rng() % 7);
        // The array's byte size over two bytes per char16_t gives 13 elements, and dropping the
        // terminating null leaves indices 0 to 11.
        for (int k = 0; k < n; ++k) t += alphabet[rng() % (sizeof alphabet / 2 - 1)];
        // Repeated texts are skipped, since the same text would fold to the same name and look
        // like a clash.
        if (!texts.insert(t).second) continue;
        const std::u16string e = EscapeKeyText(t);
        ASSERT_EQ(U8(UnescapeKeyText(e)), U8(t));
        ASSERT_TRUE(folded.insert(FoldCase(e)).second) << "case clash for " << U8(t);
    }
}

TEST(TextKey, HelloWorldKeyAndStoredTextName) {
    TTextParams p;
    p.fontName = u"Arial";
    p.style = kStyleBold | kStyleUnderline;
    p.scale = 1.5;
    p.offsetX = -0.25f;
    p.offsetY = 2;
    p.alignment = 2;
    p.lineSpacing = 12.346;
    p.blue = 1, p.green = 2, p.red = 3, p.alpha = 200;
    // Fields run font, scale, offsetX, offsetY, style words, alignment, line spacing, blue, green,
    // red, alpha, then the quoted lines joined by "^&"; spacing 12.346 is written as 12.35.
    const std::u16string key = BuildTextKey(p, {u"Hello", u"World"});
    EXPECT_EQ(U8(key), "Text: A<rial>:1.5:-0.25:2:B<old>,U<nderline>:2:12.35:1:2:3:200:\"H<ello>^&W<orld>\"");
    // Only font, style and lines are kept, so keys that differ in scale, offsets, alignment,
    // spacing or colour share one stored text name.
    EXPECT_EQ(U8(VectorTextName(key)), "VectTxt2: A<rial>:B<old>,U<nderline>:\"H<ello>^&W<orld>\"");

    TTextParams back;
    std::vector<std::u16string> lines;
    ASSERT_TRUE(ParseTextKey(key, back, lines));
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"Hello", u"World"}));
    EXPECT_EQ(back.fontName, u"Arial");
    EXPECT_EQ(back.style, kStyleBold | kStyleUnderline);
    EXPECT_EQ(back.scale, 1.5);
    EXPECT_EQ(back.offsetX, -0.25f);
    EXPECT_EQ(back.offsetY, 2.0f);
    EXPECT_EQ(back.alignment, 2);
    // Only the written, rounded spacing comes back, hence 12.35 rather than 12.346.
    EXPECT_DOUBLE_EQ(back.lineSpacing, 12.35);
    // Argb packs alpha, red, green and blue from the high byte down: 200 is 0xC8, then 3, 2, 1.
    EXPECT_EQ(back.Argb(), 0xC8030201u);
}

TEST(TextKey, NumbersAreWrittenTrimmed) {
    struct Case {
        double scale;
        const char* text;
    } cases[] = {{2, "2"}, {0.125, "0.125"}, {1.0000004, "1"}, {1.0000006, "1.000001"}, {1e-9, "0"}};
    // Scale is written with at most six decimals and no trailing zeros: 1.0000004 gives "1",
    // 1.0000006 gives "1.000001", and 1e-9 gives "0".
    for (const Case& c : cases) {
        TTextParams p;
        p.scale = c.scale;
        const std::string key = U8(BuildTextKey(p, {u"A"}));
        // "Text: A<rial>:" is 14 characters, so the scale starts at index 14 and the search from
        // 15 finds the colon that ends it.
        EXPECT_EQ(key.substr(0, key.find(':', 15)), std::string("Text: A<rial>:") + c.text) << c.scale;
    }
    TTextParams p;
    p.offsetX = -0.0000001f;  // rounds to zero: written "0", not "-0"
    // Defaults in order: scale 1, both offsets 0, no style words, alignment 1, spacing 0, colour
    // 0:0:0, alpha 255.
    EXPECT_NE(U8(BuildTextKey(p, {u"A"})).find(":1:0:0::1:0:0:0:0:255:"), std::string::npos);
}

TEST(TextKey, UnreadableFieldsTakeDefaults) {
    struct Case {
        const char* what;
        std::u16string key;
        double scale;
        uint8_t alignment, alpha, red;
        float offsetX;
    } cases[] = {
        {"all good", u"Text: A:2:3:4::0:0:0:0:9:7:\"X\"", 2, 0, 7, 9, 3},
        {"words", u"Text: A:big:left:4::centre:0:0:0:red:alpha:\"X\"", 1, 1, 255, 0, 0},
        {"zero scale", u"Text: A:0:0:0::1:0:0:0:0:255:\"X\"", 1, 1, 255, 0, 0},
        {"negative scale", u"Text: A:-2:0:0::1:0:0:0:0:255:\"X\"", 1, 1, 255, 0, 0},
        {"infinite scale", u"Text: A:1e999:0:0::1:0:0:0:0:255:\"X\"", 1, 1, 255, 0, 0},
        {"past a float", u"Text: A:1e39:0:0::1:0:0:0:0:255:\"X\"", 1, 1, 255, 0, 0},
        {"nan", u"Text: A:nan:nan:0::1:0:0:0:0:255:\"X\"", 1, 1, 255, 0, 0},
        {"alignment past right", u"Text: A:1:0:0::3:0:0:0:0:255:\"X\"", 1, 1, 255, 0, 0},
        {"colour past a byte", u"Text: A:1:0:0::1:0:0:0:999:-5:\"X\"", 1, 1, 0, 255, 0},
        {"fields missing", u"Text: A:3", 3, 1, 255, 0, 0},
    };
    // Words, zero, negative, infinite, NaN, past-a-float and past-right fields take their defaults
    // while parsing still succeeds; colours past a byte are clamped instead, 999 to 255 and -5 to
    // 0.
    for (const Case& c : cases) {
        TTextParams p;
        std::vector<std::u16string> lines;
        ASSERT_TRUE(ParseTextKey(c.key, p, lines)) << c.what;
        EXPECT_EQ(p.scale, c.scale) << c.what;
        EXPECT_EQ(p.alignment, c.alignment) << c.what;
        EXPECT_EQ(p.alpha, c.alpha) << c.what;
        EXPECT_EQ(p.red, c.red) << c.what;
        EXPECT_EQ(p.offsetX, c.offsetX) << c.what;
        // Even a key with no text field, such as "Text: A:3", yields at least one line.
        EXPECT_FALSE(lines.empty()) << c.what;
    }
    TTextParams p;
    std::vector<std::u16string> lines;
    EXPECT_FALSE(ParseTextKey(u"Shadow: x", p, lines));
    EXPECT_EQ(VectorTextName(u"Text: A:1:2"), u"");  // fewer than twelve fields
}

TEST(TextKey, QuotedLines) {
    struct Case {
        std::u16string quoted;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"\"Hello^&World\"", {u"Hello", u"World"}},
        {u"\"\"", {u" "}},
        {u"", {u" "}},
        {u"\"", {u"\""}},                 // one character: no quotes removed
        {u"\"a^b^&^&c\"", {u"a^b", u"", u"c"}},
        {u"no quotes", {u"no quotes"}},
        {u"\"only leading", {u"only leading"}},
        {u"\"a:b\"", {u"a:b"}},
    };
    // Outer quotes go when the text starts with one and is longer than a character, even unclosed;
    // lines split only at "^&", so a lone caret stays, and nothing at all becomes one blank line.
    for (const Case& c : cases) EXPECT_EQ(UnquoteLines(c.quoted), c.lines) << U8(c.quoted);
    EXPECT_EQ(QuoteLines({u"a", u"b"}), u"\"a^&b\"");
    // The text field is the rest of the key, colons and all.
    TTextParams p;
    std::vector<std::u16string> lines;
    ASSERT_TRUE(ParseTextKey(BuildTextKey(p, {u"12:30", u"x"}), p, lines));
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"12:30", u"x"}));
}

TEST(TextKey, FontNamesAndTextsAreCut) {
    TTextParams p;
    p.fontName = std::u16string(40, u'F');
    const std::u16string longText(kMaxKeyText + 100, u'Q');
    TTextParams back;
    std::vector<std::u16string> lines;
    // Both the 40-character font and the over-long text are cut while the key is built, so reading
    // back gives exactly the caps.
    ASSERT_TRUE(ParseTextKey(BuildTextKey(p, {longText}), back, lines));
    EXPECT_EQ(back.fontName.size(), kMaxKeyFontName);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), kMaxKeyText);
    // A key written by someone else is cut when read.
    std::u16string raw = u"Text: " + std::u16string(50, u'G') + u":1:0:0::1:0:0:0:0:255:\"" +
                         std::u16string(kMaxKeyText, u'R') + u"\U0001F600\"";
    ASSERT_TRUE(ParseTextKey(raw, back, lines));
    EXPECT_EQ(back.fontName.size(), kMaxKeyFontName);
    EXPECT_EQ(lines[0].size(), kMaxKeyText);
    // kMaxKeyText - 1 units plus a two-unit surrogate pair make kMaxKeyText + 1, so a cut at
    // kMaxKeyText would land inside the pair.
    raw = u"Text: A:1:0:0::1:0:0:0:0:255:\"" + std::u16string(kMaxKeyText - 1, u'R') + u"\U0001F600\"";
    ASSERT_TRUE(ParseTextKey(raw, back, lines));
    EXPECT_EQ(lines[0].size(), kMaxKeyText - 1);  // the pair the cut would split goes whole
}

TEST(TextKey, StyleText) {
    // Set bits are written as their words joined by commas; no bits give an empty text.
    EXPECT_EQ(StyleText(kStyleBold | kStyleUnderline), u"Bold,Underline");
    EXPECT_EQ(StyleText(0), u"");
    struct Case {
        std::u16string text;
        uint8_t style;
    } cases[] = {
        {u"Bold,Italic,Underline,StrikeOut", 15},
        {u" Bold,\tItalic", kStyleBold | kStyleItalic},
        {u"bold,ITALIC", 0},                      // words compare exactly
        {u"Bold ,Italic", kStyleItalic},          // a blank after a word spoils it
        {u"x,x,x,x,Bold", 0},                     // at most four words
        {u"StrikeOut,,Bold", kStyleStrikeOut | kStyleBold},
    };
    // Parsing skips leading blanks and tabs, compares words exactly, passes over empty words,
    // ignores words after the fourth and drops a word followed by a blank.
    for (const Case& c : cases) EXPECT_EQ(ParseStyleText(c.text), c.style) << U8(c.text);
}

}  // namespace
}  // namespace vix
