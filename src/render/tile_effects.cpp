/*
 * Cuts triangles along a grid of cells and hands each cell's pieces to that cell's tile.
 * TXSeparator clips each polygon against ascending boundaries on one axis, giving every zone its
 * own piece. T2DSeparator splits first by rows, then splits each row's pieces by columns into a
 * per-row splitter whose cells gather pieces until they are reset. TMultiTile takes triangles
 * between BeginTriangles and EndTriangles, then fans each cell's polygons back into triangles for
 * the tiles that TEffController creates on first use. The controller's grid must be set before
 * either of them is reached.
 */
#include "render/tile_effects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/exceptions.h"
#include "base/log.h"

namespace vix {

namespace {

// Initial capacities reserved for each cell's vertices and polygon ends.
constexpr size_t kCellVertices = 32;
constexpr size_t kCellPolygons = 8;

float Along(const TSplitVertex& v, int axis) {
    return axis == 0 ? v.x : v.y;
}

}  // namespace

// ---- TSplitCell ----

TSplitCell::TSplitCell() {
    m_vertices.reserve(kCellVertices);
    m_ends.reserve(kCellPolygons);
}

void TSplitCell::Reset() {
    m_vertices.clear();
    m_ends.clear();
}

void TSplitCell::ClosePolygon() {
    // m_ends holds each polygon's end offset into m_vertices. A close with no new vertices since
    // the last end adds nothing, so a zone the polygon never reached gets no empty polygon.
    const int last = m_ends.empty() ? 0 : m_ends.back();
    if (VertexCount() > last) m_ends.push_back(VertexCount());
}

std::span<const TSplitVertex> TSplitCell::Polygon(int i) const {
    // Polygon i spans from the previous end (0 for the first polygon) to its own end.
    const int begin = i == 0 ? 0 : m_ends[i - 1];
    return {m_vertices.data() + begin, static_cast<size_t>(m_ends[i] - begin)};
}

// ---- TXSeparator ----

void TXSeparator::SetBoundaries(std::span<const float> boundaries) {
    VIX_ASSERT(boundaries.size() >= 2, "TXSeparator: fewer than two boundaries");
    m_bounds.clear();
    // The ±FLT_MAX sentinels put every finite coordinate inside some zone. n boundaries give n + 1
    // zones, two of them outside the grid. Boundaries must be finite and strictly ascending.
    m_bounds.push_back(-FLT_MAX);
    for (float b : boundaries) {
        VIX_ASSERT(std::isfinite(b) && b > m_bounds.back(), "TXSeparator: boundaries not ascending");
        m_bounds.push_back(b);
    }
    m_bounds.push_back(FLT_MAX);
    m_zones.assign(m_bounds.size() - 1, TSplitCell());
}

int TXSeparator::ZoneCode(float v) const {
    const int last = static_cast<int>(m_bounds.size()) - 1;
    // Even codes 2·z + 2 mean inside zone z, and odd codes 2·k + 1 mean exactly on bound k.
    // Example: boundaries {0, 10} give bounds {−FLT_MAX, 0, 10, FLT_MAX}, so v = 5 yields 4 (zone
    // 1), v = 0 yields 3 (bound 1) and v = −5 yields 2 (zone 0).
    const int above = static_cast<int>(std::upper_bound(m_bounds.begin(), m_bounds.end(), v) -
                                       m_bounds.begin());
    VIX_ASSERT(above >= 1, "TXSeparator: coordinate off the grid");
    if (above > last) return 2 * last + 1;  // exactly on the upper sentinel
    const int zone = above - 1;
    return v == m_bounds[zone] ? 2 * zone + 1 : 2 * zone + 2;
}

void TXSeparator::Reset() {
    for (TSplitCell& c : m_zones) c.Reset();
}

void TXSeparator::Emit(const TSplitVertex& v, int code) {
    const int zones = static_cast<int>(m_zones.size());
    if (code % 2 == 0) {
        // Code 2·z + 2 maps back to zone z.
        m_zones[code / 2 - 1].Add(v);
    } else {
        // On a boundary: both neighbouring zones get the point.
        const int upper = (code - 1) / 2;
        // Bound k lies between zones k − 1 and k. A sentinel has only one zone beside it, hence
        // the range checks.
        if (upper - 1 >= 0) m_zones[upper - 1].Add(v);
        if (upper < zones) m_zones[upper].Add(v);
    }
    ++m_emitted;
}

void TXSeparator::Cross(const TSplitVertex& a, const TSplitVertex& b, int from, int to) {
    // Interpolate from the edge's lower end, so the edge shared by two neighbouring polygons
    // (walked in opposite directions) gives the same points on both sides.
    const bool aLow = Along(a, m_axis) <= Along(b, m_axis);
    const TSplitVertex& lo = aLow ? a : b;
    const TSplitVertex& hi = aLow ? b : a;
    const float length = Along(hi, m_axis) - Along(lo, m_axis);
    const float otherLo = m_axis == 0 ? lo.y : lo.x;
    const float otherHi = m_axis == 0 ? hi.y : hi.x;
    const float otherSlope = length > 0 ? (otherHi - otherLo) / length : 0;
    const float valueSlope = length > 0 ? (hi.value - lo.value) / length : 0;
    auto crossing = [&](int odd) {
        // An odd code names bound (odd − 1) / 2. The point's value is interpolated linearly along
        // the edge like its other coordinate.
        const float at = m_bounds[(odd - 1) / 2];
        const float d = at - Along(lo, m_axis);
        TSplitVertex p;
        p.value = lo.value + d * valueSlope;
        if (m_axis == 0) {
            p.x = at;
            p.y = otherLo + d * otherSlope;
        } else {
            p.y = at;
            p.x = otherLo + d * otherSlope;
        }
        Emit(p, odd);
    };
    if (from < to) {
        // Only bounds strictly between the two codes are crossed. From 2 (zone 0) to 6 (zone 2)
        // gives 3 and 5. Starting on bound code 3 skips that bound, because the vertex itself was
        // already emitted there, and gives only 5.
        for (int odd = from % 2 == 0 ? from + 1 : from + 2; odd < to; odd += 2) crossing(odd);
    } else {
        for (int odd = from % 2 == 0 ? from - 1 : from - 2; odd > to; odd -= 2) crossing(odd);
    }
}

void TXSeparator::SplitPolygon(std::span<const TSplitVertex> polygon) {
    // Reset for each polygon, so the counter covers only this polygon's points.
    m_emitted = 0;
    if (polygon.empty()) return;
    int firstCode = 0;
    int prevCode = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const int code = ZoneCode(Along(polygon[i], m_axis));
        if (i == 0) {
            firstCode = code;
        } else if (code != prevCode) {
            // Crossing points are emitted between the two vertices, so each zone keeps its points
            // in the polygon's winding order.
            Cross(polygon[i - 1], polygon[i], prevCode, code);
        }
        Emit(polygon[i], code);
        prevCode = code;
    }
    // The closing edge, from the last vertex back to the first, is crossed as well.
    if (prevCode != firstCode) Cross(polygon.back(), polygon.front(), prevCode, firstCode);
    // Each zone closes its piece; zones the polygon missed stay unchanged.
    for (TSplitCell& c : m_zones) c.ClosePolygon();
}

// ---- T2DSeparator ----

void T2DSeparator::SetGrid(std::span<const float> columns, std::span<const float> rows) {
    // The splitter itself cuts along the row bounds. Its row cells are then fed to one column
    // splitter per row.
    SetBoundaries(rows);
    m_rows = static_cast<int>(rows.size()) - 1;
    m_columns = static_cast<int>(columns.size()) - 1;
    m_rowSplitters.clear();
    for (int r = 0; r < m_rows; ++r) {
        // Axis 0, so each row's pieces are cut at the column bounds.
        auto row = MakeOwn<TXSeparator>(0);
        row->SetBoundaries(columns);
        m_rowSplitters.push_back(std::move(row));
    }
}

void T2DSeparator::AddTriangle(const TSplitVertex& a, const TSplitVertex& b,
                               const TSplitVertex& c) {
    const TSplitVertex tri[3] = {a, b, c};
    SplitPolygon(tri);
    for (int r = 0; r < m_rows; ++r) {
        TSplitCell& rowCell = Cell(r);
        // Column splitters keep gathering pieces across triangles until ResetAll. The Reset below
        // clears only the row-level cells, ready for the next triangle.
        for (int i = 0; i < rowCell.PolygonCount(); ++i) m_rowSplitters[r]->SplitPolygon(rowCell.Polygon(i));
    }
    Reset();
}

void T2DSeparator::ResetAll() {
    Reset();
    for (auto& row : m_rowSplitters) row->Reset();
}

// ---- TMultiTile ----

TMultiTile::TMultiTile(TEffController& controller, const TRect& rect)
    : TEffTile(controller, rect, -1, -1) {
    // The grid bounds are read from the controller once, here. SetGrid drops this tile, so a new
    // grid gets a new tile.
    m_splitter.SetGrid(controller.ColumnBounds(), controller.RowBounds());
}

void TMultiTile::BeginTriangles(int countHint, bool textured) {
    m_textured = textured;
    // Clears the pieces left from any earlier batch.
    m_splitter.ResetAll();
}

void TMultiTile::AddTriangles(const TEffVertex (&v)[3]) {
    for (const TEffVertex& p : v) {
        // A triangle with any non-finite coordinate or value is dropped whole. Only the first drop
        // is logged.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.value)) {
            if (m_dropped++ == 0) LogWrite("Tile grid: a triangle with a non-finite vertex dropped");
            return;
        }
    }
    m_splitter.AddTriangle({v[0].x, v[0].y, v[0].value}, {v[1].x, v[1].y, v[1].value},
                           {v[2].x, v[2].y, v[2].value});
}

void TMultiTile::AddTriangles2(const TEffVertex (&)[3], uint32_t) {
    VIX_ASSERT(false, "Not Supported Yet");
}

void TMultiTile::AddTexturedTriangles(const TEffTexVertex (&)[3]) {
    VIX_ASSERT(false, "Not Supported Yet");
}

void TMultiTile::EndTriangles() {
    for (int r = 0; r < m_splitter.Rows(); ++r) {
        for (int c = 0; c < m_splitter.Columns(); ++c) {
            TSplitCell& cell = m_splitter.Cell2D(c, r);
            int triangles = 0;
            for (int i = 0; i < cell.PolygonCount(); ++i)
                triangles += std::max<int>(0, static_cast<int>(cell.Polygon(i).size()) - 2);
            if (triangles == 0) continue;
            TEffTile& tile = controller.Tile(c, r);
            tile.BeginTriangles(triangles, m_textured);
            for (int i = 0; i < cell.PolygonCount(); ++i) {
                const auto poly = cell.Polygon(i);
                for (size_t k = 1; k + 1 < poly.size(); ++k) {
                    // A triangle clipped by straight bounds stays convex, so the fan from its
                    // first vertex covers the piece. The third field of each vertex is zero.
                    const TEffVertex tri[3] = {{poly[0].x, poly[0].y, 0, poly[0].value},
                                               {poly[k].x, poly[k].y, 0, poly[k].value},
                                               {poly[k + 1].x, poly[k + 1].y, 0, poly[k + 1].value}};
                    tile.AddTriangles(tri);
                }
            }
            tile.EndTriangles();
        }
    }
    // Leaves the splitters empty for the next batch.
    m_splitter.ResetAll();
}

// ---- TEffController ----

void TEffController::SetGrid(std::vector<float> columns, std::vector<float> rows) {
    VIX_ASSERT(columns.size() >= 2 && rows.size() >= 2, "TEffController: empty grid");
    // The whole-grid tile and the cell tiles were built from the old bounds, so they are dropped.
    // Cell tiles are made again on request.
    m_whole.reset();
    m_tiles.clear();
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    m_tiles.resize(static_cast<size_t>(Columns()) * static_cast<size_t>(Rows()));
}

TEffTile& TEffController::Tile(int column, int row) {
    VIX_ASSERT(column >= 0 && column < Columns() && row >= 0 && row < Rows(),
               "TEffController: tile outside the grid");
    // Tiles are stored row by row.
    OwnPtr<TEffTile>& slot = m_tiles[static_cast<size_t>(row) * Columns() + column];
    if (!slot) {
        // The cell's bounds, truncated to whole pixels; the right and bottom edges are the next
        // bounds.
        const TRect rect{static_cast<int>(m_columns[column]), static_cast<int>(m_rows[row]),
                         static_cast<int>(m_columns[column + 1]),
                         static_cast<int>(m_rows[row + 1])};
        // A tile is created only on its first request.
        slot = CreateTile(rect, column, row);
    }
    return *slot;
}

TMultiTile& TEffController::WholeGrid() {
    if (!m_whole) {
        // Spans from the first bound to the last on both axes.
        const TRect rect{static_cast<int>(m_columns.front()), static_cast<int>(m_rows.front()),
                         static_cast<int>(m_columns.back()), static_cast<int>(m_rows.back())};
        m_whole = MakeOwn<TMultiTile>(*this, rect);
    }
    return *m_whole;
}

void TEffController::Cleanup() {
    // The tiles are released before the base cleanup runs.
    m_whole.reset();
    m_tiles.clear();
    TCommonObject::Cleanup();
}

}  // namespace vix
