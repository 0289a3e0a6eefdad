// The in-memory model of a project text: every line of the file is one item, kept in file order,
// so that a loaded text is written back line for line. Sections and objects hold their lines as
// children; idents and sections are found through case-insensitive hash indexes.
//
// Ownership: a collection owns its children; an item removes itself from its owner (and from
// any index) when it is freed. Freeing, copying and writing walk the tree without recursion, so
// the depth of nesting never limits them. Not thread-safe: one thread at a time per storage.
// Positions inside a line are 1-based character positions, as in the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/object.h"

namespace vix {

class TIniCollection;
class TIniIdentList;
class TIniStorage;
class TIniSection;
class TIniObject;
class TIniIdent;
class TTextWriter;
class IStrings;

// Writes the lines of the model; every line gets the writer's line end.
class TIniSaver {
public:
    explicit TIniSaver(TTextWriter& writer) : m_writer(writer) {}
    void WriteLine(std::u16string_view text);

private:
    TTextWriter& m_writer;
};

enum class TIniItemKind { EmptyLine, TextLine, Comment, Ident, Section, Object, Storage };

class TCommonIniItem : public TCommonObject {
public:
    ~TCommonIniItem() override;

    virtual TIniItemKind Kind() const = 0;
    TIniCollection* Owner() const { return m_owner; }
    TCommonIniItem* Prev() const { return m_prev; }
    TCommonIniItem* Next() const { return m_next; }
    // Non-null for sections, objects and the storage.
    virtual TIniCollection* AsCollection() { return nullptr; }
    const TIniCollection* AsCollection() const {
        return const_cast<TCommonIniItem*>(this)->AsCollection();
    }

    // Only collections take children; on a line item both are programming errors.
    virtual void AddChild(TCommonIniItem* item);
    virtual void RemoveChild(TCommonIniItem* item);
    // Detaches from the old owner and appends to the new one (nullptr: just detaches).
    virtual void SetOwner(TIniCollection* owner);

    // Writes this item and, for a collection, every item under it, in file order.
    void WriteTo(TIniSaver& saver) const;
    // Appends a deep copy to owner and returns it. An object copied into an owner whose last item
    // is a text line (its "end") is placed before that line. The storage cannot be copied.
    TCommonIniItem* CloneInto(TIniCollection* owner) const;
    // Appends a deep copy to owner after `after` (nullptr: at the front), keeping the order.
    TCommonIniItem* CopyTree(TIniCollection* owner, TCommonIniItem* after) const;

protected:
    // The item's own line (a collection: its header line, none for the storage).
    virtual void WriteOwnLine(TIniSaver& saver) const = 0;
    // A copy of the item without its children, not yet owned.
    virtual TCommonIniItem* CopySelf() const = 0;

private:
    friend class TIniCollection;
    TIniCollection* m_owner = nullptr;
    TCommonIniItem* m_prev = nullptr;
    TCommonIniItem* m_next = nullptr;
};

// A blank line (also a line holding only blanks and tabs).
class TIniEmptyLine : public TCommonIniItem {
public:
    TIniItemKind Kind() const override { return TIniItemKind::EmptyLine; }

protected:
    void WriteOwnLine(TIniSaver& saver) const override;
    TCommonIniItem* CopySelf() const override { return new TIniEmptyLine; }
};

// A line kept as written: lines starting with "=", the "end" of an object.
class TIniTextLine : public TIniEmptyLine {
public:
    explicit TIniTextLine(std::u16string text) : m_text(std::move(text)) {}
    TIniItemKind Kind() const override { return TIniItemKind::TextLine; }
    const std::u16string& Text() const { return m_text; }

protected:
    void WriteOwnLine(TIniSaver& saver) const override;
    TCommonIniItem* CopySelf() const override { return new TIniTextLine(m_text); }
    std::u16string m_text;
};

class TIniComment : public TIniTextLine {
public:
    TIniComment(std::u16string text, int32_t commentPos)
        : TIniTextLine(std::move(text)), m_commentPos(commentPos) {}
    TIniItemKind Kind() const override { return TIniItemKind::Comment; }
    int32_t CommentPos() const { return m_commentPos; }

protected:
    TCommonIniItem* CopySelf() const override { return new TIniComment(m_text, m_commentPos); }

private:
    int32_t m_commentPos;
};

// "name=value": the raw line plus the places of the name and the value in it.
class TIniIdent : public TIniTextLine {
public:
    TIniIdent(std::u16string text, int32_t namePos, int32_t nameLen, int32_t valuePos);
    ~TIniIdent() override;
    TIniItemKind Kind() const override { return TIniItemKind::Ident; }

    std::u16string_view GetName() const;
    // From the value position to the end, trailing blanks and tabs removed.
    std::u16string_view GetValue() const;
    // Replaces everything from the value position.
    void SetValue(std::u16string_view value);
    int32_t ValuePos() const { return m_valuePos; }
    // Hash of the lower-cased name (computed once).
    uint32_t NameHash();
    // True when the name, lower-cased, equals lowerName.
    bool NameIs(std::u16string_view lowerName) const;

protected:
    TCommonIniItem* CopySelf() const override;

private:
    friend class TIniIdentList;
    int32_t m_namePos, m_nameLen, m_valuePos;
    uint32_t m_hash = 0;
    bool m_hashed = false;
    TIniIdentList* m_indexedIn = nullptr;  // the list whose index holds this ident
    TIniIdent* m_nextInBucket = nullptr;
};

class TIniCollection : public TCommonIniItem {
public:
    ~TIniCollection() override;
    TIniCollection* AsCollection() override { return this; }

    TCommonIniItem* First() const { return m_first; }
    TCommonIniItem* Last() const { return m_last; }

    void AddChild(TCommonIniItem* item) override;
    // Makes an item and appends it; the collection owns it.
    template <class T, class... Args>
    T* AddNew(Args&&... args) {
        OwnPtr<T> item = MakeOwn<T>(std::forward<Args>(args)...);
        AddChild(item.get());
        return item.release();
    }
    void RemoveChild(TCommonIniItem* item) override;
    // Links a detached item after `after` (nullptr: at the front) and indexes it.
    void InsertAfter(TCommonIniItem* item, TCommonIniItem* after);
    // Frees all children.
    virtual void Clear();
    // Clear, then a copy of every child of source.
    virtual void Assign(const TIniCollection& source);

protected:
    // Index upkeep of the lists that keep indexes.
    virtual void ChildAdded(TCommonIniItem* item) {}
    virtual void ChildRemoved(TCommonIniItem* item) {}
    void FreeChildren();
    // Takes the item out of the child list (no index upkeep).
    void Unlink(TCommonIniItem* item);

private:
    friend class TCommonIniItem;
    TCommonIniItem* m_first = nullptr;
    TCommonIniItem* m_last = nullptr;
};

// Comma-separated values, as read by the list getters.
struct TIniPoint {
    int32_t x = 0, y = 0;
    bool operator==(const TIniPoint&) const = default;
};
struct TIniPointF {
    double x = 0, y = 0;
    bool operator==(const TIniPointF&) const = default;
};
struct TIniRectF {
    double a = 0, b = 0, c = 0, d = 0;
    bool operator==(const TIniRectF&) const = default;
};

// Number syntax of the values (locale-free). Integer: optional leading blanks, optional sign,
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x", "0X"; nothing may follow;
// 32-bit range (hexadecimal up to FFFFFFFF, taken as two's complement). Float: optional leading
// blanks, optional sign, digits with an optional "." and an optional exponent.
bool ParseIniInteger(std::u16string_view text, int32_t& out);
bool ParseIniFloat(std::u16string_view text, double& out);

// A collection that holds idents: the ident index (251 buckets, made on first use) and the typed
// getters. The getters give the default when the ident is missing or its value does not parse.
class TIniIdentList : public TIniCollection {
public:
    static constexpr uint32_t kIdentBuckets = 251;
    // Up to this many idents are indexed in a short list searched from its end; most objects
    // hold a few idents, and 100 000 objects with 251 buckets each would cost 200 MB.
    static constexpr size_t kShortIndex = 16;

    ~TIniIdentList() override;
    void Clear() override;

    // The last ident of that name (case-insensitive), or nullptr.
    TIniIdent* FindIdent(std::u16string_view name);
    // A new ident is placed after the last ident of the list, raw text = indent blanks + name
    // + "=". Without an indent argument the list's default indentation is used.
    TIniIdent* FindOrAddIdent(std::u16string_view name, int32_t indent);
    TIniIdent* FindOrAddIdent(std::u16string_view name) {
        return FindOrAddIdent(name, DefaultIndent());
    }
    virtual int32_t DefaultIndent() const { return 0; }
    // Nested objects in file order.
    virtual TIniObject* FirstObject();
    TIniObject* NextObject(TIniObject* after);

    std::u16string ReadString(std::u16string_view ident, std::u16string_view def);
    void WriteString(std::u16string_view ident, std::u16string_view value);
    int32_t ReadInteger(std::u16string_view ident, int32_t def);
    int64_t ReadInteger64(std::u16string_view ident, int64_t def);
    double ReadFloat(std::u16string_view ident, double def);
    bool ReadBool(std::u16string_view ident, bool def);
    // Index of the first entry equal to the value (CI: both sides lower-cased), else def.
    int32_t ReadChoice(std::u16string_view ident, std::span<const std::u16string_view> list,
                       int32_t def);
    int32_t ReadChoiceCI(std::u16string_view ident, std::span<const std::u16string_view> list,
                         int32_t def);
    int32_t ReadChoice(std::u16string_view ident, IStrings& list, int32_t def);
    int32_t ReadChoiceCI(std::u16string_view ident, IStrings& list, int32_t def);
    // Lists fill `out` while it has room and return the number of items (0 when missing or
    // empty); the number lists return ~index of the first bad item instead.
    int32_t ReadStrings(std::u16string_view ident, std::span<std::u16string> out);
    int32_t ReadIntegers(std::u16string_view ident, std::span<int32_t> out);
    int32_t ReadFloats(std::u16string_view ident, std::span<double> out);
    // Windows colour value r + g·256 + b·65536, each part clamped to 0..255; needs exactly 3.
    uint32_t ReadColor(std::u16string_view ident, uint32_t def);
    // a·2^24 + r·2^16 + g·2^8 + b from "r,g,b,a", clamped; needs exactly 4.
    uint32_t ReadColorA(std::u16string_view ident, uint32_t def);
    TIniPoint ReadPoint(std::u16string_view ident, TIniPoint def);
    TIniPointF ReadPointF(std::u16string_view ident, TIniPointF def);
    // 4 values: rect, pair (-1, -1); 6 values: rect and pair (e, f); otherwise both untouched
    // (they hold the defaults on entry).
    void ReadRectF(std::u16string_view ident, TIniRectF& rect, TIniPointF& pair);

protected:
    void ChildAdded(TCommonIniItem* item) override;
    void ChildRemoved(TCommonIniItem* item) override;
    // The list whose index serves this one (a later section of a repeated name uses the first).
    virtual TIniIdentList* IndexHolder() { return this; }
    void IndexIdent(TIniIdent* ident);
    void UnindexIdent(TIniIdent* ident);
    // Empties the index, telling every ident in it.
    void DropIdentIndex();

private:
    friend class TIniStorage;
    friend class TIniIdent;
    std::vector<TIniIdent*> m_short;  // in indexing order, while the buckets are not made
    std::unique_ptr<TIniIdent*[]> m_index;
};

// Sections and objects: a header line with a name in it.
class TCommonIniSection : public TIniIdentList {
public:
    const std::u16string& Header() const { return m_header; }
    virtual std::u16string GetName() const;
    virtual void SetName(std::u16string_view name);

protected:
    TCommonIniSection(std::u16string header, int32_t namePos, int32_t nameLen)
        : m_header(std::move(header)), m_namePos(namePos), m_nameLen(nameLen) {}
    void WriteOwnLine(TIniSaver& saver) const override;
    // Replaces the name part of the header; returns the change in length.
    int32_t ReplaceName(std::u16string_view name);

    std::u16string m_header;
    int32_t m_namePos, m_nameLen;
};

// Where the parts of an object header lie (1-based; classPos 0: no class part).
struct TObjectHeaderParts {
    int32_t namePos = 0, nameLen = 0, classPos = 0, indent = 0;
};

// "object name:class" ... "end". The header's indentation + 2 indents new idents.
class TIniObject : public TCommonIniSection {
public:
    // Splits a header line whose keyword ("object" or an extra one) starts at keywordStart and
    // ends before wordEnd (0-based): the name runs from the first non-blank after the keyword to
    // the last ":" of the line (to the end of the line when there is none), the class from the
    // first non-blank after that ":" to the end.
    static TObjectHeaderParts SplitHeader(std::u16string_view header, size_t keywordStart,
                                          size_t wordEnd);
    TIniObject(std::u16string header, const TObjectHeaderParts& parts)
        : TCommonIniSection(std::move(header), parts.namePos, parts.nameLen),
          m_classPos(parts.classPos),
          m_indent(parts.indent) {}

    TIniItemKind Kind() const override { return TIniItemKind::Object; }
    int32_t DefaultIndent() const override { return m_indent + 2; }
    int32_t Indent() const { return m_indent; }
    // Text after the last ":", trailing blanks and tabs trimmed; empty when absent.
    std::u16string GetClassName() const;
    // Appends ":" + name when the header has no class part.
    void SetClassName(std::u16string_view name);
    void SetName(std::u16string_view name) override;

protected:
    TObjectHeaderParts Parts() const { return {m_namePos, m_nameLen, m_classPos, m_indent}; }
    TCommonIniItem* CopySelf() const override;

    int32_t m_classPos;
    int32_t m_indent;
};

// An object opened by a keyword the file's extra-keyword hook accepted.
class TIniExtraObject : public TIniObject {
public:
    TIniExtraObject(std::u16string header, const TObjectHeaderParts& parts,
                    std::u16string keyword)
        : TIniObject(std::move(header), parts), m_keyword(std::move(keyword)) {}
    const std::u16string& Keyword() const { return m_keyword; }

protected:
    TCommonIniItem* CopySelf() const override;

private:
    std::u16string m_keyword;
};

// "[name]". Sections of the same name chain behind the first one, which indexes their idents.
class TIniSection : public TCommonIniSection {
public:
    // A header "[" + name + "]".
    explicit TIniSection(std::u16string_view name);
    TIniSection(std::u16string header, int32_t namePos, int32_t nameLen)
        : TCommonIniSection(std::move(header), namePos, nameLen) {}
    ~TIniSection() override;

    TIniItemKind Kind() const override { return TIniItemKind::Section; }
    void SetName(std::u16string_view name) override;
    // The objects of a later same-name section are those of the first.
    TIniObject* FirstObject() override;
    TIniSection* FirstOfName() { return m_firstOfName ? m_firstOfName : this; }
    TIniSection* NextOfSameName() const { return m_nextSame; }
    const std::u16string& LowerName();

protected:
    TIniIdentList* IndexHolder() override { return FirstOfName(); }
    TCommonIniItem* CopySelf() const override;

private:
    friend class TIniStorage;
    std::u16string m_lowerName;
    uint32_t m_hash = 0;
    bool m_hashed = false;
    bool m_indexed = false;
    TIniSection* m_nextInBucket = nullptr;
    TIniSection* m_nextSame = nullptr;
    TIniSection* m_lastSame = nullptr;  // on the first of a name: the end of its chain
    TIniSection* m_firstOfName = nullptr;
};

// The whole text: idents before the first section, then sections (index of 9973 buckets).
class TIniStorage : public TIniIdentList {
public:
    static constexpr uint32_t kSectionBuckets = 9973;

    TIniStorage() = default;
    ~TIniStorage() override;
    TIniItemKind Kind() const override { return TIniItemKind::Storage; }
    void Clear() override;

    // The first section of that name (case-insensitive), or nullptr.
    TIniSection* FindSection(std::u16string_view name);
    bool SectionExists(std::u16string_view name) { return FindSection(name) != nullptr; }
    // When missing: an empty line (unless the text is empty or already ends with one), then
    // "[" + name + "]".
    TIniSection* FindOrAddSection(std::u16string_view name);

    using TIniIdentList::ReadBool;
    using TIniIdentList::ReadFloat;
    using TIniIdentList::ReadInteger;
    using TIniIdentList::ReadString;
    using TIniIdentList::WriteString;
    std::u16string ReadString(std::u16string_view section, std::u16string_view ident,
                              std::u16string_view def);
    int32_t ReadInteger(std::u16string_view section, std::u16string_view ident, int32_t def);
    double ReadFloat(std::u16string_view section, std::u16string_view ident, double def);
    bool ReadBool(std::u16string_view section, std::u16string_view ident, bool def);
    void WriteString(std::u16string_view section, std::u16string_view ident,
                     std::u16string_view value);
    void WriteInteger(std::u16string_view section, std::u16string_view ident, int32_t value);
    // Appends the names of all sections in file order.
    void GetSectionNames(IStrings& names);

    // Rebuilds the section index and the ident indexes of all sections (after a section was
    // removed or renamed).
    void Reindex();

protected:
    void WriteOwnLine(TIniSaver& saver) const override {}
    TCommonIniItem* CopySelf() const override;
    void ChildAdded(TCommonIniItem* item) override;
    void ChildRemoved(TCommonIniItem* item) override;

private:
    friend class TIniSection;
    void IndexSection(TIniSection* section);
    // A section left the storage: its idents go back to its own index, the rest is rebuilt.
    void SectionRemoved(TIniSection* section);
    void DropSectionIndex();

    std::unique_ptr<TIniSection*[]> m_sections;
    bool m_clearing = false;
};

// Case-insensitive key of a name: lower-cased (locale-free) and its hash.
std::u16string IniLowerName(std::u16string_view name);
// The hash of the name; with fold set the name is lower-cased on the way.
uint32_t IniNameHash(std::u16string_view name, bool fold = false);

// One line per item: kind, depth and raw text, for diagnostics and model comparisons.
std::string DumpIniTree(const TIniCollection& root);

}  // namespace vix
