#include <gtest/gtest.h>

#include <cstring>

#include "imaging/pixel_format.h"

namespace vix {
namespace {

TEST(PixelFormat, ParsesNames) {
    struct Case {
        const char* name;
        int bytes;
        bool packed, alpha;
        int totalBits;
    } cases[] = {
        {"A8R8G8B8", 4, false, true, 32},  {"R8G8B8", 3, false, false, 24},
        {"B5G6R5", 2, true, false, 16},    {"X8B8G8R8", 4, false, false, 32},
        {"Y8", 1, false, true, 8},         {"b5g5r5x1", 2, true, false, 16},
        {"", 0, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PixelFormat f = PixelFormatByName(c.name);
        EXPECT_EQ(f->BytesPerPixel(), c.bytes);
        EXPECT_EQ(f->IsBitPacked(), c.packed);
        EXPECT_EQ(f->HasAlpha(), c.alpha);
        EXPECT_EQ(f->TotalBits(), c.totalBits);
    }
    // Interned: the same object per name; the last-named component is stored first.
    EXPECT_EQ(PixelFormatByName("A8R8G8B8"), FormatA8R8G8B8());
    const auto& comps = FormatA8R8G8B8()->Components();
    ASSERT_EQ(comps.size(), 4u);
    EXPECT_EQ(comps[0].kind, TComponentKind::B);
    EXPECT_EQ(comps[3].kind, TComponentKind::A);
}

std::vector<uint8_t> Convert(PixelFormat dst, PixelFormat src, std::vector<uint8_t> in, int n) {
    std::vector<uint8_t> out(size_t(n) * size_t(dst->BytesPerPixel()), 0xEE);
    FindConverter(dst, src)->ConvertRow(out.data(), in.data(), n);
    return out;
}

TEST(PixelConverter, Conversions) {
    struct Case {
        const char *src, *dst;
        std::vector<uint8_t> in, out;
        int count;
    } cases[] = {
        {"A8R8G8B8", "R8G8B8", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}, 2},
        {"R8G8B8", "A8R8G8B8", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}, 2},
        // generic byte shuffle: first and third bytes swapped, alpha set
        {"R8G8B8", "A8B8G8R8", {1, 2, 3}, {3, 2, 1, 255}, 1},
        {"Y8", "R8G8B8", {7, 9}, {7, 7, 7, 9, 9, 9}, 2},
        // bit tables: 5-bit 31 -> 255, 1 -> 15 (vacated bits filled with ones), 0 -> 0
        {"X1R5G5B5", "A8R8G8B8", {0x1F, 0x00}, {255, 0, 0, 255}, 1},
        {"X1R5G5B5", "A8R8G8B8", {0x01, 0x00}, {15, 0, 0, 255}, 1},
        {"X1R5G5B5", "A8R8G8B8", {0x00, 0x00}, {0, 0, 0, 255}, 1},
        {"X1R5G5B5", "A8R8G8B8", {0x00, 0x7C}, {0, 0, 255, 255}, 1},
        // by the naming rule the last-named X1 is bit 0, so red sits in bits 1-5
        {"B5G5R5X1", "A8R8G8B8", {0x3E, 0x00}, {0, 0, 255, 255}, 1},
        // the special 5-6-5 converter maps 31 to 248
        {"R5G6B5", "R8G8B8", {0x00, 0xF8}, {0, 0, 248}, 1},
        {"R5G6B5", "R8G8B8", {0x1F, 0x00}, {248, 0, 0}, 1},
        {"X1R5G5B5", "R8G8B8", {0x00, 0x7C}, {0, 0, 248}, 1},
        // 8 to 5/6 bits keeps the high bits
        {"A8R8G8B8", "B5G6R5", {0, 0, 255, 255}, {0x1F, 0x00}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + "->" + c.dst);
        EXPECT_EQ(Convert(PixelFormatByName(c.dst), PixelFormatByName(c.src), c.in, c.count), c.out);
    }
}

TEST(PixelConverter, CachedPerPairAndNeverWritesPastTheRow) {
    EXPECT_EQ(FindConverter(FormatB5G6R5(), FormatA8R8G8B8()),
              FindConverter(FormatB5G6R5(), FormatA8R8G8B8()));
    // 3-byte destinations: the byte after the last pixel stays untouched.
    std::vector<uint8_t> in(4 * 5, 0x55), out(3 * 5 + 1, 0xEE);
    FindConverter(FormatR8G8B8(), FormatA8R8G8B8())->ConvertRow(out.data(), in.data(), 5);
    EXPECT_EQ(out.back(), 0xEE);
    std::vector<uint8_t> out16(2 * 3 + 1, 0xEE);
    FindConverter(FormatB5G6R5(), FormatA8R8G8B8())->ConvertRow(out16.data(), in.data(), 3);
    EXPECT_EQ(out16.back(), 0xEE);
}

}  // namespace
}  // namespace vix
