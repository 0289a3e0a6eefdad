// Text pictures: the generator that answers a "Text: " name with the text drawn from the
// package's stored glyphs (its "VectTxt2: " entry) or, when the package has none or a damaged
// one, from installed fonts; and the placeholder painter that writes why a picture is missing.
//
// Threads: a generator may be called from any thread that opens pictures (the accessor calls it
// with that picture's cache lock held). The package's glyph caches live in one process-wide
// font cache keyed by the show's "ExeGUID" entry; loading a glyph cache into it is serialised.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/object.h"
#include "imaging/image_store.h"
#include "package/file_accessor.h"
#include "show/slide_host.h"
#include "show/text_key.h"
#include "text/glyph_cache.h"
#include "text/vector_text.h"

namespace vix {

// The process-wide cache of glyphs read from packages ("VectTextCache: " entries).
TFontCache& PackageFontCache();

extern const char16_t kExeGuidEntry[];        // "ExeGUID"
extern const char16_t kGlyphCachePrefix[];    // "VectTextCache: "

// Where a text's glyphs come from.
struct TTextSource {
    bool package = false;   // the package's stored glyphs
    std::string family;     // else the installed family of the first line's first run
};

// The vector text for a key's params and lines: the package's entry when it reads and all its
// glyphs are found, else one made from installed fonts (null when none is installed). `open`
// opens package entries by name (null: none); damage is logged with the entry's name.
OwnPtr<TVectorText> TextForKey(std::u16string_view key, const TTextParams& params,
                               const std::vector<std::u16string>& lines,
                               const std::function<OwnPtr<TStream>(std::u16string_view)>& open,
                               TTextSource* source = nullptr);

// The picture size and em height of a key's text at scale 1; false when no text can be made.
bool MeasureTextKey(std::u16string_view key,
                    const std::function<OwnPtr<TStream>(std::u16string_view)>& open, TTextMeasure& out);

struct TTextPicture {
    OwnPtr<TImage> image;  // named by the key, its line rectangles as a TRectListTag
    bool stopped = false;  // the yield callback ended it: no picture
    TTextSource source;
};

// Makes the picture of a "Text: " key; `yield` (may be empty) is asked between lines and rows.
TTextPicture MakeTextPicture(std::u16string_view key,
                             const std::function<OwnPtr<TStream>(std::u16string_view)>& open,
                             const std::function<bool()>& yield);

// The "Text: " generator of one show, in the accessor's provider shape: answers "Text: " names,
// passes others. Reading the show's "ExeGUID" entry when made keys PackageFontCache() to it. A
// picture stopped by the load yield hook raises TLoadStopped, so that it is not cached.
class TTextPictureMaker {
public:
    explicit TTextPictureMaker(TFileAccessor& accessor);
    OwnPtr<TImage> operator()(const std::u16string& name);
    bool Measure(const std::u16string& key, TTextMeasure& out);

private:
    TFileAccessor& m_accessor;
};

// The placeholder painter: the lines in the default font, yellow on blue, at a quarter of the
// size texts are made at; a plain background when no font is installed.
OwnPtr<TImage> PaintPlaceholder(const TPlaceholderText& text);

}  // namespace vix
