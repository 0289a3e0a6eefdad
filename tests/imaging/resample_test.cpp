/*
 * Checks the bilinear colour resizer and the filtered greyscale resampler against plain
 * reimplementations of their arithmetic. ResizeBilinear is compared with a 64-bit 16.16
 * fixed-point formula, including a 40000-pixel-wide source. ResampleGray is compared with a float
 * two-pass definition built on the same ResampleContributors lists, for every filter in
 * ResampleFilters, shrinking and growing, with and without a 4096-entry output table. Further
 * tests cover the contributors' mirroring and clamping of edge indices, the error for a source too
 * small for the filter, and stopping through the yield callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/resample.h"
#include "imaging_test_util.h"

namespace vix {
namespace {

TEST(ResizeBilinear, UniformStaysUniform) {
    for (PixelFormat f : {FormatR8G8B8(), FormatA8R8G8B8()}) {
        OwnPtr<TSysBitmap> src = NewSysBitmap(13, 7, f);
        // With the formula below, the four weights sum to 65537, so a uniform value p gives (p *
        // 65537) >> 16 = p. All bytes, including the fourth, must stay 255.
        src->Fill({0, 0, 13, 7}, 0xFFFFFFFF);
        OwnPtr<TSysBitmap> dst = NewSysBitmap(5, 19, f);
        ResizeBilinear(*src, *dst);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 5 * f->BytesPerPixel(); ++x) ASSERT_EQ(dst->RowAddress(y)[x], 255);
    }
}

// The fixed-point arithmetic written out directly, in 64 bits.
uint8_t Reference(const TBitmap& s, int tw, int th, int c, int r, int ch) {
    const int64_t sw = s.Width(), sh = s.Height(), bpp = s.BytesPerPixel();
    // The step is (sw - 1) / tw in 16.16 fixed point, starting from half a unit. For sw 13 and tw
    // 5 the step is 157286, so column 2 has fx 347340, x0 5 and u 19660.
    const int64_t fx = 32768 + c * (((sw - 1) * 65536) / tw);
    const int64_t fy = 32768 + r * (((sh - 1) * 65536) / th);
    const int64_t x0 = fx >> 16, y0 = fy >> 16;
    // The right and lower neighbours are held at the last column and row, so a 1-pixel source
    // always reads pixel 0.
    const int64_t x1 = x0 < sw - 1 ? x0 + 1 : x0, y1 = y0 < sh - 1 ? y0 + 1 : y0;
    // The vertical weights a and b sum to 65537. Each is split horizontally by u, with the product
    // shifted down and truncated, just as the resizer must do.
    const int64_t u = fx & 65535, v = fy & 65535, a = 65536 - v, b = v + 1;
    auto P = [&](int64_t x, int64_t y) { return int64_t(s.RowAddress(int(y))[x * bpp + ch]); };
    const int64_t sum = (a - (u * a >> 16)) * P(x0, y0) + (u * a >> 16) * P(x1, y0) +
                        (b - (u * b >> 16)) * P(x0, y1) + (u * b >> 16) * P(x1, y1);
    return uint8_t(sum >> 16);
}

TEST(ResizeBilinear, MatchesTheFixedPointFormula) {
    struct Case {
        int sw, sh, tw, th;
    } cases[] = {{13, 7, 5, 3}, {4, 4, 9, 9}, {40000, 2, 7, 1}, {1, 1, 3, 2}, {17, 1, 4, 2}};
    for (PixelFormat f : {FormatR8G8B8(), FormatA8R8G8B8()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.sw) + " -> " + std::to_string(c.tw));
            auto src = test::RandomBitmap(c.sw, c.sh, f, 41);
            OwnPtr<TSysBitmap> dst = NewSysBitmap(c.tw, c.th, f);
            ResizeBilinear(*src, *dst);
            for (int r = 0; r < c.th; ++r)
                for (int x = 0; x < c.tw; ++x)
                    for (int ch = 0; ch < f->BytesPerPixel(); ++ch)
                        ASSERT_EQ(dst->RowAddress(r)[x * f->BytesPerPixel() + ch],
                                  Reference(*src, c.tw, c.th, x, r, ch));
        }
    }
}

TEST(ResizeBilinear, WideSourceStepsAcrossTheWholeRow) {
    // 40000 px wide: a 32-bit step would wrap and read from the wrong end.
    OwnPtr<TSysBitmap> src = NewSysBitmap(40000, 1, FormatR8G8B8());
    // Each pixel's three bytes get the same grey, rising from 0 to 250 across the row.
    for (int x = 0; x < 40000; ++x) std::memset(src->RowAddress(0) + x * 3, x * 250 / 39999, 3);
    OwnPtr<TSysBitmap> dst = NewSysBitmap(4, 1, FormatR8G8B8());
    ResizeBilinear(*src, *dst);
    // Strictly rising samples show that the positions spread across the whole source.
    for (int x = 1; x < 4; ++x) EXPECT_GT(dst->RowAddress(0)[x * 3], dst->RowAddress(0)[(x - 1) * 3]);
    // Column 3 samples near source x 29999, where the ramp is 29999 * 250 / 39999 = 187. Byte 9 is
    // that pixel's first byte.
    EXPECT_GE(dst->RowAddress(0)[9], 180);
}

TEST(ResampleGray, BoxAtScaleOneCopies) {
    auto src = test::RandomBitmap(9, 6, FormatY8(), 42);
    OwnPtr<TSysBitmap> dst = NewSysBitmap(9, 6, FormatY8());
    // Filter 0 is expected to be the Box filter.
    const auto& box = ResampleFilters()[0];
    EXPECT_STREQ(box.name, "Box");
    ResampleGray(*src, *dst, box.kernel, box.support, 1.0f);
    EXPECT_TRUE(test::SamePixels(*src, *dst));
}

// The resampler written as its definition: per target pixel, the row pass's contributions summed
// in order and rounded to 16 bits, then the column pass's over those, rounded to 8 bits (or
// looked up in the table).
void DirectResample(const TBitmap& source, TBitmap& target, const TResampleFilter& f, float scale,
                    const uint8_t* table) {
    const int sh = source.Height(), tw = target.Width(), th = target.Height();
    // Contributor lists are indexed by target column or row. Each entry holds a source index, one
    // byte per pixel in Y8, and a weight.
    auto columns = ResampleContributors(tw, source.Width(), f.kernel, f.support, scale);
    auto rows = ResampleContributors(th, sh, f.kernel, f.support, scale);
    // The intermediate buffer holds the row pass over every source row: tw wide and sh high.
    std::vector<uint16_t> mid(size_t(tw) * size_t(sh));
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < tw; ++x) {
            float sum = 0.0f;
            for (const auto& c : columns[size_t(x)])
                sum += float(source.RowAddress(y)[c.index]) * c.weight;
            mid[size_t(y) * size_t(tw) + size_t(x)] =
                uint16_t(std::nearbyint(std::clamp(sum, 0.0f, 255.0f) * 256.9608f));
        }
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            float sum = 0.0f;
            for (const auto& c : rows[size_t(y)])
                sum += float(mid[size_t(c.index) * size_t(tw) + size_t(x)]) * c.weight;
            sum = std::clamp(sum, 0.0f, 65535.0f);
            target.RowAddress(y)[x] =
                table ? table[size_t(std::nearbyint(sum * 4095.0f / 65535.0f))]
                      : uint8_t(std::clamp(std::nearbyint(sum * 0.0038910506f), 0.0f, 255.0f));
        }
}

// The fast passes must give the definition's bytes exactly, for every filter, shrinking and
// growing, heights that are not whole row blocks, and with a table.
TEST(ResampleGray, EqualsTheDirectDefinition) {
    struct Case {
        int sw, sh;
        float scale;
        bool blob;  // a soft disc (a shadow's mask) instead of noise
    } cases[] = {{2, 2, 1.0f, false},     {9, 3, 2.5f, false},        {37, 21, 0.37f, false},
                 {13, 17, 1.0f, false},   {300, 190, 1 / 29.8f, true}, {11, 7, 29.8f, true},
                 {64, 9, 0.5f, false},    {5, 40, 3.0f, false},       {120, 70, 1 / 7.5f, true}};
    std::vector<uint8_t> curve(4096);
    // This square-root curve maps entry 0 to 0 and entry 4095 to 255.
    for (int i = 0; i < 4096; ++i) curve[size_t(i)] = uint8_t(std::lround(255 * std::sqrt(i / 4095.0)));
    for (const auto& f : ResampleFilters()) {
        for (const auto& c : cases) {
            // Both entries are cast to const uint8_t* so the braced list has one element type.
            for (const uint8_t* table : {static_cast<const uint8_t*>(nullptr), std::as_const(curve).data()}) {
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.sw) + "x" +
                             std::to_string(c.sh) + " scale " + std::to_string(c.scale) +
                             (table ? " table" : ""));
                OwnPtr<TSysBitmap> src = test::RandomBitmap(c.sw, c.sh, FormatY8(), 44);
                if (c.blob)
                    for (int y = 0; y < c.sh; ++y)
                        for (int x = 0; x < c.sw; ++x) {
                            const double dx = (x - c.sw / 2.0) / (c.sw * 0.35),
                                         dy = (y - c.sh / 2.0) / (c.sh * 0.35);
                            const double d = std::sqrt(dx * dx + dy * dy);
                            // Inside 0.9 of the disc radius the value is 255. It falls linearly to
                            // 0 at the edge, with (1 - 0.9) * 2550 = 255 at the inner end.
                            src->RowAddress(y)[x] = uint8_t(d < 0.9 ? 255 : d < 1 ? (1 - d) * 2550 : 0);
                        }
                // The target size is rounded and kept at least 1: 300 / 29.8 gives 10, and 11 *
                // 29.8 gives 328.
                const int tw = std::max(1, int(std::lround(c.sw * c.scale))),
                          th = std::max(1, int(std::lround(c.sh * c.scale)));
                OwnPtr<TSysBitmap> fast = NewSysBitmap(tw, th, FormatY8());
                OwnPtr<TSysBitmap> direct = NewSysBitmap(tw, th, FormatY8());
                // With no yield callback, ResampleGray must report that it completed.
                EXPECT_TRUE(ResampleGray(*src, *fast, f.kernel, f.support, c.scale, table));
                DirectResample(*src, *direct, f, c.scale, table);
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        ASSERT_EQ(fast->RowAddress(y)[x], direct->RowAddress(y)[x])
                            << "at " << x << "," << y;
            }
        }
    }
}

TEST(ResampleGray, TooSmallSourceRaises) {
    OwnPtr<TSysBitmap> src = NewSysBitmap(1, 5, FormatY8()), dst = NewSysBitmap(2, 2, FormatY8());
    // Filter 1 with support 1 on a source 1 pixel wide must throw EResampleError rather than
    // produce a bitmap.
    EXPECT_THROW(ResampleGray(*src, *dst, ResampleFilters()[1].kernel, 1.0f, 1.0f), EResampleError);
}

TEST(ResampleGray, UniformSourceKeepsItsValueForEveryFilter) {
    for (const auto& f : ResampleFilters()) {
        for (float scale : {0.37f, 1.0f, 2.5f}) {
            // The weights are not normalised: a shrinking box covers a varying pixel count.
            if (std::string(f.name) == "Box" && scale < 1.0f) continue;
            OwnPtr<TSysBitmap> src = NewSysBitmap(11, 8, FormatY8());
            for (int y = 0; y < 8; ++y) std::memset(src->RowAddress(y), 100, 11);
            // Here the size is truncated, not rounded: 11 * 0.37 gives 4, and 8 * 0.37 gives 2.
            const int tw = std::max(1, int(11 * scale)), th = std::max(1, int(8 * scale));
            OwnPtr<TSysBitmap> dst = NewSysBitmap(tw, th, FormatY8());
            ResampleGray(*src, *dst, f.kernel, f.support, scale);
            // Inside the picture the weights sum to about 1 for these normalised kernels.
            const uint8_t v = dst->RowAddress(th / 2)[tw / 2];
            EXPECT_NEAR(v, 100, 3) << f.name << " scale " << scale;
        }
    }
}

TEST(ResampleContributors, MirrorsAndClampsIndices) {
    const auto& tri = ResampleFilters()[1];
    // Wide support on a 2-pixel source: mirrored indices still outside are clamped.
    auto lists = ResampleContributors(4, 2, tri.kernel, 6.0f, 0.5f);
    for (const auto& l : lists)
        for (const auto& c : l) {
            EXPECT_GE(c.index, 0);
            EXPECT_LT(c.index, 2);
        }
    // Index -2 contributes pixel 2; width + 1 contributes width - 2.
    auto box = ResampleContributors(1, 10, [](float x) { return std::fabs(x) <= 2.0f ? 1.0f : 0.0f; },
                                    2.0f, 1.0f);
    ASSERT_FALSE(box[0].empty());
    EXPECT_EQ(box[0].front().index, 2);
    auto right = ResampleContributors(10, 10, [](float x) { return std::fabs(x) <= 2.0f ? 1.0f : 0.0f; },
                                      2.0f, 1.0f);
    // The last target's window reaches index 11, which mirrors about pixel 9.
    EXPECT_EQ(right[9].back().index, 8);
}

TEST(ResampleGray, TableAndYield) {
    auto src = test::RandomBitmap(6, 6, FormatY8(), 43);
    OwnPtr<TSysBitmap> dst = NewSysBitmap(6, 6, FormatY8());
    std::vector<uint8_t> invert(4096);
    // This table inverts the grey scale: entry 0 gives 255 and entry 4095 gives 0.
    for (int i = 0; i < 4096; ++i) invert[size_t(i)] = uint8_t(255 - i * 255 / 4095);
    const auto& box = ResampleFilters()[0];
    ResampleGray(*src, *dst, box.kernel, box.support, 1.0f, invert.data());
    for (int x = 0; x < 6; ++x)
        EXPECT_NEAR(dst->RowAddress(2)[x], 255 - src->RowAddress(2)[x], 1);
    OwnPtr<TSysBitmap> untouched = NewSysBitmap(6, 6, FormatY8());
    int calls = 0;
    EXPECT_FALSE(
        ResampleGray(*src, *untouched, box.kernel, box.support, 1.0f, nullptr, [&] { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    // The test expects the last pixel of the target to still be 0, its value as created.
    EXPECT_EQ(untouched->RowAddress(5)[5], 0);
}

}  // namespace
}  // namespace vix
