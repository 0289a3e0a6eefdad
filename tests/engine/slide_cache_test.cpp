#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/slide_cache.h"
#include "show/slide_host.h"

using namespace vix;

namespace {

// Everything the cache does, in order: "produce 3", "prepared 3", "list 1,2,3", "free 1".
using Journal = std::vector<std::string>;

class TJournalledContainer : public TSlideContainer {
public:
    TJournalledContainer(int32_t index, TSlideInfo info, Journal& journal, bool placeholder)
        : TSlideContainer(new TVixSlide(nullptr, index), index, 0, info, MakeRef<TTiming>()),
          m_journal(journal) {
        this->placeholder = placeholder;
    }
    ~TJournalledContainer() override {
        m_journal.push_back("free " + std::to_string(index));
    }

private:
    Journal& m_journal;
};

// Slides of 1000 ms each; the range at x is the slide shown and, in the last 300 ms of a
// slide, the next one too. Indexes listed in `failing` never build.
class TFakeSource : public TContainerSource {
public:
    explicit TFakeSource(Journal& journal) : m_journal(journal) {}
    TSlideRange SlideRange(double x) override {
        int32_t first = int32_t(x / 1000);
        int32_t last = (int(x) % 1000) >= 700 ? first + 1 : first;
        return {first, last};
    }
    OwnPtr<TSlideContainer> ProduceContainer(int32_t index) override {
        m_journal.push_back("produce " + std::to_string(index));
        if (failing.count(index)) return nullptr;
        return MakeOwn<TJournalledContainer>(index, Info(index), m_journal, false);
    }
    OwnPtr<TSlideContainer> ProducePlaceholder(int32_t index) override {
        m_journal.push_back("placeholder " + std::to_string(index));
        return MakeOwn<TJournalledContainer>(index, Info(index), m_journal, true);
    }
    std::set<int32_t> failing;

private:
    static TSlideInfo Info(int32_t i) {
        TSlideInfo r;
        r.start = i * 1000.0;
        r.end = r.start + 1000;
        r.endPlusNext = r.end + 300;
        return r;
    }
    Journal& m_journal;
};

// A cache whose reports go to the journal, as the engine side would see them.
struct Rig {
    explicit Rig(int32_t depth) : source(journal), cache(MakeOwn<TSlideCache>(source, depth)) {
        cache->onListChanged = [this](std::span<TSlideContainer* const> list) {
            std::string line = "list";
            for (size_t i = 0; i < list.size(); ++i)
                line += (i ? "," : " ") + std::to_string(list[i]->index);
            journal.push_back(line);
            return accept;
        };
        cache->onSlideProduced = [this](TSlideContainer& c) {
            journal.push_back("prepared " + std::to_string(c.index));
        };
    }
    Journal Take() { return std::exchange(journal, {}); }
    Journal journal;
    TFakeSource source;
    OwnPtr<TSlideCache> cache;
    bool accept = true;
};

}  // namespace

TEST(SlideCache, FillsAheadOneSlidePerRoundAndReportsEachChange) {
    Rig rig(3);
    EXPECT_TRUE(rig.cache->Update(0));
    EXPECT_TRUE(rig.cache->Update(0));
    EXPECT_TRUE(rig.cache->Update(0));
    EXPECT_FALSE(rig.cache->Update(10));  // 0, 1, 2 cached: nothing to do
    EXPECT_EQ(rig.Take(), (Journal{"produce 0", "prepared 0", "list 0", "produce 1", "prepared 1",
                                   "list 0,1", "produce 2", "prepared 2", "list 0,1,2"}));
    EXPECT_EQ(rig.cache->Indexes(), (std::vector<int32_t>{0, 1, 2}));
}

TEST(SlideCache, DroppedSlidesAreFreedOnlyAfterTheListWithoutThemWasReported) {
    Rig rig(3);
    for (int i = 0; i < 3; ++i) rig.cache->Update(0);
    rig.Take();
    // Forward to slide 1: 0 leaves, 3 joins.
    EXPECT_TRUE(rig.cache->Update(1500));
    EXPECT_EQ(rig.Take(), (Journal{"list 1,2", "free 0", "produce 3", "prepared 3", "list 1,2,3"}));
    // A seek back to slide 0 drops everything after the new range, one report per slide.
    EXPECT_TRUE(rig.cache->Update(100));
    EXPECT_EQ(rig.Take(), (Journal{"list 1,2", "free 3", "produce 0", "prepared 0",
                                   "list 0,1,2"}));
    // A far jump keeps one slide until the new one is there: the engine never gets an empty
    // list while slides exist.
    EXPECT_TRUE(rig.cache->Update(9000));
    EXPECT_EQ(rig.Take(), (Journal{"list 1,2", "free 0", "list 2", "free 1", "produce 9",
                                   "prepared 9", "list 2,9"}));
    EXPECT_TRUE(rig.cache->Update(9000));
    EXPECT_EQ(rig.Take(), (Journal{"list 9", "free 2", "produce 10", "prepared 10", "list 9,10"}));
}

TEST(SlideCache, DepthLimitsTheSlidesKept) {
    for (int32_t depth : {1, 2, 3}) {
        SCOPED_TRACE(depth);
        Rig rig(depth);
        // The slide shown stays until its successor is there, so one more than the depth may
        // be cached for a round; a second round at the same time drops it.
        for (double t = 0; t < 6000; t += 10) {
            rig.cache->Update(t);
            ASSERT_LE(rig.cache->Count(), depth + 1);
            rig.cache->Update(t);
            ASSERT_LE(rig.cache->Count(), depth);
        }
    }
}

TEST(SlideCache, ASlideThatNeverBuildsGetsItsStandInAfterThreeAttempts) {
    Rig rig(1);
    rig.source.failing = {0};
    EXPECT_FALSE(rig.cache->Update(0));
    EXPECT_FALSE(rig.cache->Update(0));
    EXPECT_TRUE(rig.cache->Update(0));
    EXPECT_EQ(rig.Take(), (Journal{"produce 0", "produce 0", "produce 0", "placeholder 0",
                                   "prepared 0", "list 0"}));
    // The stand-in stays: no more attempts at that slide.
    EXPECT_FALSE(rig.cache->Update(10));
    EXPECT_TRUE(rig.Take().empty());
}

TEST(SlideCache, ListsTheEngineDidNotTakeKeepTheirSlidesUntilCleared) {
    Rig rig(3);
    for (int i = 0; i < 3; ++i) rig.cache->Update(0);
    rig.accept = false;
    rig.cache->Update(1500);
    Journal j = rig.Take();
    EXPECT_EQ(std::count(j.begin(), j.end(), "free 0"), 0) << "freed while the engine may hold it";
    rig.cache->Clear();
    j = rig.Take();
    EXPECT_EQ(std::count(j.begin(), j.end(), "free 0"), 1);
    EXPECT_EQ(rig.cache->Count(), 0);
}

TEST(SlideCache, ClearReportsTheEmptyListBeforeFreeing) {
    Rig rig(2);
    rig.cache->Update(0);
    rig.cache->Update(0);
    rig.Take();
    rig.cache = nullptr;  // freeing clears
    Journal j = rig.Take();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0], "list");
    EXPECT_EQ(std::set<std::string>(j.begin() + 1, j.end()),
              (std::set<std::string>{"free 0", "free 1"}));
}
