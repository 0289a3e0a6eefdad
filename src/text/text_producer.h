// The text producer: lays the lines of a vector text out (spacing, alignment, overhangs of
// glyph ink) and paints them with the scanline rasteriser into an "A8R8G8B8" picture.
//
// Threads: one thread at a time (the slide-preparing thread); the vector text must not change
// while a picture is made from it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/geometry.h"
#include "base/object.h"
#include "imaging/bitmap.h"
#include "text/raster.h"
#include "text/vector_text.h"

namespace vix {

struct TTextLayout {
    struct TLine {
        TVec2 origin;        // top-left of the line before alignment, pixels
        TRect rect;          // (0, floor(-a s), ceil(advance end s), ceil(d s))
        TLineMetrics metrics;
    };
    std::vector<TLine> lines;
    float width = 0, height = 0;  // W: widest line rectangle; H: the lines stacked
    float left = 0, right = 0, top = 0, bottom = 0;  // overhangs, at least 0
};

class TTextProducer : public TCommonObject {
public:
    // Owns the text, or borrows one that outlives the producer's use of it.
    void SetText(OwnPtr<TVectorText> text);
    void SetText(TVectorText& text);

    float lineSpacing = 0;   // percent of a line added between lines, half of it per 100
    uint8_t alignment = 1;   // 0 left, 1 centre, 2 right
    // Asked after each line and each row of the background pass; false stops the picture.
    std::function<bool()> yield;

    // Scale s: a non-finite or non-positive scale reads as 1.
    TTextLayout Layout(float scale) const;

    // The size Render gives at a scale, pixels (before the picture caps).
    TVec2 PictureSize(float scale) const;

    struct TResult {
        OwnPtr<TSysBitmap> bitmap;  // null when the picture would pass the picture caps
        bool stopped = false;       // the yield callback ended it early
    };
    // Colours 0xAARRGGBB (straight alpha); the picture keeps the text colour's alpha in its ink.
    [[nodiscard]] TResult Render(uint32_t textColor, uint32_t background, TVec2 offset, bool underline,
                                 bool strikeOut, float scale);
    [[nodiscard]] TResult RenderSimple(uint32_t textColor, uint32_t background, float scale) {
        return Render(textColor, background, {}, false, false, scale);
    }
    // The line rectangles of the last picture, in its pixels.
    const std::vector<TRect>& LineRects() const { return m_lineRects; }

private:
    TVectorText* m_text = nullptr;
    OwnPtr<TVectorText> m_owned;
    OwnPtr<TRasterHelper> m_raster;
    std::vector<TRect> m_lineRects;
};

}  // namespace vix
