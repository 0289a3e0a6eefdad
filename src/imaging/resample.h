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

// ResampleGray of one byte per pixel (8-bit bytes, or the alpha of 32-bit pixels) as if `border`
// clear pixels lay on every side: the same bytes and yields as ResampleGray over the padded
// bitmap, without building it (a clear pixel adds nothing to a sum). EResampleError when the
// padded size is below 2 x 2.
bool ResampleGrayPadded(const TBitmap& source, int border, TBitmap& target, TFilterKernel kernel,
                        float support, float scale, const uint8_t* table = nullptr,
                        const TYieldHook& yield = {});

// One axis's contributions flattened for the resampler's loops: target position j takes count[j]
// pairs from first[j], source positions counted inside the border, in ResampleGray's order.
struct TAxisTable {
    std::vector<int32_t> first, count, index;
    std::vector<float> weight;
};
TAxisTable ResampleAxisTable(int count, int paddedSize, int border, int innerSize,
                             TFilterKernel kernel, float support, float scale);

// Round half to even for 0 <= v < 2^22 without a library call (the default rounding mode does
// it on the addition), so the loops around it vectorise.
inline float RoundEvenSmall(float v) {
    constexpr float kMagic = 12582912.0f;  // 1.5 * 2^23
    return (v + kMagic) - kMagic;
}

// Both "R8G8B8" or both "A8R8G8B8" with row access; the target's size is the result's.
void ResizeBilinear(const TBitmap& source, TBitmap& target);

}  // namespace vix
