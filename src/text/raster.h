// The scanline rasteriser of texts: glyph paths (lines, quadratic and cubic curves) flattened
// into edges, scan-converted on 16 x 16 sub-samples per pixel, each pixel's coverage (0..256)
// scaling the alpha of one paint colour blended into an "A8R8G8B8" bitmap.
//
// Threads: none of these objects is locked; one thread uses a TRasterHelper at a time.
// Units: path points in pixels (y down); edges in sub-pixels (1/16 pixel).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/geometry.h"
#include "base/object.h"
#include "imaging/bitmap.h"

namespace vix {

// Path commands of a TPathRecord.
enum TPathCommand : int32_t {
    kPathMoveTo = 0,
    kPathLineTo = 1,
    kPathQuadratic = 2,  // this record is the control point, the next one the end point
    kPathCubic = 3,      // this and the next record are control points, the one after the end
    kPathClose = 9,
};

// 12 bytes, also the layout of outlines stored in packages.
struct TPathRecord {
    float x = 0, y = 0;
    int32_t command = kPathMoveTo;
    bool operator==(const TPathRecord&) const = default;
};
static_assert(sizeof(TPathRecord) == 12);
using TPath = std::vector<TPathRecord>;

// Caps that keep hostile paths bounded in memory and time.
constexpr int kMaxOutlineEdges = 1 << 20;
constexpr int kMaxCurveDepth = 16;

struct TEdge {
    int32_t x0 = 0, y0 = 0;  // upper end, sub-pixels
    int32_t x = 0;           // at the current sub-row
    uint32_t dy = 0;         // height in sub-pixel rows (ends saturate at +-2^31 - 1)
    float slope = 0;         // dx / dy
    int32_t direction = 0;   // -1 added going down, +1 going up
};
static_assert(sizeof(TEdge) == 24);

// Called with each finished pixel row: cells holds one coverage (0..256) per pixel, of which
// first..last (inclusive) were touched. The callee must not keep the pointer.
using TSpanCallback = std::function<void(int row, const uint16_t* cells, int first, int last)>;

// Collects the edges of one fill; closed between contours.
class TOutline : public TCommonObject {
public:
    TOutline();

    void Reset();
    // Closes an open contour first.
    void MoveTo(TVec2 point);
    // A closed outline is the assertion "TOutline.AddPoint Error: No Start Point or Closed
    // Outline". An edge past kMaxOutlineEdges is dropped (and counted in Overflowed).
    void AddPoint(TVec2 point);
    // Closes the open contour and sorts the edges by their upper end.
    void Close();

    bool IsClosed() const { return m_closed; }
    int EdgeCount() const { return int(m_edges.size()); }
    bool Overflowed() const { return m_overflowed; }
    TEdge& Edge(int i) { return m_edges[size_t(i)]; }
    const std::vector<int32_t>& SortedOrder() const { return m_sorted; }

    bool evenOdd = false;
    TSpanCallback onSpan;

private:
    std::vector<TEdge> m_edges;
    bool m_closed = true;
    TVec2 m_start;
    int32_t m_lastX = 0, m_lastY = 0;
    std::vector<int32_t> m_sorted;
    bool m_overflowed = false;
};

// Sub-pixel coordinate of a pixel coordinate: rounded, saturated at +-2147483647, NaN as 0.
int32_t SubPixel(float v);

class TRasterizer : public TCommonObject {
public:
    // Nothing without a span callback or edges; otherwise closes the outline and delivers each
    // touched pixel row of 0..height-1 to the callback, columns cut to 0..width-1.
    void Rasterize(TOutline& outline, int width, int height);

private:
    void CoverSpan(int32_t a, int32_t b);
    void Flush(TOutline& outline, int row);

    std::vector<TEdge> m_active;     // copies of the active edges, x of the current sub-row
    std::vector<uint16_t> m_cells;   // coverage of the row's pixels
    // Whole pixels covered by spans, as differences: +16 where a run of whole pixels starts,
    // -16 where it ends; summed into the cells when the row is delivered.
    std::vector<int32_t> m_runs;
    int m_first = 0, m_last = 0;
};

// Owns the rasteriser and the outline and paints paths into its bitmap.
class TRasterHelper : public TCommonObject {
public:
    using TPointTransform = std::function<TVec2(TVec2)>;

    TRasterHelper();

    // An unfinished paint is the assertion "Previous TRasterHelper.BeginPaint not Closed"; a
    // side <= 0 "TRasterHelper.BeginPaint: W or H = 0". Callers keep sizes within the picture caps.
    void BeginPaint(int width, int height);
    void BeginPaint(int width, int height, uint32_t background);
    // Hands the bitmap over; without a paint the assertion "No Previous Call of
    // TRasterHelper.BeginPaint".
    [[nodiscard]] OwnPtr<TSysBitmap> EndPaint();
    bool Painting() const { return bool(m_bitmap); }

    uint32_t paintColor = 0xFFFFFFFF;  // 0xAARRGGBB
    void SetPointTransform(TPointTransform transform);

    // False (nothing painted) for a malformed path: not starting with a move, no move after a
    // close, a curve missing its points. A command outside 0..3 and 9 is the assertion
    // "Unknown Path Command".
    bool FillPath(const TPathRecord* path, size_t count, bool evenOdd);
    bool FillPath(const TPath& path, bool evenOdd) { return FillPath(path.data(), path.size(), evenOdd); }

protected:
    void Cleanup() override;

private:
    void PaintSpan(int row, const uint16_t* cells, int first, int last);
    void Flatten(const TVec2* p, int order);

    OwnPtr<TRasterizer> m_rasterizer;
    OwnPtr<TOutline> m_outline;
    OwnPtr<TSysBitmap> m_bitmap;
    TPointTransform m_transform;
};

}  // namespace vix
