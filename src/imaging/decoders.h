// The three registered decoders and the Windows bitmap reader they share.
#pragma once

#include <string>

#include "base/stream.h"
#include "imaging/bitmap.h"
#include "imaging/decode_result.h"
#include "imaging/image_store.h"

namespace vix {

// Largest picture any decoder accepts (before anything is allocated).
constexpr int kMaxImageSide = 65535;
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;
inline bool ImageSizeAllowed(int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide &&
           w * h <= kMaxImagePixels;
}

// Reads a "BM" file from the stream's position into a direct bitmap; on failure the reason, with
// the stream put back where it started.
TDecodeResult<OwnPtr<TDirectBitmap>> DecodeBmp(TStream& stream);

// One JPEG level (0-3: scale 1/2^level) as "R8G8B8"; raises EJPEG on failure. progress may be
// null; a false answer ends the decoding quietly with the rows not reached cleared.
OwnPtr<TDirectBitmap> DecodeJpegLevel(const uint8_t* data, size_t size, int level,
                                      const TProgressCallback* progress = nullptr);

// The registered decoders (see TImageDecoder): the store, or the reason there is none.
TDecodeResult<RefPtr<TBitmapStore>> DecodeGfxImage(TStream& stream, const std::u16string& name,
                                                   const TRotationLookup& lookup);
TDecodeResult<RefPtr<TBitmapStore>> DecodeBmpImage(TStream& stream, const std::u16string& name,
                                                   const TRotationLookup& lookup);
TDecodeResult<RefPtr<TBitmapStore>> DecodeJpegImage(TStream& stream, const std::u16string& name,
                                                    const TRotationLookup& lookup);

}  // namespace vix
