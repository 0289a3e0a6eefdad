/*
 * Builds drop-shadow pictures. Generate turns a key into an 8-bit source: a picture level halved
 * toward the reduced size and clipped to it, or a rectangle filled by FillShadowRect. Configure
 * loads the look into the producer. ProduceFromAlpha sets the drop's factor to size + 1 and calls
 * Blur, which shrinks the mask by that factor and grows it back through the B-spline filter, with
 * the contour table applied on the way up. The blurred mask is then mapped to coloured pixels.
 * Blur's small and blurred masks belong to the TDropShadow and are replaced by the next blur.
 * Every long step asks the yield hook, and a stop leaves zeroed or untouched rows.
 */
#include "imaging/decor/shadow.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>

#include "base/exceptions.h"
#include "imaging/decor/decor_limits.h"
#include "imaging/decor/shadow_blur.h"
#include "imaging/resample.h"

namespace vix {

namespace {

// Looks the filter up by name on every call; if execution continues past the assertion, the first
// listed filter is returned.
const TResampleFilter& BSplineFilter() {
    for (const TResampleFilter& f : ResampleFilters())
        if (std::strcmp(f.name, "B-Spline") == 0) return f;
    VIX_ASSERT(false, "B-Spline filter missing");
    return ResampleFilters().front();
}

// Zeroes rows from `from` on: what a stopped step did not write.
void ClearRows(TBitmap& bitmap, int from) {
    // Only the pixel bytes of each row are zeroed, width × bytes per pixel; a negative `from`
    // clears every row.
    const size_t bytes = size_t(bitmap.Width()) * size_t(bitmap.BytesPerPixel());
    for (int y = std::max(from, 0); y < bitmap.Height(); ++y) std::memset(bitmap.RowAddress(y), 0, bytes);
}

}  // namespace

TDropShadow::TDropShadow() = default;
TDropShadow::~TDropShadow() = default;

void TDropShadow::SetFactor(double factor) {
    m_factor = std::isfinite(factor) && factor >= 1 ? factor : 1;
}

const TBitmap* TDropShadow::Blur(const TBitmap& bitmap) {
    const int bpp = bitmap.BytesPerPixel();
    VIX_ASSERT((bpp == 1 || bpp == 4) && bitmap.RowAddress(0), "Assertion failure");
    // Freed first, so a null return leaves SmallMask null and no stale mask behind.
    m_small.reset();
    m_blurred.reset();
    const double s = m_factor;
    // Example: shadow size 16 gives factor 17, so border = ceil(42.5) = 43; a 100 × 50 bitmap
    // grows to 186 × 136, and the small mask is round(186 / 17) + 1 = 12 by round(136 / 17) + 1 =
    // 9.
    const int64_t border = int64_t(std::ceil(2.5 * s));
    const int64_t pw = int64_t(bitmap.Width()) + 2 * border, ph = int64_t(bitmap.Height()) + 2 * border;
    const int64_t sw = std::llround(double(pw) / s) + 1, sh = std::llround(double(ph) / s) + 1;
    if (!DecorSizeFits(pw, ph) || !DecorSizeFits(sw, sh)) return nullptr;
    // The border is never built: its clear pixels add nothing to the shrinking sums.
    const TResampleFilter& bspline = BSplineFilter();
    m_small = MakeOwn<TDirectBitmap>(int(sw), int(sh), FormatA8(), false);
    // A stopped shrink zeroes the whole small mask, so the grow that follows still runs and yields
    // a blank shadow.
    if (!ResamplePaddedAlpha(bitmap, int(border), *m_small, bspline.kernel, bspline.support,
                             float(1.0 / s), nullptr, m_yield))
        ClearRows(*m_small, 0);

    std::array<uint8_t, 4096> fine{};
    // Preset 0 passes no table, so the grow maps values linearly. Rebuild runs before FineTable is
    // copied, so the table follows the preset loaded last.
    const bool shaped = m_contour.PresetIndex() != 0;
    if (shaped) {
        m_contour.Rebuild();
        fine = m_contour.FineTable();
    }
    m_blurred = MakeOwn<TDirectBitmap>(int(pw), int(ph), FormatA8(), false);
    // Grows the small mask back to the padded size with no border, at scale s.
    if (!ResamplePaddedAlpha(*m_small, 0, *m_blurred, bspline.kernel, bspline.support, float(s),
                             shaped ? fine.data() : nullptr, m_yield))
        ClearRows(*m_blurred, 0);
    return m_blurred.get();
}

OwnPtr<TImage> TShadowProducer::Produce(const TImage& image) {
    TBitmap* level0 = image.GetMipLevel(0, FormatA8R8G8B8());
    // Level 0 is requested as 32-bit, so Blur reads its alpha byte.
    VIX_ASSERT(level0 && level0->BytesPerPixel() == 4 && level0->RowAddress(0), "Assertion failure");
    return ProduceFromAlpha(*level0, image.Params().name);
}

OwnPtr<TImage> TShadowProducer::ProduceFromAlpha(const TBitmap& source, const std::u16string& name) {
    // Size 0 gives factor 1. Negative sizes give factors below 1, which SetFactor raises to 1.
    m_drop.SetFactor(size + 1);
    const TBitmap* mask = m_drop.Blur(source);
    if (!mask) return nullptr;
    OwnPtr<TSysBitmap> out =
        NewSysBitmapUncleared(mask->Width(), mask->Height(), FormatA8R8G8B8());
    if (!out) return nullptr;
    // One pixel per mask value: the colour with the mask scaling its alpha.
    const uint32_t rgb = colour & 0x00FFFFFFu, alpha = colour >> 24;
    std::array<uint32_t, 256> pixel;
    for (uint32_t m = 0; m < 256; ++m) {
        // Example: colour alpha 0x96 (150) and mask 128 give 128 × 150 / 255 = 75 after
        // truncation.
        const uint32_t a = m == 255 ? alpha : m * alpha / 255;
        pixel[m] = a << 24 | rgb;  // memory B, G, R, A on a little-endian host
    }
    for (int y = 0; y < mask->Height(); ++y) {
        const uint8_t* m = mask->RowAddress(y);
        auto* dst = reinterpret_cast<uint32_t*>(out->RowAddress(y));
        for (int x = 0; x < mask->Width(); ++x) std::memcpy(dst + x, &pixel[m[x]], 4);
        if (yield && !yield()) {
            // Rows after the stopped one are zeroed, so the partly made picture is transparent
            // below that row.
            ClearRows(*out, y + 1);
            break;
        }
    }
    return ImageFromBitmap(OwnPtr<TBitmap>(out.release()), name);
}

void FillShadowRect(TBitmap& bitmap, uint8_t kind, uint8_t first, uint8_t last,
                    const TYieldHook& yield) {
    VIX_ASSERT(bitmap.BytesPerPixel() == 4 && bitmap.RowAddress(0), "Assertion failure");
    // 64-bit, so products such as d × (x + r) cannot overflow for any bitmap size.
    const int64_t w = bitmap.Width(), h = bitmap.Height();
    // d may be negative: first 200 and last 50 give d = −150, and the division truncates toward
    // zero.
    const int64_t s = first, d = int64_t(last) - int64_t(first);
    // When both alphas are 255, every pixel is 255 whatever the kind.
    const bool opaque = first == 255 && last == 255;
    if (kind > 8) kind = 8;
    for (int64_t r = h - 1; r >= 0; --r) {
        uint8_t* row = bitmap.RowAddress(int(r));
        for (int64_t x = 0; x < w; ++x) {
            int64_t a = s;
            if (!opaque) {
                switch (kind) {
                    // Example: kind 0 on a 100 × 100 bitmap with first 0 and last 255 gives 0 at x
                    // 0 of row 0, and 255 × 198 / 200 = 252 at x 99 of row 99. The last alpha is
                    // approached but not reached.
                    case 0: a = s + d * (x + r) / (w + h); break;
                    case 1: a = s + d * ((w - 1 - x) + r) / (w + h); break;
                    case 2: a = s + d * ((w - 1 - x) + (h - 1 - r)) / (w + h); break;
                    case 3: a = s + d * (x + (h - 1 - r)) / (w + h); break;
                    // Kinds 4 and 5 vary by row only, 6 and 7 by column only; kind 8 is a flat
                    // first alpha.
                    case 4: a = s + d * (h - 1 - r) / h; break;
                    case 5: a = s + d * r / h; break;
                    case 6: a = s + d * x / w; break;
                    case 7: a = s + d * (w - 1 - x) / w; break;
                    default: a = s; break;
                }
            } else {
                a = 255;
            }
            uint8_t* px = row + x * 4;
            // The colour bytes are black; the producer later takes only the alpha.
            px[0] = px[1] = px[2] = 0;
            px[3] = uint8_t(std::clamp<int64_t>(a, 0, 255));
        }
        // Rows are filled from the last index down, so after a stop the rows with smaller indices
        // keep their earlier contents.
        if (yield && !yield()) break;
    }
}

void TShadowGenerator::SetYield(TYieldHook yield) {
    // The hook is copied to the generator and the drop, then moved into the producer; the move has
    // to come last.
    std::lock_guard g(m_lock);
    m_yield = yield;
    m_producer.Drop().SetYield(yield);
    m_producer.yield = std::move(yield);
}

void TShadowGenerator::Configure(const TShadowLook& look) {
    // Negative sizes become 0, and so do non-finite ones.
    m_producer.size = std::isfinite(look.size) ? std::max(0.0f, look.size) : 0.0;
    double opacity = std::isfinite(look.opacity) ? std::clamp(double(look.opacity), 0.0, 100.0) : 0.0;
    // Example: opacity 50 gives 50 × 255 / 100 = 127.5, truncated to 127. The look colour's own
    // alpha is dropped for this one.
    uint32_t alpha = uint32_t(opacity * 255 / 100);
    m_producer.colour = alpha << 24 | (look.colour.Opaque() & 0x00FFFFFFu);
    m_producer.Drop().Contour().LoadPreset(look.contour);
}

OwnPtr<TImage> TShadowGenerator::Generate(const TShadowParams& params, const TShadowLook& look,
                                          const TOpener& open, std::string* why) {
    auto fail = [&](const char* reason) -> OwnPtr<TImage> {
        if (why) *why = reason;
        return nullptr;
    };
    int32_t k = 0;
    // k receives the number of halvings; the shadow's size is later divided by 2^k to match.
    const TPoint reduced = ReduceShadowSize(params.width, params.height, k);
    if (!DecorSizeFits(reduced.x, reduced.y)) return fail("shadow size out of range");

    // The source picture is opened before the lock: opening may make other generated pictures.
    OwnPtr<TImage> picture;
    if (params.pictureName != kNoShadowPicture) {
        // Bounding the level keeps the shifts below within a 32-bit int.
        if (params.level < 0 || params.level > 30) return fail("picture level out of range");
        picture = open ? open(params.pictureName) : nullptr;
        if (!picture) return fail("picture not found");
        const TImageParams& size = picture->Params();
        if ((size.width >> params.level) < 1 || (size.height >> params.level) < 1)
            return fail("picture level out of range");
    }

    // Taken only after the picture is open, so opening never runs under this lock.
    std::lock_guard g(m_lock);
    // Only the alpha counts: the halvings and the source are 8-bit (or the filled rectangle).
    OwnPtr<TDirectBitmap> step, clipped;
    OwnPtr<TSysBitmap> filled;
    const TBitmap* source = nullptr;
    if (picture) {
        TBitmap* level = picture->GetMipLevel(params.level, FormatA8R8G8B8(), &TSysBitmap::Class);
        if (!level) return fail("picture level not available");
        // Halvings through bitmaps of the level's size shifted right; the source is clipped to
        // both sizes, so a key whose size disagrees with the picture still stays inside.
        const TBitmap* current = level;
        for (int32_t i = 1; i <= k; ++i) {
            const int lw = level->Width() >> i, lh = level->Height() >> i;
            // Halving stops early once a side would fall below 1 pixel. The clip below then fits
            // whatever size was reached to the reduced size.
            if (lw < 1 || lh < 1) break;
            auto next = MakeOwn<TDirectBitmap>(lw, lh, FormatA8(), false);
            HalveAlpha(*current, *next);
            step = std::move(next);
            current = step.get();
            // A stop leaves `current` at the last finished halving, which is then clipped like any
            // other size mismatch.
            if (m_yield && !m_yield()) break;
        }
        // With k = 0 and matching sizes this is the 32-bit level itself, which Blur reads through
        // its alpha byte.
        if (current->Width() == reduced.x && current->Height() == reduced.y) {
            source = current;
        } else {
            clipped = MakeOwn<TDirectBitmap>(reduced.x, reduced.y, FormatA8(), true);
            // Only the overlap of both sizes is copied, so reads never leave `current` and writes
            // never leave `clipped`.
            const int cw = std::min(reduced.x, current->Width()), ch = std::min(reduced.y, current->Height());
            // Channel 3 picks each 32-bit pixel's alpha byte; 8-bit halvings use byte 0.
            const int bpp = current->BytesPerPixel(), channel = bpp == 4 ? 3 : 0;
            for (int y = 0; y < ch; ++y) {
                const uint8_t* from = current->RowAddress(y) + channel;
                uint8_t* to = clipped->RowAddress(y);
                for (int x = 0; x < cw; ++x) to[x] = from[size_t(x) * size_t(bpp)];
            }
            source = clipped.get();
        }
    } else {
        filled = NewSysBitmap(reduced.x, reduced.y, FormatA8R8G8B8());
        FillShadowRect(*filled, params.fillKind, params.firstAlpha, params.lastAlpha, m_yield);
        source = filled.get();
    }

    Configure(look);
    // Example: size 16 with k = 2 blurs at size 4 on the quarter-size source. Restoring the size
    // afterwards keeps the producer at the look's size for later direct use through Producer().
    const double u = double(int64_t(1) << k);
    m_producer.size /= u;
    OwnPtr<TImage> made = m_producer.ProduceFromAlpha(*source, ShadowKey(params));
    m_producer.size *= u;
    // Null here comes from Blur's size cap or a failed allocation of the output.
    if (!made) return fail("blurred size out of range");
    return made;
}

}  // namespace vix
