// Resizing beyond the mip levels: the filtered two-pass resampler for one-byte bitmaps (shadow
// masks) and the 16.16 fixed-point bilinear resize for 24- and 32-bit pictures. Both run on the
// calling thread and share no state.
#pragma once

#include <cstdint>
#include <vector>

#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging/bitmap_ops.h"

namespace vix {

VIX_COMMON_EXCEPTION_CLASS(EResampleError, TCommonException);

using TFilterKernel = float (*)(float x);
struct TResampleFilter {
    const char* name;
    TFilterKernel kernel;
    float support;
};
// "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell", in that order.
const std::vector<TResampleFilter>& ResampleFilters();

struct TContributor {
    int index;  // source pixel
    float weight;
};
// The non-zero contributions to each of `count` target positions from a source line of
// `sourceSize` pixels; indices outside are mirrored (and clamped when still outside).
std::vector<std::vector<TContributor>> ResampleContributors(int count, int sourceSize,
                                                            TFilterKernel kernel, float support,
                                                            float scale);

// Both one byte per pixel; the source at least 2 x 2 (EResampleError "Source bitmap too small"
// otherwise). table, when given, holds 4096 bytes. The yield hook is called after each
// contributor list and each row; false stops the work (what was written stays, the rest of the
// target is left as it was) and the call returns false.
bool ResampleGray(const TBitmap& source, TBitmap& target, TFilterKernel kernel, float support,
                  float scale, const uint8_t* table = nullptr, const TYieldHook& yield = {});

// Both "R8G8B8" or both "A8R8G8B8" with row access; the target's size is the result's.
void ResizeBilinear(const TBitmap& source, TBitmap& target);

}  // namespace vix
