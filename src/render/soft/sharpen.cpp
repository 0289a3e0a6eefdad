#include "render/soft/sharpen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "render/soft/pixel_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VIX_SHARPEN_X86 1
#endif

namespace vix {

TSharpen MakeSharpen(int32_t threshold, float amount) {
    TSharpen s;
    s.threshold = std::clamp(threshold, 0, 255);
    double a = std::isnan(amount) ? 0.0 : std::clamp(double(amount), 0.0, 500.0);
    s.amount = int32_t(std::lround(a));
    return s;
}

namespace {

// The change of one channel from its 16-fold difference (see the header for the rounding).
inline int32_t Change(int32_t d16, int32_t amount) {
    float q = float(d16 * amount) / 1600.0f;
    return int32_t(std::floor(q + 0.5f));
}

inline uint32_t SharpenPixel(const uint32_t* a, const uint32_t* r, const uint32_t* b, int xl, int x,
                             int xr, const TSharpen& s) {
    const uint32_t c = r[x];
    uint32_t res = c & 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) {
        auto ch = [sh](uint32_t p) { return int32_t((p >> sh) & 0xFF); };
        int32_t sum = ch(a[xl]) + 2 * ch(a[x]) + ch(a[xr]) + 2 * (ch(r[xl]) + 2 * ch(r[x]) + ch(r[xr])) +
                      ch(b[xl]) + 2 * ch(b[x]) + ch(b[xr]);
        int32_t cc = ch(c);
        int32_t d16 = 16 * cc - sum;
        if (std::abs(d16) >= SharpenLimit(s.threshold)) cc = std::clamp(cc + Change(d16, s.amount), 0, 255);
        res |= uint32_t(cc) << sh;
    }
    return res;
}

}  // namespace

namespace scalar {

void SharpenRow(uint32_t* out, const uint32_t* above, const uint32_t* row, const uint32_t* below,
                int width, int x0, int x1, const TSharpen& s) {
    for (int x = x0; x < x1; ++x)
        out[x - x0] = SharpenPixel(above, row, below, std::max(x - 1, 0), x, std::min(x + 1, width - 1), s);
}

}  // namespace scalar

#ifdef VIX_SHARPEN_X86
namespace {

// 16-bit channels of p(x−1) + 2·p(x) + p(x+1) for eight pixels, low and high unpacked halves.
__attribute__((target("avx2"))) inline void Horizontal(const uint32_t* p, __m256i& lo, __m256i& hi) {
    const __m256i z = _mm256_setzero_si256();
    __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    lo = _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(l, z), _mm256_unpacklo_epi8(r, z)),
                          _mm256_slli_epi16(_mm256_unpacklo_epi8(m, z), 1));
    hi = _mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(l, z), _mm256_unpackhi_epi8(r, z)),
                          _mm256_slli_epi16(_mm256_unpackhi_epi8(m, z), 1));
}

// The change for sixteen 16-bit differences, zero where |d16| is below the threshold. The
// quotient floor((d16·amount + 800) / 1600) comes from a product with the single-precision
// reciprocal, taken of the sum moved up by 1600·4096 so that truncation floors: for every
// |d16·amount| ≤ 4080·500 it gives the same whole number as the divided one (checked over the
// whole range), and a multiply costs far less than a divide.
__attribute__((target("avx2"))) inline __m256i Changes(__m256i d16, __m256i amount16,
                                                       __m256i limit, __m256 reciprocal) {
    __m256i pl = _mm256_mullo_epi16(d16, amount16);
    __m256i ph = _mm256_mulhi_epi16(d16, amount16);
    const __m256i bias = _mm256_set1_epi32(800 + 1600 * 4096);
    __m256i p0 = _mm256_add_epi32(_mm256_unpacklo_epi16(pl, ph), bias);
    __m256i p1 = _mm256_add_epi32(_mm256_unpackhi_epi16(pl, ph), bias);
    __m256i q0 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(p0), reciprocal));
    __m256i q1 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(p1), reciprocal));
    __m256i c = _mm256_sub_epi16(_mm256_packs_epi32(q0, q1), _mm256_set1_epi16(4096));
    __m256i on = _mm256_cmpgt_epi16(_mm256_abs_epi16(d16), limit);
    return _mm256_and_si256(c, on);
}

// Output pixels x .. x + 7 of an interior run (x ≥ 1, x + 8 < width).
__attribute__((target("avx2"))) inline __m256i SharpenEight(const uint32_t* above, const uint32_t* row,
                                                            const uint32_t* below, int x,
                                                            __m256i amount16, __m256i limit,
                                                            __m256 reciprocal) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i alphaMask = _mm256_set1_epi32(int32_t(0xFF000000u));
    __m256i alo, ahi, rlo, rhi, blo, bhi;
    Horizontal(above + x, alo, ahi);
    Horizontal(row + x, rlo, rhi);
    Horizontal(below + x, blo, bhi);
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    __m256i clo = _mm256_unpacklo_epi8(c, z), chi = _mm256_unpackhi_epi8(c, z);
    __m256i slo = _mm256_add_epi16(_mm256_add_epi16(alo, blo), _mm256_slli_epi16(rlo, 1));
    __m256i shi = _mm256_add_epi16(_mm256_add_epi16(ahi, bhi), _mm256_slli_epi16(rhi, 1));
    __m256i dlo = _mm256_sub_epi16(_mm256_slli_epi16(clo, 4), slo);
    __m256i dhi = _mm256_sub_epi16(_mm256_slli_epi16(chi, 4), shi);
    __m256i nlo = _mm256_add_epi16(clo, Changes(dlo, amount16, limit, reciprocal));
    __m256i nhi = _mm256_add_epi16(chi, Changes(dhi, amount16, limit, reciprocal));
    __m256i res = _mm256_packus_epi16(nlo, nhi);
    return _mm256_blendv_epi8(res, c, alphaMask);
}

__attribute__((target("avx2"))) void SharpenRowAvx2(uint32_t* out, const uint32_t* above,
                                                    const uint32_t* row, const uint32_t* below,
                                                    int width, int x0, int x1, const TSharpen& s) {
    // Interior pixels in runs of eight, the last run moved back to end with the interior (it
    // writes a few pixels twice, the same each time); the clamped edge pixels go scalar.
    int x = x0;
    if (x == 0 && x < x1) {
        scalar::SharpenRow(out, above, row, below, width, 0, 1, s);
        ++x;
    }
    const __m256i amount16 = _mm256_set1_epi16(int16_t(s.amount));
    const __m256i limit = _mm256_set1_epi16(int16_t(SharpenLimit(s.threshold) - 1));
    const __m256 reciprocal = _mm256_set1_ps(1.0f / 1600.0f);
    const int end = std::min(x1, width - 1);
    if (end - x >= 8) {
        for (; x + 8 <= end; x += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (x - x0)),
                                SharpenEight(above, row, below, x, amount16, limit, reciprocal));
        if (x < end) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (end - 8 - x0)),
                                SharpenEight(above, row, below, end - 8, amount16, limit, reciprocal));
            x = end;
        }
    }
    if (x < x1) scalar::SharpenRow(out + (x - x0), above, row, below, width, x, x1, s);
}

}  // namespace
#endif

void SharpenRow(uint32_t* out, const uint32_t* above, const uint32_t* row, const uint32_t* below,
                int width, int x0, int x1, const TSharpen& s) {
    if (x0 >= x1) return;
#ifdef VIX_SHARPEN_X86
    if (ActiveSimdLevel() == TSimdLevel::AVX2)
        return SharpenRowAvx2(out, above, row, below, width, x0, x1, s);
#endif
    scalar::SharpenRow(out, above, row, below, width, x0, x1, s);
}

}  // namespace vix
