// Aspect cuts ("Aspect:"): the centre of a picture cut to a width-to-height ratio.
//
// Threads: plain function, any thread.
#pragma once

#include <string>

#include "imaging/image_store.h"

namespace vix {

// The centre of the picture at width / height = aspect: as high as the picture when that fits
// its width, else as wide. Null when the picture itself is the answer: an aspect that is not
// positive and finite, a cut as wide as the picture, or a cut to nothing. The cut is 32-bit when
// the picture has alpha, else 24-bit, and named `name`.
OwnPtr<TImage> AspectCut(const TImage& picture, double aspect, const std::u16string& name);

}  // namespace vix
