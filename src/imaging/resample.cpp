#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vix {

namespace {

float Box(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }
float Triangle(float x) {
    const float t = std::fabs(x);
    return t < 1.0f ? 1.0f - t : 0.0f;
}
float Hermite(float x) {
    const float t = std::fabs(x);
    return t < 1.0f ? (2.0f * t - 3.0f) * t * t + 1.0f : 0.0f;
}
float Bell(float x) {
    const float t = std::fabs(x);
    if (t < 0.5f) return 0.75f - t * t;
    if (t < 1.5f) return 0.5f * (t - 1.5f) * (t - 1.5f);
    return 0.0f;
}
float BSpline(float x) {
    const float t = std::fabs(x);
    if (t < 1.0f) return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
    if (t < 2.0f) return (2.0f - t) * (2.0f - t) * (2.0f - t) / 6.0f;
    return 0.0f;
}
float Sinc(float u) {
    if (u == 0.0f) return 1.0f;
    const float pu = std::numbers::pi_v<float> * u;
    return std::sin(pu) / pu;
}
float Lanczos3(float x) {
    const float t = std::fabs(x);
    return t < 3.0f ? Sinc(t) * Sinc(t / 3.0f) : 0.0f;
}
float Mitchell(float x) {
    const float t = std::fabs(x);
    if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
    if (t < 2.0f)
        return (-(7.0f / 3.0f) * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

}  // namespace

const std::vector<TResampleFilter>& ResampleFilters() {
    static const std::vector<TResampleFilter> filters = {
        {"Box", Box, 0.5f},           {"Triangle", Triangle, 1.0f}, {"Hermite", Hermite, 1.0f},
        {"Bell", Bell, 1.5f},         {"B-Spline", BSpline, 2.0f},  {"Lanczos3", Lanczos3, 3.0f},
        {"Mitchell", Mitchell, 2.0f},
    };
    return filters;
}

std::vector<std::vector<TContributor>> ResampleContributors(int count, int sourceSize,
                                                            TFilterKernel kernel, float support,
                                                            float scale) {
    std::vector<std::vector<TContributor>> out(size_t(std::max(count, 0)));
    const bool shrink = scale < 1.0f;
    const float width = shrink ? support / scale : support;
    const float factor = 1.0f / scale;
    auto mirror = [sourceSize](int k) {
        if (k < 0) k = -k;
        else if (k >= sourceSize) k = 2 * sourceSize - 1 - k;
        // A tiny source can mirror an index that is still outside it.
        return std::clamp(k, 0, sourceSize - 1);
    };
    for (int j = 0; j < count; ++j) {
        const float c = float(j) / scale;
        const int lo = int(std::floor(c - width)), hi = int(std::ceil(c + width));
        for (int k = lo; k <= hi; ++k) {
            const float w = shrink ? kernel((c - float(k)) / factor) / factor : kernel(c - float(k));
            if (w != 0.0f) out[size_t(j)].push_back({mirror(k), w});
        }
    }
    return out;
}

void ResampleGray(const TBitmap& source, TBitmap& target, TFilterKernel kernel, float support,
                  float scale, const uint8_t* table, const TYieldHook& yield) {
    VIX_ASSERT(source.BytesPerPixel() == 1 && target.BytesPerPixel() == 1 &&
                   source.RowAddress(0) && target.RowAddress(0),
               "Assertion failure");
    if (source.Width() < 2 || source.Height() < 2) throw EResampleError("Source bitmap too small");
    VIX_ASSERT(scale > 0.0f && std::isfinite(scale), "Assertion failure");
    const int sw = source.Width(), sh = source.Height(), tw = target.Width(), th = target.Height();
    auto stop = [&] { return yield && !yield(); };

    auto columns = ResampleContributors(tw, sw, kernel, support, scale);
    if (stop()) return;
    std::vector<uint16_t> mid(size_t(tw) * size_t(sh));
    for (int y = 0; y < sh; ++y) {
        const uint8_t* src = source.RowAddress(y);
        uint16_t* row = mid.data() + size_t(y) * size_t(tw);
        for (int x = 0; x < tw; ++x) {
            float sum = 0.0f;
            for (const auto& c : columns[size_t(x)]) sum += float(src[c.index]) * c.weight;
            sum = std::clamp(sum, 0.0f, 255.0f);
            row[x] = uint16_t(std::nearbyint(sum * 256.9608f));
        }
        if (stop()) return;
    }
    auto rows = ResampleContributors(th, sh, kernel, support, scale);
    if (stop()) return;
    for (int y = 0; y < th; ++y) {
        uint8_t* dst = target.RowAddress(y);
        const auto& contributors = rows[size_t(y)];
        for (int x = 0; x < tw; ++x) {
            float sum = 0.0f;
            for (const auto& c : contributors)
                sum += float(mid[size_t(c.index) * size_t(tw) + size_t(x)]) * c.weight;
            sum = std::clamp(sum, 0.0f, 65535.0f);
            if (table)
                dst[x] = table[size_t(std::nearbyint(sum * 4095.0f / 65535.0f))];
            else
                dst[x] = uint8_t(std::clamp(std::nearbyint(sum * 0.0038910506f), 0.0f, 255.0f));
        }
        if (stop()) return;
    }
}

namespace {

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
        const int64_t fx = 32768 + c * xstep;
        const int x0 = int(fx >> 16);
        const int x1 = x0 < sw - 1 ? x0 + 1 : x0;
        cols[size_t(c)] = {uint32_t(x0 * BPP), uint32_t(x1 * BPP), uint32_t(fx & 65535)};
    }
    for (int r = 0; r < th; ++r) {
        const int64_t fy = 32768 + r * ystep;
        const int y0 = int(fy >> 16);
        const int y1 = y0 < sh - 1 ? y0 + 1 : y0;
        const uint32_t v = uint32_t(fy & 65535);
        const uint32_t a = 65536 - v, b = v + 1;
        const uint8_t* row0 = source.RowAddress(y0);
        const uint8_t* row1 = source.RowAddress(y1);
        uint8_t* out = target.RowAddress(r);
        for (int c = 0; c < tw; ++c, out += BPP) {
            const Col& col = cols[size_t(c)];
            const uint32_t ua = uint32_t((uint64_t(col.u) * a) >> 16);
            const uint32_t ub = uint32_t((uint64_t(col.u) * b) >> 16);
            const uint32_t w00 = a - ua, w10 = ua, w01 = b - ub, w11 = ub;
            const uint8_t* p00 = row0 + col.off0;
            const uint8_t* p10 = row0 + col.off1;
            const uint8_t* p01 = row1 + col.off0;
            const uint8_t* p11 = row1 + col.off1;
            for (int ch = 0; ch < BPP; ++ch)
                out[ch] = uint8_t((w00 * p00[ch] + w10 * p10[ch] + w01 * p01[ch] + w11 * p11[ch]) >> 16);
        }
    }
}

}  // namespace

void ResizeBilinear(const TBitmap& source, TBitmap& target) {
    const int bpp = source.BytesPerPixel();
    VIX_ASSERT(source.Format() == target.Format() && (bpp == 3 || bpp == 4) &&
                   source.RowAddress(0) && target.RowAddress(0),
               "Assertion failure");
    if (bpp == 4) BilinearRows<4>(source, target);
    else BilinearRows<3>(source, target);
}

}  // namespace vix
