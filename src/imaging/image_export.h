// What tools need from the imaging code: decode a picture stream at a mip level into a 32-bit
// bitmap, and write a bitmap as an 8-bit RGBA or RGB PNG.
#pragma once

#include <string>

#include "base/huge_pages.h"
#include "base/stream.h"
#include "imaging/bitmap.h"

namespace vix {

// The picture at the level as an owned "A8R8G8B8" bitmap (memory B, G, R, A). The decoder is
// chosen by the name's extension as the player does. Throws Exception with a readable message
// when the data is not a picture or cannot be decoded.
[[nodiscard]] OwnPtr<TSysBitmap> DecodePictureLevel(TStream& stream, const std::u16string& name,
                                                    int level);

// The PNG writers take any bitmap with row access. Each writes under a temporary name in the
// target folder and renames it over path: path holds the old file or the whole new one, never
// part of one. Throws EFileError (with path) on failure.

// 8-bit RGBA (24-bit pictures get alpha 255), libpng's default compression.
void WritePngRgba(const TBitmap& bitmap, const std::string& path);

// The row filter of WritePngRgb: the two cheap ones.
enum class TPngRowFilter { Sub, Up };
// 8-bit RGB without alpha (the alpha of 32-bit pictures is dropped), made for speed over size:
// libdeflate at its fastest level and one fixed row filter (Up measured cheaper, see
// bench/imaging). The file is made in memory (about the raw frame's size once more).
void WritePngRgb(const TBitmap& bitmap, const std::string& path,
                 TPngRowFilter filter = TPngRowFilter::Up);

// The bitmap's rows as 8-bit RGB, each behind its PNG filter tag, as one zlib stream (libdeflate
// at its fastest level): a PNG's image data, and a PDF image's with the PNG predictors.
THugeVector<uint8_t> DeflatedRgbRows(const TBitmap& bitmap, TPngRowFilter filter);

}  // namespace vix
