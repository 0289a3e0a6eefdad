#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/exceptions.h"
#include "base/lists.h"

using namespace vix;

namespace {
struct Plain : TCommonObject {
    explicit Plain(int v = 0, int* freed = nullptr) : value(v), freed(freed) {}
    ~Plain() override {
        if (freed) ++*freed;
    }
    int value;
    int* freed;
};
struct Counted : TCommonRefObject {};

int ByValue(TCommonObject* a, TCommonObject* b) {
    return static_cast<Plain*>(a)->value - static_cast<Plain*>(b)->value;
}
}  // namespace

TEST(List, CapacityGrowsBy4Then16ThenDoubles) {
    TList list;
    std::vector<int32_t> caps;
    for (int i = 0; i < 80; ++i) {
        list.Add(nullptr);
        if (caps.empty() || caps.back() != list.Capacity()) caps.push_back(list.Capacity());
    }
    EXPECT_EQ(caps, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 152}));
}

TEST(List, SilentIndexErrorsAndAssertingOnes) {
    TList list;
    Plain a, b;
    list.Add(&a);
    list.Add(&b);
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    list.Delete(2);  // == count: nothing, no error
    EXPECT_EQ(list.Count(), 2);
    EXPECT_THROW(list.Put(2, &a), EAbort);
    EXPECT_THROW(list.Exchange(0, 5), EAbort);
    EXPECT_FALSE(list.Insert(3, &a));
    for (int32_t n : {-1, 2, TList::kMaxCount}) {
        list.SetCount(n);
        EXPECT_EQ(list.Count(), 2) << n;
    }
    list.PutGrow(5, &a);
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Get(4), nullptr);
    EXPECT_EQ(list.Remove(&b), 1);
    EXPECT_EQ(list.IndexOf(&a), 0);
}

TEST(List, FreeAllReleasesCountedAndFreesPlain) {
    int freed = 0;
    auto* counted = new Counted;
    counted->_AddRef();  // count 2
    TList list;
    list.Add(counted);
    list.Add(new Plain(1, &freed));
    list.Add(nullptr);
    list.FreeAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(counted->RefCount(), 1);
    counted->_Release();
}

TEST(List, SortAndBinarySearch) {
    std::vector<std::unique_ptr<Plain>> items;
    TList list;
    for (int v : {5, 3, 9, 1, 7, 3, 8, 2}) {
        items.push_back(std::make_unique<Plain>(v));
        list.Add(items.back().get());
    }
    list.Sort(ByValue);
    for (int i = 1; i < list.Count(); ++i)
        EXPECT_LE(list.GetAs<Plain>(i - 1)->value, list.GetAs<Plain>(i)->value);

    TListSorter sorter(list, ByValue);
    struct Case {
        int key;
        bool found;
        int index;
    };
    // 1 2 3 3 5 7 8 9
    for (Case c : std::vector<Case>{{0, false, 0}, {4, false, 4}, {10, false, 8}, {9, true, 7},
                                    {1, true, 0}, {6, false, 5}}) {
        Plain key(c.key);
        auto r = sorter.Find(&key);
        EXPECT_EQ(r.found, c.found) << c.key;
        if (r.found)
            EXPECT_EQ(list.GetAs<Plain>(r.index)->value, c.key);
        else
            EXPECT_EQ(r.index, c.index) << c.key;
    }
    Plain key(3);
    EXPECT_EQ(sorter.FindInRange(&key, 4, 3).index, 4);  // empty range gives (false, lo)
    EXPECT_FALSE(sorter.FindInRange(&key, 4, 3).found);
}

TEST(HashList, ElfHashAndCachedLookup) {
    THashList h(251);
    EXPECT_EQ(h.Hash(u""), 0u);
    EXPECT_EQ(h.Hash(u"a"), 97u);
    EXPECT_EQ(h.Hash(u"ab"), 97u * 16 + 98);
    // Long keys stay within 28 bits.
    EXPECT_LT(h.Hash(u"abcdefghijklmnopqrstuvwxyz0123456789"), 1u << 28);

    EXPECT_FALSE(h.Exists(u"k"));
    bool created = false;
    TKeyItem* k = h.GetEx(u"k", created);
    EXPECT_TRUE(created);
    EXPECT_EQ(h.Get(u"k"), k);
    EXPECT_TRUE(h.Exists(u"k"));
    EXPECT_FALSE(h.Exists(u"K"));  // keys are case-sensitive

    // Deleting the cached item must not leave a stale cache.
    EXPECT_TRUE(h.Delete(u"k"));
    EXPECT_EQ(h.Find(u"k"), nullptr);
    EXPECT_FALSE(h.Delete(u"k"));
}

TEST(HashList, BucketKeepsInsertionOrderAndClearFreesValues) {
    THashList h(1);  // one bucket: every key collides
    int freed = 0;
    h.Get(u"a")->Add(new Plain(1, &freed));
    auto* bValue = new Plain(2, &freed);
    h.Get(u"b")->Add(bValue);
    h.Get(u"c");
    std::vector<std::u16string> order;
    for (TKeyItem* k = h.BucketAt(0)->Oldest(); k; k = k->Newer()) order.push_back(k->Key());
    EXPECT_EQ(order, (std::vector<std::u16string>{u"a", u"b", u"c"}));
    h.Delete(u"b");  // middle unlink
    h.Clear(true);
    EXPECT_EQ(freed, 1);  // b's value stays alive: Delete does not free values
    EXPECT_EQ(h.BucketAt(0)->Oldest(), nullptr);
    TCommonObject::Free(bValue);
}

TEST(StringList, SortedAddKeepsOrderAndDuplicates) {
    TStringList s;
    s.SetSorted(true);
    for (auto t : {u"pear", u"apple", u"fig", u"apple", u"Zed"}) s.Add(t);
    ASSERT_EQ(s.Count(), 5);
    std::vector<std::u16string> got;
    for (int i = 0; i < s.Count(); ++i) got.push_back(s.Get(i));
    // Ordinal: upper case first.
    EXPECT_EQ(got, (std::vector<std::u16string>{u"Zed", u"apple", u"apple", u"fig", u"pear"}));
    int32_t i = s.IndexOf(u"apple");
    EXPECT_TRUE(i == 1 || i == 2);
    EXPECT_EQ(s.IndexOf(u"Apple"), -1);
}

TEST(StringList, LazySlotsAndObjects) {
    TStringList s;
    s.SetCount(3);
    EXPECT_EQ(s.Get(1), u"");       // creates the item
    EXPECT_NE(s.Item(1), nullptr);
    EXPECT_EQ(s.IndexOf(u""), 0);    // empty slot 0 matches the empty text
    EXPECT_EQ(s.Get(7), u"");
    EXPECT_EQ(s.Item(7), nullptr);

    int freed = 0;
    auto* owned = new Plain(1, &freed);
    s.AddObject(u"x", owned);
    Plain kept;
    s.AddObject(u"y", &kept);
    EXPECT_EQ(s.DeleteIndex(4), &kept);  // object handed back, not freed
    s.ClearObjects(true);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(s.Count(), 0);
}

TEST(StringList, AssignAndSortedSwitch) {
    TStringList a, b;
    for (auto t : {u"c", u"a", u"b"}) a.Add(t);
    b.Assign(a);
    EXPECT_EQ(b.Get(0), u"c");
    b.SetSorted(true);
    EXPECT_EQ(b.Get(0), u"a");
    EXPECT_EQ(b.Get(2), u"c");
    b.Put(0, u"z");
    EXPECT_EQ(b.Get(2), u"z");
    EXPECT_TRUE(b.FindText(u"b").found);
    EXPECT_EQ(b.FindTextInRange(u"zz", -5, 99).index, 3);
}
