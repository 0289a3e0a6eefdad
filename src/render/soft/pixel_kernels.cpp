/*
 * Holds the scalar reference kernels and the wrappers that route each public call to an AVX2, SSE2
 * or scalar form. The level lives in one process-wide atomic that every call reads with relaxed
 * ordering. It is set lazily from detection on first use, or by SetSimdLevel, which caps it at the
 * hardware level cached separately by DetectedSimdLevel. Only the blends have SSE2 forms: the mask
 * and bilinear kernels fall back to scalar below AVX2, and nearest sampling is scalar only.
 */
#include "render/soft/pixel_kernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vix {

// The x86 forms (pixel_kernels_x86.cpp); null where the build has none.
namespace x86 {
void LerpConstSse2(uint32_t* out, const uint32_t* base, const uint32_t* top, size_t n, uint32_t w);
void LerpVarSse2(uint32_t* out, const uint32_t* base, const uint32_t* top, const uint16_t* w,
                 size_t n);
void LerpConstAvx2(uint32_t* out, const uint32_t* base, const uint32_t* top, size_t n, uint32_t w);
void LerpVarAvx2(uint32_t* out, const uint32_t* base, const uint32_t* top, const uint16_t* w,
                 size_t n);
void SampleBilinearAvx2(uint32_t* out, const TSampleSource& src, int64_t u, int64_t v, int64_t du,
                        int64_t dv, size_t n);
void AddMaskAlphaAvx2(uint16_t* a, const uint32_t* mask, size_t n);
void ComposeThroughAlphaAvx2(uint32_t* out, const uint32_t* top, const uint16_t* a, size_t n);
bool HasSse2();
bool HasAvx2();
}  // namespace x86

namespace scalar {

void AddMaskAlpha(uint16_t* a, const uint32_t* mask, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = mask[i] & 0xFF;
        // Reads the blue byte; values 1..254 gain one, so 127 adds 128, while 0 and 255 add as
        // they are.
        a[i] = uint16_t(a[i] + (v == 0 || v == 255 ? v : v + 1));
    }
}

void ComposeThroughAlpha(uint32_t* out, const uint32_t* top, const uint16_t* a, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t alpha = std::min<uint32_t>(a[i], 255), rest = 255 - alpha;
        // An alpha of 0 leaves the output pixel untouched and skips the arithmetic.
        if (alpha == 0) continue;
        uint32_t res = 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
            // v + (v >> 8) >> 8 of v = x + 128 is round(x / 255) for x up to 255 · 255.
            const uint32_t v = ((top[i] >> sh) & 0xFF) * alpha + ((out[i] >> sh) & 0xFF) * rest + 128;
            // With alpha 128, top 200 and out 100: v = 25600 + 12700 + 128 = 38428, and (38428 +
            // 150) >> 8 = 150, which is 38300/255 rounded.
            res |= ((v + (v >> 8)) >> 8) << sh;
        }
        out[i] = res;
    }
}

// Each byte moves from b toward t by w/256, with the shift rounding downward: b = 100, t = 0 and w
// = 128 give 100 + (−12800 >> 8) = 50. The alpha byte is blended too.
static inline uint32_t LerpPixel(uint32_t b, uint32_t t, int32_t w) {
    uint32_t r = 0;
    for (int s = 0; s < 32; s += 8) {
        int32_t cb = int32_t((b >> s) & 0xFF), ct = int32_t((t >> s) & 0xFF);
        r |= uint32_t(cb + ((w * (ct - cb)) >> 8)) << s;
    }
    return r;
}

void LerpConst(uint32_t* out, const uint32_t* base, const uint32_t* top, size_t n, uint32_t w) {
    for (size_t i = 0; i < n; ++i) out[i] = LerpPixel(base[i], top[i], int32_t(w));
}

void LerpVar(uint32_t* out, const uint32_t* base, const uint32_t* top, const uint16_t* w, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = LerpPixel(base[i], top[i], int32_t(w[i]));
}

uint32_t BilinearAt(const TSampleSource& src, int64_t u, int64_t v) {
    // Subtracting half a pixel (0x8000 in 16.16) centres the samples: u = 1.5 (0x18000) lands
    // exactly on column 1, and u = 1.0 falls halfway between columns 0 and 1.
    u -= 0x8000;
    v -= 0x8000;
    int64_t i = u >> 16, j = v >> 16;
    int32_t fx = int32_t(u & 0xFFFF), fy = int32_t(v & 0xFFFF);
    int64_t wmax = src.width - 1, hmax = src.height - 1;
    // Neighbours are clamped to the picture, so the edges repeat their outer pixels.
    size_t i0 = size_t(std::clamp<int64_t>(i, 0, wmax)), i1 = size_t(std::clamp<int64_t>(i + 1, 0, wmax));
    const uint32_t* r0 = src.rows[std::clamp<int64_t>(j, 0, hmax)];
    const uint32_t* r1 = src.rows[std::clamp<int64_t>(j + 1, 0, hmax)];
    uint32_t p00 = r0[i0], p10 = r0[i1], p01 = r1[i0], p11 = r1[i1];
    uint32_t res = 0;
    for (int s = 0; s < 32; s += 8) {
        int32_t c00 = int32_t((p00 >> s) & 0xFF), c10 = int32_t((p10 >> s) & 0xFF);
        int32_t c01 = int32_t((p01 >> s) & 0xFF), c11 = int32_t((p11 >> s) & 0xFF);
        int32_t top = (fx * (c10 - c00) + (c00 << 16)) >> 16;
        int32_t bottom = (fx * (c11 - c01) + (c01 << 16)) >> 16;
        int32_t c = (top * (0x10000 - fy) + fy * bottom) >> 16;
        res |= uint32_t(c) << s;
    }
    return res;
}

void SampleBilinear(uint32_t* out, const TSampleSource& src, int64_t u, int64_t v, int64_t du,
                    int64_t dv, size_t n) {
    for (size_t k = 0; k < n; ++k, u += du, v += dv) out[k] = BilinearAt(src, u, v);
}

}  // namespace scalar

// Returns 0 for a single row, for rows that do not ascend in memory, or when any gap differs; rows
// at 0, 1024 and 2048 pixels give 1024.
ptrdiff_t UniformStride(const uint32_t* const* rows, int height) {
    if (height <= 1) return 0;
    ptrdiff_t stride = rows[1] - rows[0];
    if (stride <= 0) return 0;
    for (int y = 2; y < height; ++y)
        if (rows[y] - rows[y - 1] != stride) return 0;
    return stride;
}

void SampleNearest(uint32_t* out, const TSampleSource& src, int64_t u, int64_t v, int64_t du,
                   int64_t dv, size_t n) {
    // Truncates positions to whole pixels with no half-pixel offset, then clamps each index into
    // the picture.
    int64_t wmax = src.width - 1, hmax = src.height - 1;
    for (size_t k = 0; k < n; ++k, u += du, v += dv)
        out[k] = src.rows[std::clamp<int64_t>(v >> 16, 0, hmax)][std::clamp<int64_t>(u >> 16, 0, wmax)];
}

namespace {

// −1 until first use; after that it holds a TSimdLevel value.
std::atomic<int> g_level{-1};

TSimdLevel Detect() {
    if (x86::HasAvx2()) return TSimdLevel::AVX2;
    if (x86::HasSse2()) return TSimdLevel::SSE2;
    return TSimdLevel::Scalar;
}

TSimdLevel Level() {
    int l = g_level.load(std::memory_order_relaxed);
    // Concurrent first calls may each run Detect and store its result.
    if (l < 0) {
        l = int(Detect());
        g_level.store(l, std::memory_order_relaxed);
    }
    return TSimdLevel(l);
}

}  // namespace

TSimdLevel DetectedSimdLevel() {
    // Detected once, on the first call, and kept apart from g_level so that a lowered level never
    // lowers this cap.
    static const TSimdLevel level = Detect();
    return level;
}

TSimdLevel ActiveSimdLevel() { return Level(); }

TSimdLevel SetSimdLevel(TSimdLevel level) {
    // Capped at the hardware level: asking for AVX2 on a processor with only SSE2 selects and
    // returns SSE2.
    TSimdLevel l = std::min(level, DetectedSimdLevel());
    g_level.store(int(l), std::memory_order_relaxed);
    return l;
}

const char* SimdLevelName(TSimdLevel level) {
    switch (level) {
        case TSimdLevel::AVX2: return "avx2";
        case TSimdLevel::SSE2: return "sse2";
        default: return "scalar";
    }
}

void LerpConst(uint32_t* out, const uint32_t* base, const uint32_t* top, size_t n, uint32_t w) {
    // A weight of 0 copies base and 256 or more copies top outright; memmove is used because out
    // may overlap either operand.
    if (w == 0) {
        if (out != base) std::memmove(out, base, n * 4);
        return;
    }
    if (w >= 256) {
        if (out != top) std::memmove(out, top, n * 4);
        return;
    }
    switch (Level()) {
        case TSimdLevel::AVX2: return x86::LerpConstAvx2(out, base, top, n, w);
        case TSimdLevel::SSE2: return x86::LerpConstSse2(out, base, top, n, w);
        default: return scalar::LerpConst(out, base, top, n, w);
    }
}

void LerpVar(uint32_t* out, const uint32_t* base, const uint32_t* top, const uint16_t* w, size_t n) {
    switch (Level()) {
        case TSimdLevel::AVX2: return x86::LerpVarAvx2(out, base, top, w, n);
        case TSimdLevel::SSE2: return x86::LerpVarSse2(out, base, top, w, n);
        default: return scalar::LerpVar(out, base, top, w, n);
    }
}

void AddMaskAlpha(uint16_t* a, const uint32_t* mask, size_t n) {
    // There is no SSE2 form, so the SSE2 level runs the scalar loop too.
    if (Level() == TSimdLevel::AVX2) return x86::AddMaskAlphaAvx2(a, mask, n);
    scalar::AddMaskAlpha(a, mask, n);
}

void ComposeThroughAlpha(uint32_t* out, const uint32_t* top, const uint16_t* a, size_t n) {
    if (Level() == TSimdLevel::AVX2) return x86::ComposeThroughAlphaAvx2(out, top, a, n);
    scalar::ComposeThroughAlpha(out, top, a, n);
}

void SampleBilinear(uint32_t* out, const TSampleSource& src, int64_t u, int64_t v, int64_t du,
                    int64_t dv, size_t n) {
    if (Level() == TSimdLevel::AVX2) return x86::SampleBilinearAvx2(out, src, u, v, du, dv, n);
    scalar::SampleBilinear(out, src, u, v, du, dv, n);
}

}  // namespace vix
