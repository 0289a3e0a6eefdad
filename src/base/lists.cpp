/*
 * Holds four containers built on raw TCommonObject pointers. TList is a growable pointer array
 * whose slots past the count are kept null. TSorter supplies quicksort and binary search over
 * abstract Compare and CompareKey, which the TList sorters and TStringList implement. THashList
 * hashes UTF-16 keys into buckets of linked key items, with a one-entry lookup cache that key
 * items clear through ItemRemoved when they unlink themselves. TStringList keeps a TList of string
 * items that are made lazily on first access and re-sorted after each change while sorting is on.
 */
#include "base/lists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/exceptions.h"

namespace vix {

// ---- TList -----------------------------------------------------------------------------------

TList::~TList() { std::free(m_items); }

// realloc keeps the entries below the old capacity and new slots are nulled. On failure the old
// block and capacity stay, and zero frees the block.
bool TList::SetCapacity(int32_t capacity) {
    if (capacity == m_capacity) return true;
    if (capacity == 0) {
        std::free(m_items);
        m_items = nullptr;
        m_capacity = 0;
        return true;
    }
    void* p = std::realloc(m_items, size_t(capacity) * sizeof(TCommonObject*));
    if (!p) return false;
    m_items = static_cast<TCommonObject**>(p);
    for (int32_t i = m_capacity; i < capacity; ++i) m_items[i] = nullptr;
    m_capacity = capacity;
    return true;
}

// Growth goes up by 4 up to 8, by 16 up to 64, then doubles: from capacity 0, Grow(1) gives 4, and
// from 80 a count of 81 gives 160. Sums are done in 64 bits, and a count reaching kMaxCount fails
// with nothing changed. Slots gained within the existing capacity are already null.
bool TList::Grow(int32_t k) {
    if (k <= 0) return false;
    int64_t n = int64_t(m_count) + k;
    if (n >= kMaxCount) return false;
    int64_t cap = m_capacity;
    while (cap < n) {
        if (cap <= 8)
            cap += 4;
        else if (cap <= 64)
            cap += 16;
        else
            cap *= 2;
    }
    if (cap > m_capacity && !SetCapacity(int32_t(std::min<int64_t>(cap, INT32_MAX)))) return false;
    m_count = int32_t(n);
    return true;
}

// Out-of-range reads give null instead of asserting, which lets Extract pass any index.
TCommonObject* TList::Get(int32_t index) const {
    return (index >= 0 && index < m_count) ? m_items[index] : nullptr;
}

void TList::Put(int32_t index, TCommonObject* entry) {
    VIX_ASSERT(index >= 0 && index < m_count, "TList.Put: index out of range");
    m_items[index] = entry;
}

// Grows so that index becomes the last entry, and any slots skipped over stay null.
void TList::PutGrow(int32_t index, TCommonObject* entry) {
    VIX_ASSERT(index >= 0, "TList.PutGrow: negative index");
    if (index >= m_count && !Grow(index + 1 - m_count)) {
        VIX_ASSERT(false, "TList.PutGrow: the list cannot grow");
    }
    m_items[index] = entry;
}

// Returns the new index, or -1 when the list cannot grow.
int32_t TList::Add(TCommonObject* entry) {
    if (!Grow(1)) return -1;
    m_items[m_count - 1] = entry;
    return m_count - 1;
}

// Grow already counts the new slot, so the move covers the old entries from index on. An index
// equal to the count appends.
bool TList::Insert(int32_t index, TCommonObject* entry) {
    if (index < 0 || index > m_count || !Grow(1)) return false;
    std::memmove(m_items + index + 1, m_items + index,
                 size_t(m_count - 1 - index) * sizeof(TCommonObject*));
    m_items[index] = entry;
    return true;
}

// The freed last slot is nulled so slots past the count stay null.
void TList::Delete(int32_t index) {
    if (index < 0 || index >= m_count) return;
    std::memmove(m_items + index, m_items + index + 1,
                 size_t(m_count - 1 - index) * sizeof(TCommonObject*));
    --m_count;
    m_items[m_count] = nullptr;
}

TCommonObject* TList::Extract(int32_t index) {
    TCommonObject* e = Get(index);
    Delete(index);
    return e;
}

int32_t TList::IndexOf(const TCommonObject* entry) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (m_items[i] == entry) return i;
    return -1;
}

// Returns the former index of the first match, or -1.
int32_t TList::Remove(TCommonObject* entry) {
    int32_t i = IndexOf(entry);
    if (i >= 0) Delete(i);
    return i;
}

void TList::Exchange(int32_t i, int32_t j) {
    // Both indexes are checked before anything moves: a failed exchange changes nothing.
    VIX_ASSERT(i >= 0 && i < m_count && j >= 0 && j < m_count, "TList.Exchange: index out of range");
    TCommonObject* a = Get(i);
    TCommonObject* b = Get(j);
    Put(i, b);
    Put(j, a);
}

// Shrinking nulls the dropped slots but keeps the capacity, and growing raises the capacity
// exactly to n. A negative or too large n, or a failed allocation, is ignored without notice.
void TList::SetCount(int32_t n) {
    if (n == m_count || n < 0 || n >= kMaxCount) return;
    if (n > m_capacity && !SetCapacity(n)) return;
    for (int32_t i = m_count - 1; i >= n; --i) m_items[i] = nullptr;
    m_count = n;
}

void TList::Clear() {
    m_count = 0;
    SetCapacity(0);
}

// Each slot is nulled before its entry is released, so code run while releasing sees it empty.
// Counted objects lose a reference, others are freed, then the storage goes.
void TList::FreeAll() {
    for (int32_t i = 0; i < m_count; ++i) {
        TCommonObject* e = std::exchange(m_items[i], nullptr);
        if (!e) continue;
        if (e->IsCounted())
            static_cast<TCommonRefObject*>(e)->_Release();
        else
            TCommonObject::Free(e);
    }
    Clear();
}

void TList::Sort(CompareFn compare) {
    TListSorter sorter(*this, compare);
    sorter.Sort();
}

void TList::Sort(CompareFn2 compare, void* data) {
    TListSorter2 sorter(*this, compare, data);
    sorter.Sort();
}

// ---- TSorter ---------------------------------------------------------------------------------

void TSorter::Sort() {
    if (Count() >= 2) SortRange(0, Count() - 1);
}

// Quicksort around the middle entry. The left part recurses and the right part loops, and equal
// entries may change order.
void TSorter::SortRange(int32_t l, int32_t r) {
    if (l >= r) return;
    int32_t i;
    do {
        i = l;
        int32_t j = r;
        int32_t p = l + (r - l) / 2;
        do {
            while (Compare(i, p) < 0) ++i;
            while (Compare(j, p) > 0) --j;
            if (i <= j) {
                // The pivot index follows the pivot entry.
                if (i == p)
                    p = j;
                else if (j == p)
                    p = i;
                Exchange(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j) SortRange(l, j);
        l = i;
    } while (i < r);
}

// On an empty list hi is -1, so the result is not found at index 0.
TSorter::FindResult TSorter::Find(const void* key) { return FindInRange(key, 0, Count() - 1); }

// Returns whether the key was found and where it is or would be inserted, with ranges of one or
// two entries settled directly. For keys 10, 20, 30 and key 25: mid 1 (20) is smaller, so lo and
// hi become 2; comparing with 30 is negative, so the result is not found at 2. With duplicates,
// any equal entry may be returned.
TSorter::FindResult TSorter::FindInRange(const void* key, int32_t lo, int32_t hi) {
    for (;;) {
        int32_t n = hi - lo;
        if (n < 0) return {false, lo};
        if (n == 0) {
            int c = CompareKey(key, lo);
            return {c == 0, c > 0 ? lo + 1 : lo};
        }
        if (n == 1) {
            int c = CompareKey(key, lo);
            int32_t index = lo;
            if (c > 0) {
                c = CompareKey(key, hi);
                index = c > 0 ? hi + 1 : hi;
            }
            return {c == 0, index};
        }
        int32_t mid = lo + n / 2;
        int c = CompareKey(key, mid);
        if (c == 0) return {true, mid};
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
}

int TListSorter::Compare(int32_t i, int32_t j) { return m_compare(m_list.Get(i), m_list.Get(j)); }
// The key goes through the same compare function as the first argument, so for these sorters it
// must be a TCommonObject pointer.
int TListSorter::CompareKey(const void* key, int32_t i) {
    return m_compare(static_cast<TCommonObject*>(const_cast<void*>(key)), m_list.Get(i));
}
int TListSorter2::Compare(int32_t i, int32_t j) {
    return m_compare(m_data, m_list.Get(i), m_list.Get(j));
}
int TListSorter2::CompareKey(const void* key, int32_t i) {
    return m_compare(m_data, static_cast<TCommonObject*>(const_cast<void*>(key)), m_list.Get(i));
}

// ---- THashList -------------------------------------------------------------------------------

TKeyItem::TKeyItem(THashItem* bucket, std::u16string key) : m_bucket(bucket), m_key(std::move(key)) {
    VIX_ASSERT(bucket != nullptr, "TKeyItem without a bucket");
    // Appends at the newest end of the chain, so lookups from m_first meet older keys first.
    m_older = bucket->m_last;
    if (m_older)
        m_older->m_newer = this;
    else
        bucket->m_first = this;
    bucket->m_last = this;
}

// Unlinks from both neighbours and repairs the bucket ends. A mismatched chain is reported without
// raising, since an exception leaving a destructor would terminate. The owner then drops its cache
// if it pointed here.
TKeyItem::~TKeyItem() {
    if (!m_bucket) return;
    if (m_older)
        m_older->m_newer = m_newer;
    else if (m_bucket->m_first == this)
        m_bucket->m_first = m_newer;
    else
        ReportAssertion("TKeyItem: broken bucket links", __FILE__, __LINE__, false);
    if (m_newer)
        m_newer->m_older = m_older;
    else if (m_bucket->m_last == this)
        m_bucket->m_last = m_older;
    else
        ReportAssertion("TKeyItem: broken bucket links", __FILE__, __LINE__, false);
    if (m_bucket->m_owner) m_bucket->m_owner->ItemRemoved(this);
}

// The loop relies on each freed key item unlinking itself, which moves m_first on.
THashItem::~THashItem() {
    // Destroys its key items (not their values), newest last.
    while (m_first) TCommonObject::Free(m_first);
}

// At least one bucket, so the modulo in Bucket never divides by zero. Buckets are made on first
// use.
THashList::THashList(int32_t bucketCount)
    : m_bucketCount(std::max(1, bucketCount)) {
    m_buckets = std::make_unique<THashItem*[]>(size_t(m_bucketCount));
    for (int32_t i = 0; i < m_bucketCount; ++i) m_buckets[i] = nullptr;
}

THashList::~THashList() { Cleanup(); }

// Freeing a bucket frees its key items, and the cache is dropped because it may point into them.
void THashList::Cleanup() {
    for (int32_t i = m_bucketCount - 1; i >= 0; --i) {
        if (THashItem* b = std::exchange(m_buckets[i], nullptr)) TCommonObject::Free(b);
    }
    m_cacheValid = false;
}

// Uses only the low byte of each UTF-16 unit and keeps 28 bits. Units that differ only in the high
// byte hash alike, e.g. 0x0041 and 0x0141.
uint32_t THashList::Hash(std::u16string_view key) const {
    uint32_t h = 0;
    for (char16_t c : key) {
        h = (h << 4) + (c & 255u);
        uint32_t g = h & 0xF0000000u;
        if (g) h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
    }
    return h;
}

// Creates the bucket on first touch, so even a failed lookup leaves an empty bucket behind.
THashItem* THashList::Bucket(uint32_t hash) {
    THashItem*& b = m_buckets[hash % uint32_t(m_bucketCount)];
    if (!b) b = new THashItem(this);
    return b;
}

TKeyItem* THashList::NewItem(THashItem* bucket, const std::u16string& key) {
    return new TKeyItem(bucket, key);
}

void THashList::ItemRemoved(TKeyItem* item) {
    if (m_cacheValid && m_cacheItem == item) m_cacheValid = false;
}

// Repeating the last key, whether it was found or not, skips hashing. Each lookup also leaves
// m_cacheBucket on the key's bucket, which GetEx uses to place a new item.
TKeyItem* THashList::Lookup(std::u16string_view key) {
    if (m_cacheValid && m_cacheKey == key) return m_cacheItem;
    m_cacheKey.assign(key);
    m_cacheBucket = Bucket(Hash(key));
    m_cacheItem = nullptr;
    for (TKeyItem* k = m_cacheBucket->m_first; k; k = k->m_newer)
        if (k->m_key == key) {
            m_cacheItem = k;
            break;
        }
    m_cacheValid = true;
    return m_cacheItem;
}

bool THashList::Exists(std::u16string_view key) { return Lookup(key) != nullptr; }

// created reports whether the item was made here. The cache then points at the new item, so the
// next lookup of this key hits.
TKeyItem* THashList::GetEx(std::u16string_view key, bool& created) {
    TKeyItem* item = Lookup(key);
    created = false;
    if (!item) {
        item = NewItem(m_cacheBucket, std::u16string(key));
        created = true;
        m_cacheKey.assign(key);
        m_cacheItem = item;
        m_cacheValid = true;
    }
    return item;
}

TKeyItem* THashList::Get(std::u16string_view key) {
    bool created;
    return GetEx(key, created);
}

TKeyItem* THashList::Find(std::u16string_view key) { return Lookup(key); }

// Freeing the item unlinks it and, through ItemRemoved, clears the cache.
bool THashList::Delete(std::u16string_view key) {
    TKeyItem* item = Lookup(key);
    if (!item) return false;
    TCommonObject::Free(item);
    return true;
}

// Keeps the buckets and empties them. With freeValues, each key item's FreeAll runs before the
// item is freed.
void THashList::Clear(bool freeValues) {
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        THashItem* b = m_buckets[i];
        if (!b) continue;
        while (TKeyItem* k = b->m_first) {
            if (freeValues) k->FreeAll();
            TCommonObject::Free(k);
        }
    }
    m_cacheValid = false;
}

// ---- TStringList -----------------------------------------------------------------------------

TStringList::TStringList() = default;
TStringList::~TStringList() { Clear(); }

void TStringList::Cleanup() {
    Clear();
    TSorter::Cleanup();
}

// Ordinal comparison of UTF-16 units, normalised to -1, 0 or 1.
int TStringList::CompareText(std::u16string_view a, std::u16string_view b) const {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A null slot is an item not yet made. It sorts before any item, even one with empty text.
int TStringList::Compare(int32_t i, int32_t j) {
    if (i == j) return 0;
    auto* a = m_items.GetAs<TStringItem>(i);
    auto* b = m_items.GetAs<TStringItem>(j);
    if (a && b) return CompareText(a->Text(), b->Text());
    if (!a && !b) return 0;
    return a ? 1 : -1;  // an empty slot sorts first
}

// Keys here are std::u16string pointers. An empty key matches a null slot and sorts before items,
// while a non-empty key sorts after null slots.
int TStringList::CompareKey(const void* key, int32_t i) {
    const auto& k = *static_cast<const std::u16string*>(key);
    auto* item = m_items.GetAs<TStringItem>(i);
    if (!k.empty()) return item ? CompareText(k, item->Text()) : 1;
    return item ? -1 : 0;
}

// Dropped items are freed before the list shrinks. New slots stay null and get their items lazily
// in Item.
void TStringList::SetCount(int32_t n) {
    for (int32_t i = m_items.Count() - 1; i >= n && i >= 0; --i) {
        TCommonObject::Free(m_items.Get(i));
        m_items.Put(i, nullptr);
    }
    int32_t old = m_items.Count();
    m_items.SetCount(n);
    for (int32_t i = old; i < m_items.Count(); ++i) m_items.Put(i, nullptr);
}

// Makes the item for an in-range null slot, so in range this never returns null.
TStringItem* TStringList::Item(int32_t index) {
    if (index < 0 || index >= m_items.Count()) return nullptr;
    auto* item = m_items.GetAs<TStringItem>(index);
    if (!item) {
        item = NewItem(index);
        m_items.Put(index, item);
    }
    return item;
}

std::u16string TStringList::Get(int32_t index) {
    TStringItem* item = Item(index);
    return item ? item->Text() : std::u16string();
}

// In a sorted list the write may move the entry, so index need not name it afterwards.
void TStringList::Put(int32_t index, const std::u16string& text) {
    TStringItem* item = Item(index);
    VIX_ASSERT(item != nullptr, "TStringList.Put: index out of range");
    item->SetText(text);
    SortIfSorted();
}

void TStringList::Clear() {
    for (int32_t i = m_items.Count() - 1; i >= 0; --i) TCommonObject::Free(m_items.Get(i));
    m_items.Clear();
}

// Each object is detached from its item before it is released or freed, then Clear frees the
// items.
void TStringList::ClearObjects(bool freeObjects) {
    if (freeObjects) {
        for (int32_t i = 0; i < m_items.Count(); ++i) {
            auto* item = m_items.GetAs<TStringItem>(i);
            if (!item || !item->Object()) continue;
            TCommonObject* o = item->Object();
            item->SetObject(nullptr);
            if (o->IsCounted())
                static_cast<TCommonRefObject*>(o)->_Release();
            else
                TCommonObject::Free(o);
        }
    }
    Clear();
}

// The list is sized first, then each item copies from other's item. other.Item makes other's
// missing items, so null slots in other become items.
void TStringList::Assign(TStringList& other) {
    SetCount(other.Count());
    for (int32_t i = 0; i < other.Count(); ++i) Item(i)->Assign(*other.Item(i));
    SortIfSorted();
}

void TStringList::AssignStrings(IStrings& other) {
    SetCount(other.Count());
    for (int32_t i = 0; i < other.Count(); ++i) Item(i)->SetText(other.Get(i));
    SortIfSorted();
}

void TStringList::AddList(TStringList& other) {
    int32_t base = Count();
    SetCount(base + other.Count());
    for (int32_t i = 0; i < other.Count(); ++i) Item(base + i)->Assign(*other.Item(i));
    SortIfSorted();
}

void TStringList::AddStrings(IStrings& other) {
    int32_t base = Count();
    SetCount(base + other.Count());
    for (int32_t i = 0; i < other.Count(); ++i) Item(base + i)->SetText(other.Get(i));
    SortIfSorted();
}

// A sorted list inserts at the position FindText reports, and an unsorted one appends. If that
// fails, the new item is freed and -1 returned.
int32_t TStringList::AddObject(const std::u16string& text, TCommonObject* object) {
    TStringItem* item = NewItem(Count());
    item->SetText(text);
    item->SetObject(object);
    int32_t index;
    if (m_sorted) {
        index = FindText(text).index;
        if (!m_items.Insert(index, item)) index = -1;
    } else {
        index = m_items.Add(item);
    }
    if (index < 0) TCommonObject::Free(item);
    return index;
}

// The slot goes in null and Item makes its item. A sorted list then re-sorts, so the text may end
// up elsewhere.
bool TStringList::Insert(int32_t index, const std::u16string& text) {
    if (!m_items.Insert(index, nullptr)) return false;
    Item(index)->SetText(text);
    SortIfSorted();
    return true;
}

// The item is freed, but its object is handed back, not freed.
TCommonObject* TStringList::DeleteIndex(int32_t index) {
    if (index < 0 || index >= m_items.Count()) return nullptr;
    auto* item = m_items.GetAs<TStringItem>(index);
    m_items.Delete(index);
    if (!item) return nullptr;
    TCommonObject* o = item->Object();
    TCommonObject::Free(item);
    return o;
}

// Sorted lists search with the ordinal CompareText, unsorted ones scan with SameText. In the scan
// a null slot matches only empty text.
int32_t TStringList::IndexOf(const std::u16string& text) {
    if (m_sorted) {
        auto r = FindText(text);
        return r.found ? r.index : -1;
    }
    for (int32_t i = 0; i < m_items.Count(); ++i) {
        auto* item = m_items.GetAs<TStringItem>(i);
        if (item ? SameText(item->Text(), text) : text.empty()) return i;
    }
    return -1;
}

TSorter::FindResult TStringList::FindText(const std::u16string& text) {
    return FindInRange(&text, 0, Count() - 1);
}

// Bounds are clamped to the list. A range left empty gives not found at its first index.
TSorter::FindResult TStringList::FindTextInRange(const std::u16string& text, int32_t first,
                                                 int32_t last) {
    return FindInRange(&text, std::max(0, first), std::min(last, Count() - 1));
}

void TStringList::SortRange(int32_t first, int32_t last) {
    TSorter::SortRange(std::max(0, first), std::min(last, Count() - 1));
}

// Turning sorting on sorts the list at once through SortIfSorted.
void TStringList::SetSorted(bool sorted) {
    if (sorted == m_sorted) return;
    m_sorted = sorted;
    SortIfSorted();
}

TCommonObject* TStringList::ObjectOf(int32_t index) {
    auto* item = m_items.GetAs<TStringItem>(index);
    return item ? item->Object() : nullptr;
}

}  // namespace vix
