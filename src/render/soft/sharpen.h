// The unsharp mask the software drawer applies on the way to the window: a 3×3 blur with the
// weights 1-2-1 / 2-4-2 / 1-2-1 over 16, per colour channel d = C − blur, and
// C' = C + d × amount / 100 where |d| ≥ threshold / 256 of full scale; alpha is kept.
//
// Integer form, the one rounding rule: with d16 = 16·C − (weighted sum), the change is
// floor(d16 × amount / 1600 + ½) (half up) and the test is 256·|d16| ≥ 16·255·threshold, i.e.
// |d16| ≥ SharpenLimit(threshold) (the GL drawer's shader makes the same test). The quotient is
// taken in single precision: d16 × amount < 2^24 is exact, the division is correctly rounded and
// no quotient lies close enough to a half for that rounding to move it across, so the result is
// the exact rational one (the AVX2 form floors (d16 × amount + 800) times the reciprocal of
// 1600, which gives the same whole numbers over the whole range). The sum C + change is clamped
// to 0..255.
//
// Edges: samples outside the rows given are clamped to the nearest pixel (as a texture clamps);
// callers pass the row itself for a missing row above or below.
#pragma once

#include <cstdint>

namespace vix {

struct TSharpen {
    int32_t threshold = 0;  // 0..255
    int32_t amount = 0;     // percent, 0..500
    bool Active() const { return amount > 0; }
    bool operator==(const TSharpen&) const = default;
};

// The least |d16| that is sharpened: ceil(255 × threshold / 16).
constexpr int32_t SharpenLimit(int32_t threshold) { return (255 * threshold + 15) / 16; }

// Clamps the frame's settings: amount to 0..500 (NaN: 0) rounded to a whole percent.
TSharpen MakeSharpen(int32_t threshold, float amount);

// Output pixels x0..x1−1 of a row of width pixels, written to out[0 .. x1−x0). above, row and
// below are whole rows (width pixels). out must not alias them.
void SharpenRow(uint32_t* out, const uint32_t* above, const uint32_t* row, const uint32_t* below,
                int width, int x0, int x1, const TSharpen& settings);

namespace scalar {
void SharpenRow(uint32_t* out, const uint32_t* above, const uint32_t* row, const uint32_t* below,
                int width, int x0, int x1, const TSharpen& settings);
}  // namespace scalar

}  // namespace vix
