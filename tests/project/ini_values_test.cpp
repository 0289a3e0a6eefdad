// Typed getters and the number syntax of values.
#include <gtest/gtest.h>

#include <cmath>

#include "base/lists.h"
#include "project/ini_file.h"

namespace vix {
namespace {

// ParseIniInteger accepts leading spaces but rejects tabs and any trailing text. A sign may come
// first, and "$", "x" and "0x" start hex. Decimal must fit int32. Hex may fill 32 bits and wraps
// to signed, so "$FFFFFFFF" gives -1, while nine digits fail. Any number of leading zeros is fine.
TEST(IniValues, IntegerSyntax) {
    struct Case {
        const char16_t* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {u"0", true, 0},
        {u"  42", true, 42},
        {u"+7", true, 7},
        {u"-2147483648", true, INT32_MIN},
        {u"2147483647", true, INT32_MAX},
        {u"2147483648", false, 0},
        {u"-2147483649", false, 0},
        {u"$FF", true, 255},
        {u"x1f", true, 31},
        {u"X1F", true, 31},
        {u"0x10", true, 16},
        {u"0XaB", true, 171},
        {u"$FFFFFFFF", true, -1},
        {u"-$10", true, -16},
        {u"$100000000", false, 0},
        {u"", false, 0},
        {u"  ", false, 0},
        {u"-", false, 0},
        {u"$", false, 0},
        {u"0x", false, 0},
        {u"12 ", false, 0},
        {u"1.0", false, 0},
        {u"1e3", false, 0},
        {u"\t5", false, 0},
        {u"\u0665", false, 0},  // a non-ASCII digit
        {u"000000000000000000012", true, 12},
    };
    for (const Case& c : cases) {
        // Preset to 12345 so that a success is seen to write the result. On failure the value is
        // not checked.
        int32_t v = 12345;
        // The message gives the text length to tell the failing case apart.
        EXPECT_EQ(ParseIniInteger(c.text, v), c.ok) << std::u16string_view(c.text).size();
        if (c.ok) { EXPECT_EQ(v, c.value); }
    }
}

// Only '.' is a decimal separator. An exponent needs digits, hex and inf/nan are refused, and
// "1e999" fails because it is out of range instead of becoming infinite.
TEST(IniValues, FloatSyntax) {
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {u"1.5", true, 1.5},
        {u"  -2.25e3", true, -2250},
        {u"+.5", true, 0.5},
        {u"5.", true, 5},
        {u"1E-2", true, 0.01},
        {u"7", true, 7},
        {u"0.1", true, 0.1},
        {u"1,5", false, 0},
        {u".", false, 0},
        {u"e5", false, 0},
        {u"1e", false, 0},
        {u"1e+", false, 0},
        {u"inf", false, 0},
        {u"nan", false, 0},
        {u"0x10", false, 0},
        {u"1e999", false, 0},
        {u"", false, 0},
        {u"1.5 ", false, 0},
    };
    for (const Case& c : cases) {
        double v = -99;
        EXPECT_EQ(ParseIniFloat(c.text, v), c.ok) << std::u16string_view(c.text).size();
        // Exact equality means "0.1" and "1E-2" must parse to the same doubles as the compiler's
        // literals.
        if (c.ok) { EXPECT_EQ(v, c.value); }
    }
}

// One section serves every getter test. Its values are read back after LoadFromMemory, so any
// surrounding spaces are already trimmed.
class IniGetters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(file.LoadFromMemory(
            "[v]\n"
            "int=$1F\nbadint=12a\nempty=\nfloat=  2.5  \nyes=yes\nzero=0\nminus=-3\n"
            "choice=Beta\nlist= a,\tb , ,c\nints=1, 2,3\nbadints=1,x,3\nhole=1,,3\n"
            "color=300,-5,10\ncolora=300,-5,10,255\ncolor4=1,2,3,4\n"
            "pt=3,-4\nptf=1.5,2\nrect4=1,2,3,4\nrect6=0,0,0,0,-1,-1\nrect5=1,2,3,4,5\n"));
        v = file.FindSection(u"v");
        ASSERT_NE(v, nullptr);
    }
    TIniFile file;
    TIniSection* v = nullptr;
};

// Text that is unparsable, missing or empty falls back to the default. "float" holds "  2.5  " yet
// reads as 2.5 and as the string "2.5".
TEST_F(IniGetters, Scalars) {
    EXPECT_EQ(v->ReadInteger(u"int", 0), 31);
    EXPECT_EQ(v->ReadInteger(u"badint", 9), 9);
    EXPECT_EQ(v->ReadInteger(u"missing", 9), 9);
    EXPECT_EQ(v->ReadInteger(u"empty", 9), 9);
    EXPECT_EQ(v->ReadInteger64(u"minus", int64_t(1) << 40), -3);
    EXPECT_EQ(v->ReadInteger64(u"badint", int64_t(1) << 40), int64_t(1) << 40);
    EXPECT_EQ(v->ReadFloat(u"float", 0), 2.5);
    EXPECT_EQ(v->ReadFloat(u"badint", 0.25), 0.25);
    EXPECT_EQ(v->ReadString(u"float", u"d"), u"2.5");
    EXPECT_EQ(v->ReadString(u"missing", u"d"), u"d");
    // Bool: an integer, anything else is the default.
    EXPECT_TRUE(v->ReadBool(u"yes", true));
    EXPECT_FALSE(v->ReadBool(u"yes", false));
    EXPECT_FALSE(v->ReadBool(u"zero", true));
    EXPECT_TRUE(v->ReadBool(u"minus", false));
    // An empty value is not an integer, so ReadBool returns the default.
    EXPECT_TRUE(v->ReadBool(u"empty", true));
    EXPECT_FALSE(file.ReadBool(u"v", u"zero", true));
    EXPECT_TRUE(file.ReadBool(u"nosection", u"zero", true));
}

TEST_F(IniGetters, Choices) {
    const std::u16string_view names[] = {u"alpha", u"beta", u"Beta"};
    // ReadChoice needs an exact match, so "Beta" is index 2. ReadChoiceCI takes the first match
    // that ignores case, index 1. A missing ident or no match gives the default.
    EXPECT_EQ(v->ReadChoice(u"choice", names, -1), 2);
    EXPECT_EQ(v->ReadChoiceCI(u"choice", names, -1), 1);
    EXPECT_EQ(v->ReadChoice(u"missing", names, -1), -1);
    const std::u16string_view none[] = {u"gamma"};
    EXPECT_EQ(v->ReadChoiceCI(u"choice", none, 7), 7);
    TStringList list;
    list.Add(u"BETA");
    EXPECT_EQ(v->ReadChoice(u"choice", list, -1), -1);
    EXPECT_EQ(v->ReadChoiceCI(u"choice", list, -1), 0);
}

// ReadStrings splits at commas and drops leading spaces and tabs but keeps trailing ones: "\tb "
// becomes "b ". It fills as many slots as exist and returns the full item count, here 4.
TEST_F(IniGetters, Lists) {
    std::u16string s[3];
    EXPECT_EQ(v->ReadStrings(u"list", s), 4);  // more items than room
    EXPECT_EQ(s[0], u"a");
    EXPECT_EQ(s[1], u"b ");
    EXPECT_EQ(s[2], u"");
    EXPECT_EQ(v->ReadStrings(u"empty", s), 0);
    EXPECT_EQ(v->ReadStrings(u"missing", s), 0);

    int32_t n[2] = {0, 0};
    EXPECT_EQ(v->ReadIntegers(u"ints", n), 3);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 2);
    // A bad item returns the bitwise NOT of its index: "x" and the empty item both sit at index 1,
    // so ~1. Valid lists return the item count even when it exceeds the array, as with 6 for four
    // slots.
    EXPECT_EQ(v->ReadIntegers(u"badints", n), ~1);
    EXPECT_EQ(v->ReadIntegers(u"hole", n), ~1);
    double f[4];
    EXPECT_EQ(v->ReadFloats(u"rect6", f), 6);
    EXPECT_EQ(v->ReadFloats(u"badints", f), ~1);
}

TEST_F(IniGetters, ColoursPointsRects) {
    // ReadColor needs exactly three items, each clamped to 0..255, and packs red into the low
    // byte: 300,-5,10 gives 0x000A00FF. Four items give the default.
    EXPECT_EQ(v->ReadColor(u"color", 7), 255u | (0u << 8) | (10u << 16));
    EXPECT_EQ(v->ReadColor(u"color4", 7), 7u);
    EXPECT_EQ(v->ReadColor(u"badints", 7), 7u);
    // 300, -5, 10, 255 -> r 255, g 0, b 10, a 255.
    EXPECT_EQ(v->ReadColorA(u"colora", 7), 0xFFFF000Au);
    EXPECT_EQ(v->ReadColorA(u"color", 7), 7u);
    EXPECT_EQ(v->ReadPoint(u"pt", {}), (TIniPoint{3, -4}));
    // ReadPoint needs exactly two items, so three give the default.
    EXPECT_EQ(v->ReadPoint(u"ints", {9, 9}), (TIniPoint{9, 9}));
    EXPECT_EQ(v->ReadPointF(u"ptf", {}), (TIniPointF{1.5, 2}));

    struct Case {
        const char16_t* ident;
        TIniRectF rect;
        TIniPointF pair;
    };
    const TIniRectF def{9, 9, 9, 9};
    const TIniPointF defPair{8, 8};
    // With four items the pair is set to (-1,-1). With six items the last two fill the pair. Five
    // items, a missing ident or a bad item leave both outputs as they were.
    const Case cases[] = {
        {u"rect4", {1, 2, 3, 4}, {-1, -1}},
        {u"rect6", {0, 0, 0, 0}, {-1, -1}},
        {u"rect5", def, defPair},
        {u"missing", def, defPair},
        {u"badints", def, defPair},
    };
    for (const Case& c : cases) {
        TIniRectF r = def;
        TIniPointF p = defPair;
        v->ReadRectF(c.ident, r, p);
        EXPECT_EQ(r, c.rect);
        EXPECT_EQ(p, c.pair);
    }
}

}  // namespace
}  // namespace vix
