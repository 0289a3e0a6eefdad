#include <gtest/gtest.h>

#include <thread>

#include "base/exceptions.h"
#include "base/object.h"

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
