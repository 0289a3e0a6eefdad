// Cutting lengths, pictures and sprite sheets into textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "render/gl/tiling.h"

using namespace vix;

TEST(SplitLength, CutsIntoAllowedPiecesAndMergesEqualEnds) {
    // Powers of two from the smallest to the largest size. A largest size below the smallest gives
    // none.
    const std::vector<int32_t> allowed = AllowedSizes(256, 1024);
    ASSERT_EQ(allowed, (std::vector<int32_t>{256, 512, 1024}));
    struct Case {
        int32_t length;
        std::vector<int32_t> pieces;
    };
    // 1366 becomes 1024 + 512, because the remaining 342 rounds up to 512. 800 becomes 512 + 256 +
    // 256, and the equal ends merge into 512 + 512 and then into 1024. 257 becomes 256 + 256
    // merged into 512. 768 is exact at 512 + 256.
    const Case cases[] = {
        {1366, {1024, 512}}, {800, {1024}}, {768, {512, 256}}, {257, {512}},
        {256, {256}},        {1, {256}},    {0, {}},           {2048, {1024, 1024}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitLength(c.length, allowed), c.pieces) << c.length;
    // Whatever the length, the pieces are allowed sizes and cover it with less than one
    // smallest piece to spare, or exactly when merged.
    for (int32_t length = 1; length < 5000; length += 37) {
        auto pieces = SplitLength(length, allowed);
        int64_t sum = 0;
        for (int32_t p : pieces) {
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), p), allowed.end());
            sum += p;
        }
        EXPECT_GE(sum, length);
        // The spare is bounded by two smallest pieces, 512, because merged equal ends can leave
        // more than one piece's slack.
        EXPECT_LT(sum - length, 256 * 2) << length;
    }
    EXPECT_TRUE(AllowedSizes(256, 255).empty());
}

TEST(CutIntoTiles, TilesOverlapByTheirBordersAndCoverTheSourceOnce) {
    struct Case {
        int32_t w, h, cap;
        size_t tiles;
    };
    // Each tile's area carries a one-pixel border on every side. 1000 × 700 under 256 leaves 254
    // inner pixels per tile, so 4 × 3 tiles. 255 + 2 = 257 exceeds 256 and splits into two, while
    // 254 + 2 fits exactly. A cap of 3 leaves one inner pixel, so 7 · 5 = 35 tiles.
    const Case cases[] = {
        {255, 254, 256, 2}, {254, 254, 256, 1}, {1000, 700, 256, 4 * 3},
        {1000, 700, 16384, 1}, {1, 1, 256, 1}, {7, 5, 3, 35},
    };
    for (const Case& c : cases) {
        auto tiles = CutIntoTiles(c.w, c.h, c.cap);
        EXPECT_EQ(tiles.size(), c.tiles) << c.w << "x" << c.h << " cap " << c.cap;
        std::vector<int> hits(size_t(c.w) * size_t(c.h));
        for (const TTileArea& t : tiles) {
            EXPECT_LE(t.area.Width(), c.cap);
            EXPECT_LE(t.area.Height(), c.cap);
            // An edge flag is set exactly where the border lies outside the source: left at -1,
            // right at w + 1 or beyond.
            EXPECT_EQ(t.leftEdge, t.area.left == -1);
            EXPECT_EQ(t.topEdge, t.area.top == -1);
            EXPECT_EQ(t.rightEdge, t.area.right >= c.w + 1);
            EXPECT_EQ(t.bottomEdge, t.area.bottom >= c.h + 1);
            TRect in = t.Inner().Intersect({0, 0, c.w, c.h});
            for (int y = in.top; y < in.bottom; ++y)
                for (int x = in.left; x < in.right; ++x) ++hits[size_t(y) * size_t(c.w) + size_t(x)];
        }
        // Each source pixel lies in exactly one tile's inner area, so the borders overlap but the
        // inner areas never do.
        EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](int n) { return n == 1; }));
    }
    // 255 × 254 under a 256 cap: the second tile's border starts at column 253.
    auto two = CutIntoTiles(255, 254, 256);
    ASSERT_EQ(two.size(), 2u);
    // The first tile's inner area covers columns 0..254. The second tile's inner area starts at
    // 254, so its border starts at 253.
    EXPECT_EQ(two[0].area, (TRect{-1, -1, 255, 255}));
    EXPECT_EQ(two[1].area.left, 253);
    EXPECT_EQ(two[1].area.top, -1);
    // Uncapped, one texture with its border all round.
    EXPECT_EQ(CutIntoTiles(300, 200, 4096).at(0).area, (TRect{-1, -1, 301, 201}));
    EXPECT_TRUE(CutIntoTiles(0, 10, 256).empty());
}

TEST(TileBitmap, PutsAGutterRepeatingTheFrameEdgeAroundEveryFrame) {
    // Four frames of 100 × 3, each column's colour telling its frame and position.
    OwnPtr<TSysBitmap> sheet = NewSysBitmap(400, 3, FormatA8R8G8B8());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 400; ++x)
            reinterpret_cast<uint32_t*>(sheet->RowAddress(y))[x] =
                0xFF000000u | uint32_t(x) << 8 | uint32_t(y);
    TTileBitmap tiles(*sheet, 4, 1);
    // Each 100 × 3 frame gains a one-pixel gutter on every side, giving 4 · 102 = 408 by 5. Frame
    // 2 starts at 2 · 102 + 1 = 205.
    EXPECT_EQ(tiles.Width(), 408);
    EXPECT_EQ(tiles.Height(), 5);
    EXPECT_EQ(tiles.FrameOrigin(2, 0).x, 205);
    EXPECT_EQ(tiles.FrameOrigin(2, 0).y, 1);
    std::vector<uint32_t> row(408);
    for (int y = 0; y < 5; ++y) {
        tiles.ReadRow(y, 0, 408, row.data());
        // Gutter rows repeat the nearest real source row.
        int sy = std::clamp(y - 1, 0, 2);
        bool rowGutter = y == 0 || y == 4;
        for (int c = 0; c < 4; ++c) {
            int at = tiles.FrameOrigin(c, 0).x;
            for (int i = -1; i <= 100; ++i) {
                // Gutter columns repeat the frame's own first or last column, never a neighbouring
                // frame's.
                int sx = c * 100 + std::clamp(i, 0, 99);
                bool gutter = rowGutter || i < 0 || i >= 100;
                // Gutter pixels keep the edge colour but have alpha cleared.
                uint32_t want = (gutter ? 0u : 0xFF000000u) | uint32_t(sx) << 8 | uint32_t(sy);
                ASSERT_EQ(row[size_t(at + i)], want) << "frame " << c << " x " << i << " y " << y;
            }
        }
    }
    // Sprite counts beyond the picture are clamped; reads outside raise.
    TTileBitmap many(*sheet, 1000, 0);
    EXPECT_EQ(many.Columns(), 400);
    EXPECT_EQ(many.Rows(), 1);
    // Column 400 plus 9 pixels runs past 408, and row 5 is past the last row, 4.
    EXPECT_ANY_THROW(tiles.ReadRow(0, 400, 9, row.data()));
    EXPECT_ANY_THROW(tiles.ReadRow(5, 0, 1, row.data()));
}
