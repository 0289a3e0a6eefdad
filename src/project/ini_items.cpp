/*
 * Implements the line model behind the project text. Items sit in intrusive doubly linked lists
 * under an owning collection, and moving, copying and freeing go through InsertAfter, Unlink and
 * the ChildAdded/ChildRemoved hooks. Every walk over the tree (saving, copying, freeing, dumping)
 * is a loop, not recursion. Ident lists index their idents by case-folded name, first in a short
 * vector and later in hash buckets. The storage keeps a second index of sections by name, chaining
 * sections of one name behind the first and indexing their idents there; removing or renaming a
 * section rebuilds it with Reindex.
 */
#include "project/ini_items.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/lists.h"
#include "base/strings.h"
#include "project/text_codec.h"

namespace vix {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimRight(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Pre-order successor of cur inside the subtree of root, without recursion.
const TCommonIniItem* NextInTree(const TCommonIniItem* cur, const TCommonIniItem* root) {
    if (const TIniCollection* c = cur->AsCollection(); c && c->First()) return c->First();
    while (cur != root) {
        if (cur->Next()) return cur->Next();
        cur = cur->Owner();
    }
    return nullptr;
}

// Drops namespace qualifiers from the class name for assertion texts.
std::string ShortClassName(const TCommonObject& o) {
    std::string name = o.ClassName();
    if (auto p = name.rfind("::"); p != std::string::npos) name.erase(0, p + 2);
    return name;
}

}  // namespace

std::u16string IniLowerName(std::u16string_view name) { return FoldCase(name); }

// Shifts by four bits and adds the low byte of each unit, folding the top nibble back into the low
// bits; units that differ only in their high byte hash alike, so every lookup also compares the
// names.
uint32_t IniNameHash(std::u16string_view name, bool fold) {
    uint32_t h = 0;
    for (char16_t c : name) {
        if (fold) c = FoldCase(c);
        h = (h << 4) + (c & 0xFF);
        if (uint32_t g = h & 0xF0000000u) h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
    }
    return h;
}

void TIniSaver::WriteLine(std::u16string_view text) { m_writer.WriteLine(text); }

// ---- items ----

TCommonIniItem::~TCommonIniItem() {
    // Only unlinks, without the owner's ChildRemoved hook; ~TIniIdent, which runs before this,
    // takes the ident out of its index itself.
    if (m_owner) m_owner->Unlink(this);
}

// Leaf items have no children; TIniCollection overrides AddChild and RemoveChild.
void TCommonIniItem::AddChild(TCommonIniItem*) {
    VIX_ASSERT(false, ShortClassName(*this) + " cann`t has subitems");
}

void TCommonIniItem::RemoveChild(TCommonIniItem*) {
    VIX_ASSERT(false, ShortClassName(*this) + " cann`t has subitems");
}

void TCommonIniItem::SetOwner(TIniCollection* owner) {
    // Goes through RemoveChild and AddChild so both owners' hooks run; a null owner just detaches.
    if (m_owner) m_owner->RemoveChild(this);
    if (owner) owner->AddChild(this);
}

void TCommonIniItem::WriteTo(TIniSaver& saver) const {
    // Writes this item's line and then its whole subtree in pre-order, so an object's header comes
    // first and its "end" child last.
    for (const TCommonIniItem* p = this; p; p = NextInTree(p, this)) p->WriteOwnLine(saver);
}

TCommonIniItem* TCommonIniItem::CloneInto(TIniCollection* owner) const {
    // An object cloned into a collection whose last child is a text line goes in front of that
    // line, which keeps it before an object's "end".
    TCommonIniItem* after = owner->Last();
    if (Kind() == TIniItemKind::Object && after && after->Kind() == TIniItemKind::TextLine)
        after = after->Prev();
    return CopyTree(owner, after);
}

TCommonIniItem* TCommonIniItem::CopyTree(TIniCollection* owner, TCommonIniItem* after) const {
    // The copy of this item goes in after "after"; the children are then appended to the copies in
    // source order, with dst climbing and descending together with cur.
    TCommonIniItem* top = CopySelf();
    owner->InsertAfter(top, after);
    const TIniCollection* srcRoot = AsCollection();
    if (!srcRoot || !srcRoot->First()) return top;
    // Walk the source; dst is always the copy of cur's owner.
    TIniCollection* dst = top->AsCollection();
    const TCommonIniItem* cur = srcRoot->First();
    while (cur) {
        TCommonIniItem* copy = cur->CopySelf();
        dst->AddChild(copy);
        if (const TIniCollection* c = cur->AsCollection(); c && c->First()) {
            dst = copy->AsCollection();
            cur = c->First();
            continue;
        }
        // Climb until a next sibling exists, stopping below srcRoot so the walk never leaves the
        // source subtree.
        while (!cur->Next() && cur->Owner() != srcRoot) {
            cur = cur->Owner();
            dst = dst->Owner();
        }
        cur = cur->Next();
    }
    return top;
}

void TIniEmptyLine::WriteOwnLine(TIniSaver& saver) const { saver.WriteLine({}); }

void TIniTextLine::WriteOwnLine(TIniSaver& saver) const { saver.WriteLine(m_text); }

TIniIdent::TIniIdent(std::u16string text, int32_t namePos, int32_t nameLen, int32_t valuePos)
    : TIniTextLine(std::move(text)), m_namePos(namePos), m_nameLen(nameLen), m_valuePos(valuePos) {
    // Keep the positions inside the text whatever the caller passed.
    int32_t size = int32_t(m_text.size());
    // Positions are 1-based, and size+1 means the empty tail: value position 3 in "a=" is an empty
    // value. The name length is cut so the name ends inside the text.
    m_namePos = std::clamp(m_namePos, 1, size + 1);
    m_nameLen = std::clamp(m_nameLen, 0, size + 1 - m_namePos);
    m_valuePos = std::clamp(m_valuePos, 1, size + 1);
}

TIniIdent::~TIniIdent() {
    if (m_indexedIn) m_indexedIn->UnindexIdent(this);
}

std::u16string_view TIniIdent::GetName() const {
    return std::u16string_view(m_text).substr(size_t(m_namePos - 1), size_t(m_nameLen));
}

std::u16string_view TIniIdent::GetValue() const {
    return TrimRight(std::u16string_view(m_text).substr(size_t(m_valuePos - 1)));
}

void TIniIdent::SetValue(std::u16string_view value) {
    // Everything before the value (name, "=" and blanks) is kept; the old value and its trailing
    // blanks are replaced.
    m_text.resize(size_t(m_valuePos - 1));
    m_text += value;
}

// Cached on first use; SetValue leaves the name part of the text alone, so the cache stays valid.
uint32_t TIniIdent::NameHash() {
    if (!m_hashed) {
        m_hash = IniNameHash(GetName(), true);
        m_hashed = true;
    }
    return m_hash;
}

// lowerName must already be folded; only this ident's name is folded, unit by unit.
bool TIniIdent::NameIs(std::u16string_view lowerName) const {
    std::u16string_view name = GetName();
    if (name.size() != lowerName.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (FoldCase(name[i]) != lowerName[i]) return false;
    return true;
}

TCommonIniItem* TIniIdent::CopySelf() const {
    return new TIniIdent(m_text, m_namePos, m_nameLen, m_valuePos);
}

// ---- collections ----

TIniCollection::~TIniCollection() { FreeChildren(); }

void TIniCollection::Unlink(TCommonIniItem* item) {
    // Only splices the item out and calls no hook; item destructors and RemoveChild use it.
    if (item->m_owner != this) return;
    (item->m_prev ? item->m_prev->m_next : m_first) = item->m_next;
    (item->m_next ? item->m_next->m_prev : m_last) = item->m_prev;
    item->m_owner = nullptr;
    item->m_prev = item->m_next = nullptr;
}

void TIniCollection::InsertAfter(TCommonIniItem* item, TCommonIniItem* after) {
    VIX_ASSERT(item && item != this && (!after || after->m_owner == this),
               "TIniCollection::InsertAfter: bad item");
    // Taking the item from a previous owner runs that owner's RemoveChild and hooks before it is
    // linked here; a null after means the front.
    if (item->m_owner) item->m_owner->RemoveChild(item);
    item->m_owner = this;
    item->m_prev = after;
    item->m_next = after ? after->m_next : m_first;
    (item->m_next ? item->m_next->m_prev : m_last) = item;
    (after ? after->m_next : m_first) = item;
    // Lets subclasses index the new child.
    ChildAdded(item);
}

void TIniCollection::AddChild(TCommonIniItem* item) { InsertAfter(item, m_last); }

void TIniCollection::RemoveChild(TCommonIniItem* item) {
    if (!item || item->m_owner != this) return;
    Unlink(item);
    ChildRemoved(item);
}

void TIniCollection::FreeChildren() {
    // Post-order without recursion: descend to a leaf or an empty collection and free it.
    TIniCollection* coll = this;
    for (;;) {
        TCommonIniItem* child = coll->m_first;
        if (!child) {
            if (coll == this) break;
            TIniCollection* up = coll->m_owner;
            // The owner is read before the empty collection is freed, and the walk resumes there.
            TCommonObject::Free(coll);
            coll = up;
            continue;
        }
        // Descend first, so a collection is freed only once it is empty.
        if (TIniCollection* c = child->AsCollection()) {
            coll = c;
            continue;
        }
        // Freeing a child unlinks it through its destructor, so coll->m_first moves on to the next
        // child; that is what advances the loop.
        TCommonObject::Free(child);
    }
}

void TIniCollection::Clear() { FreeChildren(); }

void TIniCollection::Assign(const TIniCollection& source) {
    if (&source == this) return;
    Clear();
    // Each top-level tree is copied to the end in source order.
    for (const TCommonIniItem* p = source.First(); p; p = p->Next()) p->CopyTree(this, m_last);
}

// ---- ident lists ----

TIniIdentList::~TIniIdentList() {
    // Dropping the index first clears every ident's back-pointer, so the freed idents do not
    // unindex themselves one by one.
    DropIdentIndex();
    FreeChildren();
}

void TIniIdentList::Clear() {
    DropIdentIndex();
    FreeChildren();
}

void TIniIdentList::ChildAdded(TCommonIniItem* item) {
    // Idents are indexed in the list IndexHolder returns, which need not be this one.
    if (item->Kind() == TIniItemKind::Ident) IndexHolder()->IndexIdent(static_cast<TIniIdent*>(item));
}

void TIniIdentList::ChildRemoved(TCommonIniItem* item) {
    if (item->Kind() != TIniItemKind::Ident) return;
    auto* ident = static_cast<TIniIdent*>(item);
    if (ident->m_indexedIn) ident->m_indexedIn->UnindexIdent(ident);
}

void TIniIdentList::IndexIdent(TIniIdent* ident) {
    if (ident->m_indexedIn) ident->m_indexedIn->UnindexIdent(ident);
    ident->NameHash();
    ident->m_indexedIn = this;
    if (!m_index) {
        // Up to kShortIndex idents live in a vector; the next one moves them all into
        // kIdentBuckets hash chains, which stay until the index is dropped.
        if (m_short.size() < kShortIndex) {
            m_short.push_back(ident);
            return;
        }
        // Move to the buckets in indexing order, so that later idents stay in front.
        m_index = std::make_unique<TIniIdent*[]>(kIdentBuckets);
        for (TIniIdent* p : m_short) {
            TIniIdent*& bucket = m_index[p->m_hash % kIdentBuckets];
            p->m_nextInBucket = bucket;
            bucket = p;
        }
        m_short.clear();
        m_short.shrink_to_fit();
    }
    // New idents go to the front of their chain; with the reverse scan of m_short in FindIdent, of
    // two idents with one name the one indexed later is found.
    TIniIdent*& bucket = m_index[ident->m_hash % kIdentBuckets];
    ident->m_nextInBucket = bucket;
    bucket = ident;
}

void TIniIdentList::UnindexIdent(TIniIdent* ident) {
    if (m_index) {
        // Walks links by pointer-to-link, so removing the chain's head needs no special case.
        for (TIniIdent** p = &m_index[ident->m_hash % kIdentBuckets]; *p; p = &(*p)->m_nextInBucket) {
            if (*p == ident) {
                *p = ident->m_nextInBucket;
                break;
            }
        }
    } else if (auto it = std::find(m_short.begin(), m_short.end(), ident); it != m_short.end()) {
        m_short.erase(it);
    }
    ident->m_nextInBucket = nullptr;
    ident->m_indexedIn = nullptr;
}

void TIniIdentList::DropIdentIndex() {
    // Back-pointers are cleared so later removals of these idents do not touch a dropped index.
    for (TIniIdent* p : m_short) p->m_indexedIn = nullptr;
    m_short.clear();
    if (!m_index) return;
    for (uint32_t b = 0; b < kIdentBuckets; ++b) {
        for (TIniIdent* p = m_index[b]; p;) {
            TIniIdent* next = p->m_nextInBucket;
            p->m_nextInBucket = nullptr;
            p->m_indexedIn = nullptr;
            p = next;
        }
    }
    m_index.reset();
}

TIniIdent* TIniIdentList::FindIdent(std::u16string_view name) {
    TIniIdentList* holder = IndexHolder();
    // Nothing indexed: the name is not even folded.
    if (!holder->m_index && holder->m_short.empty()) return nullptr;
    std::u16string lower = IniLowerName(name);
    uint32_t h = IniNameHash(lower);
    if (!holder->m_index) {
        for (auto it = holder->m_short.rbegin(); it != holder->m_short.rend(); ++it)
            if ((*it)->m_hash == h && (*it)->NameIs(lower)) return *it;
        return nullptr;
    }
    for (TIniIdent* p = holder->m_index[h % kIdentBuckets]; p; p = p->m_nextInBucket)
        if (p->m_hash == h && p->NameIs(lower)) return p;
    return nullptr;
}

TIniIdent* TIniIdentList::FindOrAddIdent(std::u16string_view name, int32_t indent) {
    if (TIniIdent* found = FindIdent(name)) return found;
    // Builds "name=" with an empty value after indent blanks: "Width" with indent 2 gives "
    // Width=", name position 3, length 5 and value position 9.
    indent = std::clamp(indent, 0, 4096);
    std::u16string text(size_t(indent), u' ');
    text += name;
    text += u'=';
    auto ident =
        MakeOwn<TIniIdent>(text, indent + 1, int32_t(name.size()), int32_t(text.size()) + 1);
    // After the last ident; without idents before the first nested block or, failing that,
    // before the lines at the end (an object's "end").
    TCommonIniItem* after = nullptr;
    bool placed = false;
    // Right after the last ident, so idents stay together.
    for (TCommonIniItem* p = Last(); p; p = p->Prev()) {
        if (p->Kind() == TIniItemKind::Ident) {
            after = p;
            placed = true;
            break;
        }
    }
    // With no ident it goes before the first nested section or object; with neither it goes to the
    // very front, since before is then First(), whose Prev() is null, or null itself.
    if (!placed) {
        TCommonIniItem* before = First();
        for (TCommonIniItem* p = First(); p; p = p->Next()) {
            if (p->AsCollection()) {
                before = p;
                break;
            }
        }
        after = before ? before->Prev() : Last();
    }
    InsertAfter(ident.get(), after);
    return ident.release();  // the list owns it now
}

TIniObject* TIniIdentList::FirstObject() {
    for (TCommonIniItem* p = First(); p; p = p->Next())
        if (p->Kind() == TIniItemKind::Object) return static_cast<TIniObject*>(p);
    return nullptr;
}

TIniObject* TIniIdentList::NextObject(TIniObject* after) {
    // A null after ends the iteration.
    if (!after) return nullptr;
    for (TCommonIniItem* p = after->Next(); p; p = p->Next())
        if (p->Kind() == TIniItemKind::Object) return static_cast<TIniObject*>(p);
    return nullptr;
}

// ---- sections and objects ----

std::u16string TCommonIniSection::GetName() const {
    return m_header.substr(size_t(m_namePos - 1), size_t(m_nameLen));
}

void TCommonIniSection::SetName(std::u16string_view name) { ReplaceName(name); }

int32_t TCommonIniSection::ReplaceName(std::u16string_view name) {
    // Rebuilds the header around the new name and returns the change in length: "[Main]" renamed
    // to "Setup" gives "[Setup]" and 1.
    std::u16string text = m_header.substr(0, size_t(m_namePos - 1));
    text += name;
    text += std::u16string_view(m_header).substr(size_t(m_namePos - 1 + m_nameLen));
    int32_t delta = int32_t(name.size()) - m_nameLen;
    m_header = std::move(text);
    m_nameLen = int32_t(name.size());
    return delta;
}

void TCommonIniSection::WriteOwnLine(TIniSaver& saver) const { saver.WriteLine(m_header); }

TObjectHeaderParts TIniObject::SplitHeader(std::u16string_view header, size_t keywordStart,
                                           size_t wordEnd) {
    // The last ":" after the keyword separates the class, so a name holding ":" keeps all but the
    // last one. The name runs from the blanks after the keyword to that ":" or the end, trimmed: "
    // object Btn1: TButton" gives indent 2, name position 10, length 4 and class position 16.
    size_t n = header.size();
    wordEnd = std::min(wordEnd, n);
    size_t colon = header.rfind(u':');
    if (colon != std::u16string_view::npos && colon < wordEnd) colon = std::u16string_view::npos;
    size_t limit = colon == std::u16string_view::npos ? n : colon;
    size_t s = wordEnd;
    while (s < limit && IsBlank(header[s])) ++s;
    size_t e = limit;
    while (e > s && IsBlank(header[e - 1])) --e;
    TObjectHeaderParts parts;
    parts.namePos = int32_t(s + 1);
    parts.nameLen = int32_t(e - s);
    parts.indent = int32_t(std::min(keywordStart, n));
    if (colon != std::u16string_view::npos) {
        size_t c = colon + 1;
        while (c < n && IsBlank(header[c])) ++c;
        parts.classPos = int32_t(c + 1);
    }
    return parts;
}

std::u16string TIniObject::GetClassName() const {
    // A class position of 0 or less means the header has no ":".
    if (m_classPos <= 0) return {};
    return std::u16string(TrimRight(std::u16string_view(m_header).substr(size_t(m_classPos - 1))));
}

void TIniObject::SetClassName(std::u16string_view name) {
    // Without a ":" one is appended and the class follows it directly; everything from the class
    // position on is replaced.
    if (m_classPos <= 0) {
        m_header += u':';
        m_classPos = int32_t(m_header.size()) + 1;
    }
    m_header.resize(size_t(m_classPos - 1));
    m_header += name;
}

void TIniObject::SetName(std::u16string_view name) {
    // "object:Class" has no blank before the empty name; keep the keyword a word of its own.
    std::u16string text(name);
    if (m_nameLen == 0 && !text.empty() && m_namePos >= 2 && !IsBlank(m_header[size_t(m_namePos - 2)]))
        text.insert(text.begin(), u' ');
    int32_t delta = ReplaceName(text);
    // The class position moves with the name's change in length only when it lies after the name.
    if (m_classPos > m_namePos) m_classPos += delta;
}

TCommonIniItem* TIniObject::CopySelf() const { return new TIniObject(m_header, Parts()); }

TCommonIniItem* TIniExtraObject::CopySelf() const {
    return new TIniExtraObject(m_header, Parts(), m_keyword);
}

namespace {
std::u16string BracketHeader(std::u16string_view name) {
    std::u16string header;
    header.reserve(name.size() + 2);
    header += u'[';
    header += name;
    header += u']';
    return header;
}
}  // namespace

// Name position 2 is the first character after "[".
TIniSection::TIniSection(std::u16string_view name)
    : TCommonIniSection(BracketHeader(name), 2, int32_t(name.size())) {}

TIniSection::~TIniSection() {
    // Children and index go first, while this is still a complete section.
    DropIdentIndex();
    FreeChildren();
    // Unless the storage is clearing, SectionRemoved then rebuilds the section index without this
    // section, so the next section of the same name becomes the first.
    if (m_indexed && Owner() && Owner()->Kind() == TIniItemKind::Storage) {
        auto* storage = static_cast<TIniStorage*>(Owner());
        storage->Unlink(this);
        storage->SectionRemoved(this);
    }
}

const std::u16string& TIniSection::LowerName() {
    // The folded name and its hash stay cached until SetName; IndexSection and FindSection compare
    // both.
    if (!m_hashed) {
        m_lowerName = IniLowerName(std::u16string_view(m_header).substr(size_t(m_namePos - 1),
                                                                         size_t(m_nameLen)));
        m_hash = IniNameHash(m_lowerName);
        m_hashed = true;
    }
    return m_lowerName;
}

void TIniSection::SetName(std::u16string_view name) {
    ReplaceName(name);
    m_hashed = false;
    // Bucket and same-name chains depend on the name, so the whole storage index is rebuilt.
    if (m_indexed && Owner() && Owner()->Kind() == TIniItemKind::Storage)
        static_cast<TIniStorage*>(Owner())->Reindex();
}

TIniObject* TIniSection::FirstObject() {
    TIniSection* first = FirstOfName();
    // A later section of a name answers with the first section's objects.
    return first == this ? TIniIdentList::FirstObject() : first->FirstObject();
}

TCommonIniItem* TIniSection::CopySelf() const {
    return new TIniSection(m_header, m_namePos, m_nameLen);
}

// ---- storage ----

TIniStorage::~TIniStorage() {
    m_clearing = true;
    // Dropping the section index first clears every section's m_indexed, so sections freed
    // afterwards do not call back into the storage.
    DropSectionIndex();
    DropIdentIndex();
    FreeChildren();
}

void TIniStorage::Clear() {
    m_clearing = true;
    DropSectionIndex();
    TIniIdentList::Clear();
    m_clearing = false;
}

TCommonIniItem* TIniStorage::CopySelf() const {
    // A storage is a root and cannot be copied as an item; Assign copies its contents.
    VIX_ASSERT(false, "Method not applicable");
    return nullptr;
}

void TIniStorage::ChildAdded(TCommonIniItem* item) {
    // Other items, such as idents above the first section, take the ident-list path.
    if (item->Kind() == TIniItemKind::Section)
        IndexSection(static_cast<TIniSection*>(item));
    else
        TIniIdentList::ChildAdded(item);
}

void TIniStorage::ChildRemoved(TCommonIniItem* item) {
    if (item->Kind() == TIniItemKind::Section)
        SectionRemoved(static_cast<TIniSection*>(item));
    else
        TIniIdentList::ChildRemoved(item);
}

void TIniStorage::IndexSection(TIniSection* section) {
    // The bucket array is made for the first section.
    if (!m_sections) m_sections = std::make_unique<TIniSection*[]>(kSectionBuckets);
    const std::u16string& lower = section->LowerName();
    TIniSection*& bucket = m_sections[section->m_hash % kSectionBuckets];
    TIniSection* first = bucket;
    // Only the first section of each name stands in a bucket chain.
    while (first && !(first->m_hash == section->m_hash && first->m_lowerName == lower))
        first = first->m_nextInBucket;
    section->m_nextInBucket = nullptr;
    section->m_nextSame = nullptr;
    section->m_indexed = true;
    // A new name starts its own same-name chain with this section as first and last.
    if (!first) {
        section->m_firstOfName = nullptr;
        section->m_lastSame = section;
        section->m_nextInBucket = bucket;
        bucket = section;
        return;
    }
    // A later section of the name joins the first one's chain, FindSection never returns it, and
    // its existing idents move into the first section's index.
    first->m_lastSame->m_nextSame = section;
    first->m_lastSame = section;
    section->m_firstOfName = first;
    // Its idents are read through the first section of the name.
    section->DropIdentIndex();
    for (TCommonIniItem* p = section->First(); p; p = p->Next())
        if (p->Kind() == TIniItemKind::Ident) first->IndexIdent(static_cast<TIniIdent*>(p));
}

void TIniStorage::DropSectionIndex() {
    // Clears every section's links and flag so none points into the freed buckets.
    for (TCommonIniItem* p = First(); p; p = p->Next()) {
        if (p->Kind() != TIniItemKind::Section) continue;
        auto* s = static_cast<TIniSection*>(p);
        s->m_indexed = false;
        s->m_nextInBucket = s->m_nextSame = s->m_lastSame = s->m_firstOfName = nullptr;
    }
    m_sections.reset();
}

void TIniStorage::SectionRemoved(TIniSection* section) {
    section->m_indexed = false;
    section->m_nextInBucket = section->m_nextSame = section->m_lastSame = nullptr;
    section->m_firstOfName = nullptr;
    // While clearing, the whole storage goes away, so no rebuild.
    if (m_clearing) return;
    // A full rebuild is needed because the removed section may have been the first of its name,
    // with later ones chained behind it.
    Reindex();
    // Standing alone, it indexes its own idents again.
    section->DropIdentIndex();
    for (TCommonIniItem* p = section->First(); p; p = p->Next())
        if (p->Kind() == TIniItemKind::Ident) section->IndexIdent(static_cast<TIniIdent*>(p));
}

void TIniStorage::Reindex() {
    // Rebuilds in text order from nothing, so each name's first section comes first again and its
    // own idents are indexed before those moved in from later sections.
    DropSectionIndex();
    for (TCommonIniItem* p = First(); p; p = p->Next())
        if (p->Kind() == TIniItemKind::Section) static_cast<TIniSection*>(p)->DropIdentIndex();
    for (TCommonIniItem* p = First(); p; p = p->Next()) {
        if (p->Kind() != TIniItemKind::Section) continue;
        auto* s = static_cast<TIniSection*>(p);
        IndexSection(s);
        if (s->m_firstOfName) continue;  // a later one: IndexSection moved its idents
        for (TCommonIniItem* q = s->First(); q; q = q->Next())
            if (q->Kind() == TIniItemKind::Ident) s->IndexIdent(static_cast<TIniIdent*>(q));
    }
}

TIniSection* TIniStorage::FindSection(std::u16string_view name) {
    // Null until a section was indexed.
    if (!m_sections) return nullptr;
    std::u16string lower = IniLowerName(name);
    uint32_t h = IniNameHash(lower);
    // Only first sections sit in buckets, so a later section of the same name is never returned.
    for (TIniSection* p = m_sections[h % kSectionBuckets]; p; p = p->m_nextInBucket)
        if (p->m_hash == h && p->m_lowerName == lower) return p;
    return nullptr;
}

TIniSection* TIniStorage::FindOrAddSection(std::u16string_view name) {
    if (TIniSection* s = FindSection(name)) return s;
    // The last line of the text may lie inside the last section or object.
    TCommonIniItem* last = Last();
    // Descends to the deepest last item to find the text's final line. Unless that line is empty,
    // a blank line goes in at top level before the new header; an empty storage gets none.
    while (last && last->AsCollection() && last->AsCollection()->Last())
        last = last->AsCollection()->Last();
    if (last && last->Kind() != TIniItemKind::EmptyLine) AddNew<TIniEmptyLine>();
    return AddNew<TIniSection>(name);
}

std::u16string TIniStorage::ReadString(std::u16string_view section, std::u16string_view ident,
                                       std::u16string_view def) {
    TIniSection* s = FindSection(section);
    // A missing section gives the default.
    return s ? s->ReadString(ident, def) : std::u16string(def);
}

int32_t TIniStorage::ReadInteger(std::u16string_view section, std::u16string_view ident,
                                 int32_t def) {
    TIniSection* s = FindSection(section);
    return s ? s->ReadInteger(ident, def) : def;
}

double TIniStorage::ReadFloat(std::u16string_view section, std::u16string_view ident,
                              double def) {
    TIniSection* s = FindSection(section);
    return s ? s->ReadFloat(ident, def) : def;
}

bool TIniStorage::ReadBool(std::u16string_view section, std::u16string_view ident, bool def) {
    // Read as an integer: any non-zero value is true, and the default goes in as 1 or 0.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniStorage::WriteString(std::u16string_view section, std::u16string_view ident,
                              std::u16string_view value) {
    // Appends the section at the end when no section of the name exists.
    FindOrAddSection(section)->WriteString(ident, value);
}

void TIniStorage::WriteInteger(std::u16string_view section, std::u16string_view ident,
                               int32_t value) {
    WriteString(section, ident, AsciiToU16(std::to_string(value)));
}

void TIniStorage::GetSectionNames(IStrings& names) {
    // Every section in text order, same-named ones included.
    for (TCommonIniItem* p = First(); p; p = p->Next())
        if (p->Kind() == TIniItemKind::Section) names.Add(static_cast<TIniSection*>(p)->GetName());
}

// ---- diagnostics ----

std::string DumpIniTree(const TIniCollection& root) {
    // Indexed by the numeric value of Kind().
    static const char* const kNames[] = {"empty", "text", "comment", "ident",
                                         "section", "object", "storage"};
    std::string out;
    for (const TCommonIniItem* p = &root; p; p = NextInTree(p, &root)) {
        int depth = 0;
        // Depth counts owners up to root, so root itself is not indented.
        for (const TCommonIniItem* o = p; o != &root; o = o->Owner()) ++depth;
        out.append(size_t(depth), ' ');
        out += kNames[int(p->Kind())];
        std::u16string_view text;
        if (const auto* line = dynamic_cast<const TIniTextLine*>(p))
            text = line->Text();
        else if (const auto* s = dynamic_cast<const TCommonIniSection*>(p))
            text = s->Header();
        if (!text.empty()) out += " " + ToUtf8(text);
        if (const auto* ident = dynamic_cast<const TIniIdent*>(p))
            out += " {" + ToUtf8(ident->GetName()) + "}";
        out += '\n';
    }
    return out;
}

}  // namespace vix
