// The tile grid and the splitter: zone codes, pieces per cell, shared edges, and a raster of the
// pieces against a raster of the whole triangle.
#include "render/tile_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/exceptions.h"
#include "render/eff_recorder.h"

namespace vix {
namespace {

using test::CoverageImage;
using test::RecordedTriangle;
using test::RecordingController;

TEST(XSeparator, ZoneCodes) {
    TXSeparator sep(0);
    const float bounds[] = {0, 10, 20};
    sep.SetBoundaries(bounds);
    EXPECT_EQ(sep.Cells(), 2);
    // Zone 0 is the sentinel zone before 0; zone j is grid cell j - 1.
    const struct {
        float v;
        int code;
    } cases[] = {{-5, 2}, {0, 3}, {5, 4}, {10, 5}, {15, 6}, {20, 7}, {25, 8}, {-3e38f, 2}};
    for (const auto& c : cases) EXPECT_EQ(sep.ZoneCode(c.v), c.code) << c.v;
}

// A 2 × 2 grid: columns at 0, 10, 20 and rows at 0, 10, 20.
struct Grid {
    RecordingController ctrl{TRect{0, 0, 20, 20}, {0, 10, 20}, {0, 10, 20}};
    void Send(std::initializer_list<TEffVertex> tris) {
        TMultiTile& whole = ctrl.WholeGrid();
        whole.BeginTriangles(1, true);
        const std::vector<TEffVertex> v(tris);
        for (size_t i = 0; i + 2 < v.size(); i += 3) {
            const TEffVertex t[3] = {v[i], v[i + 1], v[i + 2]};
            whole.AddTriangles(t);
        }
        whole.EndTriangles();
    }
    std::vector<RecordedTriangle> InTile(int c, int r) {
        std::vector<RecordedTriangle> out;
        for (const RecordedTriangle& t : ctrl.All())
            if (t.column == c && t.row == r) out.push_back(t);
        return out;
    }
};

TEST(MultiTile, PiecesPerCell) {
    // Inside one cell: the triangle itself, one polygon, one fan triangle.
    {
        T2DSeparator sep;
        const float b[] = {0, 10, 20};
        sep.SetGrid(b, b);
        sep.AddTriangle({1, 1, 10}, {8, 2, 20}, {3, 7, 30});
        EXPECT_EQ(sep.Cell2D(0, 0).PolygonCount(), 1);
        EXPECT_EQ(sep.Cell2D(0, 0).Polygon(0).size(), 3u);
        for (auto [c, r] : {std::pair{1, 0}, {0, 1}, {1, 1}})
            EXPECT_EQ(sep.Cell2D(c, r).PolygonCount(), 0);
        Grid g;
        g.Send({{1, 1, 0, 10}, {8, 2, 0, 20}, {3, 7, 0, 30}});
        ASSERT_EQ(g.ctrl.All().size(), 1u);
        EXPECT_EQ(g.InTile(0, 0).size(), 1u);
    }
    // Crossing the line x = 10: pieces in both cells whose points on the line agree.
    {
        Grid g;
        g.Send({{2, 2, 0, 0}, {18, 5, 0, 255}, {4, 8, 0, 100}});
        auto left = g.InTile(0, 0), right = g.InTile(1, 0);
        ASSERT_FALSE(left.empty());
        ASSERT_FALSE(right.empty());
        auto onLine = [](const std::vector<RecordedTriangle>& tris) {
            std::vector<std::pair<float, float>> pts;
            for (const auto& t : tris)
                for (const auto& v : t.v)
                    if (v.x == 10) pts.push_back({v.y, v.value});
            std::sort(pts.begin(), pts.end());
            pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
            return pts;
        };
        EXPECT_EQ(onLine(left), onLine(right));
        EXPECT_EQ(onLine(left).size(), 2u);
    }
    // A vertex on the line: both cells get it.
    {
        T2DSeparator sep;
        const float b[] = {0, 10, 20};
        sep.SetGrid(b, b);
        sep.AddTriangle({10, 5, 7}, {2, 2, 0}, {2, 8, 0});
        auto has = [&](int c) {
            const TSplitCell& cell = sep.Cell2D(c, 0);
            for (int i = 0; i < cell.PolygonCount(); ++i)
                for (const TSplitVertex& v : cell.Polygon(i))
                    if (v.x == 10 && v.y == 5 && v.value == 7) return true;
            return false;
        };
        EXPECT_TRUE(has(0));
        EXPECT_TRUE(has(1));
    }
}

TEST(MultiTile, NonFiniteTrianglesAreDropped) {
    Grid g;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    g.Send({{nan, 1, 0, 0}, {8, 2, 0, 0}, {3, 7, 0, 0},       //
            {1, 1, 0, 0}, {8, inf, 0, 0}, {3, 7, 0, 0},       //
            {1, 1, 0, nan}, {8, 2, 0, 0}, {3, 7, 0, 0},       //
            {1, 1, 0, 0}, {8, 2, 0, 0}, {3, 7, 0, 0}});
    EXPECT_EQ(g.ctrl.All().size(), 1u);
    EXPECT_EQ(g.ctrl.WholeGrid().DroppedTriangles(), 3);
}

// The pieces drawn tile by tile cover every pixel exactly as the whole triangle does, with the
// same interpolated value: no seam, no overlap, nothing lost at tile borders, off-grid parts cut.
TEST(MultiTile, PiecesRasteriseLikeTheWholeTriangle) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-15, 75), val(0, 255);
    for (int round = 0; round < 60; ++round) {
        RecordingController split(TRect{0, 0, 60, 40}, {0, 13, 32.5f, 60}, {0, 16, 40});
        RecordingController whole(TRect{0, 0, 60, 40});
        TEffVertex tri[3];
        for (auto& v : tri) {
            v = {pos(rng), pos(rng) * 0.7f, 0, val(rng)};
            if (round % 3 == 0) v.x = std::round(v.x / 13) * 13;  // vertices on the lines too
        }
        for (RecordingController* c : {&split, &whole}) {
            c->WholeGrid().BeginTriangles(1, true);
            c->WholeGrid().AddTriangles(tri);
            c->WholeGrid().EndTriangles();
        }
        CoverageImage a(60, 40), b(60, 40);
        // The reference: the unsplit triangle, cut only by the image bounds.
        RecordedTriangle ref;
        for (int i = 0; i < 3; ++i) ref.v[i] = tri[i];
        a.Add(ref);
        b.AddAll(split.All());
        int bad = 0;
        for (size_t i = 0; i < a.data.size(); ++i)
            if (std::fabs(a.data[i] - b.data[i]) > 2e-3f) ++bad;
        EXPECT_EQ(bad, 0) << "round " << round;
        EXPECT_EQ(split.Faults(), 0);
        // Each piece lies within its cell's boundaries.
        for (const RecordedTriangle& t : split.All()) {
            const auto& xs = split.ColumnBounds();
            const auto& ys = split.RowBounds();
            for (const TEffVertex& v : t.v) {
                EXPECT_GE(v.x, xs[t.column]);
                EXPECT_LE(v.x, xs[t.column + 1]);
                EXPECT_GE(v.y, ys[t.row]);
                EXPECT_LE(v.y, ys[t.row + 1]);
            }
        }
    }
}

TEST(EffController, TilesAreMadeOnceWithTruncatedBounds) {
    RecordingController c(TRect{0, 0, 30, 20}, {0.5f, 10.7f, 30}, {0, 20});
    TEffTile& t = c.Tile(1, 0);
    EXPECT_EQ(&t, &c.Tile(1, 0));
    EXPECT_EQ(t.rect, (TRect{10, 0, 30, 20}));
    EXPECT_EQ(c.Tile(0, 0).rect, (TRect{0, 0, 10, 20}));
    EXPECT_EQ(c.WholeGrid().rect, (TRect{0, 0, 30, 20}));
    EXPECT_EQ(c.tiles.size(), 2u);
    EXPECT_THROW(c.Tile(2, 0), EAbort);
    EXPECT_THROW(c.Tile(0, -1), EAbort);
    const TEffVertex tri[3] = {};
    EXPECT_THROW(c.WholeGrid().AddTriangles2(tri, 0), EAbort);
}

}  // namespace
}  // namespace vix
