/*
 * Halves a 24- or 32-bit bitmap with the 1-2-1 filter in two passes per target row. VerticalSum
 * weights three clamped source rows into 16-bit sums, and HorizontalRow weights three columns of
 * those sums and shifts by 4. HalveBitmap reuses one sum buffer for all rows and reports progress
 * per row. HalveBitmapReference computes each channel from nine clamped reads, to compare against.
 */
#include "imaging/halve.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/exceptions.h"

namespace vix {

namespace {

// Both sides must share one format object of 3 or 4 bytes per pixel and give row addresses.
void CheckHalve(const TBitmap& source, const TBitmap& target) {
    const int bpp = source.BytesPerPixel();
    VIX_ASSERT(source.Format() == target.Format() && (bpp == 3 || bpp == 4) &&
                   source.RowAddress(0) && target.RowAddress(0),
               "Assertion failure");
}

// v[i] = a[i] + 2 b[i] + c[i] over n bytes.
void VerticalSum(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint16_t* v, size_t n) {
    // Each SSE2 step widens 16 bytes into 16-bit lanes; the largest sum, 4 × 255 = 1020, fits. The
    // scalar loop finishes the last n mod 16 bytes.
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vc, zero));
        __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vc, zero));
        const __m128i blo = _mm_unpacklo_epi8(vb, zero), bhi = _mm_unpackhi_epi8(vb, zero);
        lo = _mm_add_epi16(lo, _mm_add_epi16(blo, blo));
        hi = _mm_add_epi16(hi, _mm_add_epi16(bhi, bhi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i + 8), hi);
    }
#endif
    for (; i < n; ++i) v[i] = uint16_t(a[i] + 2 * b[i] + c[i]);
}

// Output pixel x from the vertical sums with clamped columns.
template <int BPP>
inline void HorizontalPixel(const uint16_t* v, int sw, int x, uint8_t* out) {
    // Only x = 0 clamps on the left (c0 = 0); on the right, with sw = 5 and x = 2, the columns are
    // 3, 4, 4.
    const int c0 = std::max(2 * x - 1, 0), c1 = std::min(2 * x, sw - 1),
              c2 = std::min(2 * x + 1, sw - 1);
    for (int ch = 0; ch < BPP; ++ch)
        out[ch] = uint8_t((v[c0 * BPP + ch] + 2 * v[c1 * BPP + ch] + v[c2 * BPP + ch]) >> 4);
}

template <int BPP>
void HorizontalRow(const uint16_t* v, int sw, int tw, uint8_t* out) {
    // Pixels below a have columns 2x-1 .. 2x+1 all inside the source (2x+1 ≤ sw-1), so they need
    // no clamping; pixel 0 is done apart since its column -1 clamps. With sw = 5 and tw = 3: a =
    // 2, pixel 1 runs unclamped and pixel 2 clamped.
    const int a = std::min(tw, sw / 2);
    if (tw > 0) HorizontalPixel<BPP>(v, sw, 0, out);
    int x = 1;
#if defined(__SSE2__)
    if constexpr (BPP == 4) {
        // Two output pixels per step: sums of columns 2x-1 .. 2x+3 as 16-bit lanes.
        for (; x + 1 < a; x += 2) {
            // x + 1 < a keeps columns up to 2x+3 inside; the third load also reads column 2x+4, at
            // most one past the last, which the padded buffer of HalveBitmap holds.
            const uint16_t* p = v + (2 * x - 1) * 4;
            const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));      // 2x-1, 2x
            const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));  // 2x+1, 2x+2
            const __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)); // 2x+3, 2x+4
            // left = (2x-1, 2x+1), mid = (2x, 2x+2), right = (2x+1, 2x+3)
            const __m128i left = _mm_unpacklo_epi64(s0, s1);
            const __m128i mid = _mm_unpackhi_epi64(s0, s1);
            const __m128i right = _mm_unpacklo_epi64(s1, s2);
            __m128i sum = _mm_add_epi16(_mm_add_epi16(left, right), _mm_add_epi16(mid, mid));
            // Lanes hold at most 4080 before the shift and 255 after it, so the saturating pack
            // only narrows; its low 8 bytes are the two pixels.
            sum = _mm_srli_epi16(sum, 4);
            const __m128i packed = _mm_packus_epi16(sum, sum);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x * 4), packed);
        }
    }
#endif
    for (; x < a; ++x) {
        const uint16_t* p = v + (2 * x - 1) * BPP;
        uint8_t* o = out + x * BPP;
        for (int ch = 0; ch < BPP; ++ch)
            o[ch] = uint8_t((p[ch] + 2 * p[BPP + ch] + p[2 * BPP + ch]) >> 4);
    }
    // The clamped rest up to tw, such as the last pixel of an odd-width source.
    for (x = std::max(x, 1); x < tw; ++x) HorizontalPixel<BPP>(v, sw, x, out + x * BPP);
}

}  // namespace

void HalveBitmap(const TBitmap& source, TBitmap& target) {
    CheckHalve(source, target);
    const int bpp = source.BytesPerPixel();
    const int sw = source.Width(), sh = source.Height(), tw = target.Width(), th = target.Height();
    // Padded so that the two-pixel step may read one pixel past the last interior column.
    std::vector<uint16_t> v(size_t(sw + 4) * size_t(bpp), 0);
    for (int y = 0; y < th; ++y) {
        // A false return stops with the remaining target rows unwritten and skips the final
        // report.
        if (!target.ReportProgress(double(y) / th)) return;
        // At y = 0, r0 clamps up to row 0; rows past sh-1 repeat the last one, so sh = 1 reads row
        // 0 three times.
        const int r0 = std::clamp(2 * y - 1, 0, sh - 1), r1 = std::min(2 * y, sh - 1),
                  r2 = std::min(2 * y + 1, sh - 1);
        VerticalSum(source.RowAddress(r0), source.RowAddress(r1), source.RowAddress(r2), v.data(),
                    size_t(sw) * size_t(bpp));
        if (bpp == 4) HorizontalRow<4>(v.data(), sw, tw, target.RowAddress(y));
        else HorizontalRow<3>(v.data(), sw, tw, target.RowAddress(y));
    }
    target.ReportProgress(1);
}

void HalveBitmapReference(const TBitmap& source, TBitmap& target) {
    CheckHalve(source, target);
    const int bpp = source.BytesPerPixel();
    const int sw = source.Width(), sh = source.Height();
    static const int kWeights[3] = {1, 2, 1};
    for (int y = 0; y < target.Height(); ++y) {
        for (int x = 0; x < target.Width(); ++x) {
            for (int ch = 0; ch < bpp; ++ch) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const int sy = std::clamp(2 * y + dy, 0, sh - 1);
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int sx = std::clamp(2 * x + dx, 0, sw - 1);
                        sum += kWeights[dy + 1] * kWeights[dx + 1] *
                               source.RowAddress(sy)[sx * bpp + ch];
                    }
                }
                // The nine weights sum to 16, so the shift gives the weighted mean rounded down,
                // as the fast path does.
                target.RowAddress(y)[x * bpp + ch] = uint8_t(sum >> 4);
            }
        }
    }
}

}  // namespace vix
