/*
 * Keeps glyph outlines and metrics in one glyph cache per font key, grouped under a font cache,
 * and stores them in a little-endian binary layout. TByteReader bounds every read against the
 * bytes left, and TByteWriter appends the matching encoding. Load and Save use both for one record
 * order: glyph count, then font key text, then for each glyph its index, bearings, ascent,
 * descent, em size, point count and points. A glyph cache owns its glyphs through unique pointers
 * and indexes them by glyph index with raw pointers into that storage. Every method but the
 * constructor takes the cache's own mutex. The font cache keeps glyph caches in insertion order
 * and drops them all when its identity text changes.
 */
#include "text/glyph_cache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/exceptions.h"
#include "base/strings.h"

namespace vix {

std::u16string FontKey(const std::u16string& fontName, uint8_t style) {
    // Two glyphs share a cache key only when both the font name and the style text are equal.
    return fontName + u":" + StyleText(style);
}

// ---- bytes ----

bool TByteReader::Take(void* out, size_t n) {
    // The check comes before the copy, so a failed read leaves both the output and the position
    // unchanged.
    if (Left() < n) return false;
    std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
}

bool TByteReader::Int32(int32_t& v) {
    uint8_t b[4];
    if (!Take(b, 4)) return false;
    // The shifts run on uint32_t, so a high byte at or above 0x80 cannot overflow a signed int
    // before the final cast.
    v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

bool TByteReader::Int16(int16_t& v) {
    uint8_t b[2];
    if (!Take(b, 2)) return false;
    v = int16_t(uint16_t(b[0] | b[1] << 8));
    return true;
}

bool TByteReader::Float32(float& v) {
    int32_t bits;
    if (!Int32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
}

bool TByteReader::Text(std::u16string& v, int32_t maxLength) {
    int32_t n;
    // The length is checked before resize: it must lie within 0..maxLength and two bytes per unit
    // must remain, so a claimed 1,000 units against 10 bytes fails without allocating.
    if (!Int32(n) || n < 0 || n > maxLength || Left() / 2 < size_t(n)) return false;
    v.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        int16_t c = 0;
        // This read cannot fail, because the check above required 2n bytes.
        Int16(c);
        v[size_t(i)] = char16_t(uint16_t(c));
    }
    return true;
}

void TByteWriter::Int32(int32_t v) {
    const uint32_t u = uint32_t(v);
    // Low byte first, the order Int32 reads.
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(u >> (8 * i)));
}

void TByteWriter::Int16(int16_t v) {
    bytes.push_back(uint8_t(uint16_t(v)));
    bytes.push_back(uint8_t(uint16_t(v) >> 8));
}

void TByteWriter::Float32(float v) {
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    // The float goes out as its raw bit pattern, so NaN and infinities round-trip bit for bit
    // through Float32.
    Int32(bits);
}

void TByteWriter::Text(const std::u16string& v) {
    Int32(int32_t(v.size()));
    for (char16_t c : v) Int16(int16_t(c));
}

// ---- TGlyphCache ----

std::u16string TGlyphCache::Key() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_key;
}

const TGlyphData* TGlyphCache::Find(uint16_t index) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_byIndex.find(index);
    // The pointer stays valid until Load empties the cache or the cache itself is destroyed.
    return it == m_byIndex.end() ? nullptr : it->second;
}

size_t TGlyphCache::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_glyphs.size();
}

const TGlyphData* TGlyphCache::Add(const TGlyphInfo& info, TPath path) {
    std::lock_guard<std::mutex> hold(m_lock);
    VIX_ASSERT(info.id.fontKey == m_key, "Glyph of " + ToUtf8(info.id.fontKey) +
                                             " added to the glyph cache of " + ToUtf8(m_key));
    // The unique_ptr gives each glyph a fixed address, so the pointers in m_byIndex survive vector
    // growth.
    auto data = std::make_unique<TGlyphData>(TGlyphData{info, std::move(path)});
    const TGlyphData* p = data.get();
    m_glyphs.push_back(std::move(data));
    m_byIndex.emplace(info.id.index, p);  // the first of an index stays the one found
    return p;
}

namespace {

bool SoundPath(const TPath& path) {
    for (const TPathRecord& r : path) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y)) return false;
        // Commands 0 to 3 and kPathClose are accepted.
        if (!((r.command >= 0 && r.command <= 3) || r.command == kPathClose)) return false;
    }
    return true;
}

// Bytes of a stored glyph without its points: index, A, B, C, ascent, descent, em size, count.
constexpr size_t kGlyphHeadBytes = 2 + 5 * 4 + 4 + 4;

}  // namespace

bool TGlyphCache::Load(const uint8_t* data, size_t size, std::string& reason) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_glyphs.clear();
    m_byIndex.clear();
    TByteReader in(data, size);
    int32_t count;
    std::u16string key;
    // Every failure empties both containers, so no half-read glyphs remain.
    auto fail = [&](const std::string& why) {
        m_glyphs.clear();
        m_byIndex.clear();
        reason = why;
        return false;
    };
    if (!in.Int32(count) || count < 0) return fail("glyph count missing or negative");
    if (!in.Text(key)) return fail("font key cut short");
    // kGlyphHeadBytes is 30, so a count of 100 needs at least 3000 bytes after the key; this check
    // runs before reserve sizes the vector.
    if (in.Left() / kGlyphHeadBytes < size_t(count)) return fail("more glyphs than bytes");
    // The key is taken only once the header fits its bytes.
    m_key = key;
    m_glyphs.reserve(size_t(count));
    for (int32_t g = 0; g < count; ++g) {
        auto d = std::make_unique<TGlyphData>();
        TGlyphInfo& i = d->info;
        int16_t index;
        int32_t points;
        if (!in.Int16(index) || !in.Int32(i.a) || !in.Int32(i.b) || !in.Int32(i.c) ||
            !in.Int32(i.ascent) || !in.Int32(i.descent) || !in.Float32(i.id.emSize) ||
            !in.Int32(points))
            return fail("glyph " + std::to_string(g) + " cut short");
        // A point is two floats and an int32, 12 bytes; the count is checked before resize
        // allocates.
        if (points < 0 || in.Left() / 12 < size_t(points))
            return fail("glyph " + std::to_string(g) + " has more points than bytes");
        i.id.fontKey = key;
        i.id.index = uint16_t(index);
        // Sums in 64 bits, kept when they fit: hostile bearings must not overflow.
        const int64_t adv = int64_t(i.a) + i.b + i.c, h = int64_t(i.ascent) + i.descent;
        i.advance = int32_t(std::clamp<int64_t>(adv, INT32_MIN, INT32_MAX));
        i.height = int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
        d->path.resize(size_t(points));
        for (TPathRecord& r : d->path) {
            in.Float32(r.x);
            in.Float32(r.y);
            in.Int32(r.command);
        }
        // A bad outline is dropped while the glyph and its metrics stay findable; !(emSize > 0)
        // also rejects NaN.
        if (!SoundPath(d->path) || !(i.id.emSize > 0) || !std::isfinite(i.id.emSize)) d->path.clear();
        // emplace keeps the first glyph of a repeated index, as Add does.
        m_byIndex.emplace(i.id.index, d.get());
        m_glyphs.push_back(std::move(d));
    }
    return true;
}

std::vector<uint8_t> TGlyphCache::Save() const {
    std::lock_guard<std::mutex> hold(m_lock);
    TByteWriter out;
    // Fields go out in the order Load reads them; advance, height and x are not written, and Load
    // derives advance and height from the sums.
    out.Int32(int32_t(m_glyphs.size()));
    out.Text(m_key);
    for (const auto& d : m_glyphs) {
        const TGlyphInfo& i = d->info;
        out.Int16(int16_t(i.id.index));
        out.Int32(i.a);
        out.Int32(i.b);
        out.Int32(i.c);
        out.Int32(i.ascent);
        out.Int32(i.descent);
        out.Float32(i.id.emSize);
        out.Int32(int32_t(d->path.size()));
        for (const TPathRecord& r : d->path) {
            out.Float32(r.x);
            out.Float32(r.y);
            out.Int32(r.command);
        }
    }
    return std::move(out.bytes);
}

// ---- TFontCache ----

RefPtr<TGlyphCache> TFontCache::Find(const std::u16string& key) const {
    std::lock_guard<std::mutex> hold(m_lock);
    // Linear search; the first cache with the key wins, which matters after Add has made a
    // duplicate. Each Key call takes the glyph cache's lock while this one is held.
    for (const auto& c : m_caches)
        if (c->Key() == key) return c;
    return nullptr;
}

RefPtr<TGlyphCache> TFontCache::Add(const std::u16string& key) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_caches.push_back(MakeRef<TGlyphCache>(key));
    return m_caches.back();
}

// Search and append happen under one hold of the lock, so two threads asking for a new key get the
// same cache.
RefPtr<TGlyphCache> TFontCache::FindOrAdd(const std::u16string& key) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& c : m_caches)
        if (c->Key() == key) return c;
    m_caches.push_back(MakeRef<TGlyphCache>(key));
    return m_caches.back();
}

void TFontCache::SetIdentity(const std::u16string& identity) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (identity == m_identity) return;
    m_identity = identity;
    // Glyph caches still referenced elsewhere stay alive for their holders.
    m_caches.clear();  // holders keep theirs alive until they let go
}

std::u16string TFontCache::Identity() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_identity;
}

size_t TFontCache::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_caches.size();
}

}  // namespace vix
