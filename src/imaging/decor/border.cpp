/*
 * Builds a bordered copy of a picture. The crop rectangle comes from percentage parameters, and
 * the border band is a percentage of the source height. The level-0 mip of the source is cropped,
 * then copied into a new 32-bit bitmap that is larger by the band on every side, after four strips
 * of the border colour fill the frame. Every failure returns null and, when why is given, stores a
 * short reason.
 */
#include "imaging/decor/border.h"

#include <algorithm>
#include <cmath>

#include "imaging/decoders.h"
#include "imaging/decor/decor_limits.h"

namespace vix {

namespace {

// round(percent / 100 × size), 0 for values that are not finite; kept within ±2 × size so
// that no sum below can overflow.
int64_t PercentOf(float percent, int size) {
    if (!std::isfinite(percent)) return 0;
    const double v = std::round(double(percent) / 100.0 * size);
    // Clamping to ±2 × size keeps every later sum with width or height within int64 and well
    // inside int range. For example, 150% of 100 stays 150, while 1e9% becomes 200.
    return int64_t(std::clamp(v, -2.0 * size, 2.0 * size));
}

}  // namespace

TRect BorderCropRect(const TBorderParams& p, int width, int height) {
    int64_t left, right;
    // Left and right crops are taken as fractions of the width only when both width-based values
    // are non-negative. Otherwise the other pair is read as percentages of the height.
    if (p.cropLeftOfWidth >= 0 && p.cropRightOfWidth >= 0) {
        left = PercentOf(p.cropLeftOfWidth, width);
        right = width - PercentOf(p.cropRightOfWidth, width);
    } else {
        left = PercentOf(p.cropLeft, height);
        right = width - PercentOf(p.cropRight, height);
    }
    int64_t top = PercentOf(p.cropTop, height), bottom = height - PercentOf(p.cropBottom, height);
    left = std::max<int64_t>(left, 0), top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, width), bottom = std::min<int64_t>(bottom, height);
    // A crop that leaves nothing, or whose sides cross, falls back to the whole picture instead of
    // failing.
    if (left >= right || top >= bottom) return TRect{0, 0, width, height};
    return TRect{int(left), int(top), int(right), int(bottom)};
}

OwnPtr<TImage> MakeBorderPicture(const TImage& source, const TBorderParams& params,
                                 const std::u16string& name, std::string* why) {
    auto fail = [&](const char* reason) -> OwnPtr<TImage> {
        if (why) *why = reason;
        return nullptr;
    };
    TBitmap* level0 = source.GetMipLevel(0, FormatA8R8G8B8());
    if (!level0 || level0->Width() < 1 || level0->Height() < 1) return fail("no source picture");
    const int sw = level0->Width(), sh = level0->Height();
    double band = 0;
    if (params.borderEnabled && std::isfinite(params.borderWidth))
        band = std::max(0.0, std::round(double(sh) * params.borderWidth / 100.0));
    const TRect crop = BorderCropRect(params, sw, sh);
    const int64_t w = crop.right - crop.left, h = crop.bottom - crop.top;
    // The band is checked before the int64 cast, so a huge but finite width cannot overflow the
    // conversion.
    if (band > double(kMaxImageSide)) return fail("border too wide");
    const int64_t a = int64_t(band);
    if (!DecorSizeFits(w + 2 * a, h + 2 * a)) return fail("bordered size out of range");
    OwnPtr<TBitmap> made = CreateBitmap(int(w + 2 * a), int(h + 2 * a), FormatA8R8G8B8(),
                                        level0->progress, nullptr, &TSysBitmap::Class);
    // The created bitmap must be a TSysBitmap, since Fill and CopyRect are used on it. Any other
    // result fails with "no bitmap".
    auto out = OwnAs<TSysBitmap>(made);
    if (!out) return fail("no bitmap");
    const int ow = out->Width(), oh = out->Height(), ai = int(a);
    const uint32_t colour = params.borderColour;
    // The top and bottom strips span the full width, and the left and right strips cover only the
    // rows between them, so no strip overlaps another.
    if (ai > 0) {
        out->Fill(TRect{0, 0, ow, ai}, colour);                 // top
        out->Fill(TRect{0, ai, ai, oh - ai}, colour);           // left
        out->Fill(TRect{ow - ai, ai, ow, oh - ai}, colour);     // right
        out->Fill(TRect{0, oh - ai, ow, oh}, colour);           // bottom
    }
    // The cropped source lands inside the frame, offset by the band on both axes.
    out->CopyRect(TRect{ai, ai, ai + int(w), ai + int(h)}, *level0, TPoint{crop.left, crop.top});
    return ImageFromBitmap(OwnPtr<TBitmap>(out.release()), name);
}

}  // namespace vix
