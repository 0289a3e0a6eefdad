/*
 * Holds the two mask steps of shadow building. HalveAlpha is a 2× reduction with 1-2-1 weights on
 * both axes. ResamplePaddedAlpha is a separable filter resample of a mask taken as surrounded by a
 * clear border. Both read 8-bit masks or the alpha of 32-bit bitmaps and write 8-bit targets. Each
 * uses an AVX2 path when the CPU has it and SetShadowSimd has not turned it off, else the plain
 * one. The AVX2 resample runs a horizontal pass into a float intermediate, 16 source rows at a
 * time, then a vertical pass into the target, asking the yield hook between rows and returning
 * false on a stop.
 */
#include "imaging/decor/shadow_blur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/exceptions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VIX_SHADOW_X86 1
#endif

namespace vix {

namespace {

// Relaxed atomic: it can be toggled from any thread and is read on each call.
std::atomic<bool> g_simdAllowed{true};

bool UseAvx2() {
#ifdef VIX_SHADOW_X86
    // Static local, so the CPU is queried once per process.
    static const bool has = __builtin_cpu_supports("avx2");
    return has && g_simdAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// ---- halving -----------------------------------------------------------------------------------

inline void HalveAlphaBody(const TBitmap& source, TBitmap& target) {
    const int bpp = source.BytesPerPixel();
    const int sw = source.Width(), sh = source.Height(), tw = target.Width(), th = target.Height();
    // v[j + 1] is the vertical sum of column j; v[0] and v[sw + 1] repeat the edge columns.
    std::vector<uint16_t> v(size_t(sw) + 2);
    uint16_t* vs = v.data();
    for (int y = 0; y < th; ++y) {
        // Target row y weighs source rows 2y − 1, 2y and 2y + 1, clamped into the bitmap; row 0
        // uses source row 0 twice.
        const uint8_t* a = source.RowAddress(std::clamp(2 * y - 1, 0, sh - 1));
        const uint8_t* b = source.RowAddress(std::min(2 * y, sh - 1));
        const uint8_t* c = source.RowAddress(std::min(2 * y + 1, sh - 1));
        if (bpp == 4) {
            for (int j = 0; j < sw; ++j) {
                uint32_t pa, pb, pc;  // alpha is the top byte of a little-endian pixel
                std::memcpy(&pa, a + size_t(j) * 4, 4);
                std::memcpy(&pb, b + size_t(j) * 4, 4);
                std::memcpy(&pc, c + size_t(j) * 4, 4);
                vs[j + 1] = uint16_t((pa >> 24) + 2 * (pb >> 24) + (pc >> 24));
            }
        } else {
            for (int j = 0; j < sw; ++j) vs[j + 1] = uint16_t(a[j] + 2 * b[j] + c[j]);
        }
        // The edge columns are repeated so that x = 0 can read column −1 as column 0.
        vs[0] = vs[1];
        vs[sw + 1] = vs[sw];
        uint8_t* out = target.RowAddress(y);
        // Columns 2x − 1 .. 2x + 1 lie in v while 2x < sw; beyond, every column is clamped.
        const int inner = std::min(tw, (sw + 1) / 2);
        for (int x = 0; x < inner; ++x)
            out[x] = uint8_t((vs[2 * x] + 2 * vs[2 * x + 1] + vs[2 * x + 2]) >> 4);
        for (int x = inner; x < tw; ++x) {
            const int c0 = std::min(2 * x - 1, sw - 1), c1 = std::min(2 * x, sw - 1),
                      c2 = std::min(2 * x + 1, sw - 1);
            out[x] = uint8_t((vs[c0 + 1] + 2 * vs[c1 + 1] + vs[c2 + 1]) >> 4);
        }
    }
}

// ---- resampling --------------------------------------------------------------------------------

struct TResampleJob {
    // Holds references only, so a job must not outlive the call that builds it.
    const TBitmap& source;
    int border;
    TBitmap& target;
    TFilterKernel kernel;
    float support, scale;
    const uint8_t* table;
    const TYieldHook& yield;
};

// Same body as HalveAvx2; only the compilation target differs.
void HalvePlain(const TBitmap& source, TBitmap& target) { HalveAlphaBody(source, target); }

#ifdef VIX_SHADOW_X86
// The plain bodies' steps with AVX2 intrinsics: separate multiplies and adds (a fused
// multiply-add would round once, not twice), lanes in the same order.
constexpr int kAvxRows = 16, kAvxChunk = 32;

// Eight rows of eight floats (r[i] = row i, columns 0..7) turned into eight columns.
__attribute__((target("avx2"))) inline void Transpose8(__m256 r[8]) {
    // A standard 8 × 8 float transpose: unpack pairs of rows, shuffle 64-bit pairs, then swap
    // 128-bit halves across registers.
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

// Eight source values of one row as floats: bytes, or the top bytes of 32-bit pixels.
__attribute__((target("avx2"))) inline __m256 LoadEight(const uint8_t* row, int bpp) {
    // A 4-byte pixel loads 8 pixels (32 bytes) and shifts the top byte down; a 1-byte mask loads 8
    // bytes and widens them.
    __m256i v = bpp == 4 ? _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), 24)
                         : _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
    return _mm256_cvtepi32_ps(v);
}

__attribute__((target("avx2"))) bool ResampleAvx2(const TResampleJob& job) {
    const TBitmap& source = job.source;
    const int bpp = source.BytesPerPixel(), channel = bpp == 4 ? 3 : 0;
    const int w = source.Width(), h = source.Height(), b = job.border;
    const int pw = w + 2 * b, ph = h + 2 * b;
    const int tw = job.target.Width(), th = job.target.Height();
    const size_t stw = size_t(tw);
    auto stop = [&] { return job.yield && !job.yield(); };

    // Column taps for the horizontal pass; their indices address columns of `block`.
    const TAxisTable columns = ResampleAxisTable(tw, pw, b, w, job.kernel, job.support, job.scale);
    if (stop()) return false;
    std::vector<float> mid(stw * size_t(h));
    // block[x * kAvxRows + r]: column x of row y + r.
    std::vector<float> block(size_t(w) * kAvxRows + 8);
    const __m256 zero = _mm256_setzero_ps(), max8 = _mm256_set1_ps(255.0f),
                 toMid = _mm256_set1_ps(256.9608f);
    for (int y = 0; y < h; y += kAvxRows) {
        const int rows = std::min(kAvxRows, h - y);
        for (int r0 = 0; r0 < kAvxRows; r0 += 8) {
            const uint8_t* src[8];
            // Past the block's last real row, the last row is repeated so that loads stay inside
            // the bitmap; those lanes are never stored.
            for (int i = 0; i < 8; ++i) src[i] = source.RowAddress(y + std::min(r0 + i, rows - 1));
            int x = 0;
            // Eight columns at a time go through the transpose; leftover columns are copied one by
            // one.
            for (; x + 8 <= w; x += 8) {
                __m256 r[8];
                for (int i = 0; i < 8; ++i) r[i] = LoadEight(src[i] + size_t(x) * size_t(bpp), bpp);
                Transpose8(r);
                for (int i = 0; i < 8; ++i)
                    _mm256_storeu_ps(block.data() + size_t(x + i) * kAvxRows + size_t(r0), r[i]);
            }
            for (; x < w; ++x)
                for (int i = 0; i < 8; ++i)
                    block[size_t(x) * kAvxRows + size_t(r0 + i)] =
                        float(src[i][size_t(x) * size_t(bpp) + size_t(channel)]);
        }
        // s0 accumulates block rows 0–7 and s1 rows 8–15 of target column x.
        for (int x = 0; x < tw; ++x) {
            __m256 s0 = zero, s1 = zero;
            const int32_t* index = columns.index.data() + columns.first[size_t(x)];
            const float* weight = columns.weight.data() + columns.first[size_t(x)];
            for (int32_t c = 0; c < columns.count[size_t(x)]; ++c) {
                const float* px = block.data() + size_t(index[c]) * kAvxRows;
                const __m256 wt = _mm256_set1_ps(weight[c]);
                s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_loadu_ps(px), wt));
                s1 = _mm256_add_ps(s1, _mm256_mul_ps(_mm256_loadu_ps(px + 8), wt));
            }
            alignas(32) float out[kAvxRows];
            for (int half = 0; half < 2; ++half) {
                __m256 v = _mm256_min_ps(_mm256_max_ps(half ? s1 : s0, zero), max8);
                // Values are clamped to 0..255, then scaled and rounded to nearest.
                v = _mm256_round_ps(_mm256_mul_ps(v, toMid), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
                _mm256_store_ps(out + half * 8, v);
            }
            for (int r = 0; r < rows; ++r) mid[size_t(y + r) * stw + size_t(x)] = out[r];
        }
        // The hook is asked once per source row, but only after the whole block is done.
        for (int r = 0; r < rows; ++r)
            if (stop()) return false;
    }
    // Two extra calls per border unit stand for the padded rows, which are never computed.
    for (int r = 0; r < 2 * b; ++r)
        if (stop()) return false;

    // Row taps over the padded height, addressing rows of `mid`.
    const TAxisTable rowsAxis = ResampleAxisTable(th, ph, b, h, job.kernel, job.support, job.scale);
    if (stop()) return false;
    std::vector<int32_t> rounded(stw + size_t(kAvxChunk));
    const uint8_t* table = job.table;
    const __m256 maxMid = _mm256_set1_ps(65535.0f), toByte = _mm256_set1_ps(0.0038910506f),
                 toTable = _mm256_set1_ps(4095.0f);
    for (int y = 0; y < th; ++y) {
        const int32_t* index = rowsAxis.index.data() + rowsAxis.first[size_t(y)];
        const float* weight = rowsAxis.weight.data() + rowsAxis.first[size_t(y)];
        const int32_t taps = rowsAxis.count[size_t(y)];
        size_t x0 = 0;
        for (; x0 + kAvxChunk <= stw; x0 += kAvxChunk) {
            __m256 s[4] = {zero, zero, zero, zero};
            for (int32_t c = 0; c < taps; ++c) {
                const float* line = mid.data() + size_t(index[c]) * stw + x0;
                const __m256 wt = _mm256_set1_ps(weight[c]);
                for (int i = 0; i < 4; ++i)
                    s[i] = _mm256_add_ps(s[i], _mm256_mul_ps(_mm256_loadu_ps(line + 8 * i), wt));
            }
            for (int i = 0; i < 4; ++i) {
                __m256 v = _mm256_min_ps(_mm256_max_ps(s[i], zero), maxMid);
                // With a table, 0..65535 maps to an index 0..4095; without one, it maps straight
                // to a byte value.
                v = table ? _mm256_div_ps(_mm256_mul_ps(v, toTable), maxMid) : _mm256_mul_ps(v, toByte);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(rounded.data() + x0 + 8 * i),
                                    _mm256_cvtps_epi32(_mm256_round_ps(
                                        v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
            }
        }
        if (x0 < stw) {
            // The tail, as the plain body does it.
            const size_t n = stw - x0;
            float sum[kAvxChunk] = {};
            for (int32_t c = 0; c < taps; ++c) {
                const float* line = mid.data() + size_t(index[c]) * stw + x0;
                const float wt = weight[c];
                for (size_t i = 0; i < n; ++i) sum[i] += line[i] * wt;
            }
            for (size_t i = 0; i < n; ++i) {
                const float v = std::clamp(sum[i], 0.0f, 65535.0f);
                rounded[x0 + i] = int32_t(RoundEvenSmall(table ? v * 4095.0f / 65535.0f : v * 0.0038910506f));
            }
        }
        uint8_t* dst = job.target.RowAddress(y);
        if (table) {
            // The clamp before rounding keeps every index within 0..4095, the table's range.
            for (size_t x = 0; x < stw; ++x) dst[x] = table[size_t(rounded[x])];
        } else {
            size_t x = 0;
            for (; x + 16 <= stw; x += 16) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rounded.data() + x));
                const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rounded.data() + x + 8));
                // Values are >= 0: the saturating packs give min(v, 255).
                __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, c), 0xD8);
                const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), bytes);
            }
            for (; x < stw; ++x) dst[x] = uint8_t(std::min(rounded[x], 255));
        }
        // Asked once per target row; a stop leaves the later rows unwritten.
        if (stop()) return false;
    }
    return true;
}

// flatten inlines the shared body, so it is compiled under the AVX2 target.
__attribute__((target("avx2"), flatten)) void HalveAvx2(const TBitmap& source, TBitmap& target) {
    HalveAlphaBody(source, target);
}
#endif

}  // namespace

void SetShadowSimd(bool allowed) { g_simdAllowed.store(allowed, std::memory_order_relaxed); }

void HalveAlpha(const TBitmap& source, TBitmap& target) {
    const int bpp = source.BytesPerPixel();
    VIX_ASSERT((bpp == 1 || bpp == 4) && target.BytesPerPixel() == 1 && source.RowAddress(0) &&
                   target.RowAddress(0),
               "Assertion failure");
#ifdef VIX_SHADOW_X86
    // Dispatch happens per call, so SetShadowSimd takes effect on the next halving.
    if (UseAvx2()) return HalveAvx2(source, target);
#endif
    HalvePlain(source, target);
}

bool ResamplePaddedAlpha(const TBitmap& source, int border, TBitmap& target, TFilterKernel kernel,
                         float support, float scale, const uint8_t* table, const TYieldHook& yield) {
    const int bpp = source.BytesPerPixel();
    VIX_ASSERT((bpp == 1 || bpp == 4) && target.BytesPerPixel() == 1 && source.RowAddress(0) &&
                   target.RowAddress(0) && border >= 0,
               "Assertion failure");
    // Widths are summed in 64 bits so that a huge border cannot overflow. A padded size below 2 on
    // either axis throws instead of resampling.
    if (int64_t(source.Width()) + 2 * int64_t(border) < 2 ||
        int64_t(source.Height()) + 2 * int64_t(border) < 2)
        throw EResampleError("Source bitmap too small");
    VIX_ASSERT(scale > 0.0f && std::isfinite(scale), "Assertion failure");
#ifdef VIX_SHADOW_X86
    // Without AVX2, or when it is turned off, the general grey resampler does the same job.
    if (UseAvx2()) return ResampleAvx2({source, border, target, kernel, support, scale, table, yield});
#endif
    return ResampleGrayPadded(source, border, target, kernel, support, scale, table, yield);
}

}  // namespace vix
