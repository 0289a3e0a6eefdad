/*
 * Accepts a size of at least 1 per side, within the side and pixel caps.
 */
#include "imaging/decor/decor_limits.h"

#include "imaging/decoders.h"

namespace vix {

bool DecorSizeFits(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

}  // namespace vix
