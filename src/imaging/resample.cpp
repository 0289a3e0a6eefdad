/*
 * Provides resampling filter kernels, per-axis tables of source positions and weights built from
 * them, a two-pass separable resampler for 8-bit gray targets, and a fixed-point bilinear resize
 * for 3- and 4-byte pixels. The gray resampler first filters each source row into a float buffer
 * of target width, then filters the columns of that buffer into the target rows. Both passes use
 * ResampleAxisTable, which drops taps that land in the border. A caller-supplied yield hook is
 * polled between steps; when it returns false the work stops, the function returns false and the
 * target is left partly written. An optional table maps the 12-bit result to the output byte.
 */
#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vix {

namespace {

// Each kernel takes the distance from the sample centre in source pixels and is zero beyond the
// support listed with it in ResampleFilters. The half-open interval puts exactly one integer
// offset inside it for any centre.
float Box(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }
// For example, Triangle(0.25) = 0.75.
float Triangle(float x) {
    const float t = std::fabs(x);
    return t < 1.0f ? 1.0f - t : 0.0f;
}
// A cubic that is 1 at 0 and 0 at 1, with zero slope at both ends: Hermite(0.5) = (1 - 3) * 0.25 +
// 1 = 0.5.
float Hermite(float x) {
    const float t = std::fabs(x);
    return t < 1.0f ? (2.0f * t - 3.0f) * t * t + 1.0f : 0.0f;
}
// Bell(0) = 0.75 and Bell(1) = 0.5 * 0.25 = 0.125.
float Bell(float x) {
    const float t = std::fabs(x);
    if (t < 0.5f) return 0.75f - t * t;
    if (t < 1.5f) return 0.5f * (t - 1.5f) * (t - 1.5f);
    return 0.0f;
}
// BSpline(0) = 2/3 and BSpline(1) = 1/6.
float BSpline(float x) {
    const float t = std::fabs(x);
    if (t < 1.0f) return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
    if (t < 2.0f) return (2.0f - t) * (2.0f - t) * (2.0f - t) / 6.0f;
    return 0.0f;
}
// Sinc is taken as 1 at 0 to avoid 0/0.
float Sinc(float u) {
    if (u == 0.0f) return 1.0f;
    const float pu = std::numbers::pi_v<float> * u;
    return std::sin(pu) / pu;
}
// A sinc windowed by a three times wider sinc; it turns negative between distances 1 and 2.
float Lanczos3(float x) {
    const float t = std::fabs(x);
    return t < 3.0f ? Sinc(t) * Sinc(t / 3.0f) : 0.0f;
}
// Mitchell(0) = (16/3)/6 ≈ 0.889 and Mitchell(1) = (1/3)/6 ≈ 0.056.
float Mitchell(float x) {
    const float t = std::fabs(x);
    if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
    if (t < 2.0f)
        return (-(7.0f / 3.0f) * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

}  // namespace

// The support is the kernel's radius in source pixels, and it bounds the taps ForEachContribution
// visits.
const std::vector<TResampleFilter>& ResampleFilters() {
    static const std::vector<TResampleFilter> filters = {
        {"Box", Box, 0.5f},           {"Triangle", Triangle, 1.0f}, {"Hermite", Hermite, 1.0f},
        {"Bell", Bell, 1.5f},         {"B-Spline", BSpline, 2.0f},  {"Lanczos3", Lanczos3, 3.0f},
        {"Mitchell", Mitchell, 2.0f},
    };
    return filters;
}

namespace {

// Calls add(j, index, weight) for each non-zero contribution, j ascending and within one j the
// source positions ascending.
template <class F>
void ForEachContribution(int count, int sourceSize, TFilterKernel kernel, float support,
                         float scale, F&& add) {
    // When shrinking, the kernel is stretched by 1/scale and its values are multiplied by scale,
    // so more source pixels contribute and the area under the kernel stays the same.
    const bool shrink = scale < 1.0f;
    const float width = shrink ? support / scale : support;
    const float factor = 1.0f / scale;
    // Reflects taps that fall outside the source: with sourceSize 10, -2 becomes 2, 10 becomes 9
    // and 11 becomes 8.
    auto mirror = [sourceSize](int k) {
        if (k < 0) k = -k;
        else if (k >= sourceSize) k = 2 * sourceSize - 1 - k;
        // A tiny source can mirror an index that is still outside it.
        return std::clamp(k, 0, sourceSize - 1);
    };
    for (int j = 0; j < count; ++j) {
        // Target pixel j is centred at source position j / scale, with no half-pixel offset.
        const float c = float(j) / scale;
        // Example: scale 0.5 with Triangle (support 1) gives width 2. For j = 3, c = 6 and k runs
        // 4..8 with weights Triangle((6 - k) * 0.5) * 0.5 = 0, 0.25, 0.5, 0.25, 0, so only k = 5,
        // 6 and 7 are reported.
        const int lo = int(std::floor(c - width)), hi = int(std::ceil(c + width));
        for (int k = lo; k <= hi; ++k) {
            const float w = shrink ? kernel((c - float(k)) / factor) / factor : kernel(c - float(k));
            if (w != 0.0f) add(j, mirror(k), w);
        }
    }
}

}  // namespace

std::vector<std::vector<TContributor>> ResampleContributors(int count, int sourceSize,
                                                            TFilterKernel kernel, float support,
                                                            float scale) {
    // A negative count gives an empty result instead of a failed allocation.
    std::vector<std::vector<TContributor>> out(size_t(std::max(count, 0)));
    ForEachContribution(count, sourceSize, kernel, support, scale, [&](int j, int index, float w) {
        out[size_t(j)].push_back({index, w});
    });
    return out;
}

// Flattens the contributions into shared index and weight arrays, with target pixel j owning
// count[j] entries from first[j]. The callback runs with j ascending, so each pixel's entries are
// contiguous. Indices arrive in padded coordinates and are stored relative to the inner picture.
TAxisTable ResampleAxisTable(int count, int paddedSize, int border, int innerSize,
                             TFilterKernel kernel, float support, float scale) {
    TAxisTable t;
    t.first.assign(size_t(count), 0);
    t.count.assign(size_t(count), 0);
    ForEachContribution(count, paddedSize, kernel, support, scale, [&](int j, int index, float w) {
        // A border pixel is 0: its product is ±0, which leaves any sum as it was.
        if (index < border || index >= border + innerSize) return;
        // first is set at the first kept tap; a pixel with no kept taps keeps first 0 and count 0.
        if (t.count[size_t(j)] == 0) t.first[size_t(j)] = int32_t(t.index.size());
        ++t.count[size_t(j)];
        // With border 2, padded index 5 is stored as inner index 3.
        t.index.push_back(index - border);
        t.weight.push_back(w);
    });
    return t;
}

namespace {

constexpr int kBlock = 8;  // source rows per horizontal step: one or two vector registers
constexpr size_t kChunk = 16;  // target pixels per vertical step

// kChunk values 0 <= v < 2^22 rounded half to even.
inline void RoundToInt(const float* v, int32_t* out) {
#if defined(__SSE2__)
    // cvtps_epi32 rounds in the current rounding mode, half to even by default, converting four
    // floats per instruction.
    for (size_t i = 0; i < kChunk; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_cvtps_epi32(_mm_loadu_ps(v + i)));
#else
    for (size_t i = 0; i < kChunk; ++i) out[i] = int32_t(RoundEvenSmall(v[i]));
#endif
}

// Each pixel's sum keeps the plain order (contributions in index order, from 0.0f, one rounding
// per step), so the result is the same as the direct two loops per pixel; only the order in
// which pixels are made changes, which lets the compiler work on several pixels at once.
// kBpp: bytes per source pixel; the byte read is the last (the alpha of 32-bit pixels).
template <int kBpp>
bool ResampleGrayBody(const TBitmap& source, int border, TBitmap& target, TFilterKernel kernel,
                      float support, float scale, const uint8_t* table, const TYieldHook& yield) {
    const int sw = source.Width(), sh = source.Height(), tw = target.Width(), th = target.Height();
    const int pw = sw + 2 * border, ph = sh + 2 * border;
    const size_t stw = size_t(tw);
    // stop() is true only when a hook is set and that hook returns false.
    auto stop = [&] { return yield && !yield(); };

    // Built against the padded width, so taps on border columns are dropped here and only the
    // picture's own pixels are summed.
    const TAxisTable columns = ResampleAxisTable(tw, pw, border, sw, kernel, support, scale);
    if (stop()) return false;
    // The picture's rows only (a border row's sums are all 0). The intermediate values are
    // whole numbers 0..65535, kept as floats for the second pass.
    std::vector<float> mid(stw * size_t(sh));
    // kBlock source rows side by side: block[x * kBlock + r] is row y + r, column x.
    std::vector<float> block(size_t(sw) * kBlock);
    for (int y = 0; y < sh; y += kBlock) {
        const int rows = std::min(kBlock, sh - y);
        for (int r = 0; r < kBlock; ++r) {
            // When fewer than kBlock rows remain, the last row is repeated to fill the block; the
            // sums for the copies are computed but never stored. The offset kBpp - 1 picks the
            // last byte of each pixel.
            const uint8_t* src = source.RowAddress(y + std::min(r, rows - 1)) + (kBpp - 1);
            // In this transposed layout the kBlock values of one column are adjacent, so the inner
            // loop over r reads consecutive floats.
            for (int x = 0; x < sw; ++x) block[size_t(x) * kBlock + size_t(r)] = float(src[size_t(x) * kBpp]);
        }
        for (int x = 0; x < tw; ++x) {
            float sum[kBlock] = {};
            const int32_t* index = columns.index.data() + columns.first[size_t(x)];
            const float* weight = columns.weight.data() + columns.first[size_t(x)];
            for (int32_t c = 0; c < columns.count[size_t(x)]; ++c) {
                const float* px = block.data() + size_t(index[c]) * kBlock;
                const float w = weight[c];
                for (int r = 0; r < kBlock; ++r) sum[r] += px[r] * w;
            }
            // Each sum is clamped to 0..255 and scaled up, so the vertical pass works on
            // 16-bit-range values; 255 becomes 65525 after rounding.
            for (int r = 0; r < rows; ++r)
                mid[size_t(y + r) * stw + size_t(x)] =
                    RoundEvenSmall(std::clamp(sum[r], 0.0f, 255.0f) * 256.9608f);
        }
        // One yield per source row, taken after its block is finished.
        for (int r = 0; r < rows; ++r)
            if (stop()) return false;
    }
    // The padded source's yields for its border rows.
    for (int r = 0; r < 2 * border; ++r)
        if (stop()) return false;

    // Once the border is subtracted, the row taps index the rows of mid directly, since mid holds
    // only the picture rows.
    const TAxisTable rows = ResampleAxisTable(th, ph, border, sh, kernel, support, scale);
    if (stop()) return false;
    // Each target row in chunks whose sums stay in registers, then rounded to whole numbers
    // (half to even, as the default rounding mode does) eight at a time.
    std::vector<int32_t> rounded(stw + kChunk);
    for (int y = 0; y < th; ++y) {
        const int32_t* index = rows.index.data() + rows.first[size_t(y)];
        const float* weight = rows.weight.data() + rows.first[size_t(y)];
        const int32_t taps = rows.count[size_t(y)];
        // The last chunk may be partial. Its unused sums stay 0, and RoundToInt still writes
        // kChunk values, which land in the kChunk spare entries of rounded.
        for (size_t x0 = 0; x0 < stw; x0 += kChunk) {
            const size_t n = std::min(kChunk, stw - x0);
            float sum[kChunk] = {};
            for (int32_t c = 0; c < taps; ++c) {
                const float* line = mid.data() + size_t(index[c]) * stw + x0;
                const float w = weight[c];
                // A fixed trip count for full chunks lets the compiler unroll and vectorise; a
                // partial tail takes the variable-length loop.
                if (n == kChunk)
                    for (size_t i = 0; i < kChunk; ++i) sum[i] += line[i] * w;
                else
                    for (size_t i = 0; i < n; ++i) sum[i] += line[i] * w;
            }
            // With a table, the range 0..65535 maps to indices 0..4095, so the table needs at
            // least 4096 entries. Without one, it maps to about 0..255; for example, 65535 *
            // 0.0038910506 ≈ 255.0.
            for (size_t i = 0; i < kChunk; ++i) {
                const float v = std::clamp(sum[i], 0.0f, 65535.0f);
                sum[i] = table ? v * 4095.0f / 65535.0f : v * 0.0038910506f;
            }
            RoundToInt(sum, rounded.data() + x0);
        }
        uint8_t* dst = target.RowAddress(y);
        // Without a table, the min keeps each byte within range.
        if (table)
            for (size_t x = 0; x < stw; ++x) dst[x] = table[size_t(rounded[x])];
        else
            for (size_t x = 0; x < stw; ++x) dst[x] = uint8_t(std::min(rounded[x], 255));
        // One yield per target row; a full run polls the hook 2 + sh + 2 * border + th times.
        if (stop()) return false;
    }
    return true;
}

}  // namespace

bool ResampleGray(const TBitmap& source, TBitmap& target, TFilterKernel kernel, float support,
                  float scale, const uint8_t* table, const TYieldHook& yield) {
    VIX_ASSERT(source.BytesPerPixel() == 1 && target.BytesPerPixel() == 1 &&
                   source.RowAddress(0) && target.RowAddress(0),
               "Assertion failure");
    // The filters need at least two source pixels along each axis; this is checked before the
    // scale.
    if (source.Width() < 2 || source.Height() < 2) throw EResampleError("Source bitmap too small");
    VIX_ASSERT(scale > 0.0f && std::isfinite(scale), "Assertion failure");
    return ResampleGrayBody<1>(source, 0, target, kernel, support, scale, table, yield);
}

bool ResampleGrayPadded(const TBitmap& source, int border, TBitmap& target, TFilterKernel kernel,
                        float support, float scale, const uint8_t* table, const TYieldHook& yield) {
    const int bpp = source.BytesPerPixel();
    VIX_ASSERT((bpp == 1 || bpp == 4) && target.BytesPerPixel() == 1 && source.RowAddress(0) &&
                   target.RowAddress(0) && border >= 0,
               "Assertion failure");
    // Computed in 64 bits so that a large border cannot overflow int. Only the padded size must
    // reach 2, so a 1x1 picture with border 1 is accepted.
    if (int64_t(source.Width()) + 2 * int64_t(border) < 2 ||
        int64_t(source.Height()) + 2 * int64_t(border) < 2)
        throw EResampleError("Source bitmap too small");
    VIX_ASSERT(scale > 0.0f && std::isfinite(scale), "Assertion failure");
    // A 4-byte source is filtered on its last byte, the alpha of 32-bit pixels.
    return bpp == 4 ? ResampleGrayBody<4>(source, border, target, kernel, support, scale, table, yield)
                    : ResampleGrayBody<1>(source, border, target, kernel, support, scale, table, yield);
}

namespace {

// Fixed-point 16.16 bilinear resize: sampling starts half a source pixel in and steps by (size -
// 1) / target size, and the fractional parts serve as weights. tw and th must be non-zero because
// they divide.
template <int BPP>
void BilinearRows(const TBitmap& source, TBitmap& target) {
    const int sw = source.Width(), sh = source.Height(), tw = target.Width(), th = target.Height();
    // 64-bit: (sw - 1) * 65536 passes 32 bits for sources wider than 32768.
    const int64_t xstep = (int64_t(sw - 1) * 65536) / tw;
    const int64_t ystep = (int64_t(sh - 1) * 65536) / th;
    struct Col {
        uint32_t off0, off1, u;
    };
    std::vector<Col> cols(static_cast<size_t>(tw));
    for (int c = 0; c < tw; ++c) {
        // Example: sw 4 and tw 8 give xstep 24576. Column 0 has fx 32768, x0 0 and u 32768
        // (halfway to column 1); column 7 has fx 204800, x0 3 and u 8192.
        const int64_t fx = 32768 + c * xstep;
        const int x0 = int(fx >> 16);
        // At the last column, the right neighbour is the column itself.
        const int x1 = x0 < sw - 1 ? x0 + 1 : x0;
        cols[size_t(c)] = {uint32_t(x0 * BPP), uint32_t(x1 * BPP), uint32_t(fx & 65535)};
    }
    for (int r = 0; r < th; ++r) {
        const int64_t fy = 32768 + r * ystep;
        const int y0 = int(fy >> 16);
        const int y1 = y0 < sh - 1 ? y0 + 1 : y0;
        const uint32_t v = uint32_t(fy & 65535);
        // The two row weights add up to 65537, and the four pixel weights below add up to a + b,
        // so a flat area of 200 gives (200 * 65537) >> 16 = 200.
        const uint32_t a = 65536 - v, b = v + 1;
        const uint8_t* row0 = source.RowAddress(y0);
        const uint8_t* row1 = source.RowAddress(y1);
        uint8_t* out = target.RowAddress(r);
        for (int c = 0; c < tw; ++c, out += BPP) {
            const Col& col = cols[size_t(c)];
            // Splitting each row weight by u keeps w00 + w10 = a and w01 + w11 = b exactly.
            const uint32_t ua = uint32_t((uint64_t(col.u) * a) >> 16);
            const uint32_t ub = uint32_t((uint64_t(col.u) * b) >> 16);
            const uint32_t w00 = a - ua, w10 = ua, w01 = b - ub, w11 = ub;
            const uint8_t* p00 = row0 + col.off0;
            const uint8_t* p10 = row0 + col.off1;
            const uint8_t* p01 = row1 + col.off0;
            const uint8_t* p11 = row1 + col.off1;
            // Each byte, alpha included, is interpolated on its own; the largest sum, 255 * 65537,
            // fits in 32 bits.
            for (int ch = 0; ch < BPP; ++ch)
                out[ch] = uint8_t((w00 * p00[ch] + w10 * p10[ch] + w01 * p01[ch] + w11 * p11[ch]) >> 16);
        }
    }
}

}  // namespace

// Both bitmaps must share one format; the pixel size picks which instantiation runs.
void ResizeBilinear(const TBitmap& source, TBitmap& target) {
    const int bpp = source.BytesPerPixel();
    VIX_ASSERT(source.Format() == target.Format() && (bpp == 3 || bpp == 4) &&
                   source.RowAddress(0) && target.RowAddress(0),
               "Assertion failure");
    if (bpp == 4) BilinearRows<4>(source, target);
    else BilinearRows<3>(source, target);
}

}  // namespace vix
