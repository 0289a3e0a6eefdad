// The software unsharp mask against a plain double-precision reference, and the drawer's use of
// it on the way to the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/soft/pixel_kernels.h"
#include "render/soft/sharpen.h"
#include "render_test_util.h"

using namespace vix;
using namespace vix::test;

namespace {

// Records the SIMD level active when it is built and sets it back when it goes out of scope, so a
// test that calls SetSimdLevel leaves the next test at the level it found.
struct LevelGuard {
    TSimdLevel saved = ActiveSimdLevel();
    ~LevelGuard() { SetSimdLevel(saved); }
};

// The unsharp mask in doubles, straight from its definition: edges clamp like a texture.
std::vector<uint32_t> Reference(const std::vector<uint32_t>& px, int w, int h, int threshold,
                                double amount) {
    std::vector<uint32_t> out(px.size());
    // Reads one 8-bit channel (shift 0, 8 or 16) with both coordinates clamped into the picture,
    // so a border pixel's missing neighbours repeat the edge pixel.
    auto at = [&](int x, int y, int sh) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return double((px[size_t(y) * size_t(w) + size_t(x)] >> sh) & 0xFF);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha is carried over untouched; only the three low channels are sharpened.
            uint32_t res = px[size_t(y) * size_t(w) + size_t(x)] & 0xFF000000u;
            for (int sh = 0; sh < 24; sh += 8) {
                double blur = 0;
                // The 3x3 kernel is the outer product of 1,2,1 with itself, and its weights sum to
                // 16, which the division below uses. Example: a centre of 100 with all neighbours
                // 0 blurs to 4*100/16 = 25.
                const double k[3] = {1, 2, 1};
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) blur += k[i + 1] * k[j + 1] * at(x + i, y + j, sh);
                blur /= 16;
                double c = at(x, y, sh);
                double d = c - blur;
                // A channel moves only when its distance from the blur, taken over 255, reaches
                // threshold/256; it then moves by amount percent of that distance, rounded half up
                // and clamped to 0..255. Example: c=100, blur=25, amount 100 gives 175. With
                // threshold 255 nothing moves, because the centre weighs 4/16 of the blur, so |d|
                // is at most 0.75*255.
                if (std::fabs(d) / 255.0 >= threshold / 256.0) c = std::clamp(std::floor(c + d * amount / 100 + 0.5), 0.0, 255.0);
                res |= uint32_t(c) << sh;
            }
            out[size_t(y) * size_t(w) + size_t(x)] = res;
        }
    return out;
}

// Sharpens every row with the rows above and below clamped at the top and bottom, matching the
// reference's edges; each call covers x from 0 to w. useScalar forces the scalar kernel, otherwise
// the dispatched one runs at the active level.
std::vector<uint32_t> SharpenAll(const std::vector<uint32_t>& px, int w, int h, const TSharpen& s,
                          bool useScalar) {
    std::vector<uint32_t> out(px.size());
    for (int y = 0; y < h; ++y) {
        const uint32_t* a = px.data() + size_t(std::max(y - 1, 0)) * size_t(w);
        const uint32_t* r = px.data() + size_t(y) * size_t(w);
        const uint32_t* b = px.data() + size_t(std::min(y + 1, h - 1)) * size_t(w);
        if (useScalar)
            scalar::SharpenRow(out.data() + size_t(y) * size_t(w), a, r, b, w, 0, w, s);
        else
            SharpenRow(out.data() + size_t(y) * size_t(w), a, r, b, w, 0, w, s);
    }
    return out;
}

// Raw 32-bit noise, alpha included, so the alpha pass-through is exercised too.
std::vector<uint32_t> Noise(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(size_t(w) * size_t(h));
    for (auto& p : v) p = rng();
    return v;
}

}  // namespace

TEST(Sharpen, MatchesTheDoubleReference) {
    const int w = 37, h = 9;
    // A vertical edge (dark left, light right) and, from row 5 down, a flat field.
    std::vector<uint32_t> edge(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            edge[size_t(y) * w + x] = y >= 5 ? 0x80406080u : (x < 18 ? 0xFF204060u : 0xFFE0C0A0u);
    struct Case {
        const char* name;
        std::vector<uint32_t> px;
        int threshold;
        float amount;
        bool unchanged;
    } cases[] = {
        {"amount 0", Noise(w, h, 1), 0, 0, true},
        {"threshold 255", Noise(w, h, 2), 255, 500, true},
        {"amount 100 on an edge and a flat field", edge, 0, 100, false},
        {"amount 100, threshold 10", edge, 10, 100, false},
        {"noise, amount 37, threshold 3", Noise(w, h, 3), 3, 37, false},
        {"noise, amount 500", Noise(w, h, 4), 0, 500, false},
        {"noise, amount above the range is 500", Noise(w, h, 5), 0, 900, false},
    };
    LevelGuard guard;
    for (const Case& c : cases) {
        // The reference takes the settings after MakeSharpen clamps them, so the 900 case is
        // compared at 500.
        TSharpen s = MakeSharpen(c.threshold, c.amount);
        auto ref = Reference(c.px, w, h, s.threshold, s.amount);
        // With amount 0 or threshold 255 the reference itself must give back the input.
        if (c.unchanged) {
            EXPECT_EQ(ref, c.px) << c.name;
        }
        for (TSimdLevel level : {TSimdLevel::Scalar, TSimdLevel::AVX2}) {
            // Levels above what the CPU reports are skipped; Scalar always runs.
            if (level > DetectedSimdLevel()) continue;
            SetSimdLevel(level);
            EXPECT_EQ(SharpenAll(c.px, w, h, s, false), ref) << c.name << " " << SimdLevelName(level);
        }
    }
    // On the edge: the dark side darkens and the light side brightens next to it; flat stays.
    auto out = SharpenAll(edge, w, h, MakeSharpen(0, 100), true);
    // Column 17 is the last dark column and 18 the first light one; the low byte goes from 0x60 to
    // 0xA0. The dark pixel's blur takes in light neighbours, so its difference is negative and it
    // darkens.
    EXPECT_LT(out[size_t(2) * w + 17] & 0xFF, edge[size_t(2) * w + 17] & 0xFF);
    EXPECT_GT(out[size_t(2) * w + 18] & 0xFF, edge[size_t(2) * w + 18] & 0xFF);
    // Row 7 lies in the flat field with equal neighbours all round, so its blur equals the pixel.
    EXPECT_EQ(out[size_t(7) * w + 10], edge[size_t(7) * w + 10]);
}

TEST(Sharpen, AvxEqualsScalarOnRandomRows) {
    if (DetectedSimdLevel() < TSimdLevel::AVX2) GTEST_SKIP() << "no AVX2";
    LevelGuard guard;
    SetSimdLevel(TSimdLevel::AVX2);
    std::mt19937 rng(11);
    for (int w : {1, 2, 8, 9, 10, 17, 64, 133}) {
        const int h = 4;
        auto px = Noise(w, h, uint32_t(w));
        for (int t : {0, 1, 7, 40}) {
            for (float a : {1.0f, 50.0f, 100.0f, 333.0f, 500.0f}) {
                TSharpen s = MakeSharpen(t, a);
                for (int k = 0; k < 4; ++k) {
                    // x0 falls in 0..w-1 and x1 in x0+1..w, so each span is non-empty and stays
                    // within the row.
                    int x0 = int(rng() % unsigned(w)), x1 = x0 + 1 + int(rng() % unsigned(w - x0));
                    std::vector<uint32_t> ref(size_t(x1 - x0)), got(size_t(x1 - x0));
                    scalar::SharpenRow(ref.data(), &px[0], &px[size_t(w)], &px[size_t(2 * w)], w, x0, x1, s);
                    SharpenRow(got.data(), &px[0], &px[size_t(w)], &px[size_t(2 * w)], w, x0, x1, s);
                    ASSERT_EQ(got, ref) << "w=" << w << " t=" << t << " a=" << a << " x0=" << x0;
                }
            }
        }
    }
}

TEST(Sharpen, AvxEqualsScalarForEveryAmountOnHardEdges) {
    // Channels of 0, 255 or noise reach the largest differences of both signs; every whole
    // amount meets them (the AVX2 quotient is taken differently from the scalar one).
    if (DetectedSimdLevel() < TSimdLevel::AVX2) GTEST_SKIP() << "no AVX2";
    LevelGuard guard;
    SetSimdLevel(TSimdLevel::AVX2);
    std::mt19937 rng(23);
    const int w = 67;
    std::vector<uint32_t> px(size_t(w) * 3);
    // Every whole amount from 0 to 500 is tried, with the threshold cycling through 0..6.
    for (int amount = 0; amount <= 500; ++amount) {
        for (uint32_t& p : px) {
            p = 0xFF000000u;
            for (int sh = 0; sh < 24; sh += 8) {
                // Each channel is 0, 255 or random with equal odds.
                const uint32_t pick = rng() % 3;
                p |= (pick == 0 ? 0u : pick == 1 ? 255u : rng() & 0xFF) << sh;
            }
        }
        const TSharpen s = MakeSharpen(amount % 7, float(amount));
        std::vector<uint32_t> ref(static_cast<size_t>(w)), got(static_cast<size_t>(w));
        scalar::SharpenRow(ref.data(), &px[0], &px[size_t(w)], &px[size_t(2 * w)], w, 0, w, s);
        SharpenRow(got.data(), &px[0], &px[size_t(w)], &px[size_t(2 * w)], w, 0, w, s);
        ASSERT_EQ(got, ref) << "amount " << amount;
    }
}

// Thresholds clamp to 0..255 and amounts to 0..500; NaN becomes 0 and a fractional amount rounds
// to the nearest whole (99.6 gives 100).
TEST(Sharpen, SettingsAreClamped) {
    struct Case {
        int threshold;
        float amount;
        TSharpen want;
    } cases[] = {
        {-5, 50, {0, 50}},     {300, 50, {255, 50}},   {10, -3, {10, 0}},
        {10, 1e9f, {10, 500}}, {10, NAN, {10, 0}},     {10, 99.6f, {10, 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeSharpen(c.threshold, c.amount), c.want) << c.amount;
}

// The steps repeat a frame, move the picture, change the settings, turn sharpening off and on
// again. Each frame's window must equal the reference applied to the shown surface, which must
// itself hold the unsharpened pixels.
TEST(Sharpen, DrawerSharpensTheWindowIncrementallyAndLeavesItsSurfaceAlone) {
    const int w = 40, h = 24;
    auto pic = NoisePicture(12, 10, 5);
    Slide slide;
    slide.shapes = {Box(0, 0, w, h, 0xFF305070u), Picture(pic.get(), 5, 4)};
    auto d = MakeDrawer(w, h);
    auto frame = [&](float amount, int threshold) {
        TRootItem root;
        root.items = {&slide, nullptr};
        root.sharpenAmount = amount;
        root.sharpenThreshold = uint8_t(threshold);
        d->DrawItem(root);
        // The window is copied, since the next frame overwrites it.
        std::vector<uint32_t> win(d->Window().pixels.begin(), d->Window().pixels.end());
        return win;
    };
    struct Step {
        float x;
        float amount;
        int threshold;
    } steps[] = {{5, 100, 0}, {5, 100, 0}, {9, 100, 0}, {9, 250, 4}, {20, 250, 4}, {20, 0, 0}, {3, 80, 2}};
    for (const Step& st : steps) {
        slide.shapes[1].origin.x = st.x;
        auto win = frame(st.amount, st.threshold);
        auto plain = SurfacePixels(*d->ShownSurface());
        TSharpen s = MakeSharpen(st.threshold, st.amount);
        // When MakeSharpen reports the settings inactive (amount 0 here), the window must equal
        // the plain surface.
        auto want = s.Active() ? Reference(plain, w, h, s.threshold, s.amount) : plain;
        EXPECT_EQ(win, want) << "x=" << st.x << " amount=" << st.amount;
    }
}
