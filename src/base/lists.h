// The system's own collections: TList (object references with its own growth rule), TSorter
// (quick sort and binary search by index), THashList (string-keyed buckets of key items with a
// one-entry lookup cache) and TStringList. None of them locks: shared ones are used under their
// owner's lock. Lists never own their entries implicitly; FreeAll and friends give them up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/object.h"

namespace vix {

class TList : public TCommonObject {
public:
    static constexpr int32_t kMaxCount = 134217727;  // 0x7FFFFFF: a list never reaches it

    using CompareFn = int (*)(TCommonObject* a, TCommonObject* b);
    using CompareFn2 = int (*)(void* data, TCommonObject* a, TCommonObject* b);

    ~TList() override;

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }  // for tests and diagnostics
    // nullptr outside 0..Count-1.
    TCommonObject* Get(int32_t index) const;
    TCommonObject* First() const { return Get(0); }
    TCommonObject* Last() const { return Get(m_count - 1); }
    template <class T>
    T* GetAs(int32_t index) const {
        return static_cast<T*>(Get(index));
    }
    // Assertion failure outside 0..Count-1.
    void Put(int32_t index, TCommonObject* entry);
    // Grows the count to index+1 first when needed; a negative index is an assertion failure.
    virtual void PutGrow(int32_t index, TCommonObject* entry);
    // Index of the new entry, or -1 when the list cannot grow.
    int32_t Add(TCommonObject* entry);
    bool Insert(int32_t index, TCommonObject* entry);
    void Delete(int32_t index);
    TCommonObject* Extract(int32_t index);
    int32_t IndexOf(const TCommonObject* entry) const;
    int32_t Remove(TCommonObject* entry);
    void Exchange(int32_t i, int32_t j);
    void SetCount(int32_t n);
    void Clear();
    // Gives every entry up: counted objects by _Release, others are freed. Then Clear.
    void FreeAll();
    void Sort(CompareFn compare);
    void Sort(CompareFn2 compare, void* data);

    // First entry from `from` on whose dynamic type is T or derives from it; -1 when none.
    template <class T>
    int32_t FindClass(int32_t from = 0) const {
        for (int32_t i = std::max(0, from); i < m_count; ++i)
            if (dynamic_cast<T*>(m_items[i])) return i;
        return -1;
    }
    template <class T>
    int32_t FindNextClass(int32_t index) const {
        return FindClass<T>(index + 1);
    }

protected:
    void Cleanup() override { Clear(); }

private:
    bool Grow(int32_t k);
    bool SetCapacity(int32_t capacity);

    TCommonObject** m_items = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};

// Quick sort and binary search over anything that compares and exchanges by index. The key of
// CompareKey is whatever the subclass searches by.
class TSorter : public TCommonObject {
public:
    struct FindResult {
        bool found;
        int32_t index;
    };

    virtual int32_t Count() const = 0;
    virtual int Compare(int32_t i, int32_t j) = 0;
    virtual int CompareKey(const void* key, int32_t i) = 0;
    virtual void Exchange(int32_t i, int32_t j) = 0;

    // Not stable.
    virtual void Sort();
    virtual void SortRange(int32_t first, int32_t last);
    virtual FindResult Find(const void* key);
    // When not found, index is where the key would be inserted to keep the order.
    virtual FindResult FindInRange(const void* key, int32_t first, int32_t last);
};

class TListSorter : public TSorter {
public:
    TListSorter(TList& list, TList::CompareFn compare) : m_list(list), m_compare(compare) {}
    int32_t Count() const override { return m_list.Count(); }
    int Compare(int32_t i, int32_t j) override;
    // key is a TCommonObject*.
    int CompareKey(const void* key, int32_t i) override;
    void Exchange(int32_t i, int32_t j) override { m_list.Exchange(i, j); }

private:
    TList& m_list;
    TList::CompareFn m_compare;
};

class TListSorter2 : public TSorter {
public:
    TListSorter2(TList& list, TList::CompareFn2 compare, void* data)
        : m_list(list), m_compare(compare), m_data(data) {}
    int32_t Count() const override { return m_list.Count(); }
    int Compare(int32_t i, int32_t j) override;
    int CompareKey(const void* key, int32_t i) override;
    void Exchange(int32_t i, int32_t j) override { m_list.Exchange(i, j); }

private:
    TList& m_list;
    TList::CompareFn2 m_compare;
    void* m_data;
};

class THashList;
class THashItem;

// One key of a hash list; its entries are the key's values.
class TKeyItem : public TList {
public:
    TKeyItem(THashItem* bucket, std::u16string key);
    ~TKeyItem() override;
    const std::u16string& Key() const { return m_key; }
    TKeyItem* Newer() const { return m_newer; }

private:
    friend class THashList;
    THashItem* m_bucket;
    TKeyItem* m_older = nullptr;
    TKeyItem* m_newer = nullptr;
    std::u16string m_key;
};

// One bucket: its key items from the oldest to the newest.
class THashItem : public TCommonObject {
public:
    explicit THashItem(THashList* owner) : m_owner(owner) {}
    ~THashItem() override;
    TKeyItem* Oldest() const { return m_first; }

private:
    friend class TKeyItem;
    friend class THashList;
    THashList* m_owner;
    TKeyItem* m_first = nullptr;
    TKeyItem* m_last = nullptr;
};

class THashList : public TCommonObject {
public:
    explicit THashList(int32_t bucketCount);
    ~THashList() override;

    // ELF hash over the low byte of each code unit. Keys compare case-sensitively.
    virtual uint32_t Hash(std::u16string_view key) const;
    virtual THashItem* Bucket(uint32_t hash);
    // The item factory: subclasses return their own key item class.
    virtual TKeyItem* NewItem(THashItem* bucket, const std::u16string& key);
    virtual void ItemRemoved(TKeyItem* item);

    bool Exists(std::u16string_view key);
    TKeyItem* Get(std::u16string_view key);
    TKeyItem* GetEx(std::u16string_view key, bool& created);
    TKeyItem* Find(std::u16string_view key);
    bool Delete(std::u16string_view key);
    // Destroys every key item, oldest first per bucket; with freeValues each item's values are
    // first given up as in TList::FreeAll.
    void Clear(bool freeValues);
    int32_t BucketCount() const { return m_bucketCount; }
    // Existing bucket or nullptr (no creation).
    THashItem* BucketAt(int32_t index) const { return m_buckets[index]; }

protected:
    void Cleanup() override;

private:
    TKeyItem* Lookup(std::u16string_view key);

    std::unique_ptr<THashItem*[]> m_buckets;
    int32_t m_bucketCount;
    bool m_cacheValid = false;
    std::u16string m_cacheKey;
    THashItem* m_cacheBucket = nullptr;
    TKeyItem* m_cacheItem = nullptr;
};

class TStringItem : public TCommonObject {
public:
    virtual void SetText(std::u16string text) { m_text = std::move(text); }
    virtual void SetObject(TCommonObject* object) { m_object = object; }
    virtual void Assign(const TStringItem& other) {
        SetText(other.m_text);
        SetObject(other.m_object);
    }
    const std::u16string& Text() const { return m_text; }
    TCommonObject* Object() const { return m_object; }

private:
    std::u16string m_text;
    TCommonObject* m_object = nullptr;
};

// The string operations that other code may ask of any text list.
class IStrings {
public:
    virtual ~IStrings() = default;
    virtual int32_t Count() const = 0;
    virtual void SetCount(int32_t n) = 0;
    virtual void Clear() = 0;
    virtual int32_t Add(const std::u16string& text) = 0;
    virtual bool Insert(int32_t index, const std::u16string& text) = 0;
    virtual void Delete(int32_t index) = 0;
    virtual void AssignStrings(IStrings& other) = 0;
    virtual std::u16string Get(int32_t index) = 0;
    virtual void Put(int32_t index, const std::u16string& text) = 0;
};

class TStringList : public TSorter, public IStrings {
public:
    TStringList();
    ~TStringList() override;

    // TSorter
    int32_t Count() const override { return m_items.Count(); }
    int Compare(int32_t i, int32_t j) override;
    // key is a const std::u16string*.
    int CompareKey(const void* key, int32_t i) override;
    void Exchange(int32_t i, int32_t j) override { m_items.Exchange(i, j); }

    virtual TStringItem* NewItem(int32_t index) { return new TStringItem; }
    virtual bool SameText(std::u16string_view a, std::u16string_view b) const { return a == b; }
    virtual int CompareText(std::u16string_view a, std::u16string_view b) const;

    void SetCount(int32_t n) override;
    // nullptr out of range; an empty slot gets its item first.
    TStringItem* Item(int32_t index);
    std::u16string Get(int32_t index) override;
    void Put(int32_t index, const std::u16string& text) override;
    void Clear() override;
    void ClearObjects(bool freeObjects);
    void Assign(TStringList& other);
    void AssignStrings(IStrings& other) override;
    void AddList(TStringList& other);
    void AddStrings(IStrings& other);
    int32_t Add(const std::u16string& text) override { return AddObject(text, nullptr); }
    int32_t AddObject(const std::u16string& text, TCommonObject* object);
    bool Insert(int32_t index, const std::u16string& text) override;
    void Delete(int32_t index) override { DeleteIndex(index); }
    TCommonObject* DeleteIndex(int32_t index);
    int32_t IndexOf(const std::u16string& text);
    FindResult FindText(const std::u16string& text);
    FindResult FindTextInRange(const std::u16string& text, int32_t first, int32_t last);
    void SortRange(int32_t first, int32_t last) override;
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);
    TCommonObject* ObjectOf(int32_t index);

protected:
    void Cleanup() override;

private:
    void SortIfSorted() {
        if (m_sorted) Sort();
    }
    TList m_items;
    bool m_sorted = false;
};

}  // namespace vix
