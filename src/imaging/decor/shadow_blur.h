// The drop shadow's heavy steps, made for its shapes: only the alpha is halved, and the clear
// border around a mask is never built, since a clear pixel adds nothing to a sum. Both give the
// same bytes as the general steps (HalveBitmap's alpha, ResampleGray over the padded mask);
// the AVX2 forms, chosen at run time, keep each sum's order and separate roundings.
#pragma once

#include <cstdint>

#include "imaging/bitmap.h"
#include "imaging/bitmap_ops.h"
#include "imaging/resample.h"

namespace vix {

// The alpha of a 32-bit bitmap (or the bytes of an 8-bit one) halved as HalveBitmap halves each
// channel (1-2-1 both ways, edges clamped), into an 8-bit target of any size.
void HalveAlpha(const TBitmap& source, TBitmap& target);

// ResampleGray of the source's alpha (8- or 32-bit) with `border` clear pixels added on every
// side, into an 8-bit target: the same bytes, the same yield and the same error for a padded
// size below 2 × 2.
bool ResamplePaddedAlpha(const TBitmap& source, int border, TBitmap& target, TFilterKernel kernel,
                         float support, float scale, const uint8_t* table = nullptr,
                         const TYieldHook& yield = {});

// Tests: false runs the plain forms even where AVX2 is there.
void SetShadowSimd(bool allowed);

}  // namespace vix
