// SSE2 and AVX2 forms of the pixel kernels. Compiled with target attributes, so the rest of
// the program keeps the baseline instruction set; chosen at run time in pixel_kernels.cpp.
#include <algorithm>
#include <cstdlib>

#include "render/soft/pixel_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Marks an x86 target. Only then are the SIMD bodies below compiled; the other branch forwards
// every entry point to the scalar kernels and reports neither instruction set.
#define VIX_X86 1
#endif

namespace vix::x86 {

#ifdef VIX_X86

// Asks the running CPU through the GCC/Clang builtin, so the answer does not depend on the build
// flags.
bool HasSse2() { return __builtin_cpu_supports("sse2"); }
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

namespace {

// Eight 16-bit channels: base + ((w·(top − base)) >> 8). mulhi of (w << 7) and (d << 1) is
// exactly (w·d) >> 8 for w ≤ 255; lanes with w = 256 take top.
__attribute__((target("sse2"))) inline __m128i Lerp16(__m128i b, __m128i t, __m128i w) {
    // t and b are unpacked bytes, so t − b lies in −255..255 and its double still fits a signed
    // 16-bit lane. Example: b = 10, t = 210, w = 128 gives d2 = 400 and w << 7 = 16384. mulhi then
    // gives 16384·400 >> 16 = 100, so the result is 110.
    __m128i d2 = _mm_slli_epi16(_mm_sub_epi16(t, b), 1);
    __m128i r = _mm_add_epi16(b, _mm_mulhi_epi16(_mm_slli_epi16(w, 7), d2));
    // w = 256 shifted left by 7 is 32768, which wraps to −32768 in a signed lane, and the multiply
    // would then give b − d. Those lanes take top instead. The selection is built from
    // and/andnot/or.
    __m128i full = _mm_cmpeq_epi16(w, _mm_set1_epi16(256));
    return _mm_or_si128(_mm_and_si128(full, t), _mm_andnot_si128(full, r));
}

__attribute__((target("sse2"))) inline __m128i Lerp4(__m128i b, __m128i t, __m128i wlo,
                                                    __m128i whi) {
    __m128i z = _mm_setzero_si128();
    // Unpacking against zero widens pixels 0,1 into the low vector and pixels 2,3 into the high
    // one, each byte becoming a 16-bit channel. So wlo weights pixels 0,1 and whi weights pixels
    // 2,3.
    __m128i lo = Lerp16(_mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(t, z), wlo);
    __m128i hi = Lerp16(_mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(t, z), whi);
    // For w ≤ 255 the floored step lies between 0 and d, so each result lies between base and top
    // and the saturating pack returns it unchanged.
    return _mm_packus_epi16(lo, hi);
}

__attribute__((target("avx2"))) inline __m256i Lerp16x2(__m256i b, __m256i t, __m256i w) {
    __m256i d2 = _mm256_slli_epi16(_mm256_sub_epi16(t, b), 1);
    __m256i r = _mm256_add_epi16(b, _mm256_mulhi_epi16(_mm256_slli_epi16(w, 7), d2));
    __m256i full = _mm256_cmpeq_epi16(w, _mm256_set1_epi16(256));
    // The compare mask is all ones or all zeros per 16-bit lane, so the byte-wise blend picks
    // whole channels.
    return _mm256_blendv_epi8(r, t, full);
}

__attribute__((target("avx2"))) inline __m256i Lerp8(__m256i b, __m256i t, __m256i wlo,
                                                    __m256i whi) {
    __m256i z = _mm256_setzero_si256();
    // AVX2 unpacks within each 128-bit half: lo holds pixels 0,1 | 4,5 and hi holds 2,3 | 6,7. The
    // in-lane pack restores the order 0..7, so callers must lay out wlo and whi in that order.
    __m256i lo = Lerp16x2(_mm256_unpacklo_epi8(b, z), _mm256_unpacklo_epi8(t, z), wlo);
    __m256i hi = Lerp16x2(_mm256_unpackhi_epi8(b, z), _mm256_unpackhi_epi8(t, z), whi);
    return _mm256_packus_epi16(lo, hi);
}

}  // namespace

__attribute__((target("sse2"))) void LerpConstSse2(uint32_t* out, const uint32_t* base,
                                                   const uint32_t* top, size_t n, uint32_t w) {
    // One weight for every channel, alpha included; Lerp16's formula holds for w in 0..256.
    __m128i wv = _mm_set1_epi16(int16_t(w));
    size_t i = 0;
    // Four pixels a pass with unaligned loads and stores. The 0..3 pixels left go to the scalar
    // kernel, which gets n − i = 0 when n is a multiple of four.
    for (; i + 4 <= n; i += 4) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Lerp4(b, t, wv, wv));
    }
    scalar::LerpConst(out + i, base + i, top + i, n - i, w);
}

__attribute__((target("sse2"))) void LerpVarSse2(uint32_t* out, const uint32_t* base,
                                                 const uint32_t* top, const uint16_t* w,
                                                 size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Reads exactly four weights (8 bytes), so no weight past w + n is touched.
        __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + i));
        wv = _mm_unpacklo_epi16(wv, wv);  // w0 w0 w1 w1 w2 w2 w3 w3
        // Unpacking the doubled weights by 32 bits gives w0 four times then w1 four times (wlo),
        // and w2, w3 the same way (whi). That is one weight per channel of each pixel, as Lerp4
        // lays them out.
        __m128i wlo = _mm_unpacklo_epi32(wv, wv), whi = _mm_unpackhi_epi32(wv, wv);
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Lerp4(b, t, wlo, whi));
    }
    scalar::LerpVar(out + i, base + i, top + i, w + i, n - i);
}

__attribute__((target("avx2"))) void LerpConstAvx2(uint32_t* out, const uint32_t* base,
                                                   const uint32_t* top, size_t n, uint32_t w) {
    __m256i wv = _mm256_set1_epi16(int16_t(w));
    size_t i = 0;
    // Eight pixels a pass. The 0..7 left go to the SSE2 form, which takes four more and passes at
    // most three to the scalar kernel.
    for (; i + 8 <= n; i += 8) {
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i));
        __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Lerp8(b, t, wv, wv));
    }
    LerpConstSse2(out + i, base + i, top + i, n - i, w);
}

__attribute__((target("avx2"))) void LerpVarAvx2(uint32_t* out, const uint32_t* base,
                                                 const uint32_t* top, const uint16_t* w,
                                                 size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // After the 16-bit unpacks, a holds w0 w0 .. w3 w3 and c holds w4 w4 .. w7 w7. Each 32-bit
        // unpack then repeats one weight across a pixel's four channels.
        __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        __m128i a = _mm_unpacklo_epi16(wv, wv), c = _mm_unpackhi_epi16(wv, wv);
        // In-lane unpacking puts pixels 0,1 | 4,5 in the low half and 2,3 | 6,7 in the high.
        __m256i wlo = _mm256_set_m128i(_mm_unpacklo_epi32(c, c), _mm_unpacklo_epi32(a, a));
        // whi takes pixels 2,3 from a and 6,7 from c, matching Lerp8's high unpack.
        __m256i whi = _mm256_set_m128i(_mm_unpackhi_epi32(c, c), _mm_unpackhi_epi32(a, a));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i));
        __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Lerp8(b, t, wlo, whi));
    }
    LerpVarSse2(out + i, base + i, top + i, w + i, n - i);
}

namespace {

// Four channels of two pixels per vector: top = (fx·(c10 − c00) + (c00 << 16)) >> 16, bottom
// likewise, result = (top·(0x10000 − fy) + fy·bottom) >> 16, all in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i Bilinear2(__m256i c00, __m256i c10, __m256i c01,
                                                        __m256i c11, __m256i fx, __m256i fy) {
    // With fx in 0..65535 and differences in −255..255, the product and c00 << 16 (at most
    // 255·65536) fit in 32-bit lanes. The arithmetic shift floors, so top = c00 + floor(fx·d /
    // 65536). Example: c00 = 0, c10 = 255, fx = 32768 gives (32768·255) >> 16 = 127.
    __m256i top = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(fx, _mm256_sub_epi32(c10, c00)),
                         _mm256_slli_epi32(c00, 16)),
        16);
    __m256i bottom = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(fx, _mm256_sub_epi32(c11, c01)),
                         _mm256_slli_epi32(c01, 16)),
        16);
    // inv runs 1..65536. With top and bottom in 0..255, the weighted sum stays at most 255·65536,
    // inside a signed 32-bit lane.
    __m256i inv = _mm256_sub_epi32(_mm256_set1_epi32(0x10000), fy);
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(top, inv), _mm256_mullo_epi32(fy, bottom)), 16);
}

__attribute__((target("avx2"))) inline __m256i Widen(__m128i fourPixels, bool high) {
    // Widens the low eight bytes, pixels 0,1 of the four, to one 32-bit lane per channel. The
    // 8-byte shift first brings pixels 2,3 down.
    return _mm256_cvtepu8_epi32(high ? _mm_srli_si128(fourPixels, 8) : fourPixels);
}

}  // namespace

namespace {

// (f·d) >> 16 for 16-bit lanes with f in 0..65535 (unsigned) and d in -255..255: mulhi works on
// f as a signed number, which is f - 65536 for f >= 32768; adding d back makes it exact.
__attribute__((target("avx2"))) inline __m256i MulFrac(__m256i f, __m256i d) {
    // Example: f = 49152, d = 100. The signed mulhi sees −16384 and gives −25, and adding d gives
    // 75 = (49152·100) >> 16.
    __m256i hi = _mm256_mulhi_epi16(f, d);
    __m256i neg = _mm256_srai_epi16(f, 15);  // all ones where f >= 32768
    return _mm256_add_epi16(hi, _mm256_and_si256(neg, d));
}

// Bilinear of the channels of pixels held as 16-bit lanes: top = c00 + (fx·(c10 − c00) >> 16),
// bottom likewise, result = top + (fy·(bottom − top) >> 16); the same values as the 32-bit
// formula, because c << 16 is a whole multiple of the shift.
__attribute__((target("avx2"))) inline __m256i Bilinear16(__m256i c00, __m256i c10, __m256i c01,
                                                         __m256i c11, __m256i fx, __m256i fy) {
    // Because fx < 65536, top stays between c00 and c10 and bottom between c01 and c11. So bottom
    // − top is again in −255..255, as MulFrac needs, and every sum stays in 0..255.
    __m256i top = _mm256_add_epi16(c00, MulFrac(fx, _mm256_sub_epi16(c10, c00)));
    __m256i bottom = _mm256_add_epi16(c01, MulFrac(fx, _mm256_sub_epi16(c11, c01)));
    return _mm256_add_epi16(top, MulFrac(fy, _mm256_sub_epi16(bottom, top)));
}

}  // namespace

// u, v are the 16.16 fixed-point source position of the first output pixel, and du, dv the step
// per pixel. Positions are moved back half a pixel, so u = (i + ½)·65536 yields column i with a
// zero fraction.
__attribute__((target("avx2"))) void SampleBilinearAvx2(uint32_t* out, const TSampleSource& src,
                                                        int64_t u, int64_t v, int64_t du,
                                                        int64_t dv, size_t n) {
    size_t k = 0;
    // Eight pixels at a time with gathers, when every position of the span and every offset fit
    // in 32 bits; otherwise the 32-bit-lane form below.
    const int64_t lim = int64_t(1) << 29;
    int64_t uEnd = u + int64_t(n) * du, vEnd = v + int64_t(n) * dv;
    // Width and height below 32768 and stride·height below 2^31 keep the row offsets j·stride
    // inside int32. Spans of fewer than eight pixels go straight to the four-pixel loop.
    bool gather = src.stride > 0 && src.width < 32768 && src.height < 32768 &&
                  int64_t(src.stride) * src.height < (int64_t(1) << 31) && n >= 8 &&
                  std::max({std::abs(u), std::abs(v), std::abs(uEnd), std::abs(vEnd)}) < lim &&
                  std::abs(du) < (1 << 24) && std::abs(dv) < (1 << 24);
    if (gather) {
        // The gathers read row j at rows[0] + j·stride pixels, not through the rows table. This
        // path therefore needs the rows laid out stride pixels apart from rows[0].
        const int* base = reinterpret_cast<const int*>(src.rows[0]);
        const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i duv = _mm256_set1_epi32(int32_t(du)), dvv = _mm256_set1_epi32(int32_t(dv));
        const __m256i half = _mm256_set1_epi32(0x8000);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i wmax = _mm256_set1_epi32(src.width - 1), hmax = _mm256_set1_epi32(src.height - 1);
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i stride = _mm256_set1_epi32(int32_t(src.stride));
        const __m256i low16 = _mm256_set1_epi32(0xFFFF);
        // Spread each pixel's 16-bit fraction over its four channel lanes, in the order that
        // in-lane byte unpacking gives (pixels 0,1 | 4,5 low; 2,3 | 6,7 high).
        const __m256i spreadLo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5,
                                                  0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
        const __m256i spreadHi =
            _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8,
                             9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
        // Lane s starts at u + s·du. Truncating to 32 bits keeps the value because the checks
        // above bound it.
        __m256i uv = _mm256_add_epi32(_mm256_set1_epi32(int32_t(u)), _mm256_mullo_epi32(step, duv));
        __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(int32_t(v)), _mm256_mullo_epi32(step, dvv));
        const __m256i du8 = _mm256_set1_epi32(int32_t(du * 8)), dv8 = _mm256_set1_epi32(int32_t(dv * 8));
        for (; k + 8 <= n; k += 8) {
            // The arithmetic shift floors, so positions left of the first centre give i = −1.
            // Example: uu = −0x4000 gives i = −1 and fx = 0xC000. Both i and i + 1 clamp to 0, so
            // the result is column 0 whatever the fraction.
            __m256i uu = _mm256_sub_epi32(uv, half), vvv = _mm256_sub_epi32(vv, half);
            __m256i i = _mm256_srai_epi32(uu, 16), j = _mm256_srai_epi32(vvv, 16);
            // i and i + 1 are clamped separately, so the last column pairs with itself, the same
            // clamp-to-edge as the scalar reads below.
            __m256i i0 = _mm256_max_epi32(zero, _mm256_min_epi32(i, wmax));
            __m256i i1 = _mm256_max_epi32(zero, _mm256_min_epi32(_mm256_add_epi32(i, one), wmax));
            __m256i r0 = _mm256_mullo_epi32(_mm256_max_epi32(zero, _mm256_min_epi32(j, hmax)), stride);
            __m256i r1 = _mm256_mullo_epi32(
                _mm256_max_epi32(zero, _mm256_min_epi32(_mm256_add_epi32(j, one), hmax)), stride);
            // Scale 4: the index counts 32-bit pixels from rows[0].
            __m256i p00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, i0), 4);
            __m256i p10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, i1), 4);
            __m256i p01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, i0), 4);
            __m256i p11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, i1), 4);
            // The low 16 bits of the two's-complement position are the fraction that matches the
            // floored index, for negative positions too.
            __m256i fx = _mm256_and_si256(uu, low16), fy = _mm256_and_si256(vvv, low16);
            __m256i fxl = _mm256_shuffle_epi8(fx, spreadLo), fxh = _mm256_shuffle_epi8(fx, spreadHi);
            __m256i fyl = _mm256_shuffle_epi8(fy, spreadLo), fyh = _mm256_shuffle_epi8(fy, spreadHi);
            // lo blends pixels 0,1 | 4,5 and hi blends 2,3 | 6,7, one channel per 16-bit lane. The
            // pack at the store restores the order 0..7 without a permute.
            __m256i lo = Bilinear16(_mm256_unpacklo_epi8(p00, zero), _mm256_unpacklo_epi8(p10, zero),
                                    _mm256_unpacklo_epi8(p01, zero), _mm256_unpacklo_epi8(p11, zero),
                                    fxl, fyl);
            __m256i hi = Bilinear16(_mm256_unpackhi_epi8(p00, zero), _mm256_unpackhi_epi8(p10, zero),
                                    _mm256_unpackhi_epi8(p01, zero), _mm256_unpackhi_epi8(p11, zero),
                                    fxh, fyh);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_packus_epi16(lo, hi));
            uv = _mm256_add_epi32(uv, du8);
            vv = _mm256_add_epi32(vv, dv8);
        }
        // Only whole groups of eight were drawn, so the 64-bit positions jump to pixel k for the
        // loops below.
        u += int64_t(k) * du;
        v += int64_t(k) * dv;
    }
    // Four pixels a pass with 64-bit positions and no range limits. This handles spans that fail
    // the gather checks and whatever the gather loop leaves.
    const int64_t wmax = src.width - 1, hmax = src.height - 1;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; k + 4 <= n; k += 4) {
        alignas(16) uint32_t q[4][4];  // [corner][pixel]: 00, 10, 01, 11
        // Each pixel's fraction fills four consecutive entries, one per channel, matching Widen's
        // layout: entries 0..7 go with pixels 0,1 and entries 8..15 with pixels 2,3.
        alignas(32) int32_t fx[16], fy[16];
        for (int p = 0; p < 4; ++p, u += du, v += dv) {
            int64_t uu = u - 0x8000, vv = v - 0x8000;
            int64_t i = uu >> 16, j = vv >> 16;
            size_t i0 = size_t(std::clamp<int64_t>(i, 0, wmax));
            size_t i1 = size_t(std::clamp<int64_t>(i + 1, 0, wmax));
            // This path reads rows through the rows table, so it does not depend on a common
            // stride.
            const uint32_t* r0 = src.rows[std::clamp<int64_t>(j, 0, hmax)];
            const uint32_t* r1 = src.rows[std::clamp<int64_t>(j + 1, 0, hmax)];
            q[0][p] = r0[i0];
            q[1][p] = r0[i1];
            q[2][p] = r1[i0];
            q[3][p] = r1[i1];
            std::fill(fx + p * 4, fx + p * 4 + 4, int32_t(uu & 0xFFFF));
            std::fill(fy + p * 4, fy + p * 4 + 4, int32_t(vv & 0xFFFF));
        }
        __m128i c[4];
        for (int t = 0; t < 4; ++t) c[t] = _mm_load_si128(reinterpret_cast<const __m128i*>(q[t]));
        // a covers pixels 0,1 and b covers pixels 2,3, with eight 32-bit channel lanes each.
        __m256i a = Bilinear2(Widen(c[0], false), Widen(c[1], false), Widen(c[2], false),
                              Widen(c[3], false), _mm256_load_si256((const __m256i*)fx),
                              _mm256_load_si256((const __m256i*)fy));
        __m256i b = Bilinear2(Widen(c[0], true), Widen(c[1], true), Widen(c[2], true),
                              Widen(c[3], true), _mm256_load_si256((const __m256i*)(fx + 8)),
                              _mm256_load_si256((const __m256i*)(fy + 8)));
        // packus keeps 128-bit lanes apart: dwords come out as p0 p2 p0 p2 | p1 p3 p1 p3.
        __m256i w16 = _mm256_packus_epi32(a, b);
        __m256i w8 = _mm256_packus_epi16(w16, w16);
        // order takes dwords 0, 4, 1, 5, giving p0, p1, p2, p3 in the low 128 bits, the only half
        // stored.
        __m256i ordered = _mm256_permutevar8x32_epi32(w8, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(ordered));
    }
    // The 0..3 pixels left are drawn by the scalar kernel from the u, v already advanced by the
    // loop above.
    scalar::SampleBilinear(out + k, src, u, v, du, dv, n - k);
}

// Only the low byte of each mask pixel counts: values 1..254 are raised by one, while 0 and 255
// are kept. The result is added to the 16-bit accumulators, sixteen pixels a pass.
__attribute__((target("avx2"))) void AddMaskAlphaAvx2(uint16_t* a, const uint32_t* mask, size_t n) {
    const __m256i low = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i v[2];
        for (int h = 0; h < 2; ++h) {
            __m256i m = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i + 8 * h)), low);
            // edge marks lanes equal to 0 or 255; every other lane gets one more. Example: a mask
            // byte of 100 adds 101, and a byte of 255 adds 255.
            const __m256i edge = _mm256_or_si256(_mm256_cmpeq_epi32(m, zero), _mm256_cmpeq_epi32(m, low));
            v[h] = _mm256_add_epi32(m, _mm256_andnot_si256(edge, one));
        }
        // Lane-wise packing interleaves the halves: the permute puts pixels back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v[0], v[1]), 0xD8);
        __m256i* to = reinterpret_cast<__m256i*>(a + i);
        _mm256_storeu_si256(to, _mm256_add_epi16(_mm256_loadu_si256(to), packed));
    }
    // The 0..15 pixels left go to the scalar kernel.
    scalar::AddMaskAlpha(a + i, mask + i, n - i);
}

// round((t·w + u·(255 − w)) / 255) per 16-bit channel; every step stays below 2^16.
__attribute__((target("avx2"))) inline __m256i ComposeChannels(__m256i t16, __m256i u16, __m256i w,
                                                               __m256i max, __m256i half) {
    // Example: t = 255, u = 0, w = 255 gives v = 65025 + 128 = 65153 and v >> 8 = 254, so (65153 +
    // 254) >> 8 = 255. t = u = 0 gives 128 >> 8 = 0. Sums reach 65407, so the shifts must be
    // logical.
    __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(t16, w),
                                 _mm256_mullo_epi16(u16, _mm256_sub_epi16(max, w)));
    v = _mm256_add_epi16(v, half);
    return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
}

__attribute__((target("avx2"))) void ComposeThroughAlphaAvx2(uint32_t* out, const uint32_t* top,
                                                             const uint16_t* a, size_t n) {
    const __m256i z = _mm256_setzero_si256(), max = _mm256_set1_epi16(255),
                  half = _mm256_set1_epi16(128), opaque = _mm256_set1_epi32(int32_t(0xFF000000u));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Weights above 255 count as 255, which gives top's colour in full.
        const __m128i a16 = _mm_min_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                          _mm_set1_epi16(255));
        // Each pixel's A in both 16-bit halves of its 32-bit lane, pixels 0..7 in order.
        __m256i a32 = _mm256_cvtepu16_epi32(a16);
        a32 = _mm256_or_si256(a32, _mm256_slli_epi32(a32, 16));
        // The in-lane unpacking of bytes takes pixels 0,1 | 4,5 low and 2,3 | 6,7 high.
        const __m256i wlo = _mm256_unpacklo_epi32(a32, a32), whi = _mm256_unpackhi_epi32(a32, a32);
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
        const __m256i lo = ComposeChannels(_mm256_unpacklo_epi8(t, z), _mm256_unpacklo_epi8(u, z), wlo, max, half);
        const __m256i hi = ComposeChannels(_mm256_unpackhi_epi8(t, z), _mm256_unpackhi_epi8(u, z), whi, max, half);
        // Every written pixel gets alpha 255, except those the keep blend restores below.
        __m256i res = _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque);
        // A = 0 leaves the pixel, its alpha byte included.
        const __m256i keep = _mm256_cmpeq_epi32(_mm256_cvtepu16_epi32(a16), z);
        res = _mm256_blendv_epi8(res, u, keep);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), res);
    }
    // The 0..7 pixels left go to the scalar kernel.
    scalar::ComposeThroughAlpha(out + i, top + i, a + i, n - i);
}

#else

// Non-x86 builds report no SIMD support, and each entry point forwards its arguments to the scalar
// kernel.
bool HasSse2() { return false; }
bool HasAvx2() { return false; }
void LerpConstSse2(uint32_t* out, const uint32_t* base, const uint32_t* top, size_t n, uint32_t w) {
    scalar::LerpConst(out, base, top, n, w);
}
void LerpVarSse2(uint32_t* out, const uint32_t* base, const uint32_t* top, const uint16_t* w,
                 size_t n) {
    scalar::LerpVar(out, base, top, w, n);
}
void LerpConstAvx2(uint32_t* out, const uint32_t* base, const uint32_t* top, size_t n, uint32_t w) {
    scalar::LerpConst(out, base, top, n, w);
}
void LerpVarAvx2(uint32_t* out, const uint32_t* base, const uint32_t* top, const uint16_t* w,
                 size_t n) {
    scalar::LerpVar(out, base, top, w, n);
}
void SampleBilinearAvx2(uint32_t* out, const TSampleSource& src, int64_t u, int64_t v, int64_t du,
                        int64_t dv, size_t n) {
    scalar::SampleBilinear(out, src, u, v, du, dv, n);
}
void AddMaskAlphaAvx2(uint16_t* a, const uint32_t* mask, size_t n) { scalar::AddMaskAlpha(a, mask, n); }
void ComposeThroughAlphaAvx2(uint32_t* out, const uint32_t* top, const uint16_t* a, size_t n) {
    scalar::ComposeThroughAlpha(out, top, a, n);
}

#endif

}  // namespace vix::x86
