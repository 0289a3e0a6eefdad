// Installed fonts: fontconfig finds them, FreeType gives their outlines and metrics (never its
// rasteriser), at a fixed 96 dots per inch.
//
// Threads: fontconfig, FreeType and the faces here are not safe to share, so every call into
// them takes FontLibraryLock() (a recursive mutex; the functions below take it themselves).
// A TInstalledFont's face and shaping font are used only while that lock is held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/object.h"
#include "text/glyph_cache.h"
#include "text/raster.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;
typedef struct _FcCharSet FcCharSet;

namespace vix {

constexpr double kScreenDpi = 96.0;
// Pixels per em of a size in points.
inline double PointsToPixels(double points) {
    return points * kScreenDpi / 72.0;
}

std::recursive_mutex& FontLibraryLock();

// Font metrics in pixels at a size, the underline and strike-out values measured up from the
// baseline (as the platform reports them).
struct TFontMetrics {
    int32_t ascent = 0, descent = 0;
    float underlinePosition = 0, underlineThickness = 0;
    float strikeOutPosition = 0, strikeOutThickness = 0;
};

// One installed face, found by fontconfig.
class TInstalledFont : public TCommonRefObject {
public:
    std::string file;
    int faceIndex = 0;
    std::string family;   // the face's own family name
    bool fixedPitch = false;
    bool embolden = false;   // fontconfig asks for synthetic bold
    bool hasMatrix = false;  // fontconfig asks for a slant (synthetic italic)
    double matrix[4] = {1, 0, 0, 1};

    ~TInstalledFont() override;

    // From fontconfig's character set; no lock needed once made.
    bool Covers(char32_t c) const;
    // Lock held by the caller for the next three; null when the file cannot be opened.
    FT_Face Face();
    // A shaping font at pixels per em, unhinted.
    hb_font_t* ShapingFont(double pixelsPerEm);

    TFontMetrics Metrics(double pixelsPerEm);
    // The unhinted outline of a glyph at pixels per em, y down, origin on the baseline; an
    // empty path when the glyph has none or cannot be loaded.
    TPath GlyphPath(uint32_t glyph, double pixelsPerEm);
    // Left bearing, black-box width and right bearing in whole pixels (unhinted), and the
    // advance A + B + C.
    struct TAbc {
        int32_t a = 0, b = 0, c = 0;
    };
    TAbc GlyphAbc(uint32_t glyph, double pixelsPerEm);
    uint32_t GlyphIndex(char32_t c);

    FcCharSet* m_charsetCopy = nullptr;  // set once when made

    // The last size fitting of this font as a substitute (lock held): the target metrics it
    // was fitted to and the size found, in points.
    struct TFitMemo {
        bool valid = false;
        int32_t ascent = 0, descent = 0;
        uint8_t style = 0;
        float size = 0;
    } fitMemo;

private:
    bool Open();
    bool SetSize(double pixelsPerEm);
    bool LoadGlyph(uint32_t glyph, double pixelsPerEm);

    FT_Face m_face = nullptr;
    bool m_openFailed = false;
    long m_size = 0;  // 26.6 pixels per em the face is set to
    hb_font_t* m_hb = nullptr;
};

struct TFontChoice {
    RefPtr<TInstalledFont> font;  // null when no outline font is installed at all
    bool requested = false;       // the family asked for, or its metric alias
};

// The installed font for a family and style (bold, italic): the family or its metric alias,
// else fontconfig's best substitute; outline fonts only.
TFontChoice FindInstalledFont(const std::u16string& family, uint8_t style);

// Fonts to try, in order, for characters the requested font lacks: the fallback names that
// resolve to an installed family, then fontconfig's sorted list for the request; those with the
// requested font's pitch come first. Computed once per request and style.
std::vector<RefPtr<TInstalledFont>> FallbackFonts(const std::u16string& family, uint8_t style);

// The fallback names, in their order.
const std::vector<std::u16string>& FallbackFontNames();

// A FreeType outline (FT_Outline*) as path records: moves, lines, quadratics as two records of
// command 2, cubics as three of command 3, one close per contour; y negated (down), 26.6 units
// divided by 64. A malformed outline gives an empty path.
TPath PathFromOutline(const void* ftOutline);

}  // namespace vix
