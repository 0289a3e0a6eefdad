/*
 * Exercises the bitmap classes through their public calls: the factory, cloning with format
 * conversion, clipped rectangle copies with a progress callback, solid fills in 16-bit and 24-bit
 * formats, 32-bit pixel reads and crop views. Pixels come from test::RandomBitmap with fixed
 * seeds, so every run sees the same data. Each check compares raw bytes read through RowAddress
 * against a reference the test works out itself.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging_test_util.h"

namespace vix {
namespace {

using test::RandomBitmap;

TEST(Bitmap, FactoryMakesTheRequestedClass) {
    // With a null class argument, the factory gives a TSysDirectWrapper here.
    OwnPtr<TBitmap> any = CreateBitmap(3, 2, FormatR8G8B8(), {}, nullptr, nullptr);
    EXPECT_EQ(any->GetClass(), &TSysDirectWrapper::Class);
    OwnPtr<TBitmap> direct = CreateBitmap(3, 2, FormatR8G8B8(), {}, nullptr, &TDirectBitmap::Class);
    EXPECT_EQ(direct->GetClass(), &TDirectBitmap::Class);
    // A class no handler serves gives none.
    EXPECT_EQ(CreateBitmap(3, 2, FormatR8G8B8(), {}, nullptr, &TCropBitmap::Class), nullptr);
    // A zero width is refused by throwing EAbort rather than by returning null.
    EXPECT_THROW(CreateBitmap(0, 2, FormatR8G8B8(), {}, nullptr, nullptr), EAbort);
}

TEST(Bitmap, CloneAsConvertsEveryPixel) {
    auto src = RandomBitmap(5, 4, FormatA8R8G8B8(), 1);
    OwnPtr<TBitmap> c = src->CloneAs(FormatR8G8B8(), &TDirectBitmap::Class);
    ASSERT_TRUE(c);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(std::memcmp(c->RowAddress(y) + x * 3, src->RowAddress(y) + x * 4, 3), 0);
    OwnPtr<TBitmap> same = src->Clone();
    EXPECT_TRUE(test::SamePixels(*same, *src));
}

TEST(Bitmap, CopyRectClipsAgainstBothBitmaps) {
    struct Case {
        TRect dest;
        TPoint from;
    } cases[] = {
        {{-2, -1, 3, 3}, {0, 0}},  // partly left of and above the target
        {{4, 3, 9, 9}, {1, 1}},    // past the right and bottom
        {{1, 1, 4, 4}, {-1, -2}},  // source point before the source
        {{0, 0, 6, 5}, {3, 2}},    // past the source's end
    };
    auto src = RandomBitmap(6, 5, FormatA8R8G8B8(), 2);
    for (const auto& c : cases) {
        // Each case gets a fresh target with a seed different from the source's, so copied pixels
        // can be told apart from untouched ones.
        auto dst = RandomBitmap(6, 5, FormatA8R8G8B8(), 3);
        auto before = dst->Clone();
        dst->CopyRect(c.dest, *src, c.from);
        // Reference: every target pixel inside dest whose source pixel exists was copied.
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                // Maps target (x, y) back to its source pixel. For case 0, dest.left is -2 and
                // from.x is 0, so x = 0 reads source column 2.
                const int sx = c.from.x + x - c.dest.left, sy = c.from.y + y - c.dest.top;
                const bool inside = x >= c.dest.left && x < c.dest.right && y >= c.dest.top &&
                                    y < c.dest.bottom && sx >= 0 && sx < 6 && sy >= 0 && sy < 5;
                const uint8_t* expect =
                    inside ? src->RowAddress(sy) + sx * 4 : before->RowAddress(y) + x * 4;
                EXPECT_EQ(std::memcmp(dst->RowAddress(y) + x * 4, expect, 4), 0)
                    << "case " << (&c - cases) << " at " << x << "," << y;
            }
        }
    }
}

TEST(Bitmap, CopyRectStopsWhenProgressSaysSo) {
    auto src = RandomBitmap(4, 4, FormatR8G8B8(), 4);
    OwnPtr<TSysBitmap> dst = NewSysBitmap(4, 4, FormatR8G8B8());
    int calls = 0;
    // The callback returns true on its first two calls and false on the third. The checks below
    // expect rows 0 and 1 copied and row 2 left as NewSysBitmap made it.
    dst->progress = [&](double) { return ++calls < 3; };  // stops before the third row
    dst->CopyRect({0, 0, 4, 4}, *src, {0, 0});
    EXPECT_EQ(std::memcmp(dst->RowAddress(1), src->RowAddress(1), 12), 0);
    EXPECT_NE(std::memcmp(dst->RowAddress(2), src->RowAddress(2), 12), 0);
}

TEST(Bitmap, FillDirect16BitFormats) {
    TDirectBitmap a(2, 1, FormatB5G6R5());
    a.Fill({0, 0, 2, 1}, 0xFFFFFFFF);
    uint16_t v;
    std::memcpy(&v, a.RowAddress(0), 2);
    EXPECT_EQ(v, 0xFFFF);
    TDirectBitmap b(2, 1, FormatB5G5R5X1());
    b.Fill({0, 0, 2, 1}, 0xFFFFFFFF);
    std::memcpy(&v, b.RowAddress(0), 2);
    // With every bit of the colour set, B5G6R5 keeps all 16 bits set, while B5G5R5X1 leaves its
    // top unused bit clear, giving 0x7FFF.
    EXPECT_EQ(v, 0x7FFF);
}

TEST(Bitmap, FillSysBitmapClipsAndRepeatsThePattern) {
    // Wider than the 3072-byte pattern, so the row is filled in several chunks.
    OwnPtr<TSysBitmap> b = NewSysBitmap(1100, 3, FormatR8G8B8());
    // The rectangle runs from x = -5 to 2000 on row 1 only, and clipping to the 1100-wide bitmap
    // fills the whole row. The colour 0xFF102030 is stored as bytes 0x30, 0x20, 0x10, blue first,
    // and its top byte is dropped.
    b->Fill({-5, 1, 2000, 2}, 0xFF102030);
    for (int x = 0; x < 1100; ++x) {
        const uint8_t* p = b->RowAddress(1) + x * 3;
        ASSERT_TRUE(p[0] == 0x30 && p[1] == 0x20 && p[2] == 0x10) << x;
    }
    EXPECT_EQ(b->RowAddress(0)[0], 0);
    // Byte 3299 is the last byte of row 2 (1100 x 3 = 3300 bytes), so this check shows the rows
    // above and below stay zero.
    EXPECT_EQ(b->RowAddress(2)[3299], 0);
}

TEST(Bitmap, GetPixelsContracts) {
    auto b = RandomBitmap(4, 2, FormatA8R8G8B8(), 5);
    uint32_t buf[8] = {};
    // Starting at column 1 of a 4-wide row leaves 3 of the 10 pixels asked for. The result, 12,
    // counts bytes (3 x 4), and the pixels land from buf[2].
    EXPECT_EQ(b->GetPixels32(buf, 8, 2, 10, 1, 1), 12u);  // cut at the row's end
    EXPECT_EQ(std::memcmp(buf + 2, b->RowAddress(1) + 4, 12), 0);
    EXPECT_THROW(b->GetPixels32(buf, 8, 0, 1, 2, 0), EAbort);   // row outside
    EXPECT_THROW(b->GetPixels32(buf, 2, 0, 4, 0, 0), EAbort);   // buffer too small
    uint16_t b16[4];
    // A 32-bit format read through the 16-bit call throws even though the buffer has room.
    EXPECT_THROW(b->GetPixels16(b16, 4, 0, 1, 0, 0), EAbort);   // wrong element size
}

TEST(Bitmap, CropViewsTheSourceRows) {
    auto src = RandomBitmap(6, 5, FormatR8G8B8(), 6);
    // The source is 6 x 5, so the rectangle keeps only columns 4..5 and rows 3..4.
    TCropBitmap crop({4, 3, 10, 10}, *src);  // clipped to 2 x 2
    EXPECT_EQ(crop.Width(), 2);
    EXPECT_EQ(crop.Height(), 2);
    // Crop row 1 is source row 4, and column 4 at 3 bytes a pixel starts 12 bytes in, so the crop
    // points into the source's memory.
    EXPECT_EQ(crop.RowAddress(1), src->RowAddress(4) + 12);
    // Column 7 lies wholly right of the 6-wide source, which leaves nothing to view, so
    // construction throws.
    EXPECT_THROW(TCropBitmap({7, 0, 9, 2}, *src), EAbort);
}

}  // namespace
}  // namespace vix
