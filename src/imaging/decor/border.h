// Pictures with a border and a crop ("PictureWithBorder: "): a rectangle cut out of a picture,
// framed by solid bands of the border colour.
//
// Threads: plain functions, any thread.
#pragma once

#include <string>

#include "imaging/image_store.h"
#include "show/decor_keys.h"
#include "show/object_kinds.h"

namespace vix {

// The crop rectangle of a W × H picture: left and right in percent of the width when both
// width-based values are set (≥ 0), else in percent of the height; top and bottom in percent
// of the height. Clipped to the picture; an empty rectangle gives the whole picture.
TRect BorderCropRect(const TBorderParams& params, int width, int height);

// The cropped level 0 of the source ("A8R8G8B8") with bands round(H × width / 100) wide (H the
// source's height; no bands when the border is off), named `name`. Null (the reason in `why`)
// when the result would pass the picture caps or the source has no level 0.
OwnPtr<TImage> MakeBorderPicture(const TImage& source, const TBorderParams& params,
                                 const std::u16string& name, std::string* why = nullptr);

}  // namespace vix
