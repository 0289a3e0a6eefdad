/*
 * Lays out a vector text's lines and paints them. Layout stacks the lines by ascent plus descent
 * and line spacing and gathers how far glyph ink overhangs. Extent turns a layout into the
 * picture's pixel size, and because PictureSize and Render both use Layout and Extent, measuring
 * gives the same size as painting. Render fills each glyph and band through a raster helper whose
 * point transform reads a shared origin set before each fill. It may then blend the result over a
 * background, and every Render refills m_lineRects.
 */
#include "text/text_producer.h"

#include <algorithm>
#include <cmath>

#include "base/exceptions.h"
#include "base/log.h"
#include "imaging/bitmap_ops.h"
#include "imaging/decoders.h"

namespace vix {

namespace {

float SaneScale(float s) {
    // NaN, infinities, zero and negative scales all become 1.
    return std::isfinite(s) && s > 0 ? s : 1.0f;
}

// Rounding of layout values that data may push anywhere: clamped before the conversion.
int64_t ClampedCeil(double v) {
    // NaN fails the comparison, so it and anything at or below -1e12 give -1e12; the upper cap at
    // 1e12 keeps the integer conversion defined.
    if (!(v > -1e12)) return -1000000000000;
    return int64_t(std::ceil(std::min(v, 1e12)));
}
int64_t ClampedFloor(double v) {
    if (!(v > -1e12)) return -1000000000000;
    return int64_t(std::floor(std::min(v, 1e12)));
}
int64_t ClampedRound(double v) {
    if (!(v > -1e12)) return -1000000000000;
    return int64_t(std::llround(std::min(v, 1e12)));
}
int32_t ToInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void TTextProducer::SetText(OwnPtr<TVectorText> text) {
    m_owned = std::move(text);
    m_text = m_owned.get();
}

void TTextProducer::SetText(TVectorText& text) {
    m_owned.reset();
    m_text = &text;
}

TTextLayout TTextProducer::Layout(float scaleIn) const {
    TTextLayout out;
    if (!m_text) return out;
    const double s = SaneScale(scaleIn);
    const double a = m_text->metrics.ascent, d = m_text->metrics.descent;
    double y = 0;
    for (int i = 0; i < m_text->lineCount; ++i) {
        // With a plus d of 90, scale 1 and lineSpacing 100, the gap is 45, so the second line
        // starts at 90 + 45 = 135.
        if (i > 0) y += s * (a + d) * lineSpacing / 200.0;
        TTextLayout::TLine line;
        line.metrics = m_text->LineMetrics(i);
        line.origin = {0, float(y)};
        line.rect = {0, ToInt32(ClampedFloor(-a * s)), ToInt32(ClampedCeil(line.metrics.advanceEnd * s)),
                     ToInt32(ClampedCeil(d * s))};
        y += s * (a + d);
        out.width = std::max(out.width, float(line.rect.Width()));
        // In double: a damaged entry's extents reach the int limits, whose negation overflows.
        out.left = std::max(out.left, float(-double(line.metrics.inkLeft) * s));
        // rightOverhang is advanceEnd minus inkRight, so ink passing the advance end gives a
        // negative value here and a positive overhang after negation.
        out.right = std::max(out.right, float(-double(line.metrics.rightOverhang) * s));
        out.top = std::max(out.top, float(line.metrics.ascent * s));
        out.bottom = std::max(out.bottom, float(line.metrics.descent * s));
        out.lines.push_back(line);
    }
    // The last line's full height counts, but no spacing follows it.
    out.height = float(y);
    return out;
}

namespace {
struct TPictureExtent {
    int64_t width = 0, height = 0;
};
TPictureExtent Extent(const TTextLayout& lay, double s, double a, double d) {
    // The +2 is a one-pixel margin on each side, matching the {1, 1} Render adds. Vertically, only
    // the ascent or descent beyond the text's own adds rows: top 80 against s·a 72 adds ceil(8) =
    // 8 rows.
    return {ClampedCeil(lay.left) + ClampedRound(lay.width) + ClampedCeil(lay.right) + 2,
            ClampedCeil(lay.top - s * a) + ClampedRound(lay.height) + ClampedCeil(lay.bottom - s * d) + 2};
}
}  // namespace

TVec2 TTextProducer::PictureSize(float scaleIn) const {
    if (!m_text) return {};
    const float s = SaneScale(scaleIn);
    const TPictureExtent e = Extent(Layout(s), s, m_text->metrics.ascent, m_text->metrics.descent);
    return {float(e.width), float(e.height)};
}

TTextProducer::TResult TTextProducer::Render(uint32_t textColor, uint32_t background, TVec2 offset,
                                             bool underline, bool strikeOut, float scaleIn) {
    TResult result;
    m_lineRects.clear();
    if (!m_text) return result;
    const float s = SaneScale(scaleIn);
    const TTextLayout lay = Layout(s);
    const double a = m_text->metrics.ascent, d = m_text->metrics.descent;
    const TPictureExtent extent = Extent(lay, s, a, d);
    const int64_t width = extent.width, height = extent.height;
    if (!ImageSizeAllowed(width, height)) {
        LogWrite("Text picture of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels passes the picture caps; not made");
        return result;
    }
    // The raster helper is kept and reused by later renders.
    if (!m_raster) m_raster = MakeOwn<TRasterHelper>();
    TRasterHelper& r = *m_raster;
    r.paintColor = textColor;
    TVec2 origin;
    // The transform captures origin by reference, so each fill below places its path by setting
    // origin first; path points are scaled by s and then moved to it.
    r.SetPointTransform([&origin, s](TVec2 p) { return TVec2{origin.x + s * p.x, origin.y + s * p.y}; });
    r.BeginPaint(int(width), int(height), textColor & 0x00FFFFFFu);
    const auto& m = m_text->metrics;
    for (size_t i = 0; i < lay.lines.size(); ++i) {
        const TTextLayout::TLine& line = lay.lines[i];
        TVec2 lo = line.origin + offset + TVec2{1, 1};
        // Centre alignment moves the rectangle's centre to half the widest line: with width 200
        // and a rectangle from 0 to 120, lo.x grows by 100 - 60 = 40.
        if (alignment == 1)
            lo.x += lay.width / 2 - float(line.rect.left + line.rect.right) / 2;
        else if (alignment == 2)
            lo.x += lay.width - float(line.rect.right);
        // The line rectangle is moved onto the line's baseline, lo.y + s·a.
        m_lineRects.push_back(line.rect.Offset(ToInt32(ClampedRound(lo.x)), ToInt32(ClampedRound(lo.y + s * a))));
        const int n = m_text->GlyphCount(int(i));
        for (int g = 0; g < n; ++g) {
            const TGlyphInfo info = m_text->GlyphInfo(int(i), g);
            // Adding lay.left and lay.top keeps ink that overhangs to the left or above inside the
            // picture.
            origin = {lo.x + lay.left + s * float(info.x), lo.y + lay.top};
            const TPath path = m_text->GlyphPath(int(i), g);
            if (!path.empty()) r.FillPath(path, false);  // a malformed outline paints nothing
        }
        auto band = [&](float position, float thickness) {
            // Positions count up from the baseline; the band runs down from there.
            origin = {lo.x + lay.left, lo.y + lay.top};
            const float x1 = float(line.metrics.advanceEnd), y0 = -position, y1 = -position + thickness;
            const TPath rect = {{0, y0, kPathMoveTo}, {x1, y0, kPathLineTo}, {x1, y1, kPathLineTo},
                                {0, y1, kPathLineTo}, {0, y0, kPathClose}};
            r.FillPath(rect, false);
        };
        if (underline) band(m.underlinePosition, m.underlineThickness);
        if (strikeOut) band(m.strikeOutPosition, m.strikeOutThickness);
        // A stop still reaches EndPaint, and its partial bitmap is returned with stopped set.
        if (yield && !yield()) {
            result.stopped = true;
            break;
        }
    }
    OwnPtr<TSysBitmap> bm = r.EndPaint();
    // The background pass runs only for a finished picture whose background differs from the
    // transparent text colour.
    if (!result.stopped && background != (textColor & 0x00FFFFFFu)) {
        for (int y = 0; y < bm->Height(); ++y) {
            uint8_t* p = bm->RowAddress(y);
            for (int x = 0; x < bm->Width(); ++x, p += 4) {
                // Fully opaque ink is left as is; any other pixel is blended over the background,
                // its bytes read as blue, green, red, alpha.
                if (p[3] == 255) continue;
                uint8_t under[4] = {uint8_t(background), uint8_t(background >> 8), uint8_t(background >> 16),
                                    uint8_t(background >> 24)};
                const uint32_t over = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                AlphaBlendPixel(under, over);
                std::copy(under, under + 4, p);
            }
            if (yield && !yield()) {
                result.stopped = true;
                break;
            }
        }
    }
    result.bitmap = std::move(bm);
    return result;
}

}  // namespace vix
