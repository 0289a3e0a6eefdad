// The model does not depend on the encoding of the text, also where characters straddle the
// readers' buffer edges.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "project/ini_file.h"

namespace vix {
namespace {

std::string Utf16Bytes(std::u16string_view s, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : s) {
        char lo = char(c & 0xFF), hi = char(c >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// A project long enough to cross the 32 KiB byte buffer and many 4096-unit blocks; `shift`
// moves every character across the edges.
std::u16string Project(int shift, std::u16string_view special) {
    std::u16string t = u";" + std::u16string(size_t(shift), u'x') + u"\r\n[Main]\r\n";
    for (int i = 0; i < 2500; ++i) {
        std::u16string n = AsciiToU16(std::to_string(i));
        t += u"k" + n + u"=" + std::u16string(special) + u" " + n + u"\r\n";
        if (i % 500 == 0) t += u"object O" + n + u":" + std::u16string(special) + u"\r\n  a=1\r\nend\r\n";
    }
    return t;
}

struct TLoad {
    std::string dump, saved;
    TTextEncoding enc;
};

TLoad Load(const std::string& bytes) {
    TIniFile f;
    EXPECT_TRUE(f.LoadFromMemory(bytes));
    return {DumpIniTree(f), f.SaveToString(), f.LoadedEncoding()};
}

TEST(IniEncoding, SameModelForEveryEncoding) {
    const std::u16string ansiChars = u"\u00E9\u20AC\u2122\u00FF";
    const std::u16string wideChars = u"\u00E9\u20AC\U0001F600\u4E2D";
    for (int shift = 0; shift < 4; ++shift) {
        for (const std::u16string* chars : {&ansiChars, &wideChars}) {
            std::u16string text = Project(shift, *chars);
            std::string utf8 = ToUtf8(text);
            struct Form {
                std::string bytes;
                TTextEncoding enc;
            };
            std::vector<Form> forms = {
                {"\xEF\xBB\xBF" + utf8, TTextEncoding::Utf8Bom},
                {utf8, TTextEncoding::Utf8},
                {Utf16Bytes(text, false), TTextEncoding::Utf16LE},
                {Utf16Bytes(text, true), TTextEncoding::Utf16BE},
            };
            if (chars == &ansiChars) {
                std::string ansi = ToCp1252(text);
                ASSERT_EQ(FromCp1252(ansi), text);
                forms.push_back({ansi, TTextEncoding::Ansi});
            }
            TLoad ref = Load(forms[0].bytes);
            // The writer's own form comes back byte for byte.
            EXPECT_EQ(ref.saved, forms[0].bytes);
            for (const Form& form : forms) {
                TLoad l = Load(form.bytes);
                EXPECT_EQ(l.enc, form.enc);
                EXPECT_TRUE(l.dump == ref.dump) << "shift " << shift << " enc " << int(form.enc);
                EXPECT_TRUE(l.saved == ref.saved) << "shift " << shift << " enc " << int(form.enc);
            }
        }
    }
}

TEST(IniEncoding, InvalidUtf8AfterTheMarkFailsTheLoad) {
    TIniFile f;
    EXPECT_THROW(f.LoadFromMemory("\xEF\xBB\xBF[s]\nk=\xED\xA0\x80\n"), EInvalidChar);
    // Without the mark the text is 8-bit.
    ASSERT_TRUE(f.LoadFromMemory("[s]\nk=\xED\xA0\x80\n"));
    EXPECT_EQ(f.ReadString(u"s", u"k", u""), u"\u00ED\u00A0\u20AC");
}

}  // namespace
}  // namespace vix
