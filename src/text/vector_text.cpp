/*
 * Holds vector texts as lines of glyph pointers, each with a position, size, glyph index and font
 * key. The pointers are read from and written to a byte form and resolved against glyph caches
 * before use. Read only checks and stores the pointers and reports each font key. Resolve must
 * succeed before GlyphPath or GlyphInfo, which index the resolved glyph data. LineMetrics derives
 * ink and advance extents from GlyphInfo alone.
 */
#include "text/vector_text.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/exceptions.h"
#include "base/strings.h"

namespace vix {

TLineMetrics TVectorText::LineMetrics(int line) const {
    TLineMetrics m;
    const int n = GlyphCount(line);
    // An empty line takes the text's ascent and descent and keeps the default ink extents.
    if (n == 0) {
        m.ascent = metrics.ascent;
        m.descent = metrics.descent;
        return m;
    }
    int64_t lo = INT64_MAX, hi = INT64_MIN, end = INT64_MIN;
    for (int g = 0; g < n; ++g) {
        const TGlyphInfo i = GlyphInfo(line, g);
        // Sums run in 64 bits so int32 fields cannot overflow. For x 10, a 1, b 8, c -2 the
        // candidates are 10, 11, 19, 17: ink spans 10 to 19, the end is 17, and the right overhang
        // is -2.
        const int64_t cands[4] = {i.x, int64_t(i.x) + i.a, int64_t(i.x) + i.a + i.b,
                                  int64_t(i.x) + i.a + i.b + i.c};
        for (int64_t c : cands) lo = std::min(lo, c), hi = std::max(hi, c);
        end = std::max(end, cands[3]);
        m.ascent = std::max(m.ascent, i.ascent);
        m.descent = std::max(m.descent, i.descent);
    }
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    m.inkLeft = clamp32(lo);
    m.inkRight = clamp32(hi);
    m.advanceEnd = clamp32(end);
    m.rightOverhang = clamp32(end - hi);
    return m;
}

namespace {

// Bytes of a stored glyph pointer without its key's characters.
constexpr size_t kPointerBytes = 4 + 4 + 2 + 4;

}  // namespace

bool TCachedVectorText::Read(const uint8_t* data, size_t size,
                             const std::function<void(const std::u16string&)>& onFontKey,
                             std::string& reason) {
    lines.clear();
    m_glyphs.clear();
    m_caches.clear();
    TByteReader in(data, size);
    auto fail = [&](const std::string& why) {
        lines.clear();
        reason = why;
        return false;
    };
    int32_t count;
    if (!in.Int32(count) || count < 0 || count > kMaxTextLines) return fail("line count out of range");
    if (!in.Int32(metrics.ascent) || !in.Int32(metrics.descent) ||
        !in.Float32(metrics.underlinePosition) || !in.Float32(metrics.underlineThickness) ||
        !in.Float32(metrics.strikeOutPosition) || !in.Float32(metrics.strikeOutThickness))
        return fail("metrics cut short");
    // Each line needs at least 4 bytes for its glyph count, so a count beyond what is left fails
    // before resize allocates.
    if (in.Left() / 4 < size_t(count)) return fail("more lines than bytes");
    lineCount = count;
    lines.resize(size_t(count));
    for (auto& line : lines) {
        int32_t glyphs;
        // The same bound per glyph, taking kPointerBytes as each pointer's least size.
        if (!in.Int32(glyphs) || glyphs < 0 || in.Left() / kPointerBytes < size_t(glyphs))
            return fail("glyph count out of range");
        line.resize(size_t(glyphs));
        for (TGlyphPointer& p : line) {
            int16_t index;
            if (!in.Int32(p.x) || !in.Float32(p.size) || !in.Int16(index) || !in.Text(p.fontKey))
                return fail("glyph cut short");
            // The signed 16-bit index reads as unsigned, so -1 becomes 65535; Write casts it back.
            p.index = uint16_t(index);
            // Called for every glyph, repeated keys included.
            if (onFontKey) onFontKey(p.fontKey);
        }
    }
    return true;
}

// Writes the same layout Read expects; resolved glyph data is not written, so a text read back
// must be resolved again.
std::vector<uint8_t> TCachedVectorText::Write() const {
    TByteWriter out;
    out.Int32(int32_t(lines.size()));
    out.Int32(metrics.ascent);
    out.Int32(metrics.descent);
    out.Float32(metrics.underlinePosition);
    out.Float32(metrics.underlineThickness);
    out.Float32(metrics.strikeOutPosition);
    out.Float32(metrics.strikeOutThickness);
    for (const auto& line : lines) {
        out.Int32(int32_t(line.size()));
        for (const TGlyphPointer& p : line) {
            out.Int32(p.x);
            out.Float32(p.size);
            out.Int16(int16_t(p.index));
            out.Text(p.fontKey);
        }
    }
    return std::move(out.bytes);
}

bool TCachedVectorText::Resolve(const TFontCache& fonts, std::string& reason) {
    return Resolve([&fonts](const std::u16string& key) { return fonts.Find(key); }, reason);
}

bool TCachedVectorText::Resolve(const std::function<RefPtr<TGlyphCache>(const std::u16string&)>& find,
                                std::string& reason) {
    m_glyphs.assign(lines.size(), {});
    m_caches.clear();
    for (size_t l = 0; l < lines.size(); ++l) {
        for (const TGlyphPointer& p : lines[l]) {
            RefPtr<TGlyphCache> cache;
            // Keys already found are searched here first, so find runs once per distinct key.
            for (const auto& c : m_caches)
                if (c->Key() == p.fontKey) cache = c;
            if (!cache) {
                cache = find(p.fontKey);
                if (!cache) {
                    reason = "Font " + ToUtf8(p.fontKey) + " not found";
                    // On any missing font or glyph m_glyphs is emptied, so GlyphPath and GlyphInfo
                    // assert until a later Resolve succeeds.
                    m_glyphs.clear();
                    return false;
                }
                m_caches.push_back(cache);
            }
            const TGlyphData* g = cache->Find(p.index);
            if (!g) {
                reason = "Glyph " + ToUtf8(p.fontKey) + " " + std::to_string(p.index) + " not found";
                m_glyphs.clear();
                return false;
            }
            m_glyphs[l].push_back(g);
        }
    }
    return true;
}

int TCachedVectorText::GlyphCount(int line) const {
    VIX_ASSERT(line >= 0 && size_t(line) < lines.size(), "Line index out of range");
    return int(lines[size_t(line)].size());
}

TPath TCachedVectorText::GlyphPath(int line, int glyph) const {
    VIX_ASSERT(size_t(line) < m_glyphs.size(), "Vector text used before its glyphs were found");
    const TGlyphData* g = m_glyphs[size_t(line)][size_t(glyph)];
    const TGlyphPointer& p = lines[size_t(line)][size_t(glyph)];
    TPath path = g->path;
    // Scales from the cache's em size to the pointer's size: em 72 at size 36 halves every
    // coordinate. An em of 0 gives a non-finite factor and an empty path, which Render skips.
    const float k = p.size / g->info.id.emSize;
    if (!std::isfinite(k)) return {};
    for (TPathRecord& r : path) r.x *= k, r.y *= k;
    return path;
}

TGlyphInfo TCachedVectorText::GlyphInfo(int line, int glyph) const {
    VIX_ASSERT(size_t(line) < m_glyphs.size(), "Vector text used before its glyphs were found");
    TGlyphInfo info = m_glyphs[size_t(line)][size_t(glyph)]->info;
    // The pointer's position replaces the cached glyph's x.
    info.x = lines[size_t(line)][size_t(glyph)].x;
    return info;
}

}  // namespace vix
