// Lines of text laid out with installed fonts: visual order from the bidirectional algorithm
// (ICU), each cluster shown by the requested font or else by the first fallback that covers it,
// runs of one font shaped by HarfBuzz (no kerning, no ligatures: the widths of the author's
// boxes), and the vectoriser that turns the result into a cached vector text.
//
// Threads: any; the font libraries are used under FontLibraryLock().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/object.h"
#include "text/glyph_cache.h"
#include "text/installed_fonts.h"
#include "text/vector_text.h"

namespace vix {

// The size every text is vectorised at; the producer scales from it.
constexpr float kVectoriseSize = 72.0f;
// The character drawn for a character no installed font shows.
constexpr char16_t kNoFontCharacter = u'\u2639';

struct TTextRun {
    RefPtr<TInstalledFont> font;
    std::u16string fontName;  // names the run's glyph cache: the requested name or the substitute's family
    int start = 0, length = 0;  // logical, in UTF-16 code units of the line
    bool substituted = true;    // false: no font shows these characters
    bool rightToLeft = false;
    float size = 0;             // points: the request's, or fitted for a substitute
};

struct TPlacedGlyph {
    uint32_t index = 0;
    int run = 0;   // into TLineLayout::runs
    int32_t x = 0;  // pixels from the line's origin
};

// Runs and glyphs in visual order, left to right.
struct TLineLayout {
    std::vector<TTextRun> runs;
    std::vector<TPlacedGlyph> glyphs;
};

struct TFontRequest {
    std::u16string name;  // at most 31 characters are used
    uint8_t style = 0;
    float size = kVectoriseSize;  // points
};

TLineLayout LayoutLine(const std::u16string& text, const TFontRequest& request);

// The size, in points, at which a substitute stands in for a font whose ascent at the requested
// size is `target.ascent`: the size of the first whole pixel height, growing from the largest
// whose ascent fits, at which the substitute's ascent passes the target. Remembered per font
// for the last target.
float FitSubstituteSize(TInstalledFont& substitute, const TFontMetrics& target, float size, uint8_t style);

// The whole text as placed glyphs, every glyph's outline added to `fonts` (the installed-font
// cache) when its cache lacks it. The result is resolved against `fonts`. Null when no outline
// font is installed at all.
OwnPtr<TCachedVectorText> Vectorise(const TFontRequest& request, const std::vector<std::u16string>& lines,
                                    TFontCache& fonts);

// The same into an existing text (emptied first); false when no outline font is installed.
bool VectoriseInto(TCachedVectorText& text, const TFontRequest& request,
                   const std::vector<std::u16string>& lines, TFontCache& fonts);

// A text made from installed fonts, its glyphs in InstalledFontCache().
class TSimpleVectorText : public TCachedVectorText {
public:
    // Null when no outline font is installed.
    static OwnPtr<TSimpleVectorText> Make(const TFontRequest& request, const std::vector<std::u16string>& lines);
};

// The process-wide cache of glyphs taken from installed fonts (apart from packages' glyphs).
TFontCache& InstalledFontCache();

}  // namespace vix
