/*
 * Geometry for putting pictures into textures. AllowedSizes and SplitLength give power-of-two
 * piece sizes for a length. CutIntoTiles walks a picture row by row into overlapping textures,
 * each with a one-texel border. TTileBitmap presents a sprite sheet as a larger padded bitmap:
 * SourceX/SourceY map a padded coordinate back to a source pixel and flag gutters, and ReadRow
 * uses them to fill a row. No GL calls are made, only integer arithmetic and pixel copies.
 */
#include "render/gl/tiling.h"

#include <algorithm>

#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"

namespace vix {

std::vector<int32_t> AllowedSizes(int32_t minSize, int32_t maxSize) {
    std::vector<int32_t> sizes;
    // A minSize below 1 gives no sizes, since doubling zero would never grow. The int64 step keeps
    // doubling near INT32_MAX from overflowing. For example, 64 and 512 give 64, 128, 256, 512.
    if (minSize < 1) return sizes;
    for (int64_t s = minSize; s <= maxSize; s *= 2) sizes.push_back(int32_t(s));
    return sizes;
}

std::vector<int32_t> SplitLength(int32_t length, const std::vector<int32_t>& allowed) {
    std::vector<int32_t> pieces;
    if (allowed.empty()) return pieces;
    int64_t rest = length;
    // Example: length 200 with {64, 128, 256} takes 128, then 64 (rest 8), then the smallest, 64
    // (rest −56), giving [128, 64, 64]. A length of 0 or less gives no pieces.
    while (rest > 0) {
        int32_t piece = allowed.front();
        for (int32_t s : allowed)
            if (s <= rest) piece = s;
        pieces.push_back(piece);
        rest -= piece;
    }
    while (pieces.size() >= 2 && pieces[pieces.size() - 1] == pieces[pieces.size() - 2] &&
           std::find(allowed.begin(), allowed.end(), int64_t(pieces.back()) * 2) != allowed.end()) {
        int32_t doubled = pieces.back() * 2;
        pieces.pop_back();
        pieces.back() = doubled;
    }
    return pieces;
}

std::vector<TTileArea> CutIntoTiles(int32_t width, int32_t height, int32_t maxTexture) {
    std::vector<TTileArea> tiles;
    if (width <= 0 || height <= 0) return tiles;
    // A texture must hold at least one pixel besides its two border texels.
    const int32_t cap = std::max(maxTexture, 3);
    for (int32_t y = 0; y < height;) {
        // Two texels of each side are border, so the step is th − 2. Example: height 10 with cap 8
        // gives rows −1..6 (inner 0..5), then rows 5..10 (inner 6..9), with bottomEdge set since 6
        // + 6 − 2 ≥ 10.
        int32_t th = std::min<int64_t>(int64_t(height - y) + 2, cap);
        for (int32_t x = 0; x < width;) {
            int32_t tw = std::min<int64_t>(int64_t(width - x) + 2, cap);
            TTileArea t;
            t.area = TRect::FromSize(x - 1, y - 1, tw, th);
            t.leftEdge = x == 0;
            t.topEdge = y == 0;
            t.rightEdge = x + tw - 2 >= width;
            t.bottomEdge = y + th - 2 >= height;
            tiles.push_back(t);
            x += tw - 2;
        }
        y += th - 2;
    }
    return tiles;
}

// ---- TTileBitmap ---------------------------------------------------------------------------------

TTileBitmap::TTileBitmap(const TBitmap& source, int32_t columns, int32_t rows)
    : m_source(source),
      m_columns(std::clamp(columns, 1, std::max(source.Width(), 1))),
      m_rows(std::clamp(rows, 1, std::max(source.Height(), 1))),
      m_frameW(source.Width() / m_columns),
      m_frameH(source.Height() / m_rows),
      m_width(source.Width() + 2 * m_columns),
      m_height(source.Height() + 2 * m_rows) {}

int32_t TTileBitmap::SourceX(int32_t x, bool& gutter) const {
    // The min puts leftover pixels past the last full frame into the last column.
    int32_t c = std::min(x / (m_frameW + 2), m_columns - 1);
    int32_t in = x - c * (m_frameW + 2) - 1;
    gutter = in < 0 || in >= m_frameW;
    // Example with frameW 10: x 0 is a gutter showing source 0; x 11 is a gutter showing 9; x 12
    // starts column 1 as a gutter showing 10.
    return c * m_frameW + std::clamp(in, 0, std::max(m_frameW - 1, 0));
}

int32_t TTileBitmap::SourceY(int32_t y, bool& gutter) const {
    int32_t r = std::min(y / (m_frameH + 2), m_rows - 1);
    int32_t in = y - r * (m_frameH + 2) - 1;
    gutter = in < 0 || in >= m_frameH;
    return r * m_frameH + std::clamp(in, 0, std::max(m_frameH - 1, 0));
}

void TTileBitmap::ReadRow(int32_t y, int32_t x, int32_t count, uint32_t* out,
                          bool opaque) const {
    VIX_ASSERT(y >= 0 && y < m_height && x >= 0 && count >= 0 && int64_t(x) + count <= m_width,
               "TTileBitmap.GetPixels (X,Y) out of Bitmap.Size");
    if (count == 0) return;
    bool rowGutter = false;
    int32_t sy = SourceY(y, rowGutter);
    // The whole source row sy is read once, then columns are picked from it. An empty source
    // leaves a single zero pixel to read.
    std::vector<uint32_t> row(size_t(std::max(m_source.Width(), 1)));
    if (m_source.Width() > 0 && m_source.Height() > 0)
        m_source.GetPixels(reinterpret_cast<uint8_t*>(row.data()), row.size() * 4,
                           m_source.Width(), sy, 0, 0);
    for (int32_t i = 0; i < count; ++i) {
        bool colGutter = false;
        int32_t sx = SourceX(x + i, colGutter);
        uint32_t p = row[size_t(std::clamp(sx, 0, int32_t(row.size()) - 1))];
        // Gutter pixels keep their colour with alpha 0. opaque forces alpha 255 on frame pixels
        // only, so gutters stay transparent.
        out[i] = rowGutter || colGutter ? p & 0x00FFFFFFu : opaque ? p | 0xFF000000u : p;
    }
}

}  // namespace vix
