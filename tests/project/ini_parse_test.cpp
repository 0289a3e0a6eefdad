// Parsing the line kinds, the duplicate rules and the error codes.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "base/lists.h"
#include "base/strings.h"
#include "project/ini_file.h"

namespace vix {
namespace {

// Pairs an error code with the line the callback reports. The defaulted == lets a whole vector of
// expected errors be compared in one EXPECT_EQ.
struct TError {
    int32_t code, line;
    bool operator==(const TError&) const = default;
};

// Loads UTF-8 text (no byte-order mark) and collects the errors.
struct TLoaded {
    TIniFile file;
    std::vector<TError> errors;
    bool ok = false;
    explicit TLoaded(std::string_view text) {
        file.SetErrorCallback([this](TIniFile&, int32_t code, int32_t, int32_t line) {
            errors.push_back({code, line});
        });
        ok = file.LoadFromMemory(text);
    }
};

// Builds a throwaway TLoaded and returns only its tree dump, so any parse errors are discarded.
std::string Dump(std::string_view text) { return DumpIniTree(TLoaded(text).file); }

TEST(IniParse, LineKinds) {
    struct Case {
        const char* line;
        const char* dump;  // the item the line becomes, without the storage line
    };
    // "[" and "[no close" lack a closing bracket, so they fall back to text lines instead of
    // sections. An ident's dump keeps the whole raw line and then shows the trimmed name in
    // braces.
    const Case cases[] = {
        {"\n", "empty"},
        {" \t ", "empty"},
        {"  ; note", "comment   ; note"},
        {"=kept as is", "text =kept as is"},
        {"[ Main ] trailing", "section [ Main ] trailing"},
        {"[", "text ["},
        {"[no close", "text [no close"},
        {"Name  =  value  ", "ident Name  =  value   {Name}"},
        {"a=b=c", "ident a=b=c {a}"},
        {"key= \"x=y\" ; c", "ident key= \"x=y\" ; c {key}"},
        {"\tTab=1", "ident \tTab=1 {Tab}"},
    };
    for (const Case& c : cases) {
        std::string expected = "storage\n";
        // The dump puts the root "storage" first, then one line per item, each indented by one
        // space.
        if (*c.dump) expected += std::string(" ") + c.dump + "\n";
        EXPECT_EQ(Dump(c.line), expected) << c.line;
    }
}

// Lookup ignores case ("name" finds "Name"). GetValue trims the spaces and tab around the value
// but keeps inner '=' and quotes.
TEST(IniParse, IdentValuesAndNames) {
    TLoaded t("Name  =  value with = and \"quotes\"  \t\n");
    TIniIdent* id = t.file.FindIdent(u"name");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->GetName(), u"Name");
    EXPECT_EQ(id->GetValue(), u"value with = and \"quotes\"");
}

TEST(IniParse, SectionNameAndObjects) {
    TLoaded t(
        "[ slide1 ]x\n"
        "Effect_Type=1\n"
        "object Picture:MainImage\n"
        "  object KeyPoint1:KeyPoint\n"
        "    Time=0\n"
        "  end\n"
        "end\n"
        "object Two Words : Box  \t\n"
        "end\n"
        "object a:b:c\n"
        "end\n");
    EXPECT_TRUE(t.ok);
    EXPECT_TRUE(t.errors.empty());
    // Section lookup ignores case. The name is the trimmed text between the brackets, and the "x"
    // after "]" plays no part in it.
    TIniSection* s = t.file.FindSection(u"SLIDE1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetName(), u"slide1");
    EXPECT_EQ(s->ReadInteger(u"effect_type", 0), 1);

    TIniObject* pic = s->FirstObject();
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->GetName(), u"Picture");
    EXPECT_EQ(pic->GetClassName(), u"MainImage");
    TIniObject* key = pic->FirstObject();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetClassName(), u"KeyPoint");
    // Indent counts the leading spaces of the header line: here 2.
    EXPECT_EQ(key->Indent(), 2);
    EXPECT_EQ(key->ReadInteger(u"Time", -1), 0);
    EXPECT_EQ(pic->NextObject(key), nullptr);

    TIniObject* box = s->NextObject(pic);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetName(), u"Two Words");
    EXPECT_EQ(box->GetClassName(), u"Box");
    TIniObject* abc = s->NextObject(box);
    ASSERT_NE(abc, nullptr);
    // The header splits at its last colon, so "a:b:c" gives the name "a:b" and the class "c".
    // Spaces around the colon are trimmed, as with "Two Words : Box".
    EXPECT_EQ(abc->GetName(), u"a:b");
    EXPECT_EQ(abc->GetClassName(), u"c");
    EXPECT_EQ(s->NextObject(abc), nullptr);
    // Idents of the section are not those of its objects.
    EXPECT_EQ(s->FindIdent(u"Time"), nullptr);
}

// With no colon, the name is the trimmed rest of the line and the class is empty. A bare "object"
// gives an empty name.
TEST(IniParse, ObjectHeaderWithoutColonTakesTheRestOfTheLine) {
    TLoaded t("[s]\nobject  long name here  \nend\nobject\nend\n");
    TIniObject* o = t.file.FindSection(u"s")->FirstObject();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetName(), u"long name here");
    EXPECT_EQ(o->GetClassName(), u"");
    TIniObject* bare = t.file.FindSection(u"s")->NextObject(o);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetName(), u"");
}

// Errors do not fail the load: every case expects ok. kIniObjectsOpen is reported after the other
// errors, at the line count, one past the last line. For example, "[s]\nobject a:b\n" gives 2.
// "name value = 1" and "word" are both rejected as unknown lines.
TEST(IniParse, ErrorCodes) {
    struct Case {
        const char* text;
        std::vector<TError> errors;
    };
    const std::vector<Case> cases = {
        {"end\n", {{kIniEndWithoutObject, 0}}},
        {"[s]\nend\n", {{kIniEndWithoutObject, 1}}},
        {"[s]\nobject a:b\n", {{kIniObjectsOpen, 2}}},
        {"[s]\nname value = 1\n", {{kIniUnknownLine, 1}}},
        {"[s]\nword\nx=1\n", {{kIniUnknownLine, 1}}},
        // A section header closes the open objects; that counts as left open.
        {"[s]\nobject a:b\n[t]\nend\n", {{kIniEndWithoutObject, 3}, {kIniObjectsOpen, 4}}},
    };
    for (const Case& c : cases) {
        TLoaded t(c.text);
        EXPECT_TRUE(t.ok) << c.text;
        EXPECT_EQ(t.errors, c.errors) << c.text;
    }
    // Dropped lines are not in the model.
    EXPECT_EQ(Dump("[s]\nname value = 1\nend\n"), "storage\n section [s]\n");
}

TEST(IniParse, ExtraKeywordOpensAnObject) {
    TIniFile file;
    // The hook is asked about the first word of a line. Returning true for "inherited" makes that
    // line open a TIniExtraObject, which keeps the word as its keyword.
    file.SetKeywordHook([](std::u16string_view w) { return w == u"inherited"; });
    ASSERT_TRUE(file.LoadFromMemory("[s]\ninherited X:Y\n  a=1\nend\n"));
    TIniObject* o = file.FindSection(u"s")->FirstObject();
    ASSERT_NE(o, nullptr);
    auto* extra = dynamic_cast<TIniExtraObject*>(o);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->Keyword(), u"inherited");
    EXPECT_EQ(o->ReadInteger(u"a", 0), 1);
}

// For sections of the same name, FindSection returns the first header. Reads merge the idents of
// every same-name section, and the later "key" wins. The later section reads through the first one
// and walks the first one's objects. GetSectionNames still lists all three headers in file order.
TEST(IniParse, DuplicateIdentsAndSections) {
    TLoaded t(
        "top=1\n"
        "[Main]\nkey=first\nonly1=a\n"
        "object o1:A\nend\n"
        "[other]\nkey=other\n"
        "[main]\nkey=second\nonly2=b\n"
        "object o2:B\nend\n");
    EXPECT_EQ(t.file.ReadInteger(u"top", 0), 1);
    TIniSection* main = t.file.FindSection(u"MAIN");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Header(), u"[Main]");
    EXPECT_EQ(t.file.ReadString(u"main", u"key", u""), u"second");
    EXPECT_EQ(t.file.ReadString(u"Main", u"only1", u""), u"a");
    EXPECT_EQ(t.file.ReadString(u"Main", u"only2", u""), u"b");
    EXPECT_EQ(t.file.ReadString(u"other", u"key", u""), u"other");
    TIniSection* later = main->NextOfSameName();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->Header(), u"[main]");
    EXPECT_EQ(later->FirstOfName(), main);
    // The later section reads through the first one, and walks its objects.
    EXPECT_EQ(later->ReadString(u"only1", u""), u"a");
    EXPECT_EQ(later->FirstObject()->GetName(), u"o1");

    TStringList names;
    t.file.GetSectionNames(names);
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names.Get(0), u"Main");
    EXPECT_EQ(names.Get(2), u"main");
}

// Ident names ignore case, so "K=2" replaces "k=1" for reads.
TEST(IniParse, KeyGivenTwiceReadsTheSecond) {
    TLoaded t("[s]\nk=1\nK=2\n");
    EXPECT_EQ(t.file.ReadInteger(u"s", u"k", 0), 2);
}

TEST(IniParse, LineEnds) {
    struct Case {
        const char* text;
        const char* dump;
        TLineEnd last;
    };
    // "\n\r" and "\r\n" each count as a single line end. "\r\r" and "\n\n" are two, which adds an
    // empty line. LastLineEnd records the terminator of the final line, or None when the text ends
    // without one or is empty.
    const Case cases[] = {
        {"a=1\r\nb=2", "storage\n ident a=1 {a}\n ident b=2 {b}\n", TLineEnd::None},
        {"a=1\n\rb=2\n", "storage\n ident a=1 {a}\n ident b=2 {b}\n", TLineEnd::LF},
        {"a=1\r\rb=2\r\n", "storage\n ident a=1 {a}\n empty\n ident b=2 {b}\n", TLineEnd::CRLF},
        {"a=1\n\nb=2\n\r", "storage\n ident a=1 {a}\n empty\n ident b=2 {b}\n", TLineEnd::LFCR},
        {"a=1\r", "storage\n ident a=1 {a}\n", TLineEnd::CR},
        {"\r\n\r\n", "storage\n empty\n empty\n", TLineEnd::CRLF},
        {"", "storage\n", TLineEnd::None},
    };
    for (const Case& c : cases) {
        TLoaded t(c.text);
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(DumpIniTree(t.file), c.dump) << c.text;
        EXPECT_EQ(t.file.LastLineEnd(), c.last) << c.text;
    }
}

TEST(IniParse, NestingIsCapped) {
    auto nested = [](int depth) {
        std::string text = "[s]\n";
        for (int i = 0; i < depth; ++i) text += "object o:c\n";
        for (int i = 0; i < depth; ++i) text += "end\n";
        return text;
    };
    TLoaded ok(nested(TIniFile::kMaxDepth));
    EXPECT_TRUE(ok.ok);
    EXPECT_TRUE(ok.errors.empty());

    TLoaded deep(nested(100000));
    EXPECT_FALSE(deep.ok);
    ASSERT_EQ(deep.errors.size(), 1u);
    EXPECT_EQ(deep.errors[0], (TError{kIniTooDeep, TIniFile::kMaxDepth + 1}));
}

// Saving adds a UTF-8 mark and turns LF into CRLF while keeping an ident's spacing as it was.
// After one save, loading and saving again reproduces the same bytes and the same tree.
TEST(IniParse, WriterFormRoundTripsByteForByte) {
    TLoaded t(
        "top=1\n; comment\n\n[Main]\n  key = value \nobject Pic:Image\n  object K:KeyPoint\n"
        "    Time=0\n  end\n=text line\nend\n[sec] tail\nZ=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n");
    std::string saved = t.file.SaveToString();
    ASSERT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(saved.find("  key = value \r\n"), std::string::npos);
    TIniFile again;
    ASSERT_TRUE(again.LoadFromMemory(saved));
    EXPECT_EQ(DumpIniTree(again), DumpIniTree(t.file));
    EXPECT_EQ(again.SaveToString(), saved);
}

}  // namespace
}  // namespace vix
