/*
 * Checks the software pixel kernels at each SIMD level the machine supports against the scalar
 * versions, byte for byte, and pins the scalar rules with worked values. The kernels tested are
 * the constant and per-pixel lerp, 16.16 bilinear sampling, mask-alpha summing and composing
 * through that alpha. A LevelGuard restores the active level after each test, so a level set
 * inside one test does not reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/soft/pixel_kernels.h"

using namespace vix;

namespace {

struct LevelGuard {
    // The level is saved at construction and restored in the destructor, so it comes back even
    // when an ASSERT leaves the test early.
    TSimdLevel saved = ActiveSimdLevel();
    ~LevelGuard() { SetSimdLevel(saved); }
};

std::vector<TSimdLevel> Levels() {
    std::vector<TSimdLevel> v;
    // Depends on TSimdLevel being ordered: levels above the detected one are left out, so
    // instructions the processor lacks are never run.
    for (TSimdLevel l : {TSimdLevel::SSE2, TSimdLevel::AVX2})
        if (l <= DetectedSimdLevel()) v.push_back(l);
    return v;
}

}  // namespace

TEST(PixelKernels, LerpMatchesScalarByteForByte) {
    LevelGuard guard;
    std::mt19937 rng(7);
    // The lengths fall on both sides of 4, 8 and 16 lanes, so vector bodies and leftover tails are
    // both exercised.
    for (size_t n : {1u, 3u, 4u, 7u, 8u, 15u, 33u, 257u}) {
        std::vector<uint32_t> base(n), top(n), ref(n), got(n);
        std::vector<uint16_t> w(n);
        for (size_t i = 0; i < n; ++i) {
            base[i] = rng();
            top[i] = rng();
            w[i] = uint16_t(rng() % 257);
        }
        // Puts both end weights in every run: 256 must give top exactly and 0 must give base.
        w[0] = 256;
        if (n > 1) w[1] = 0;
        for (TSimdLevel level : Levels()) {
            SetSimdLevel(level);
            for (uint32_t c : {1u, 127u, 128u, 200u, 255u}) {
                scalar::LerpConst(ref.data(), base.data(), top.data(), n, c);
                LerpConst(got.data(), base.data(), top.data(), n, c);
                ASSERT_EQ(got, ref) << SimdLevelName(level) << " n=" << n << " w=" << c;
            }
            scalar::LerpVar(ref.data(), base.data(), top.data(), w.data(), n);
            LerpVar(got.data(), base.data(), top.data(), w.data(), n);
            ASSERT_EQ(got, ref) << SimdLevelName(level) << " n=" << n;
        }
    }
}

TEST(PixelKernels, LerpRule) {
    // base + ((w·(top − base)) >> 8), arithmetic shift: downward blends round toward minus.
    uint32_t out = 0;
    // Per byte, with w = 128: 0 to 0xFF gives 127; 0xFF to 0 gives 255 + (-32640 >> 8) = 255 - 128
    // = 127; and 0x10 to 0 gives 16 - 8 = 8. Together that is 0x7F7F7F08.
    uint32_t base = 0x00FF0010u, top = 0xFF00FF00u;
    scalar::LerpConst(&out, &base, &top, 1, 128);
    EXPECT_EQ(out, 0x7F7F7F08u);
    scalar::LerpConst(&out, &base, &top, 1, 256);
    EXPECT_EQ(out, top);
}

TEST(PixelKernels, BilinearMatchesScalarAndStaysInside) {
    // Two layouts: rows allocated one by one (exactly sized, so a fetch outside is an
    // address-sanitizer report) and one padded block with a uniform stride (the gather form).
    LevelGuard guard;
    std::mt19937 rng(11);
    auto check = [&](const TSampleSource& src) {
        for (int trial = 0; trial < 60; ++trial) {
            // Start positions are 16.16 fixed point from 3 pixels before the picture to 3 past it.
            // Steps lie within ±2 pixels (0x20000) per sample, so runs cross edges in both
            // directions.
            int64_t u = int64_t(rng() % uint32_t((src.width + 6) << 16)) - (3 << 16);
            int64_t v = int64_t(rng() % uint32_t((src.height + 6) << 16)) - (3 << 16);
            int64_t du = int64_t(rng() % 0x40000) - 0x20000, dv = int64_t(rng() % 0x40000) - 0x20000;
            size_t n = 1 + rng() % 70;
            std::vector<uint32_t> ref(n), got(n);
            scalar::SampleBilinear(ref.data(), src, u, v, du, dv, n);
            for (TSimdLevel level : Levels()) {
                SetSimdLevel(level);
                SampleBilinear(got.data(), src, u, v, du, dv, n);
                ASSERT_EQ(got, ref) << SimdLevelName(level) << " stride " << src.stride;
            }
        }
    };
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {17, 5}, {40, 33}}) {
        std::vector<std::vector<uint32_t>> pix;
        std::vector<const uint32_t*> rows;
        for (int y = 0; y < h; ++y) {
            // Each row has exactly w pixels, with no slack after it.
            pix.emplace_back(static_cast<size_t>(w));
            for (uint32_t& p : pix.back()) p = rng();
        }
        for (auto& r : pix) rows.push_back(r.data());
        check({rows.data(), w, h, 0});

        // Three pixels of padding per row; the source's stride comes from UniformStride over the
        // row pointers.
        int stride = w + 3;
        std::vector<uint32_t> block(size_t(stride) * size_t(h));
        for (uint32_t& p : block) p = rng();
        std::vector<const uint32_t*> blockRows;
        for (int y = 0; y < h; ++y) blockRows.push_back(block.data() + size_t(y) * size_t(stride));
        check({blockRows.data(), w, h, UniformStride(blockRows.data(), h)});
    }
}

TEST(PixelKernels, BilinearFormula) {
    // Two pixels 0 and 255 in one channel; positions given at pixel centres + fraction.
    uint32_t row[2] = {0x00000000u, 0x000000FFu};
    const uint32_t* rows[1] = {row};
    // Two pixels wide and one high; the samples below all use v = 0x8000, the centre of that row.
    TSampleSource src{rows, 2, 1};
    struct Case {
        int64_t u;
        uint32_t blue;
    } cases[] = {
        {0x08000, 0},     // centre of pixel 0
        {0x18000, 255},   // centre of pixel 1
        {0x10000, 127},   // half way: (0x8000·255) >> 16
        {0x0C000, 63},    // a quarter: (0x4000·255) >> 16
        {-0x50000, 0},    // far left: clamped
        {0x90000, 255},   // far right: clamped
    };
    // Only the blue byte is checked, since only blue differs between the two pixels.
    for (const Case& c : cases)
        EXPECT_EQ(scalar::BilinearAt(src, c.u, 0x8000) & 0xFF, c.blue) << c.u;
}

TEST(PixelKernels, MaskAlphaAndComposeMatchTheRuleAtEveryLevel) {
    // The rule written out in double precision here; every level gives its bytes exactly.
    LevelGuard guard;
    std::mt19937 rng(29);
    for (size_t n : {1u, 7u, 8u, 9u, 16u, 17u, 40u, 257u}) {
        std::vector<uint32_t> mask1(n), mask2(n), top(n), under(n);
        for (size_t i = 0; i < n; ++i) {
            // Tint bytes with the edge values 0 and 255 often; the other bytes are noise.
            const uint32_t pick[] = {0, 255, 1, 254, uint32_t(rng() & 0xFF)};
            // The alpha rule reads only each mask's low byte; the upper bytes are noise that must
            // be ignored.
            mask1[i] = (rng() & 0xFFFFFF00u) | pick[rng() % 5];
            mask2[i] = (rng() & 0xFFFFFF00u) | pick[rng() % 5];
            top[i] = rng();
            under[i] = rng();
        }
        std::vector<uint16_t> wantAlpha(n);
        std::vector<uint32_t> want(under);
        for (size_t i = 0; i < n; ++i) {
            int sum = 0;
            // A mask byte counts as itself at 0 or 255 and as m + 1 otherwise. The 16-bit sum is
            // not clamped: 128 + 128 gives 258 here, and composing then treats it as 255.
            for (uint32_t m : {mask1[i] & 0xFF, mask2[i] & 0xFF}) sum += m == 0 || m == 255 ? m : m + 1;
            wantAlpha[i] = uint16_t(sum);
            const int a = std::min(sum, 255);
            // Zero alpha leaves the under pixel untouched, alpha byte included; any other value
            // forces the alpha byte to 0xFF.
            if (a == 0) continue;
            uint32_t px = 0xFF000000u;
            for (int sh = 0; sh < 24; sh += 8) {
                const double v = (((top[i] >> sh) & 0xFF) * double(a) +
                                  ((under[i] >> sh) & 0xFF) * double(255 - a)) / 255.0;
                // Rounds halves up: top 200, under 100 and a = 129 give 38400 / 255 = 150.59,
                // which rounds to 151.
                px |= uint32_t(std::floor(v + 0.5)) << sh;
            }
            want[i] = px;
        }
        std::vector<TSimdLevel> levels = Levels();
        // The scalar level is added too, so the double-precision rule checks the scalar code as
        // well as the SIMD paths.
        levels.push_back(TSimdLevel::Scalar);
        for (TSimdLevel level : levels) {
            SetSimdLevel(level);
            std::vector<uint16_t> alpha(n, 0);
            AddMaskAlpha(alpha.data(), mask1.data(), n);
            AddMaskAlpha(alpha.data(), mask2.data(), n);
            ASSERT_EQ(alpha, wantAlpha) << SimdLevelName(level) << " n=" << n;
            std::vector<uint32_t> out(under);
            ComposeThroughAlpha(out.data(), top.data(), alpha.data(), n);
            ASSERT_EQ(out, want) << SimdLevelName(level) << " n=" << n;
        }
    }
}
