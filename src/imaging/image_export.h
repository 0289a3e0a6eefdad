// What tools need from the imaging code: decode a picture stream at a mip level into a 32-bit
// bitmap, and write a bitmap as an 8-bit RGBA PNG.
#pragma once

#include <string>

#include "base/stream.h"
#include "imaging/bitmap.h"

namespace vix {

// The picture at the level as an owned "A8R8G8B8" bitmap (memory B, G, R, A). The decoder is
// chosen by the name's extension as the player does. Throws Exception with a readable message
// when the data is not a picture or cannot be decoded.
[[nodiscard]] OwnPtr<TSysBitmap> DecodePictureLevel(TStream& stream, const std::u16string& name,
                                                    int level);

// Writes any bitmap with row access as 8-bit RGBA (24-bit pictures get alpha 255). Throws
// EFileError / Exception on failure.
void WritePngRgba(const TBitmap& bitmap, const std::string& path);

}  // namespace vix
