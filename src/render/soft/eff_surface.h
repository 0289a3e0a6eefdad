// The software renderer's frame surfaces: 32-bit top-down pixels (memory B, G, R, A; alpha is
// always 0xFF) split into 8×8 cells that carry the incremental bookkeeping.
//
// Threads: a surface is used by one frame at a time; the drawer's band workers write disjoint
// cell rows of it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "base/huge_pages.h"

namespace vix {

struct TEffCell {
    bool dirty = false;    // must be re-rasterised and re-shown
    bool invalid = false;  // the window lost this area: re-show it
    int32_t owner = -1;    // index of the topmost opaque quad covering the whole cell
};

class TGdiEffSurface {
public:
    static constexpr int kCell = 8;
    static constexpr int kMaxSide = 16384;

    // Opaque black; sizes outside 1..kMaxSide are an error (EAbort).
    TGdiEffSurface(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int CellCols() const { return m_cols; }
    int CellRows() const { return m_rows; }
    TRect Bounds() const { return {0, 0, m_width, m_height}; }

    uint32_t* Row(int y) { return m_pixels.data() + size_t(y) * size_t(m_width); }
    const uint32_t* Row(int y) const { return m_pixels.data() + size_t(y) * size_t(m_width); }
    TEffCell& Cell(int cx, int cy) { return m_cells[size_t(cy) * size_t(m_cols) + size_t(cx)]; }
    const TEffCell& Cell(int cx, int cy) const {
        return m_cells[size_t(cy) * size_t(m_cols) + size_t(cx)];
    }
    // The pixel rectangle of a cell (clipped to the surface).
    TRect CellRect(int cx, int cy) const;

    bool fullRedraw = false;  // the transition code wants the whole surface treated as changed

    // Cell operations, all clipped to the surface.
    void MarkDirty(const TRect& r);                     // cells intersecting r
    void ClearDirtyTopLeft(const TRect& r);             // cells whose top-left lies in r
    void SetOwnerTopLeft(const TRect& r, int32_t owner);
    void MarkInvalid(const TRect& r);                   // cells intersecting r
    void ResetCells();                                  // dirty, invalid off; owner -1
    void MarkAllDirty();
    bool AnyDirty() const;
    int DirtyCount() const;

    void Fill(const TRect& r, uint32_t argb);
    // Copies each row-run of dirty cells into dst (same size) and resets the cells.
    void CopyDirtyTo(TGdiEffSurface& dst);
    // Copies one cell's pixels into dst (same size).
    void CopyCellTo(TGdiEffSurface& dst, int cx, int cy) const;
    // Copies whole pixel rows [x0, x1) of a cell row into dst.
    void CopyCellRun(TGdiEffSurface& dst, int cy, int cx0, int cx1) const;

private:
    // Cell index range intersecting r, false when empty.
    bool CellSpan(const TRect& r, int& cx0, int& cy0, int& cx1, int& cy1) const;
    bool TopLeftSpan(const TRect& r, int& cx0, int& cy0, int& cx1, int& cy1) const;

    int m_width, m_height, m_cols, m_rows;
    THugeVector<uint32_t> m_pixels;
    std::vector<TEffCell> m_cells;
};

// The S-curve of soft edges and roll shading: S[i] = i·i div 128, S[255 − i] = 255 − S[i].
const uint8_t* SCurve();

}  // namespace vix
