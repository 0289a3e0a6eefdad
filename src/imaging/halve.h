// Mip-level halving: the 3x3 binomial filter (1 2 1 / 2 4 2 / 1 2 1, sum >> 4 per channel,
// alpha included) centred on source pixel (2x, 2y), reads clamped into the source.
#pragma once

#include "imaging/bitmap.h"

namespace vix {

// Source and target must both be "R8G8B8" or both "A8R8G8B8" (same format object) with row
// access. Progress is reported per target row through the target's callback.
void HalveBitmap(const TBitmap& source, TBitmap& target);

// The plain per-pixel form of the same filter: the reference the fast path is tested against.
void HalveBitmapReference(const TBitmap& source, TBitmap& target);

}  // namespace vix
