/*
 * Tests for text conversion between UTF-8, the 1252 code page and UTF-16, for case-blind
 * comparison and for number formatting and strict integer parsing.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <string>

using namespace vix;

TEST(Strings, Utf8AndCodePage) {
    EXPECT_EQ(FromUtf8("h\xC3\xA9\xF0\x9F\x98\x80"), u"h\u00e9\U0001F600");
    EXPECT_EQ(ToUtf8(u"h\u00e9\U0001F600"), "h\xC3\xA9\xF0\x9F\x98\x80");
    // Overlong, encoded surrogate, 5-byte form, truncated: invalid, one U+FFFD each lead.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    // The literal is split so that the "b" is not read as part of the preceding hex escape. Each
    // of the two invalid bytes becomes its own replacement character.
    EXPECT_EQ(FromUtf8("a\xC0\xAF" "b"), u"a\uFFFD\uFFFDb");
    // A lone high surrogate cannot be written as UTF-8 and comes out as the replacement character.
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(FromCp1252("\x80\x9F\xE9"), u"\u20AC\u0178\u00E9");
    // Characters the code page lacks become '?'.
    EXPECT_EQ(ToCp1252(u"\u20AC\u00E9\u4E00"), "\x80\xE9?");
    // From8Bit treats the bytes as UTF-8 when they are valid UTF-8 and as the code page otherwise,
    // so both spellings give the same text.
    EXPECT_EQ(From8Bit("caf\xE9"), u"caf\u00e9");         // not UTF-8: code page
    EXPECT_EQ(From8Bit("caf\xC3\xA9"), u"caf\u00e9");     // UTF-8
}

TEST(Strings, CaseAndNumbers) {
    EXPECT_TRUE(SameTextIgnoreCase(u"\u00C9T\u00C9 Istanbul", u"\u00e9t\u00e9 iSTANBUL"));
    EXPECT_TRUE(SameTextIgnoreCase(u"\u0416", u"\u0436"));  // Cyrillic
    EXPECT_FALSE(SameTextIgnoreCase(u"ab", u"abc"));
    EXPECT_LT(CompareTextIgnoreCase(u"Apple", u"banana"), 0);
    EXPECT_EQ(FloatText(2.5), "2.5");
    // Whole values print without a fraction or decimal point.
    EXPECT_EQ(FloatText(3.0), "3");
    EXPECT_EQ(FloatText(0.125), "0.125");
    EXPECT_EQ(FloatText(-1.5), "-1.5");
    // 0.1 has no exact binary form; the expected text is the short one, not a long expansion.
    EXPECT_EQ(FloatText(0.1), "0.1");
    EXPECT_EQ(ParseInt64("-42"), -42);
    EXPECT_EQ(ParseInt64(u"+7"), 7);
    // The parse is strict: empty text, a lone sign, surrounding spaces, hex and a value past the
    // 64-bit range all give no value.
    for (const char* bad : {"", "-", "4 ", " 4", "0x10", "99999999999999999999"})
        EXPECT_FALSE(ParseInt64(bad).has_value()) << bad;
}
