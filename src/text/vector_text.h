// Texts as placed glyphs: the vector-text interface the text producer draws from, and the
// cached form whose glyph outlines live in a font cache (a package's "VectTxt2: " entries, or
// the same data made from installed fonts).
//
// Threads: a vector text is used by one thread at a time. Its resolved glyphs stay valid
// because it holds references to the glyph caches they live in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/object.h"
#include "text/glyph_cache.h"
#include "text/installed_fonts.h"
#include "text/raster.h"

namespace vix {

// All in pixels at the glyphs' em size, x from the line's origin.
struct TLineMetrics {
    int32_t inkLeft = 0;       // smallest of x, x + A, x + A + B, x + A + B + C over the glyphs
    int32_t inkRight = 0;      // the largest of them
    int32_t rightOverhang = 0; // advance end - inkRight
    int32_t advanceEnd = 0;    // largest x + A + B + C
    int32_t ascent = 0, descent = 0;  // largest of the glyphs'
};

class TVectorText : public TCommonObject {
public:
    int32_t lineCount = 0;
    TFontMetrics metrics;

    // A line without glyphs has the text's ascent and descent and zero extents.
    virtual TLineMetrics LineMetrics(int line) const;
    virtual int GlyphCount(int line) const = 0;
    // The outline scaled to the size the glyph is drawn at, y down from the baseline.
    virtual TPath GlyphPath(int line, int glyph) const = 0;
    virtual TGlyphInfo GlyphInfo(int line, int glyph) const = 0;
};

struct TGlyphPointer {
    uint16_t index = 0;
    std::u16string fontKey;
    int32_t x = 0;
    float size = 0;  // points to draw at
};

// Caps of stored texts (the lines of a slide text), checked before allocation.
constexpr int32_t kMaxTextLines = 65536;

class TCachedVectorText : public TVectorText {
public:
    std::vector<std::vector<TGlyphPointer>> lines;

    // Reads a "VectTxt2: " entry from its first byte; onFontKey (may be empty) is called with
    // each glyph's font key right after that glyph is read. False with a reason when the entry
    // is cut short or its counts do not fit its bytes.
    bool Read(const uint8_t* data, size_t size, const std::function<void(const std::u16string&)>& onFontKey,
              std::string& reason);
    std::vector<uint8_t> Write() const;

    // Finds every glyph in the font cache. A missing font key or glyph index means a damaged
    // entry: false with "Font <key> not found" or "Glyph <key> <index> not found". The glyph
    // operations need a successful Resolve.
    bool Resolve(const TFontCache& fonts, std::string& reason);
    // The same through any lookup of glyph caches by font key (null: not there).
    bool Resolve(const std::function<RefPtr<TGlyphCache>(const std::u16string&)>& find,
                 std::string& reason);

    int GlyphCount(int line) const override;
    TPath GlyphPath(int line, int glyph) const override;
    TGlyphInfo GlyphInfo(int line, int glyph) const override;

private:
    std::vector<RefPtr<TGlyphCache>> m_caches;             // keeps resolved glyphs alive
    std::vector<std::vector<const TGlyphData*>> m_glyphs;  // per line, as the pointers
};

}  // namespace vix
