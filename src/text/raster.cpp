/*
 * Scan-converts filled paths into a 32-bit bitmap. FillPath checks the path's commands, maps each
 * point through the optional transform, flattens curves into line points and hands them to
 * TOutline. TOutline keeps each non-horizontal segment as an edge in 1/16-pixel units, stored from
 * its top down, and sorts the edges by their top. TRasterizer walks 16 sub-rows per pixel row,
 * keeps the edges crossing each sub-row ordered by x, and counts every pixel's covered sub-samples
 * by the non-zero or even-odd rule. Each finished row goes through the outline's span callback to
 * PaintSpan, which scales the paint colour's alpha by the coverage and blends it in; BeginPaint
 * must precede FillPath, and EndPaint hands the bitmap over.
 */
#include "text/raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/exceptions.h"
#include "imaging/bitmap_ops.h"
#include "imaging/pixel_format.h"

namespace vix {

namespace {

// Clamped before the conversion: a float outside int32 is undefined behaviour to convert.
int32_t ClampToInt32(double v) {
    // NaN fails every comparison, so it is caught before the range tests.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483647.0) return -INT32_MAX;
    return int32_t(std::lround(v));
}

}  // namespace

int32_t SubPixel(float v) {
    return ClampToInt32(double(v) * 16.0);
}

// ---- TOutline ----

TOutline::TOutline() {
    m_edges.reserve(16);
}

void TOutline::Reset() {
    m_edges.clear();
    m_sorted.clear();
    m_closed = true;
    m_overflowed = false;
}

void TOutline::MoveTo(TVec2 point) {
    // A move while a contour is open closes that contour with an edge back to its start.
    if (!m_closed) AddPoint(m_start);
    m_start = point;
    m_lastX = SubPixel(point.x);
    m_lastY = SubPixel(point.y);
    m_closed = false;
}

void TOutline::AddPoint(TVec2 point) {
    VIX_ASSERT(!m_closed, "TOutline.AddPoint Error: No Start Point or Closed Outline");
    const int32_t x = SubPixel(point.x), y = SubPixel(point.y);
    const int32_t px = m_lastX, py = m_lastY;
    m_lastX = x;
    // The last point advances even when the segment is skipped or dropped, so the next edge starts
    // where this one ended.
    m_lastY = y;
    if (y == py) return;  // horizontal: covers nothing
    if (int(m_edges.size()) >= kMaxOutlineEdges) {
        m_overflowed = true;
        return;
    }
    TEdge e;
    if (y > py) {  // going down: the upper end is the previous point
        e.x0 = px, e.y0 = py, e.direction = -1;
        // Example: (0,0) to (1,2) px is (0,0) to (16,32) in sub-pixels, giving y0 0, dy 32, slope
        // 0.5 and direction -1. In both branches the edge keeps its upper end.
        e.dy = uint32_t(int64_t(y) - py);
        e.slope = float(double(int64_t(x) - px) / double(int64_t(y) - py));
    } else {
        e.x0 = x, e.y0 = y, e.direction = 1;
        e.dy = uint32_t(int64_t(py) - y);
        e.slope = float(double(int64_t(px) - x) / double(int64_t(py) - y));
    }
    e.x = e.x0;
    m_edges.push_back(e);
}

void TOutline::Close() {
    if (m_closed) return;
    AddPoint(m_start);
    m_sorted.resize(m_edges.size());
    for (size_t i = 0; i < m_sorted.size(); ++i) m_sorted[i] = int32_t(i);
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [this](int32_t a, int32_t b) { return m_edges[size_t(a)].y0 < m_edges[size_t(b)].y0; });
    m_closed = true;
}

// ---- TRasterizer ----

void TRasterizer::CoverSpan(int32_t a, int32_t b) {
    // Adds columns [a, b) of one sub-row; p and q are the first and last pixels touched, f and e
    // the sub-columns inside them.
    if (b <= a) return;
    const int p = a >> 4, f = a & 15;
    const int q = (b - 1) >> 4, e = (b - 1) & 15;
    if (p == q) {
        m_cells[size_t(p)] = uint16_t(m_cells[size_t(p)] + e - f + 1);
    } else {
        // Example: a 20, b 70: pixel 1 gets 12 and pixel 4 gets 6, while runs[2] +16 and runs[4]
        // -16 give pixels 2 and 3 16 each at the flush, 50 in all, which is b - a.
        m_cells[size_t(p)] = uint16_t(m_cells[size_t(p)] + 16 - f);
        m_cells[size_t(q)] = uint16_t(m_cells[size_t(q)] + e + 1);
        if (q > p + 1) {  // every cell between gets 16
            m_runs[size_t(p + 1)] += 16;
            m_runs[size_t(q)] -= 16;
        }
    }
    m_first = std::min(m_first, p);
    m_last = std::max(m_last, q);
}

void TRasterizer::Flush(TOutline& outline, int row) {
    if (m_first > m_last) return;
    int32_t run = 0;
    for (int x = m_first; x <= m_last; ++x) {
        // The prefix sum turns the differences into whole-pixel coverage per cell and clears them
        // as it goes; a cell totals at most 16 x 16 = 256.
        run += m_runs[size_t(x)];
        m_runs[size_t(x)] = 0;
        m_cells[size_t(x)] = uint16_t(m_cells[size_t(x)] + run);
    }
    m_runs[size_t(m_last) + 1] = 0;
    outline.onSpan(row, m_cells.data(), m_first, m_last);
    std::fill(m_cells.begin() + m_first, m_cells.begin() + m_last + 1, uint16_t(0));
    m_first = INT_MAX;
    m_last = -1;
}

namespace {

// Edges are nearly in order from one sub-row to the next: insertion sort for the usual few,
// a general sort when many edges are active (crossing edges would make it quadratic).
void SortByX(std::vector<TEdge>& edges) {
    const size_t n = edges.size();
    if (n > 24) {
        std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.x < b.x; });
        return;
    }
    for (size_t i = 1; i < n; ++i) {
        if (edges[i - 1].x <= edges[i].x) continue;
        const TEdge e = edges[i];
        size_t k = i;
        while (k > 0 && edges[k - 1].x > e.x) {
            edges[k] = edges[k - 1];
            --k;
        }
        edges[k] = e;
    }
}

}  // namespace

void TRasterizer::Rasterize(TOutline& outline, int width, int height) {
    // Without a callback or without edges this returns before Close; a side <= 0 returns after it.
    if (!outline.onSpan || outline.EdgeCount() == 0) return;
    outline.Close();
    if (width <= 0 || height <= 0) return;
    // Both products stay far inside int64 and the cell index inside int32 (sides <= 2^27).
    const int64_t clipRight = int64_t(width) * 16, bottom = int64_t(height) * 16;
    m_cells.assign(size_t(width), 0);
    m_runs.assign(size_t(width) + 1, 0);
    m_first = INT_MAX;
    m_last = -1;
    m_active.clear();
    const std::vector<int32_t>& sorted = outline.SortedOrder();
    const size_t n = sorted.size();
    size_t next = 0;
    // Even-odd tests the lowest bit of the winding count; -1 keeps the whole count, so any
    // non-zero count paints.
    const int mask = outline.evenOdd ? 1 : -1;
    int64_t j = std::max<int64_t>(0, outline.Edge(sorted[0]).y0);
    int row = int(std::min(j, bottom) >> 4);
    for (;;) {
        // With no edge active, the sub-rows down to the next edge's top are empty: when that top
        // lies below the current sub-row, the gathered row is flushed and the walk jumps there.
        if (m_active.empty()) {
            if (next >= n) break;
            const int64_t ny = outline.Edge(sorted[next]).y0;
            if (ny > j) {
                Flush(outline, row);
                j = ny;
            }
        }
        if (j >= bottom) break;
        row = int(j >> 4);
        while (next < n && outline.Edge(sorted[next]).y0 <= j) m_active.push_back(outline.Edge(sorted[next++]));
        size_t kept = 0;
        for (size_t i = 0; i < m_active.size(); ++i) {
            TEdge& e = m_active[i];
            const int64_t rowsIn = j - e.y0;
            if (rowsIn >= int64_t(e.dy)) continue;
            // |dx| stays within the edge's own width (< 2^33), so the conversions cannot
            // overflow; rounding halves away from zero.
            const double dx = (double(rowsIn) + 0.5) * double(e.slope);
            const int64_t rdx = dx >= 0 ? int64_t(dx + 0.5) : -int64_t(0.5 - dx);
            // Only the order inside [0, clipRight] matters to the walk.
            e.x = int32_t(std::clamp<int64_t>(rdx + e.x0, -1, clipRight));
            if (kept != i) m_active[kept] = e;
            ++kept;
        }
        m_active.resize(kept);
        SortByX(m_active);
        int32_t r = 0;
        int64_t w = 0;
        int32_t d = 0;
        // w sums the directions of the edges passed, and d is the direction that lifted w off
        // zero, so w * d is the count's magnitude and never negative.
        for (const TEdge& e : m_active) {
            const int32_t x = std::max(e.x, 0);
            if (w == 0) d = e.direction;
            // The span since the previous edge is painted while the count is non-zero (odd for
            // even-odd). A simple contour's two edges give 0 then 1, so only the part between them
            // is painted.
            if (((w * d) & mask) > 0) CoverSpan(r, x);
            r = x;
            if (x >= clipRight) break;
            w += e.direction;
        }
        ++j;
        if ((j & 15) == 0) Flush(outline, row);
    }
    Flush(outline, row);
}

// ---- TRasterHelper ----

TRasterHelper::TRasterHelper()
    : m_rasterizer(MakeOwn<TRasterizer>()), m_outline(MakeOwn<TOutline>()) {
    m_outline->onSpan = [this](int row, const uint16_t* cells, int first, int last) {
        PaintSpan(row, cells, first, last);
    };
}

void TRasterHelper::Cleanup() {
    if (m_bitmap) {
        m_bitmap.reset();
        ReportAssertion("Previous TRasterHelper.BeginPaint not Closed", __FILE__, __LINE__, false);
    }
    TCommonObject::Cleanup();
}

void TRasterHelper::SetPointTransform(TPointTransform transform) {
    m_transform = std::move(transform);
}

void TRasterHelper::BeginPaint(int width, int height) {
    // The background is the paint colour at alpha 0: 0xFF102030 gives 0x00102030.
    BeginPaint(width, height, paintColor & 0x00FFFFFFu);
}

void TRasterHelper::BeginPaint(int width, int height, uint32_t background) {
    VIX_ASSERT(!m_bitmap, "Previous TRasterHelper.BeginPaint not Closed");
    VIX_ASSERT(width > 0 && height > 0, "TRasterHelper.BeginPaint: W or H = 0");
    m_bitmap = NewSysBitmap(width, height, FormatA8R8G8B8());
    for (int y = 0; y < height; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(m_bitmap->RowAddress(y));
        std::fill(p, p + width, background);
    }
}

OwnPtr<TSysBitmap> TRasterHelper::EndPaint() {
    VIX_ASSERT(m_bitmap, "No Previous Call of TRasterHelper.BeginPaint");
    return std::move(m_bitmap);
}

void TRasterHelper::PaintSpan(int row, const uint16_t* cells, int first, int last) {
    uint8_t* p = m_bitmap->RowAddress(row) + size_t(first) * 4;
    const uint32_t alpha = paintColor >> 24, rgb = paintColor & 0x00FFFFFFu;
    for (int x = first; x <= last; ++x, p += 4) {
        const uint32_t c = cells[x];
        if (c == 0) continue;
        // Below 256 the paint alpha is scaled: alpha 255 at coverage 128 gives 127.
        const uint32_t colour = c >= 256 ? paintColor : rgb | ((alpha * c) >> 8) << 24;
        // Onto a transparent pixel the blend is a copy: the common case of a fresh picture.
        const uint32_t a = colour >> 24;
        if (a == 0) continue;
        // p[3] is read as the destination alpha; onto alpha 0, or with an opaque colour, the pixel
        // is simply replaced.
        if (p[3] == 0 || a == 255)
            std::memcpy(p, &colour, 4);
        else
            AlphaBlendPixel(p, colour);
    }
}

void TRasterHelper::Flatten(const TVec2* p, int order) {
    // p[0] is the start, p[order] the end; order 2 quadratic, 3 cubic.
    auto at = [p, order](double t) -> TVec2 {
        if (t >= 1.0) return p[order];
        TVec2 r;
        for (int c = 0; c < 2; ++c) {
            auto v = [p, c](int i) { return double(c == 0 ? p[i].x : p[i].y); };
            double q;
            if (order == 2) {
                // The quadratic (1-t)^2 v0 + 2t(1-t) v1 + t^2 v2, expanded; the cubic is in
                // Bernstein form.
                q = v(0) + t * t * (v(2) + v(0) - 2 * v(1)) - 2 * t * (v(0) - v(1));
            } else {
                const double s = 1 - t;
                q = s * s * s * v(0) + 3 * t * s * s * v(1) + 3 * t * t * s * v(2) + t * t * t * v(3);
            }
            (c == 0 ? r.x : r.y) = float(q);
        }
        return r;
    };
    struct Step {
        double t0, t1;
        TVec2 a, b;
        int depth;
    };
    // An explicit stack (start half on top) keeps the order of the recursive description.
    Step stack[kMaxCurveDepth + 4];
    int top = 0;
    stack[top++] = {0.0, 1.0, p[0], p[order], 0};
    while (top > 0) {
        const Step s = stack[--top];
        const double cw = std::fabs(double(s.b.x) - s.a.x), ch = std::fabs(double(s.b.y) - s.a.y);
        // NaN chords compare false and end the subdivision like short ones.
        const bool small = !(cw >= 2.0 || ch >= 2.0);
        // Flatness is judged only by the chord between the step's two curve points, so a curve
        // whose ends lie within 2 px in both axes becomes one line whatever its control points.
        if (s.t1 <= s.t0 || small || s.depth >= kMaxCurveDepth) {
            // Only the end is added, since the start is the previous point; one curve yields at
            // most 2^16 points.
            m_outline->AddPoint(s.b);
            continue;
        }
        const double tm = (s.t0 + s.t1) / 2;
        const TVec2 m = at(tm);
        stack[top++] = {tm, s.t1, m, s.b, s.depth + 1};
        stack[top++] = {s.t0, tm, s.a, m, s.depth + 1};
    }
}

bool TRasterHelper::FillPath(const TPathRecord* path, size_t count, bool evenOdd) {
    // Checked before anything is added, so that a malformed path paints nothing.
    bool needMove = true;
    for (size_t i = 0; i < count; ++i) {
        const int32_t cmd = path[i].command;
        if (needMove && cmd != kPathMoveTo) return false;
        needMove = false;
        switch (cmd) {
            case kPathMoveTo:
            case kPathLineTo: break;
            case kPathQuadratic:
                // The records after a curve command are consumed as its points whatever their own
                // command.
                if (i + 1 >= count) return false;
                ++i;
                break;
            case kPathCubic:
                if (i + 2 >= count) return false;
                i += 2;
                break;
            case kPathClose: needMove = true; break;
            default: VIX_ASSERT(false, "Unknown Path Command");
        }
    }
    // Checked only after validation, so a malformed path returns false even without a paint.
    VIX_ASSERT(m_bitmap, "No Previous Call of TRasterHelper.BeginPaint");
    m_outline->Reset();
    m_outline->evenOdd = evenOdd;
    // Points are transformed before flattening, so curves are subdivided in bitmap pixels.
    auto map = [this](const TPathRecord& r) {
        const TVec2 v{r.x, r.y};
        return m_transform ? m_transform(v) : v;
    };
    TVec2 last;
    for (size_t i = 0; i < count; ++i) {
        switch (path[i].command) {
            case kPathMoveTo: last = map(path[i]); m_outline->MoveTo(last); break;
            case kPathLineTo: last = map(path[i]); m_outline->AddPoint(last); break;
            case kPathQuadratic: {
                const TVec2 p[3] = {last, map(path[i]), map(path[i + 1])};
                Flatten(p, 2);
                last = p[2];
                ++i;
                break;
            }
            case kPathCubic: {
                const TVec2 p[4] = {last, map(path[i]), map(path[i + 1]), map(path[i + 2])};
                Flatten(p, 3);
                last = p[3];
                i += 2;
                break;
            }
            case kPathClose: m_outline->Close(); break;
        }
    }
    m_rasterizer->Rasterize(*m_outline, m_bitmap->Width(), m_bitmap->Height());
    m_outline->Reset();
    return true;
}

}  // namespace vix
