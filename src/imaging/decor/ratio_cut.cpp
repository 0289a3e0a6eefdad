/*
 * Cuts the centred window of a picture's level-0 bitmap at a width-to-height ratio into a new
 * picture, or gives null when no cut applies.
 */
#include "imaging/decor/ratio_cut.h"

#include <cmath>

#include "imaging/decor/decor_limits.h"

namespace vix {

OwnPtr<TImage> AspectCut(const TImage& picture, double aspect, const std::u16string& name) {
    if (!std::isfinite(aspect) || aspect <= 0) return nullptr;
    TBitmap* level0 = picture.GetBitmap();
    if (!level0) return nullptr;
    const int w = level0->Width(), h = level0->Height();
    // Full height is tried first: a 400 × 300 picture at aspect 1 gives c = 300, a 300 × 300 cut;
    // at aspect 2, c = 600 exceeds 400, so the cut becomes 400 × round(400 / 2) = 200.
    double c = std::round(h * aspect);
    double nh = h;
    if (c == w || c <= 0) return nullptr;
    if (c > w) {
        c = w;
        nh = std::round(w / aspect);
    }
    if (nh < 1 || nh > h || !DecorSizeFits(int64_t(c), int64_t(nh))) return nullptr;
    const int cw = int(c), ch = int(nh);
    const bool alpha = level0->Format()->HasAlpha();
    OwnPtr<TSysBitmap> out = NewSysBitmap(cw, ch, alpha ? FormatA8R8G8B8() : FormatR8G8B8());
    out->CopyRect(TRect{0, 0, cw, ch}, *level0, TPoint{(w - cw) / 2, (h - ch) / 2});
    return ImageFromBitmap(OwnPtr<TBitmap>(out.release()), name);
}

}  // namespace vix
