// The rasteriser: its own edge cases, then FreeType's smooth rasteriser as the independent
// reference on the same polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/exceptions.h"
#include "text/raster.h"
#include "text_test_util.h"

namespace vix {
namespace {

using test::AlphaOf;
using test::FreeTypeCoverage;
using test::Polygon;
using test::PolygonPath;

// Coverage cells (0..256) of a path as the rasteriser delivers them.
std::vector<int> Cells(const std::vector<Polygon>& contours, int w, int h, bool evenOdd) {
    std::vector<int> grid(size_t(w * h), 0);
    TOutline outline;
    outline.evenOdd = evenOdd;
    // The span hands over a row and an array indexed by absolute x, with only first..last valid;
    // ASSERT_TRUE inside this void lambda returns from the lambda alone, so a bad span is reported
    // and skipped while rasterising goes on.
    outline.onSpan = [&](int row, const uint16_t* cells, int first, int last) {
        ASSERT_TRUE(row >= 0 && row < h && first >= 0 && last < w && first <= last);
        // Cells add rather than overwrite, so a pixel that several spans reach shows their sum,
        // and overlapping coverage would show up as values above 256.
        for (int x = first; x <= last; ++x) grid[size_t(row * w + x)] += cells[x];
    };
    // Each contour opens with MoveTo and gets its remaining corners through AddPoint; no Close is
    // called here.
    for (const Polygon& p : contours) {
        outline.MoveTo(p[0]);
        for (size_t i = 1; i < p.size(); ++i) outline.AddPoint(p[i]);
    }
    TRasterizer r;
    r.Rasterize(outline, w, h);
    return grid;
}

// Both orders visit the same four corners, one the reverse of the other, so the two directions
// give windings of opposite sign.
Polygon Square(float x0, float y0, float x1, float y1, bool clockwise = true) {
    if (clockwise) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

TEST(Rasterizer, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<Polygon> contours;
        bool evenOdd;
        int w, h;
        std::vector<int> want;  // row by row
    };
    const std::vector<int> full100(100, 256);
    // The ring clears rows and columns 3..6, exactly the pixels of Square(3, 3, 7, 7), and leaves
    // the other 84 cells at 256.
    std::vector<int> ring(100, 256);
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x) ring[size_t(y * 10 + x)] = 0;
    // A 1 x 1 square at 0.5..1.5 covers a quarter of each of four pixels, 256 / 4 = 64. The
    // quarter-pixel column spans x 1.25..1.5, a quarter of column 1, in both rows.
    const Case cases[] = {
        {"10 x 10 square fills its bitmap", {Square(0, 0, 10, 10)}, false, 10, 10, full100},
        {"half-pixel square: four quarters", {Square(0.5f, 0.5f, 1.5f, 1.5f)}, false, 2, 2,
         {64, 64, 64, 64}},
        {"nested, same direction, non-zero", {Square(0, 0, 10, 10), Square(3, 3, 7, 7)}, false, 10,
         10, full100},
        {"nested, same direction, even-odd", {Square(0, 0, 10, 10), Square(3, 3, 7, 7)}, true, 10,
         10, ring},
        {"nested, opposite direction, non-zero",
         {Square(0, 0, 10, 10), Square(3, 3, 7, 7, false)}, false, 10, 10, ring},
        {"counter-clockwise square fills the same", {Square(0, 0, 10, 10, false)}, false, 10, 10,
         full100},
        {"cut at every side of the bitmap", {Square(-5, -5, 15, 15)}, false, 10, 10, full100},
        {"wholly outside", {Square(-5, -5, -1, 20), Square(11, 0, 30, 10), Square(0, 12, 4, 14)},
         false, 10, 10, std::vector<int>(100, 0)},
        {"quarter-pixel column", {Square(1.25f, 0, 1.5f, 2)}, false, 3, 2, {0, 64, 0, 0, 64, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cells(c.contours, c.w, c.h, c.evenOdd), c.want) << c.what;
    }
}

// A segment that keeps y adds no edge: (0,0) to (5,0) counts nothing, (5,0) to (5,3) counts one,
// and Close from (5,3) back to (0,0) counts another.
TEST(Rasterizer, HorizontalSegmentsAddNoEdgeAndLimitsHold) {
    TOutline o;
    o.MoveTo({0, 0});
    o.AddPoint({5, 0});
    EXPECT_EQ(o.EdgeCount(), 0);
    o.AddPoint({5, 3});
    EXPECT_EQ(o.EdgeCount(), 1);
    o.Close();  // back to the start: one more edge
    EXPECT_EQ(o.EdgeCount(), 2);
    EXPECT_TRUE(o.IsClosed());
    // Once closed, the outline takes no more points.
    EXPECT_THROW(o.AddPoint({1, 1}), EAbort);
    // Far-away and non-finite points saturate instead of overflowing.
    EXPECT_EQ(SubPixel(1e30f), 2147483647);
    // Saturation is symmetric at ±2147483647, not the int32 minimum, and 2.5 becoming 40 means 16
    // sub-pixel steps per pixel.
    EXPECT_EQ(SubPixel(-1e30f), -2147483647);
    EXPECT_EQ(SubPixel(std::nanf("")), 0);
    EXPECT_EQ(SubPixel(2.5f), 40);
    // A giant triangle is cut to the bitmap and still fills it.
    EXPECT_EQ(Cells({{{-1e9f, -1e9f}, {1e9f, -1e9f}, {0, 1e9f}}}, 4, 4, false),
              std::vector<int>(16, 256));
}

TEST(Rasterizer, EdgeCapStopsGrowth) {
    TOutline o;
    o.MoveTo({0, 0});
    // y alternates 1, 0, 1, … starting from (0,0), so every AddPoint would add an edge; without
    // the cap the count would reach kMaxOutlineEdges + 10.
    for (int i = 0; i < kMaxOutlineEdges + 10; ++i) o.AddPoint({0, float(i % 2 ? 0 : 1)});
    EXPECT_EQ(o.EdgeCount(), kMaxOutlineEdges);
    EXPECT_TRUE(o.Overflowed());
}

TEST(RasterHelper, PaintSequenceAndMalformedPaths) {
    TRasterHelper helper;
    // The helper insists on BeginPaint, then fills, then one EndPaint: ending before beginning, a
    // zero width, and beginning twice all abort.
    EXPECT_THROW((void)helper.EndPaint(), EAbort);
    EXPECT_THROW(helper.BeginPaint(0, 5), EAbort);
    helper.paintColor = 0xFF102030;
    helper.BeginPaint(4, 4);
    EXPECT_THROW(helper.BeginPaint(4, 4), EAbort);
    struct Case {
        const char* what;
        TPath path;
    } rejected[] = {
        {"starts with a line", {{0, 0, kPathLineTo}, {4, 4, kPathLineTo}}},
        {"no move after a close", {{0, 0, kPathMoveTo}, {4, 0, kPathLineTo}, {4, 4, kPathLineTo},
                                   {0, 0, kPathClose}, {1, 1, kPathLineTo}}},
        {"quadratic without its end", {{0, 0, kPathMoveTo}, {4, 4, kPathQuadratic}}},
        {"cubic without its end", {{0, 0, kPathMoveTo}, {4, 0, kPathCubic}, {4, 4, kPathCubic}}},
    };
    // Malformed sequences are refused with false and leave the helper painting, while the record
    // of kind 7 below aborts instead.
    for (const Case& c : rejected) EXPECT_FALSE(helper.FillPath(c.path, false)) << c.what;
    EXPECT_THROW(helper.FillPath(TPath{{0, 0, kPathMoveTo}, {4, 4, 7}}, false), EAbort);
    OwnPtr<TSysBitmap> bm = helper.EndPaint();
    ASSERT_TRUE(bm);
    // Nothing was painted: the background is the paint colour with alpha 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(reinterpret_cast<const uint32_t*>(bm->RowAddress(y))[x], 0x00102030u);
    // The first EndPaint finished the paint, so a second one is out of order.
    EXPECT_THROW((void)helper.EndPaint(), EAbort);
}

TEST(RasterHelper, FillsCurvesThroughTheTransformAndBlendsOverTheBackground) {
    TRasterHelper helper;
    helper.paintColor = 0xFF0000FF;
    // The transform maps 0..10 to 1..21, inside the 24 x 24 bitmap, and the path's centre (5,5)
    // lands on pixel (11,11).
    helper.SetPointTransform([](TVec2 p) { return TVec2{p.x * 2 + 1, p.y * 2 + 1}; });
    // The third argument is the background, opaque red, which the paint colour is blended over.
    helper.BeginPaint(24, 24, 0xFFFF0000);
    // A closed quadratic "lens" and a cubic blob, both inside 0..10 before the transform.
    const TPath path = {{0, 5, kPathMoveTo},  {5, -5, kPathQuadratic}, {10, 5, kPathQuadratic},
                        {5, 15, kPathQuadratic}, {0, 5, kPathQuadratic}, {0, 0, kPathClose}};
    EXPECT_TRUE(helper.FillPath(path, false));
    OwnPtr<TSysBitmap> bm = helper.EndPaint();
    auto px = [&](int x, int y) { return reinterpret_cast<const uint32_t*>(bm->RowAddress(y))[x]; };
    EXPECT_EQ(px(11, 11), 0xFF0000FFu);  // inside: the paint colour
    EXPECT_EQ(px(0, 0), 0xFFFF0000u);    // outside: the background
    EXPECT_EQ(px(23, 23), 0xFFFF0000u);
    // The flattened curves against FreeType's exact conics, on a transparent background.
    TRasterHelper plain;
    plain.SetPointTransform([](TVec2 p) { return TVec2{p.x * 2 + 1, p.y * 2 + 1}; });
    plain.BeginPaint(24, 24);
    ASSERT_TRUE(plain.FillPath(path, false));
    TPath moved = path;
    // moved holds the transformed points, so the reference sees the same geometry as the helper.
    for (TPathRecord& r : moved) r.x = r.x * 2 + 1, r.y = r.y * 2 + 1;
    const std::vector<uint8_t> ref = FreeTypeCoverage(moved, 24, 24);
    const std::vector<uint8_t> got = AlphaOf(*plain.EndPaint());
    double sum = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        // Flattening may differ from FreeType's exact conics by up to 24 of 255 per pixel, but by
        // at most 1 on average.
        EXPECT_LE(std::abs(int(got[i]) - int(ref[i])), 24) << i % 24 << "," << i / 24;
        sum += std::abs(int(got[i]) - int(ref[i]));
    }
    EXPECT_LE(sum / double(ref.size()), 1.0);
}

// Simple polygons against FreeType's smooth rasteriser (exact area coverage).
TEST(Rasterizer, SimplePolygonsAgreeWithFreeType) {
    std::vector<std::pair<const char*, Polygon>> shapes = {
        {"triangle", {{1.3f, 2.1f}, {30.7f, 5.2f}, {12.4f, 28.9f}}},
        {"thin sliver", {{2, 2}, {30, 3}, {30, 3.6f}}},
        {"rotated square", {{16, 1.5f}, {30.5f, 16}, {16, 30.5f}, {1.5f, 16}}},
        {"concave arrow", {{2, 16}, {16, 2}, {30, 16}, {22, 16}, {22, 30}, {10, 30}, {10, 16}}},
        {"sub-pixel box", {{5.1f, 5.3f}, {5.9f, 5.3f}, {5.9f, 5.8f}, {5.1f, 5.8f}}},
        {"steep needle", {{10, 1}, {10.4f, 1}, {11, 31}}},
    };
    // Random star-shaped polygons (simple by construction: angles increase around a centre).
    std::mt19937 rng(7);
    // Radii of 3..15 around the centre 16 keep every point within 1..31 of the 32 x 32 bitmap.
    std::uniform_real_distribution<float> radius(3.f, 15.f), jitter(0.f, 1.f);
    for (int k = 0; k < 6; ++k) {
        Polygon p;
        // Stars grow from 5 to 20 corners: 5, 8, 11, 14, 17, 20.
        const int n = 5 + k * 3;
        for (int i = 0; i < n; ++i) {
            // Jitter of at most 0.8 keeps angle i inside slice i of 2π / n, so angles rise
            // strictly and the polygon cannot cross itself.
            const double a = (i + jitter(rng) * 0.8) * 2 * M_PI / n;
            const float r = radius(rng);
            p.push_back({float(16 + r * std::cos(a)), float(16 + r * std::sin(a))});
        }
        shapes.emplace_back("random star", p);
    }
    for (const auto& [what, poly] : shapes) {
        // Each shape is filled in both directions, since non-zero filling of a simple polygon must
        // not depend on its winding.
        for (bool reversed : {false, true}) {
            Polygon p = poly;
            if (reversed) std::reverse(p.begin(), p.end());
            TRasterHelper helper;
            helper.BeginPaint(32, 32);
            ASSERT_TRUE(helper.FillPath(PolygonPath({p}), false));
            OwnPtr<TSysBitmap> ours = helper.EndPaint();
            const std::vector<uint8_t> ref = FreeTypeCoverage(PolygonPath({p}), 32, 32);
            const std::vector<uint8_t> got = AlphaOf(*ours);
            int worst = 0;
            double sum = 0;
            for (size_t i = 0; i < ref.size(); ++i) {
                const int d = std::abs(int(got[i]) - int(ref[i]));
                worst = std::max(worst, d);
                sum += d;
            }
            // Exact area coverage leaves room only for rounding, so the tolerance is tighter than
            // for curves: at most 20 per pixel and 0.5 on average.
            EXPECT_LE(worst, 20) << what;
            EXPECT_LE(sum / double(ref.size()), 0.5) << what;
        }
    }
}

}  // namespace
}  // namespace vix
