// The inner loops of the software renderer: blends and bilinear sampling, each with a plain
// scalar reference and SSE2/AVX2 forms chosen once at run time that give the same bytes.
//
// Pixels are 32-bit B, G, R, A. The blends work on all four bytes; callers keep alpha at 0xFF
// in both operands so it stays 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vix {

enum class TSimdLevel { Scalar = 0, SSE2 = 1, AVX2 = 2 };

// The best level the processor supports.
TSimdLevel DetectedSimdLevel();
// The level in use (process-wide; the detected level at start).
TSimdLevel ActiveSimdLevel();
// Selects a level (capped at the detected one) and returns the level now in use. For tests,
// benchmarks and tools; call while no frame is being drawn.
TSimdLevel SetSimdLevel(TSimdLevel level);
const char* SimdLevelName(TSimdLevel level);

// out[i] = base[i] + ((w·(top[i] − base[i])) >> 8) per byte (arithmetic shift), w in 0..256:
// 0 gives base, 256 gives top. out may alias base or top.
void LerpConst(uint32_t* out, const uint32_t* base, const uint32_t* top, size_t n, uint32_t w);
// The same with one weight per pixel (each in 0..256).
void LerpVar(uint32_t* out, const uint32_t* base, const uint32_t* top, const uint16_t* w, size_t n);

// The weight the blend rule gives an alpha byte: 0 leaves the pixel, 255 replaces it, anything
// else blends by a/256.
inline uint32_t AlphaWeight(uint32_t a) { return a >= 255 ? 256 : a; }

// A source picture for sampling: rows of 32-bit pixels.
struct TSampleSource {
    const uint32_t* const* rows = nullptr;
    int width = 0, height = 0;
    // Pixels from one row to the next when all rows lie at that distance from rows[0]; 0 when
    // they do not (the gather path then stays off).
    ptrdiff_t stride = 0;
};

// The stride of a row table (see TSampleSource::stride).
ptrdiff_t UniformStride(const uint32_t* const* rows, int height);

// Bilinear samples of n pixels whose 16.16 source positions start at (u, v) and step by
// (du, dv). Fetches are clamped to the picture, so no position reads outside it.
void SampleBilinear(uint32_t* out, const TSampleSource& src, int64_t u, int64_t v, int64_t du,
                    int64_t dv, size_t n);
// Nearest samples (clamped likewise).
void SampleNearest(uint32_t* out, const TSampleSource& src, int64_t u, int64_t v, int64_t du,
                   int64_t dv, size_t n);

// A masked layer's alpha: a[i] += the mask's alpha, read from the blue byte of mask[i] (a white
// tint of alpha m over black, (m·255) >> 8, so 1..254 read one low and are put back).
void AddMaskAlpha(uint16_t* a, const uint32_t* mask, size_t n);
// out[i] = round((top·A + out·(255 − A)) / 255) per colour byte with A = min(a[i], 255) and the
// alpha byte 0xFF; a pixel with A = 0 is left as it is.
void ComposeThroughAlpha(uint32_t* out, const uint32_t* top, const uint16_t* a, size_t n);

// The scalar references, callable directly by tests.
namespace scalar {
void AddMaskAlpha(uint16_t* a, const uint32_t* mask, size_t n);
void ComposeThroughAlpha(uint32_t* out, const uint32_t* top, const uint16_t* a, size_t n);
void LerpConst(uint32_t* out, const uint32_t* base, const uint32_t* top, size_t n, uint32_t w);
void LerpVar(uint32_t* out, const uint32_t* base, const uint32_t* top, const uint16_t* w, size_t n);
void SampleBilinear(uint32_t* out, const TSampleSource& src, int64_t u, int64_t v, int64_t du,
                    int64_t dv, size_t n);
uint32_t BilinearAt(const TSampleSource& src, int64_t u, int64_t v);
}  // namespace scalar

}  // namespace vix
