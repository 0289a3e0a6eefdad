// Pictures the drawer benchmarks share: opaque noise (a photo's worst case for sampling) or a
// white oval with a soft 5 % edge in its alpha (a mask).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "imaging/image_store.h"
#include "imaging/pixel_format.h"

namespace vix {

inline OwnPtr<TImage> NoiseOrOvalPicture(int w, int h, bool oval) {
    OwnPtr<TSysBitmap> bmp = NewSysBitmap(w, h, FormatA8R8G8B8());
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bmp->RowAddress(y));
        for (int x = 0; x < w; ++x) {
            if (!oval) {
                row[x] = rng() | 0xFF000000u;
                continue;
            }
            double dx = (x + 0.5) / w * 2 - 1, dy = (y + 0.5) / h * 2 - 1;
            double a = std::clamp((1 - std::sqrt(dx * dx + dy * dy)) * 20, 0.0, 1.0);
            row[x] = uint32_t(std::lround(a * 255)) << 24 | 0xFFFFFFu;
        }
    }
    return ImageFromBitmap(std::move(bmp), u"bench");
}

}  // namespace vix
