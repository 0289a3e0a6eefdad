// The GL-free half of accelerated transitions: the tile grid a slide is rendered into, the
// splitter that cuts frame-space triangles along the grid lines, and the fan that feeds each
// piece to its tile. Nothing here touches a graphics device; the drawer derives a controller and
// tiles that turn the calls below into GL triangles.
//
// Threads: a controller and its tiles belong to one thread at a time (the drawing thread while
// a transition draws). Nothing here locks.
//
// Units: frame pixels of the drawer's back buffer (x right, y down), depth z in pixels (positive
// away from the viewer), value 0..255.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/geometry.h"
#include "base/object.h"

namespace vix {

// One vertex as a tile receives it. Through AddTriangles the value is the vertex alpha
// (coverage of the tile's slide); through AddTexturedTriangles it is a grey (v, v, v, 255) that
// modulates the texture.
struct TEffVertex {
    float x = 0, y = 0;
    float z = 0;
    float value = 0;
};

// A vertex with its own texture position: (u, v) is the frame pixel of the tile's slide shown at
// (x, y, z). Used by geometry that moves the slide (roll, flip, swap).
struct TEffTexVertex {
    TEffVertex pos;
    float u = 0, v = 0;
};

// What the splitter carries: position and value (depth stays 0 on that path).
struct TSplitVertex {
    float x = 0, y = 0, value = 0;
};

// One grid cell of a splitter: the convex pieces that fell into it, vertices back to back.
// Reset keeps the memory, so a frame after the first allocates nothing.
class TSplitCell {
public:
    TSplitCell();
    void Reset();
    void Add(const TSplitVertex& v) { m_vertices.push_back(v); }
    // Ends the current polygon when vertices came since the last end.
    void ClosePolygon();
    int PolygonCount() const { return static_cast<int>(m_ends.size()); }
    // The vertices of polygon i.
    std::span<const TSplitVertex> Polygon(int i) const;
    int VertexCount() const { return static_cast<int>(m_vertices.size()); }

private:
    std::vector<TSplitVertex> m_vertices;
    std::vector<int> m_ends;  // one past each polygon's last vertex
};

// Splits closed polygons along one axis at ascending boundaries. Cells beyond the first and
// last boundary exist too (the sentinel cells): what falls there lies off the grid and is not
// handed out. Cell(k) for k in 0..Cells()-1 is the grid cell between boundaries k and k + 1.
class TXSeparator : public TCommonObject {
public:
    // axis 0 cuts along x (interpolating y and the value), 1 along y.
    explicit TXSeparator(int axis = 0) : m_axis(axis) {}
    // At least two ascending finite boundaries.
    void SetBoundaries(std::span<const float> boundaries);
    int Cells() const { return static_cast<int>(m_bounds.size()) - 3; }
    // Zones count from the sentinel zone before the first boundary (zone j is grid cell j - 1):
    // 2j + 2 lies strictly inside zone j, 2j + 1 on its lower bound, 2j + 3 on its upper one.
    int ZoneCode(float v) const;
    // Adds the pieces of one closed polygon (finite vertices) to the cells.
    void SplitPolygon(std::span<const TSplitVertex> polygon);
    TSplitCell& Cell(int k) { return m_zones[k + 1]; }
    void Reset();

private:
    void Emit(const TSplitVertex& v, int code);
    void Cross(const TSplitVertex& a, const TSplitVertex& b, int from, int to);

    int m_axis;
    std::vector<float> m_bounds;  // sentinel, the boundaries, sentinel
    std::vector<TSplitCell> m_zones;
    int m_emitted = 0;
};

// Splits along y into rows, then each row along x into columns.
class T2DSeparator : public TXSeparator {
public:
    T2DSeparator() : TXSeparator(1) {}
    void SetGrid(std::span<const float> columns, std::span<const float> rows);
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }
    // Adds one triangle (finite vertices) to the cells it covers.
    void AddTriangle(const TSplitVertex& a, const TSplitVertex& b, const TSplitVertex& c);
    TSplitCell& Cell2D(int column, int row) { return m_rowSplitters[row]->Cell(column); }
    void ResetAll();

private:
    std::vector<OwnPtr<TXSeparator>> m_rowSplitters;
    int m_columns = 0;
    int m_rows = 0;
};

class TEffController;

// One tile of the grid: the drawer's render target of that part of the slide. A batch is
// BeginTriangles, any number of the Add forms, EndTriangles.
class TEffTile : public TCommonObject {
public:
    TEffTile(TEffController& controller, const TRect& rect, int column, int row)
        : controller(controller), rect(rect), column(column), row(row) {}

    // textured: the triangles sample the tile's slide; otherwise they are flat colour.
    virtual void BeginTriangles(int countHint, bool textured) = 0;
    // Frame-space triangle; the texture is sampled at the vertex position; value is alpha.
    virtual void AddTriangles(const TEffVertex (&v)[3]) = 0;
    // Untextured triangle of one colour (0xAARRGGBB): black ground, a roll's back colour.
    virtual void AddTriangles2(const TEffVertex (&v)[3], uint32_t argb) = 0;
    // Textured triangle with its own texture positions; value is a grey, alpha 255.
    virtual void AddTexturedTriangles(const TEffTexVertex (&v)[3]) = 0;
    virtual void EndTriangles() = 0;

    TEffController& controller;
    const TRect rect;
    const int column;
    const int row;
};

// The tile that spans the whole grid: triangles given to it are cut along the grid and each
// piece goes to its own tile as a fan. Only AddTriangles is supported.
class TMultiTile : public TEffTile {
public:
    TMultiTile(TEffController& controller, const TRect& rect);
    void BeginTriangles(int countHint, bool textured) override;
    // A triangle with a non-finite coordinate or value is dropped (logged once per tile).
    void AddTriangles(const TEffVertex (&v)[3]) override;
    void AddTriangles2(const TEffVertex (&v)[3], uint32_t argb) override;
    void AddTexturedTriangles(const TEffTexVertex (&v)[3]) override;
    void EndTriangles() override;
    int64_t DroppedTriangles() const { return m_dropped; }

private:
    T2DSeparator m_splitter;
    bool m_textured = true;
    int64_t m_dropped = 0;
};

// The tile grid. Derived controllers make the tiles (CreateTile) and say where the slide lies
// (GetArea, frame pixels).
class TEffController : public TCommonObject {
public:
    // Ascending boundaries, at least two each; frees the old tiles.
    void SetGrid(std::vector<float> columns, std::vector<float> rows);
    int Columns() const { return static_cast<int>(m_columns.size()) - 1; }
    int Rows() const { return static_cast<int>(m_rows.size()) - 1; }
    const std::vector<float>& ColumnBounds() const { return m_columns; }
    const std::vector<float>& RowBounds() const { return m_rows; }
    // Made on first use with the truncated boundaries; outside the grid: an assertion.
    TEffTile& Tile(int column, int row);
    // The tile covering the whole grid, made on first use.
    TMultiTile& WholeGrid();

    virtual TRect GetArea() = 0;

protected:
    void Cleanup() override;
    virtual OwnPtr<TEffTile> CreateTile(const TRect& rect, int column, int row) = 0;

private:
    std::vector<float> m_columns;
    std::vector<float> m_rows;
    std::vector<OwnPtr<TEffTile>> m_tiles;  // row by row
    OwnPtr<TMultiTile> m_whole;
};

}  // namespace vix
