// How pictures and render targets are cut into textures: tile size lists for render targets,
// the cutting of a picture level into textures with one-texel borders, and the sprite-sheet view
// that puts a gutter around every frame. Plain geometry and pixel copies, no GL.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"

namespace vix {

class TBitmap;

// The powers of two minSize, 2·minSize, … up to maxSize (none when maxSize < minSize).
std::vector<int32_t> AllowedSizes(int32_t minSize, int32_t maxSize);
// Cuts length into piece sizes from allowed (ascending): greedily the largest size not above
// what remains (the smallest when all are above, so the last piece may reach past the length),
// then equal last pieces merge while their double is allowed.
std::vector<int32_t> SplitLength(int32_t length, const std::vector<int32_t>& allowed);

// One texture of a cut picture. area: the source pixels it holds, border texels included (so it
// may start at -1 and reach one past the source); its texture is area's size.
struct TTileArea {
    TRect area;
    bool leftEdge = false, topEdge = false, rightEdge = false, bottomEdge = false;
    // The source pixels the tile stands for (area less its one-texel border).
    TRect Inner() const { return {area.left + 1, area.top + 1, area.right - 1, area.bottom - 1}; }
};

// Cuts a width × height source into textures of at most maxTexture texels a side (at least 3),
// each with a one-texel border: neighbours overlap by two texels. Row by row, left to right.
std::vector<TTileArea> CutIntoTiles(int32_t width, int32_t height, int32_t maxTexture);

// A 32-bit bitmap read as a sprite sheet with a one-pixel gutter around every frame: frame
// (c, r) lies at x = c·(frameWidth + 2) + 1, y = r·(frameHeight + 2) + 1; a gutter repeats the
// frame's outer column or row with alpha 0. Columns and rows are clamped to 1..width/height.
class TTileBitmap {
public:
    TTileBitmap(const TBitmap& source, int32_t columns, int32_t rows);
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t FrameWidth() const { return m_frameW; }
    int32_t FrameHeight() const { return m_frameH; }
    int32_t Columns() const { return m_columns; }
    int32_t Rows() const { return m_rows; }
    // Where frame (column, row) starts in the padded layout.
    TPoint FrameOrigin(int32_t column, int32_t row) const {
        return {column * (m_frameW + 2) + 1, row * (m_frameH + 2) + 1};
    }
    // Copies count pixels (0xAARRGGBB) of padded row y from column x into out; reading outside
    // the padded size raises. opaque: frame pixels get alpha 255 (a sheet without alpha).
    void ReadRow(int32_t y, int32_t x, int32_t count, uint32_t* out, bool opaque = false) const;

private:
    // The source pixel a padded coordinate shows (gutter: the frame's nearest) and whether it is
    // a gutter.
    int32_t SourceX(int32_t x, bool& gutter) const;
    int32_t SourceY(int32_t y, bool& gutter) const;

    const TBitmap& m_source;
    int32_t m_columns, m_rows, m_frameW, m_frameH, m_width, m_height;
};

}  // namespace vix
