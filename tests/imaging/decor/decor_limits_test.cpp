/*
 * Checks DecorSizeFits at the edges of its limits: sides of zero or less, kMaxImageSide and one
 * past it, an area of exactly 2^14 x 2^14 and one column more, and sides of INT64_MAX, which must
 * give false without the product overflowing.
 */
#include <gtest/gtest.h>

#include "imaging/decor/decor_limits.h"
#include "imaging/decoders.h"

namespace vix {
namespace {

TEST(DecorLimits, SizesAtAndPastTheCaps) {
    struct Case { int64_t w, h; bool fits; };
    const Case cases[] = {
        {1, 1, true},
        {0, 5, false},
        {5, -1, false},
        {kMaxImageSide, 1, true},
        {kMaxImageSide + 1, 1, false},
        {int64_t(1) << 14, int64_t(1) << 14, true},   // exactly the pixel cap
        {(int64_t(1) << 14) + 1, int64_t(1) << 14, false},
        {INT64_MAX, INT64_MAX, false},                 // no overflow in the product
    };
    for (const Case& c : cases) EXPECT_EQ(DecorSizeFits(c.w, c.h), c.fits) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace vix
