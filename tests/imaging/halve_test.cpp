/*
 * Checks mip-level halving three ways: the fast halver against the reference halver, and both
 * against an independent 3×3 binomial filter with clamped edge reads. It also checks that halving
 * refuses a one-byte format and mismatched source and destination formats, and that ChooseMipLevel
 * gives the expected level for a drawn size.
 */
#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "imaging/halve.h"
#include "imaging/image_store.h"
#include "imaging_test_util.h"

namespace vix {
namespace {

// Independent of both implementations: the 2-D binomial filter with clamped reads.
uint8_t Expected(const TBitmap& s, int x, int y, int ch) {
    // The kernel is (1,2,1) by (1,2,1), so the weights add up to 16. Output pixel (x,y) is centred
    // on source pixel (2x,2y) and each channel is filtered on its own.
    const int bpp = s.BytesPerPixel();
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Clamping repeats the edge pixel for reads outside the picture. At x=0, dx=-1 reads
            // column 0 again, so column 0 gets weight 3 in that row instead of 2.
            const int sx = std::clamp(2 * x + dx, 0, s.Width() - 1);
            const int sy = std::clamp(2 * y + dy, 0, s.Height() - 1);
            sum += (2 - std::abs(dx)) * (2 - std::abs(dy)) * s.RowAddress(sy)[sx * bpp + ch];
        }
    // Integer division truncates rather than rounds, so a sum of 31 gives 1. Both implementations
    // must truncate the same way to match.
    return uint8_t(sum / 16);
}

TEST(HalveBitmap, MatchesTheClampedConvolution) {
    // Sizes cover 1×1, odd widths and heights in both directions and a single row, so clamping is
    // exercised at every edge.
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 2}, {5, 3}, {3, 5}, {16, 9}, {37, 20}, {64, 1}};
    for (PixelFormat f : {FormatR8G8B8(), FormatA8R8G8B8()}) {
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(f->Name() + " " + std::to_string(w) + "x" + std::to_string(h));
            // The seed comes from the size, so each case gets different but reproducible pixels.
            auto src = test::RandomBitmap(w, h, f, uint32_t(w * 100 + h));
            // A halved level rounds up: 5 becomes 3 and 1 stays 1.
            OwnPtr<TSysBitmap> fast = NewSysBitmap((w + 1) / 2, (h + 1) / 2, f);
            OwnPtr<TSysBitmap> ref = NewSysBitmap((w + 1) / 2, (h + 1) / 2, f);
            HalveBitmap(*src, *fast);
            HalveBitmapReference(*src, *ref);
            EXPECT_TRUE(test::SamePixels(*fast, *ref));
            for (int y = 0; y < fast->Height(); ++y)
                for (int x = 0; x < fast->Width(); ++x)
                    for (int ch = 0; ch < f->BytesPerPixel(); ++ch)
                        ASSERT_EQ(fast->RowAddress(y)[x * f->BytesPerPixel() + ch],
                                  Expected(*src, x, y, ch));
        }
    }
}

TEST(HalveBitmap, RefusesOtherFormats) {
    OwnPtr<TSysBitmap> a = NewSysBitmap(4, 4, FormatY8()), b = NewSysBitmap(2, 2, FormatY8());
    // Y8 is refused outright, and so is a 24-bit source paired with a 32-bit destination.
    EXPECT_THROW(HalveBitmap(*a, *b), EAbort);
    OwnPtr<TSysBitmap> c = NewSysBitmap(4, 4, FormatR8G8B8()), d = NewSysBitmap(2, 2, FormatA8R8G8B8());
    EXPECT_THROW(HalveBitmap(*c, *d), EAbort);
}

// For 1000×800, one halving gives 500 and two give 250. A drawn 499×399 expects level 1 and
// 200×160 expects level 2, while 999×799 still expects 0. A drawn width of zero throws.
TEST(ChooseMipLevel, Cases) {
    struct Case {
        int w, h, dw, dh, level;
    } cases[] = {
        {1000, 800, 200, 160, 2}, {1000, 800, 1200, 900, 0}, {1000, 800, 999, 799, 0},
        {1000, 800, 499, 399, 1}, {1, 1, 1, 1, 0},           {65535, 65535, 1, 1, 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseMipLevel(c.w, c.h, c.dw, c.dh), c.level)
            << c.w << "x" << c.h << " drawn " << c.dw << "x" << c.dh;
    EXPECT_THROW(ChooseMipLevel(10, 10, 0, 5), EAbort);
}

}  // namespace
}  // namespace vix
