// Glyph outlines by font key: the glyph caches of one font and style each, and the font cache
// that holds them. A package's glyphs ("VectTextCache: " entries) and glyphs taken from
// installed fonts live in two different font caches: a stand-in under "Arial:" numbers its
// glyphs unlike the author's Arial.
//
// Threads: a font cache and each glyph cache have their own lock; any thread may find and add.
// Glyph data, once added, is never changed or removed while its cache lives, so a found
// TGlyphData stays valid while the caller holds a reference to its cache.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/object.h"
#include "show/text_key.h"
#include "text/raster.h"

namespace vix {

// Font name + ":" + style text.
std::u16string FontKey(const std::u16string& fontName, uint8_t style);

struct TGlyphID {
    std::u16string fontKey;
    uint16_t index = 0;
    float emSize = 0;  // points at which the outline was taken
};

// Lengths in pixels at the em size.
struct TGlyphInfo {
    TGlyphID id;
    int32_t a = 0, b = 0, c = 0;  // left bearing, black-box width, right bearing
    int32_t advance = 0;          // a + b + c
    int32_t ascent = 0, descent = 0, height = 0;
    int32_t x = 0;                // position in the line
};

struct TGlyphData {
    TGlyphInfo info;
    TPath path;
};

// Caps of stored glyph caches, checked before anything is allocated.
constexpr int32_t kMaxKeyLength = 65536;

class TGlyphCache : public TCommonRefObject {
public:
    explicit TGlyphCache(std::u16string key) : m_key(std::move(key)) {}

    std::u16string Key() const;
    // The first glyph of that index, or null.
    const TGlyphData* Find(uint16_t index) const;
    // The info's font key must equal the cache's (assertion otherwise). Keeps the first glyph
    // of an index when the index is added twice.
    const TGlyphData* Add(const TGlyphInfo& info, TPath path);
    size_t Count() const;

    // Empties the cache and reads a "VectTextCache: " entry into it; its key becomes the
    // cache's. False with a reason when the entry is cut short or its counts do not fit its
    // bytes (the cache is left empty then). A glyph whose command is outside 0..3 and 9, whose
    // points are not finite, or whose em size is not above 0 is kept with an empty outline.
    bool Load(const uint8_t* data, size_t size, std::string& reason);
    // The same format, for tools and tests.
    std::vector<uint8_t> Save() const;

private:
    mutable std::mutex m_lock;
    std::u16string m_key;
    std::vector<std::unique_ptr<TGlyphData>> m_glyphs;
    std::unordered_map<uint16_t, const TGlyphData*> m_byIndex;
};

class TFontCache : public TCommonObject {
public:
    RefPtr<TGlyphCache> Find(const std::u16string& key) const;
    // A new empty cache at the end (even when the key is there already; Find takes the first).
    RefPtr<TGlyphCache> Add(const std::u16string& key);
    // Find, else Add.
    RefPtr<TGlyphCache> FindOrAdd(const std::u16string& key);
    // A text other than the identity becomes the identity and drops every glyph cache.
    void SetIdentity(const std::u16string& identity);
    std::u16string Identity() const;
    size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::u16string m_identity;
    std::vector<RefPtr<TGlyphCache>> m_caches;
};

// Little-endian reads that never pass the end of their bytes.
class TByteReader {
public:
    TByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t Left() const { return m_size - m_pos; }
    bool Int32(int32_t& v);
    bool Int16(int16_t& v);
    bool Float32(float& v);
    // int32 length, then that many UTF-16 code units; the length within 0..maxLength.
    bool Text(std::u16string& v, int32_t maxLength = kMaxKeyLength);

private:
    bool Take(void* out, size_t n);
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class TByteWriter {
public:
    void Int32(int32_t v);
    void Int16(int16_t v);
    void Float32(float v);
    void Text(const std::u16string& v);
    std::vector<uint8_t> bytes;
};

}  // namespace vix
