// The shadow's own halving and resampling against the general steps they stand for
// (HalveBitmapReference, ResampleGray over a padded bitmap): the same bytes on random pictures,
// with the AVX2 forms and without.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "imaging/decor/shadow.h"
#include "imaging/decor/shadow_blur.h"
#include "imaging/halve.h"
#include "imaging/resample.h"
#include "support/pictures.h"

namespace vix {
namespace {

// Sets the shadow code's SIMD switch for the scope and turns it back on at exit, so a failing
// assertion that leaves a loop early does not leave later tests on the plain path.
struct SimdScope {
    explicit SimdScope(bool on) { SetShadowSimd(on); }
    ~SimdScope() { SetShadowSimd(true); }
};

// Random alpha over random colours: noise, or a soft-edged blob with noise at its edge (what a
// real mask looks like: long runs of 0 and 255).
OwnPtr<TDirectBitmap> RandomArgb(int w, int h, bool blob, std::mt19937& rng) {
    auto b = MakeOwn<TDirectBitmap>(w, h, FormatA8R8G8B8());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(b->RowAddress(y));
        for (int x = 0; x < w; ++x) {
            uint32_t a = rng() & 0xFF;
            if (blob) {
                const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
                const double d = std::sqrt(dx * dx + dy * dy);
                // The distance is in units of the bitmap's sides: below 0.3 fully opaque, past 0.4
                // clear, noise in between.
                a = d < 0.3 ? 255 : d > 0.4 ? 0 : a;
            }
            // Alpha goes in the top byte and random colour in the low 24 bits.
            row[x] = a << 24 | (rng() & 0xFFFFFF);
        }
    }
    return b;
}

OwnPtr<TDirectBitmap> AlphaOf(const TBitmap& argb) {
    auto a = MakeOwn<TDirectBitmap>(argb.Width(), argb.Height(), FormatA8());
    for (int y = 0; y < argb.Height(); ++y)
        for (int x = 0; x < argb.Width(); ++x) a->RowAddress(y)[x] = argb.RowAddress(y)[x * 4 + 3];
    return a;
}

OwnPtr<TDirectBitmap> Padded(const TBitmap& alpha, int border) {
    auto p = MakeOwn<TDirectBitmap>(alpha.Width() + 2 * border, alpha.Height() + 2 * border, FormatA8());
    // Only the inner rows are copied; the border bytes are the new bitmap's own.
    for (int y = 0; y < alpha.Height(); ++y)
        std::memcpy(p->RowAddress(y + border) + border, alpha.RowAddress(y), size_t(alpha.Width()));
    return p;
}

// The first differing pixel as "x,y: got vs want", empty when the bitmaps are equal.
std::string FirstDifference(const TBitmap& got, const TBitmap& want) {
    // Different sizes report "size", so a mismatch is never taken for equality.
    if (got.Width() != want.Width() || got.Height() != want.Height()) return "size";
    const int bpp = got.BytesPerPixel();
    // Compares bytes; x / bpp turns the byte offset back into a pixel column for the report.
    for (int y = 0; y < got.Height(); ++y)
        for (int x = 0; x < got.Width() * bpp; ++x)
            if (got.RowAddress(y)[x] != want.RowAddress(y)[x])
                return std::to_string(x / bpp) + "," + std::to_string(y) + ": " +
                       std::to_string(got.RowAddress(y)[x]) + " vs " + std::to_string(want.RowAddress(y)[x]);
    return {};
}

const TResampleFilter& Filter(const char* name) {
    for (const TResampleFilter& f : ResampleFilters())
        if (std::strcmp(f.name, name) == 0) return f;
    // An unknown name falls back to the first filter in the list.
    return ResampleFilters().front();
}

TEST(ShadowSteps, AlphaHalvingEqualsTheReferenceHalving) {
    struct Case { int w, h, tw, th; };
    // Halved sizes, and targets reaching past half the source (every column clamped there).
    const Case cases[] = {{1, 1, 1, 1},   {2, 2, 1, 1},   {3, 5, 1, 2},    {17, 9, 8, 4},
                          {64, 33, 32, 16}, {255, 3, 127, 1}, {40, 30, 40, 30}, {7, 7, 6, 5}};
    std::mt19937 rng(11);
    // The random generator keeps running, so the SIMD and plain passes see different pictures.
    for (bool simd : {true, false}) {
        SimdScope scope(simd);
        for (const Case& c : cases)
            for (bool blob : {false, true}) {
                OwnPtr<TDirectBitmap> src = RandomArgb(c.w, c.h, blob, rng);
                TDirectBitmap want32(c.tw, c.th, FormatA8R8G8B8());
                // The reference halves all four channels; only its alpha is compared.
                HalveBitmapReference(*src, want32);
                OwnPtr<TDirectBitmap> want = AlphaOf(want32);
                TDirectBitmap fromArgb(c.tw, c.th, FormatA8()), fromGrey(c.tw, c.th, FormatA8());
                // HalveAlpha must give the same bytes from the ARGB picture and from its A8 alpha.
                HalveAlpha(*src, fromArgb);
                HalveAlpha(*AlphaOf(*src), fromGrey);
                const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) +
                                         (simd ? " simd" : " plain");
                EXPECT_EQ(FirstDifference(fromArgb, *want), "") << what;
                EXPECT_EQ(FirstDifference(fromGrey, *want), "") << what;
            }
    }
}

TEST(ShadowSteps, PaddedResamplingEqualsResamplingThePaddedBitmap) {
    struct Case { int w, h, border; double scale; const char* filter; bool table; };
    const Case cases[] = {
        {37, 23, 0, 1 / 2.5, "B-Spline", false},   // shrink, no border
        {37, 23, 8, 1 / 3.3, "B-Spline", false},   // the shadow's shrink
        {120, 70, 75, 1 / 29.8, "B-Spline", false},  // a border wider than the picture's reach
        {5, 4, 3, 2.0, "B-Spline", true},          // grow with the contour table
        {38, 24, 0, 29.8, "B-Spline", false},      // the shadow's grow
        {19, 31, 4, 1.0, "B-Spline", false},
        {30, 20, 6, 1 / 2.2, "Lanczos3", false},   // negative weights
        {10, 9, 2, 3.7, "Mitchell", true},
        {1, 1, 3, 0.4, "B-Spline", false},         // a single pixel
    };
    std::array<uint8_t, 4096> table;
    // Any 4096-entry byte table serves: both paths only have to apply it the same way.
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t((i * 7 / 16 + i % 13) & 0xFF);
    std::mt19937 rng(5);
    for (bool simd : {true, false}) {
        SimdScope scope(simd);
        for (const Case& c : cases)
            for (bool blob : {false, true}) {
                const TResampleFilter& f = Filter(c.filter);
                OwnPtr<TDirectBitmap> src = RandomArgb(c.w, c.h, blob, rng);
                OwnPtr<TDirectBitmap> alpha = AlphaOf(*src);
                OwnPtr<TDirectBitmap> padded = Padded(*alpha, c.border);
                // Target sides are round(padded × scale) + 1, at least 2: 37 + 2 × 8 = 53 at 1 /
                // 3.3 gives 16 + 1 = 17.
                const int tw = std::max(2, int(std::lround(padded->Width() * c.scale)) + 1);
                const int th = std::max(2, int(std::lround(padded->Height() * c.scale)) + 1);
                const uint8_t* t = c.table ? table.data() : nullptr;
                TDirectBitmap want(tw, th, FormatA8()), fromArgb(tw, th, FormatA8()),
                    fromGrey(tw, th, FormatA8());
                // ResampleGray on the padded alpha is the reference; ResamplePaddedAlpha gets the
                // unpadded source with the border width and must match it for ARGB and A8 input.
                ASSERT_TRUE(ResampleGray(*padded, want, f.kernel, f.support, float(c.scale), t));
                EXPECT_TRUE(ResamplePaddedAlpha(*src, c.border, fromArgb, f.kernel, f.support,
                                                float(c.scale), t));
                EXPECT_TRUE(ResamplePaddedAlpha(*alpha, c.border, fromGrey, f.kernel, f.support,
                                                float(c.scale), t));
                const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                                         c.filter + " scale " + std::to_string(c.scale) +
                                         (simd ? " simd" : " plain");
                EXPECT_EQ(FirstDifference(fromArgb, want), "") << what;
                EXPECT_EQ(FirstDifference(fromGrey, want), "") << what;
            }
    }
    // Too small even with its border, as ResampleGray says.
    TDirectBitmap one(1, 1, FormatA8()), out(4, 4, FormatA8());
    // A 1 × 1 source without border is too small, and the padded form must throw the same
    // EResampleError.
    EXPECT_THROW(ResamplePaddedAlpha(one, 0, out, Filter("Box").kernel, 0.5f, 2.0f), EResampleError);
}

// A "Shadow: " picture made the straightforward way: every channel halved, the source copied,
// the padded mask built, shrunk and grown by ResampleGray, then coloured.
OwnPtr<TDirectBitmap> StraightforwardShadow(const TBitmap& level, const TShadowParams& p,
                                            const TShadowLook& look) {
    int32_t k = 0;
    // Gives the reduced key size and sets k, the number of halvings.
    const TPoint reduced = ReduceShadowSize(p.width, p.height, k);
    OwnPtr<TDirectBitmap> current;
    const TBitmap* from = &level;
    for (int32_t i = 1; i <= k; ++i) {
        // Each level is sized from the original shifted by i, not from the previous level; 1300
        // gives 650 after one halving.
        auto next = MakeOwn<TDirectBitmap>(level.Width() >> i, level.Height() >> i, FormatA8R8G8B8());
        HalveBitmapReference(*from, *next);
        current = std::move(next);
        from = current.get();
    }
    TDirectBitmap source(reduced.x, reduced.y, FormatA8R8G8B8());
    // Copies only the reduced key's rectangle from the last level.
    source.CopyRect(TRect{0, 0, reduced.x, reduced.y}, *from, TPoint{0, 0});
    // The blur factor is size / 2^k + 1, at least 1: size 16 with k 1 gives 9, hence a border of
    // ceil(22.5) = 23.
    const double s = std::max(1.0, double(look.size) / double(int64_t(1) << k) + 1);
    const int border = int(std::ceil(2.5 * s));
    OwnPtr<TDirectBitmap> padded = Padded(*AlphaOf(source), border);
    const int pw = padded->Width(), ph = padded->Height();
    // The shrunk mask is round(side / s) + 1 on each side, matching the padded resampling test.
    TDirectBitmap small(int(std::llround(pw / s)) + 1, int(std::llround(ph / s)) + 1, FormatA8());
    const TResampleFilter& f = Filter("B-Spline");
    ResampleGray(*padded, small, f.kernel, f.support, float(1.0 / s));
    TCurvesData curve;
    curve.LoadPreset(look.contour);
    curve.Rebuild();
    const std::array<uint8_t, 4096> fine = curve.FineTable();
    TDirectBitmap blurred(pw, ph, FormatA8());
    // The fine contour table is applied while growing back, except for preset 0.
    ResampleGray(small, blurred, f.kernel, f.support, float(s),
                 curve.PresetIndex() != 0 ? fine.data() : nullptr);
    // Opacity to alpha truncates: 73 × 255 / 100 = 186.15 → 186.
    const uint32_t alpha = uint32_t(double(look.opacity) * 255 / 100);
    auto out = MakeOwn<TDirectBitmap>(pw, ph, FormatA8R8G8B8());
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            // The mask is scaled by that alpha with integer truncation; the colour's low 24 bits
            // are set beside it.
            const uint32_t a = blurred.RowAddress(y)[x] * alpha / 255;
            const uint32_t px = a << 24 | (look.colour.Opaque() & 0xFFFFFF);
            std::memcpy(out->RowAddress(y) + x * 4, &px, 4);
        }
    return out;
}

TEST(ShadowSteps, GeneratedShadowEqualsTheStraightforwardSteps) {
    struct Case { int pw, ph, kw, kh; float size; int32_t contour; };
    // Each case is the picture size, the key size, the blur size and the contour preset.
    const Case cases[] = {
        {1300, 700, 1300, 700, 16, 0},  // halved once
        {1300, 700, 1500, 800, 9, 3},   // a key larger than its picture, shaped by a contour
        {1300, 700, 1000, 600, 30, 0},  // a key smaller than its picture
        {200, 150, 200, 150, 5.5f, 7},  // not halved: the 32-bit alpha itself
    };
    std::mt19937 rng(17);
    for (bool simd : {true, false}) {
        SimdScope scope(simd);
        for (const Case& c : cases) {
            OwnPtr<TDirectBitmap> bmp = RandomArgb(c.pw, c.ph, true, rng);
            OwnPtr<TImage> picture = test::MakePicture(
                c.pw, c.ph, [&](int x, int y) {
                    uint32_t v;
                    std::memcpy(&v, bmp->RowAddress(y) + x * 4, 4);
                    return v;
                }, true);
            TShadowParams params;
            params.width = c.kw, params.height = c.kh, params.pictureName = u"p.png";
            // Contour, opacity 73, blur size and colour.
            const TShadowLook look{c.contour, 73, c.size, TColor3{10, 200, 30}};
            TShadowGenerator generator;
            // The open callback ignores the name and hands back a fresh clone on each call.
            OwnPtr<TImage> made = generator.Generate(params, look, [&](const std::u16string&) {
                return picture->Clone();
            });
            ASSERT_TRUE(made);
            OwnPtr<TDirectBitmap> want = StraightforwardShadow(*picture->GetBitmap(), params, look);
            EXPECT_EQ(FirstDifference(*made->GetBitmap(), *want), "")
                << c.pw << "x" << c.ph << " key " << c.kw << "x" << c.kh << (simd ? " simd" : " plain");
        }
    }
}

}  // namespace
}  // namespace vix
