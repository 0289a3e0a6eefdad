/*
 * Implements the cell-split frame surface: the constructor sizes a pixel array and a cell array,
 * two span helpers turn pixel rectangles into half-open cell index ranges, and the mark functions
 * set per-cell flags over those ranges. CopyDirtyTo sends the dirty cells' pixels to a same-size
 * surface and then resets every cell's flags and owner. SCurve builds its lookup table once, on
 * first call.
 */
#include "render/soft/eff_surface.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/exceptions.h"

namespace vix {

TGdiEffSurface::TGdiEffSurface(int width, int height) : m_width(width), m_height(height) {
    VIX_ASSERT(width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide,
               "TGdiEffSurface: bad size");
    // Rounded up so a partial edge cell exists: width 20 gives 3 columns, the last 4 pixels wide
    // (CellRect clips it).
    m_cols = (width + kCell - 1) / kCell;
    m_rows = (height + kCell - 1) / kCell;
    m_pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
    m_cells.assign(size_t(m_cols) * size_t(m_rows), TEffCell{});
}

TRect TGdiEffSurface::CellRect(int cx, int cy) const {
    return {cx * kCell, cy * kCell, std::min(cx * kCell + kCell, m_width),
            std::min(cy * kCell + kCell, m_height)};
}

bool TGdiEffSurface::CellSpan(const TRect& r, int& cx0, int& cy0, int& cx1, int& cy1) const {
    TRect c = r.Intersect(Bounds());
    if (c.IsEmpty()) return false;
    cx0 = c.left / kCell;
    cy0 = c.top / kCell;
    // Exclusive end: right is exclusive, so right − 1 is the last covered pixel; left 5, right 17
    // gives cells 0 to 2.
    cx1 = (c.right - 1) / kCell + 1;
    cy1 = (c.bottom - 1) / kCell + 1;
    return true;
}

bool TGdiEffSurface::TopLeftSpan(const TRect& r, int& cx0, int& cy0, int& cx1, int& cy1) const {
    // Cells whose corner (8cx, 8cy) satisfies left <= 8cx < right, likewise rows.
    auto first = [](int v) { return v <= 0 ? 0 : (v + kCell - 1) / kCell; };
    auto last = [](int v) { return v <= 0 ? 0 : (v - 1) / kCell + 1; };
    // Rounds starts up and ends down, so only cells whose corner lies inside r count: left 5,
    // right 17 gives cells 1 and 2 (corners 8 and 16). Negative or zero edges map to cell 0.
    cx0 = first(r.left);
    cy0 = first(r.top);
    cx1 = std::min(last(r.right), m_cols);
    cy1 = std::min(last(r.bottom), m_rows);
    return cx0 < cx1 && cy0 < cy1;
}

void TGdiEffSurface::MarkDirty(const TRect& r) {
    int x0, y0, x1, y1;
    if (!CellSpan(r, x0, y0, x1, y1)) return;
    for (int cy = y0; cy < y1; ++cy)
        for (int cx = x0; cx < x1; ++cx) Cell(cx, cy).dirty = true;
}

// Cells only partly inside r keep their dirty mark, since their top-left corner lies outside r.
void TGdiEffSurface::ClearDirtyTopLeft(const TRect& r) {
    int x0, y0, x1, y1;
    if (!TopLeftSpan(r, x0, y0, x1, y1)) return;
    for (int cy = y0; cy < y1; ++cy)
        for (int cx = x0; cx < x1; ++cx) Cell(cx, cy).dirty = false;
}

void TGdiEffSurface::SetOwnerTopLeft(const TRect& r, int32_t owner) {
    int x0, y0, x1, y1;
    if (!TopLeftSpan(r, x0, y0, x1, y1)) return;
    for (int cy = y0; cy < y1; ++cy)
        for (int cx = x0; cx < x1; ++cx) Cell(cx, cy).owner = owner;
}

void TGdiEffSurface::MarkInvalid(const TRect& r) {
    int x0, y0, x1, y1;
    if (!CellSpan(r, x0, y0, x1, y1)) return;
    for (int cy = y0; cy < y1; ++cy)
        for (int cx = x0; cx < x1; ++cx) Cell(cx, cy).invalid = true;
}

void TGdiEffSurface::ResetCells() { std::fill(m_cells.begin(), m_cells.end(), TEffCell{}); }

void TGdiEffSurface::MarkAllDirty() {
    for (TEffCell& c : m_cells) {
        c.dirty = true;
        // The owner is dropped too, so no cell keeps a covering quad for this pass.
        c.owner = -1;
    }
}

bool TGdiEffSurface::AnyDirty() const {
    return std::any_of(m_cells.begin(), m_cells.end(), [](const TEffCell& c) { return c.dirty; });
}

int TGdiEffSurface::DirtyCount() const {
    return int(std::count_if(m_cells.begin(), m_cells.end(),
                             [](const TEffCell& c) { return c.dirty; }));
}

void TGdiEffSurface::Fill(const TRect& r, uint32_t argb) {
    TRect c = r.Intersect(Bounds());
    if (c.IsEmpty()) return;
    for (int y = c.top; y < c.bottom; ++y) std::fill(Row(y) + c.left, Row(y) + c.right, argb);
}

void TGdiEffSurface::CopyCellRun(TGdiEffSurface& dst, int cy, int cx0, int cx1) const {
    int x0 = cx0 * kCell, x1 = std::min(cx1 * kCell, m_width);
    int y0 = cy * kCell, y1 = std::min(y0 + kCell, m_height);
    for (int y = y0; y < y1; ++y)
        std::memcpy(dst.Row(y) + x0, Row(y) + x0, size_t(x1 - x0) * 4);
}

void TGdiEffSurface::CopyCellTo(TGdiEffSurface& dst, int cx, int cy) const {
    CopyCellRun(dst, cy, cx, cx + 1);
}

void TGdiEffSurface::CopyDirtyTo(TGdiEffSurface& dst) {
    VIX_ASSERT(dst.m_width == m_width && dst.m_height == m_height,
               "TGdiEffSurface: copy between different sizes");
    for (int cy = 0; cy < m_rows; ++cy) {
        int cx = 0;
        while (cx < m_cols) {
            if (!Cell(cx, cy).dirty) {
                ++cx;
                continue;
            }
            // Adjacent dirty cells in a row are merged so each pixel row of the run is one memcpy.
            int start = cx;
            while (cx < m_cols && Cell(cx, cy).dirty) ++cx;
            CopyCellRun(dst, cy, start, cx);
        }
    }
    // Clears invalid flags and owners as well, not just dirty, for every cell, copied or not.
    ResetCells();
}

const uint8_t* SCurve() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 128; ++i) {
            // Quadratic ease in the lower half, mirrored into the upper: i = 64 gives 32 and
            // t[191] = 223; i = 127 gives 126 and t[128] = 129.
            t[size_t(i)] = uint8_t(i * i / 128);
            t[size_t(255 - i)] = uint8_t(255 - i * i / 128);
        }
        return t;
    }();
    return table.data();
}

}  // namespace vix
