#include <gtest/gtest.h>

#include <thread>

#include "base/exceptions.h"
#include "base/object.h"
#include "base/strings.h"

using namespace vix;

namespace {
int g_destroyed = 0;

struct Thing : TCommonRefObject {
    ~Thing() override { ++g_destroyed; }
    int cleanupAddRefs = 0;  // _AddRef calls made inside cleanup
    int cleanupReleases = 0;

protected:
    void Cleanup() override {
        for (int i = 0; i < cleanupAddRefs; ++i) _AddRef();
        for (int i = 0; i < cleanupReleases; ++i) _Release();
        TCommonRefObject::Cleanup();
    }
};

struct Throwing : TCommonObject {
protected:
    void Cleanup() override { throw std::runtime_error("boom"); }
};

// Captures what the assertion path reports.
struct ReportCapture : TMessageSink {
    ReportCapture() { MarkMainThread(); }
    void Show(MessageBoxKind, const std::string&, const std::string& text) override {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
    TMessageSinkScope route{*this};
};
}  // namespace

TEST(Object, ReleaseToZeroDestroysOnce) {
    g_destroyed = 0;
    auto* t = new Thing;
    EXPECT_EQ(t->RefCount(), 1);
    EXPECT_EQ(t->_AddRef(), 2);
    EXPECT_EQ(t->_Release(), 1);
    EXPECT_EQ(t->_Release(), 0);
    EXPECT_EQ(g_destroyed, 1);
}

TEST(Object, RefPtrSharesAndAdopts) {
    g_destroyed = 0;
    {
        RefPtr<Thing> a = MakeRef<Thing>();
        EXPECT_EQ(a->RefCount(), 1);
        RefPtr<Thing> b = a;
        EXPECT_EQ(a->RefCount(), 2);
        RefPtr<TCommonRefObject> base = std::move(b);
        EXPECT_EQ(a->RefCount(), 2);
        EXPECT_FALSE(b);
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST(Object, LifetimeErrorsAreReported) {
    ReportCapture cap;
    g_destroyed = 0;
    // Balanced calls inside cleanup: no report.
    auto* ok = new Thing;
    ok->cleanupAddRefs = 1;
    ok->cleanupReleases = 1;
    ok->_Release();
    EXPECT_TRUE(cap.texts.empty());

    // An unmatched _AddRef during destruction shows the balance as +1; the memory still goes.
    auto* bad = new Thing;
    bad->cleanupAddRefs = 1;
    bad->_Release();
    ASSERT_EQ(cap.texts.size(), 1u);
    EXPECT_NE(cap.texts[0].find("Incorrect RefObject: \"(anonymous namespace)::Thing\" methods "
                                "._AddRef and ._Release calls (+1) throw Disposing"),
              std::string::npos)
        << cap.texts[0];
    EXPECT_EQ(g_destroyed, 2);

    // Freeing a referenced object directly: "Non Zerro" report, silent abort, object alive.
    auto* live = new Thing;
    EXPECT_THROW(TCommonObject::Free(live), EAbort);
    EXPECT_NE(cap.texts.back().find("Disposing the Non Zerro Ref Object"), std::string::npos);
    EXPECT_EQ(live->RefCount(), 1);
    live->_Release();

    EXPECT_THROW(ReleaseChecked(nullptr), EAbort);
    EXPECT_NE(cap.texts.back().find("(nil)._Release call"), std::string::npos);

    // An exception leaving cleanup is reported and the object is still freed.
    TCommonObject::Free(new Throwing);
    EXPECT_NE(cap.texts.back().find("Unhandled Exception at"), std::string::npos);
}

TEST(Object, AssertionTextAndMessageBoxOnlyOnMainThread) {
    ReportCapture cap;
    try {
        VIX_ASSERT(1 + 1 == 3, "math");
        FAIL();
    } catch (const EAbort& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Asseertion with message: 'math' (object_test.cpp, line: ", 0), 0u);
    }
    size_t shown = cap.texts.size();
    std::thread([] { EXPECT_THROW(VIX_ASSERT(false, "worker"), EAbort); }).join();
    EXPECT_EQ(cap.texts.size(), shown);  // no box off the main thread
}

TEST(Exceptions, MessagesAndReports) {
    EXPECT_STREQ(EStreamReadError().what(), "Vantor Exception: \"EStreamReadError\"");
    EXPECT_STREQ(EConvertError::NotInteger("x1").what(), "\"x1\" is not a valid integer value");
    EXPECT_EQ(OSErrorMessage(0), "A call to an OS function failed");
    // The system's text loses its final point and line break.
    std::string m = OSErrorMessage(2);
    EXPECT_EQ(m.rfind("System Error.  Code: 2.\r\n", 0), 0u);
    EXPECT_NE(m.back(), '.');
    EXPECT_EQ(ExceptionReportText(EStreamError("bad"), 0x1234),
              "Exception EStreamError  in module vixplay at 00001234.\r\nbad.\r\n");
    EXPECT_EQ(ReportException(EAbort("quiet")), "");
    EXPECT_EQ(ExceptionReportText(Exception(std::string(2000, 'x'))).size(), 1024u);
}

TEST(Guid, TextRoundTripAndRejects) {
    std::string t = NewGuidText();
    ASSERT_EQ(t.size(), 38u);
    TGuid g;
    ASSERT_TRUE(GuidFromText(t, g));
    EXPECT_EQ(GuidToText(g), t);
    EXPECT_NE(NewGuidText(), t);
    ASSERT_TRUE(GuidFromText("{0123abcd-4567-89ab-cdef-0123456789AB}", g));
    EXPECT_EQ(GuidToText(g), "{0123ABCD-4567-89AB-CDEF-0123456789AB}");
    for (const char* bad : {"", "0123abcd-4567-89ab-cdef-0123456789AB",
                            "{0123abcd-4567-89ab-cdef-0123456789AG}",
                            "{0123abcd-4567-89ab+cdef-0123456789AB}",
                            "{0123abcd-4567-89ab-cdef-0123456789AB}x"})
        EXPECT_FALSE(GuidFromText(bad, g)) << bad;
    EXPECT_EQ(HexText(0xAB, 4), "00AB");
    EXPECT_EQ(HexText(0x12345, 2), "12345");
}

TEST(Strings, Utf8AndCodePage) {
    EXPECT_EQ(FromUtf8("h\xC3\xA9\xF0\x9F\x98\x80"), u"h\u00e9\U0001F600");
    EXPECT_EQ(ToUtf8(u"h\u00e9\U0001F600"), "h\xC3\xA9\xF0\x9F\x98\x80");
    // Overlong, encoded surrogate, 5-byte form, truncated: invalid, one U+FFFD each lead.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    EXPECT_EQ(FromUtf8("a\xC0\xAF" "b"), u"a\uFFFD\uFFFDb");
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(FromCp1252("\x80\x9F\xE9"), u"\u20AC\u0178\u00E9");
    EXPECT_EQ(ToCp1252(u"\u20AC\u00E9\u4E00"), "\x80\xE9?");
    EXPECT_EQ(From8Bit("caf\xE9"), u"caf\u00e9");         // not UTF-8: code page
    EXPECT_EQ(From8Bit("caf\xC3\xA9"), u"caf\u00e9");     // UTF-8
}

TEST(Strings, CaseAndNumbers) {
    EXPECT_TRUE(SameTextIgnoreCase(u"\u00C9T\u00C9 Istanbul", u"\u00e9t\u00e9 iSTANBUL"));
    EXPECT_TRUE(SameTextIgnoreCase(u"\u0416", u"\u0436"));  // Cyrillic
    EXPECT_FALSE(SameTextIgnoreCase(u"ab", u"abc"));
    EXPECT_LT(CompareTextIgnoreCase(u"Apple", u"banana"), 0);
    EXPECT_EQ(FloatText(2.5), "2.5");
    EXPECT_EQ(FloatText(3.0), "3");
    EXPECT_EQ(FloatText(0.125), "0.125");
    EXPECT_EQ(FloatText(-1.5), "-1.5");
    EXPECT_EQ(FloatText(0.1), "0.1");
    EXPECT_EQ(ParseInt64("-42"), -42);
    EXPECT_EQ(ParseInt64(u"+7"), 7);
    for (const char* bad : {"", "-", "4 ", " 4", "0x10", "99999999999999999999"})
        EXPECT_FALSE(ParseInt64(bad).has_value()) << bad;
}
