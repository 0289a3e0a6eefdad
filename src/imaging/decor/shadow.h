// Drop shadows: an object's alpha (or a filled rectangle) blurred by shrinking and growing it
// through a cubic B-spline, shaped by a contour curve and coloured.
//
//   TDropShadow       the blur and the contour of one mask
//   TShadowProducer   a coloured picture from a picture's alpha
//   TShadowGenerator  a "Shadow: " key's picture: the source (reduced picture or rectangle), then
//                     the producer
//
// Threads: a generator is shared by the threads that build slides; Generate serialises the
// work on its producer with its own lock, which it never holds while opening pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/object.h"
#include "imaging/bitmap.h"
#include "imaging/bitmap_ops.h"
#include "imaging/decor/curves.h"
#include "imaging/image_store.h"
#include "show/decor_keys.h"

namespace vix {

class TDropShadow {
public:
    TDropShadow();
    ~TDropShadow();

    // Non-finite factors and factors below 1 are taken as 1.
    void SetFactor(double factor);
    double Factor() const { return m_factor; }
    TCurvesData& Contour() { return m_contour; }
    void SetYield(TYieldHook yield) { m_yield = std::move(yield); }

    // The blurred mask of an 8-bit grey bitmap or of a 32-bit bitmap's alpha (any other format is
    // an assertion): the size grown by ceil(2.5 × factor) on every side. Null when that size is
    // beyond the picture caps. Valid until the next blur.
    const TBitmap* Blur(const TBitmap& bitmap);
    // Kept for inspection until the next blur.
    const TBitmap* SmallMask() const { return m_small.get(); }

private:
    OwnPtr<TDirectBitmap> m_small;
    double m_factor = 3;
    TCurvesData m_contour;
    OwnPtr<TDirectBitmap> m_blurred;
    TYieldHook m_yield;
};

class TShadowProducer {
public:
    TDropShadow& Drop() { return m_drop; }
    // 0xAARRGGBB: the shadow's colour with its alpha on top.
    uint32_t colour = 0x96000000u;
    double size = 16;
    // Asked after each produced row; false stops (the picture stays partly made).
    TYieldHook yield;

    // A picture of the blurred alpha of the image's level 0 (taken as "A8R8G8B8"), named like the
    // image. Null when the blurred size is beyond the caps.
    OwnPtr<TImage> Produce(const TImage& image);
    // The same from an 8-bit mask or a 32-bit bitmap's alpha, named `name`.
    OwnPtr<TImage> ProduceFromAlpha(const TBitmap& source, const std::u16string& name);

private:
    TDropShadow m_drop;
};

class TShadowGenerator {
public:
    using TOpener = std::function<OwnPtr<TImage>(const std::u16string& name)>;

    // The load yield hook: asked between rows of the long steps.
    void SetYield(TYieldHook yield);

    // Producer size, colour with alpha trunc(opacity × 255 / 100) and contour from the look.
    // Call with Lock() held when Produce follows.
    void Configure(const TShadowLook& look);

    // The picture for a parsed key with the given look: the source reduced to at most 700000
    // pixels (the blur size shrinks with it), a picture's level halved down to that size or a
    // rectangle filled by its fill kind. Null (and the reason in `why`) for sizes out of range, a
    // picture that cannot be opened or a level it does not have.
    OwnPtr<TImage> Generate(const TShadowParams& params, const TShadowLook& look,
                            const TOpener& open, std::string* why = nullptr);

    std::mutex& Lock() { return m_lock; }
    TShadowProducer& Producer() { return m_producer; }

private:
    std::mutex m_lock;  // a leaf: held only around the producer's work
    TShadowProducer m_producer;
    TYieldHook m_yield;
};

// Fills a 32-bit bitmap with black whose alpha follows a rectangle shadow's fill kind (0..8; a
// larger kind is 8), first alpha s, last alpha e. Rows from the bottom up; a false yield stops.
void FillShadowRect(TBitmap& bitmap, uint8_t kind, uint8_t first, uint8_t last,
                    const TYieldHook& yield = {});

}  // namespace vix
