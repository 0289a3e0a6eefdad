// Editing the model: new idents and sections, copies, renames, removal, deep trees.
#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "project/ini_file.h"

namespace vix {
namespace {

// The saved text without the byte-order mark, with LF line ends, for readable expectations.
std::string Text(TIniFile& f) {
    std::string s = f.SaveToString();
    EXPECT_EQ(s.substr(0, 3), "\xEF\xBB\xBF");
    std::string out;
    for (size_t i = 3; i < s.size(); ++i)
        if (s[i] != '\r') out += s[i];
    return out;
}

TEST(IniModel, FindOrAddIdentPlacement) {
    struct Case {
        const char* before;
        const char16_t* object;  // nullptr: the section "s" itself
        const char* after;
    };
    const Case cases[] = {
        // After the last ident, before trailing comments and blank lines.
        {"[s]\na=1\n;c\n\n[t]\n", nullptr, "[s]\na=1\nnew=v\n;c\n\n[t]\n"},
        {"[s]\n;c\na=1\n;d\nb=2\n\n", nullptr, "[s]\n;c\na=1\n;d\nb=2\nnew=v\n\n"},
        // No ident: just before the first nested object, or before the trailing lines.
        {"[s]\n;c\nobject o:C\nend\n", nullptr, "[s]\n;c\nnew=v\nobject o:C\nend\n"},
        {"[s]\n;c\n\n[t]\n", nullptr, "[s]\nnew=v\n;c\n\n[t]\n"},
        {"[s]\n", nullptr, "[s]\nnew=v\n"},
        // Objects indent by their header's indentation + 2 and keep "end" last.
        {"[s]\n  object o:C\n  end\n", u"o", "[s]\n  object o:C\n    new=v\n  end\n"},
        {"[s]\nobject o:C\n  x=1\n  object k:K\n  end\nend\n", u"o",
         "[s]\nobject o:C\n  x=1\n  new=v\n  object k:K\n  end\nend\n"},
    };
    for (const Case& c : cases) {
        TIniFile f;
        ASSERT_TRUE(f.LoadFromMemory(c.before));
        TIniIdentList* list = f.FindSection(u"s");
        if (c.object) list = list->FirstObject();
        ASSERT_NE(list, nullptr);
        list->WriteString(u"new", u"v");
        EXPECT_EQ(Text(f), c.after) << c.before;
        // Writing again replaces the value in place.
        list->WriteString(u"NEW", u"w");
        EXPECT_EQ(list->ReadString(u"new", u""), u"w");
    }
}

TEST(IniModel, WritingCreatesSections) {
    TIniFile f;
    f.WriteInteger(u"Main", u"count", -12);
    f.WriteString(u"Other", u"name", u"x = y");
    f.WriteString(u"main", u"flag", u"1");
    EXPECT_EQ(Text(f), "[Main]\ncount=-12\nflag=1\n\n[Other]\nname=x = y\n");
    EXPECT_EQ(f.ReadInteger(u"MAIN", u"count", 0), -12);

    TIniFile g;
    ASSERT_TRUE(g.LoadFromMemory("[a]\nk=1\n\n"));
    g.WriteString(u"b", u"k", u"2");
    EXPECT_EQ(Text(g), "[a]\nk=1\n\n[b]\nk=2\n");
}

TEST(IniModel, ValueEditsKeepTheRestOfTheLine) {
    TIniFile f;
    ASSERT_TRUE(f.LoadFromMemory("[s]\n  Key =  old value  \n"));
    TIniIdent* id = f.FindSection(u"s")->FindIdent(u"key");
    id->SetValue(u"new");
    EXPECT_EQ(id->Text(), u"  Key =  new");
    EXPECT_EQ(id->GetName(), u"Key");
}

TEST(IniModel, ObjectNamesAndClasses) {
    TIniFile f;
    ASSERT_TRUE(f.LoadFromMemory("[s]\nobject Pic : Image\nend\nobject Bare\nend\n"));
    // Only built in code: the parser needs "object" as a word of its own.
    f.FindSection(u"s")->AddChild(new TIniObject(u"object:K", TIniObject::SplitHeader(u"object:K", 0, 6)));
    f.FindSection(u"s")->Last()->AsCollection()->AddChild(new TIniTextLine(u"end"));
    TIniObject* pic = f.FindSection(u"s")->FirstObject();
    pic->SetName(u"Longer Name");
    EXPECT_EQ(pic->Header(), u"object Longer Name : Image");
    EXPECT_EQ(pic->GetClassName(), u"Image");
    pic->SetClassName(u"Box");
    EXPECT_EQ(pic->Header(), u"object Longer Name : Box");
    TIniObject* bare = f.FindSection(u"s")->NextObject(pic);
    bare->SetClassName(u"Text");
    EXPECT_EQ(bare->Header(), u"object Bare:Text");
    EXPECT_EQ(bare->GetName(), u"Bare");
    TIniObject* unnamed = f.FindSection(u"s")->NextObject(bare);
    unnamed->SetName(u"N");
    EXPECT_EQ(unnamed->Header(), u"object N:K");
    // What was edited parses back to the same names.
    TIniFile g;
    ASSERT_TRUE(g.LoadFromMemory(f.SaveToString()));
    TIniObject* o = g.FindSection(u"s")->FirstObject();
    EXPECT_EQ(o->GetName(), u"Longer Name");
    o = g.FindSection(u"s")->NextObject(o);
    EXPECT_EQ(o->GetClassName(), u"Text");
    EXPECT_EQ(g.FindSection(u"s")->NextObject(o)->GetName(), u"N");
}

TEST(IniModel, RenameAndRemoveSectionsReindex) {
    TIniFile f;
    ASSERT_TRUE(f.LoadFromMemory("[A]\nk=1\nx=a\n[b]\nk=2\n[a]\nk=3\n"));
    TIniSection* first = f.FindSection(u"a");
    ASSERT_EQ(f.ReadInteger(u"a", u"k", 0), 3);
    // Freeing the first of a name makes the next one first, with only its own idents.
    TCommonObject::Free(first);
    TIniSection* a = f.FindSection(u"A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Header(), u"[a]");
    EXPECT_EQ(f.ReadInteger(u"a", u"k", 0), 3);
    EXPECT_EQ(f.ReadString(u"a", u"x", u"none"), u"none");

    f.FindSection(u"b")->SetName(u"c");
    EXPECT_FALSE(f.SectionExists(u"b"));
    EXPECT_EQ(f.ReadInteger(u"C", u"k", 0), 2);
    EXPECT_EQ(Text(f), "[c]\nk=2\n[a]\nk=3\n");

    // A detached section reads its own idents and can be put back.
    TIniSection* c = f.FindSection(u"c");
    c->SetOwner(nullptr);
    EXPECT_FALSE(f.SectionExists(u"c"));
    EXPECT_EQ(c->ReadInteger(u"k", 0), 2);
    c->SetOwner(&f);
    EXPECT_EQ(f.ReadInteger(u"c", u"k", 0), 2);
    EXPECT_EQ(Text(f), "[a]\nk=3\n[c]\nk=2\n");

    // Removing an ident unindexes it.
    TCommonObject::Free(f.FindSection(u"a")->FindIdent(u"k"));
    EXPECT_EQ(f.ReadInteger(u"a", u"k", 0), 0);
}

TEST(IniModel, CopiesKeepOrderAndPlaceObjectsBeforeEnd) {
    const char* text =
        "top=1\n[s]\nk=v\nobject o:C\n=text first\n  object k:K\n  end\n  x=1\nend\n;c\n";
    TIniFile f;
    ASSERT_TRUE(f.LoadFromMemory(text));
    TIniFile g;
    g.Assign(f);
    EXPECT_EQ(DumpIniTree(g), DumpIniTree(f));
    EXPECT_EQ(g.ReadString(u"s", u"k", u""), u"v");
    EXPECT_EQ(g.ReadInteger(u"top", 0), 1);

    // An object copied into another object lands before that object's "end".
    TIniFile h;
    ASSERT_TRUE(h.LoadFromMemory("[t]\nobject host:H\nend\n"));
    TIniObject* host = h.FindSection(u"t")->FirstObject();
    f.FindSection(u"s")->FirstObject()->CloneInto(host);
    EXPECT_EQ(Text(h),
              "[t]\nobject host:H\nobject o:C\n=text first\n  object k:K\n  end\n  x=1\nend\n"
              "end\n");
    EXPECT_EQ(host->FirstObject()->ReadInteger(u"x", 0), 1);
}

TEST(IniModel, ProgrammingErrorsAssert) {
    TIniFile f;
    TIniFile other;
    TIniEmptyLine line;
    TIniEmptyLine child;
    EXPECT_THROW(line.AddChild(&child), EAbort);
    EXPECT_THROW(line.RemoveChild(&child), EAbort);
    EXPECT_THROW(f.CloneInto(&other), EAbort);
}

TEST(IniModel, DeepTreesAreFreedCopiedAndWrittenWithoutRecursion) {
    // Far deeper than any parse allows: a recursive walk would exhaust the stack.
    const int depth = 200000;
    TIniFile f;
    TIniCollection* at = f.FindOrAddSection(u"s");
    for (int i = 0; i < depth; ++i) {
        auto* o = new TIniObject(u"object o:C", TIniObject::SplitHeader(u"object o:C", 0, 6));
        at->AddChild(o);
        at = o;
    }
    at->AddChild(new TIniTextLine(u"=leaf"));
    TIniFile g;
    g.Assign(f);
    std::string saved = g.SaveToString();
    EXPECT_EQ(saved.size(), 3 + 5 + depth * 12 + 7);
    EXPECT_EQ(saved.substr(saved.size() - 7), "=leaf\r\n");
    g.Clear();
    EXPECT_EQ(g.First(), nullptr);
}

}  // namespace
}  // namespace vix

namespace vix {
namespace {

TEST(IniModel, LookupsAgreeAcrossIndexSizes) {
    // Few idents are kept in a short list, many in buckets; both give the last of a name.
    for (int count : {3, 16, 17, 300}) {
        std::string text = "[s]\n";
        for (int i = 0; i < count; ++i)
            text += "K" + std::to_string(i % 7) + "=" + std::to_string(i) + "\n";
        text += "[S]\nk0=last\n";
        TIniFile f;
        ASSERT_TRUE(f.LoadFromMemory(text));
        TIniSection* s = f.FindSection(u"s");
        EXPECT_EQ(s->ReadString(u"k0", u""), u"last") << count;
        int lastOf1 = (count - 2) / 7 * 7 + 1;  // the last i below count with i % 7 == 1
        EXPECT_EQ(s->ReadInteger(u"k1", -1), lastOf1) << count;
        // Removing the last k1 uncovers the one before it.
        TCommonObject::Free(s->FindIdent(u"K1"));
        EXPECT_EQ(s->ReadInteger(u"k1", -1), lastOf1 >= 7 ? lastOf1 - 7 : -1) << count;
        EXPECT_EQ(s->FindIdent(u"missing"), nullptr);
    }
}

}  // namespace
}  // namespace vix
