// Pictures made from a function of the pixel position, for tests of anything that draws.
#pragma once

#include <cstdint>

#include "imaging/image_store.h"
#include "imaging/pixel_format.h"

namespace vix::test {

// A picture whose pixels come from pixel(x, y) (0xAARRGGBB); without alpha the picture is
// 24-bit and the alpha byte is dropped.
template <class F>
OwnPtr<TImage> MakePicture(int w, int h, F pixel, bool withAlpha = false) {
    OwnPtr<TSysBitmap> bmp = NewSysBitmap(w, h, withAlpha ? FormatA8R8G8B8() : FormatR8G8B8());
    OwnPtr<TSysBitmap> argb = NewSysBitmap(w, h, FormatA8R8G8B8());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(argb->RowAddress(y));
        for (int x = 0; x < w; ++x) row[x] = pixel(x, y);
    }
    bmp->CopyRect({0, 0, w, h}, *argb, {0, 0});
    return ImageFromBitmap(std::move(bmp), u"test");
}

}  // namespace vix::test
