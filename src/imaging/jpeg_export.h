// Writing a bitmap as a JPEG file: what a saved slide becomes when the name asks for JPEG.
#pragma once

#include <string>

#include "imaging/bitmap.h"

namespace vix {

// Baseline JPEG, quality 92, colours not subsampled (4:4:4): slides carry text and sharp edges
// that 4:2:0 would smear. Alpha is dropped. The file in memory, for a caller that sends it on.
std::string EncodeJpeg(const TBitmap& bitmap);

// EncodeJpeg written under a temporary name in the target folder and renamed over path. Throws
// EFileError (with errno and path) on failure; path then keeps what it held.
void WriteJpeg(const TBitmap& bitmap, const std::string& path);

}  // namespace vix
