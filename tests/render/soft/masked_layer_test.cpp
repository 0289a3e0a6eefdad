// Masked view ports in the software drawer against a plain double-precision reference written
// here: background rule, content, masks summed and saturated, opacity, rotation, bad input; and
// incremental frames against fresh ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/decor/mask.h"
#include "render_test_util.h"

using namespace vix;
using namespace vix::test;

namespace {

// The window is 96 by 64, or 6144 pixels, so the tolerance in the first test (kW * kH / 1000,
// truncated) allows at most 6 pixels that differ by more than one level.
constexpr int kW = 96, kH = 64;

// A 32-bit picture's pixel (0xAARRGGBB).
uint32_t PixelOf(TImage& image, int x, int y) {
    // Reads mip level 0 in A8R8G8B8 form and indexes the row as 32-bit words, so x and y must
    // already lie inside the bitmap; the reference clamps before calling it.
    TBitmap* b = image.GetMipLevel(0, FormatA8R8G8B8());
    return reinterpret_cast<const uint32_t*>(b->RowAddress(y))[x];
}

// The oval preset mask as the accessor hands it to drawers: its value as alpha.
OwnPtr<TImage> OvalMask(int w, int h) {
    // The generator's output is read as grey, and only its low byte is kept: it becomes the alpha
    // of a white pixel, so a low byte of 0x80 gives 0x80FFFFFF.
    TPresetMaskParams p;
    p.shape = 1;
    p.softness = 25;
    p.width = w;
    p.height = h;
    OwnPtr<TImage> grey = TMaskGenerator().Generate(p);
    return MakePicture(w, h, [&](int x, int y) { return (PixelOf(*grey, x, y) & 0xFF) << 24 | 0xFFFFFFu; },
                       true);
}

struct Placement {
    TVec2 origin;
    TVec2 axisX{1, 0}, axisY{0, 1};
};

// The axes are the rotation's columns times the scale: angle 0 with scale 2.5 gives axisX (2.5, 0)
// and axisY (0, 2.5), so each picture pixel spans 2.5 window pixels.
Placement Rotated(TVec2 origin, float angle, float scale = 1) {
    float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    return {origin, {c, s}, {-s, c}};
}

struct MaskItem : TDrawItem {
    TImage* image = nullptr;
    Placement at;
    float opacity = 100;
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.opacity = opacity;
        p.filterMode = 1;
        // The y axis is passed before the x axis here, each as a 3-vector with z 0; the reference
        // reads the same Placement through Inverse.
        d.DrawImage(image, {at.origin.x, at.origin.y, 0}, p, {at.axisY.x, at.axisY.y, 0},
                    {at.axisX.x, at.axisX.y, 0}, {0, 0});
    }
};

// The slide: a picture under everything, then a view port with content and masks.
struct MaskedSlide : TDrawItem {
    Slide under, content;
    std::deque<MaskItem> masks;
    int count = -1;  // -1: all
    TMaskBackground mode = TMaskBackground::Behind;
    TColor3 fill;
    TImage* pattern = nullptr;
    TVec2 patternOrigin;
    bool composed = false;
    void Draw(TDeviceDrawer& d) override {
        under.Draw(d);
        MaskedDrawParams m;
        m.viewPort = this;
        m.content = {&content};
        for (MaskItem& k : masks) m.masks.push_back(&k);
        // A negative count becomes the list length; a count above the list length is passed on
        // unchanged, which the "count beyond the list" case checks.
        m.count = count < 0 ? int32_t(masks.size()) : count;
        m.mode = mode;
        m.settings.fillColour = fill;
        m.settings.pattern = pattern;
        m.settings.origin = patternOrigin;
        // Keeps DrawMasked's answer; the first test expects true for every case.
        composed = d.DrawMasked(m);
    }
};

// ---- the reference ----

struct Colour {
    double c[3];
};

// Index 0 is blue, 1 green and 2 red, matching the 8 * k shifts used when the result is packed;
// alpha is dropped.
Colour ColourOf(uint32_t p) { return {{double(p & 0xFF), double((p >> 8) & 0xFF), double((p >> 16) & 0xFF)}}; }

// Where a window point falls in a placed picture's pixels (continuous).
bool Inverse(const Placement& at, double x, double y, double& u, double& v) {
    // Solves origin + u·axisX + v·axisY = (x, y) by Cramer's rule. With origin (10, 6) and axes
    // (2, 0), (0, 2), the point (14, 10) gives det 4 and u = v = 2. A near-zero determinant, such
    // as an all-zero axisX, returns false, and the caller then skips that picture.
    double det = double(at.axisX.x) * at.axisY.y - double(at.axisX.y) * at.axisY.x;
    if (std::fabs(det) < 1e-9) return false;
    double dx = x - at.origin.x, dy = y - at.origin.y;
    u = (dx * at.axisY.y - dy * at.axisY.x) / det;
    v = (dy * at.axisX.x - dx * at.axisX.y) / det;
    return true;
}

// Bilinear sample of channel sh (24: alpha) at picture position (u, v), clamped at the edges
// (positions in full precision).
double Bilinear(TImage& img, double u, double v, int sh) {
    TBitmap* b = img.GetBitmap();
    int w = b->Width(), h = b->Height();
    // Moving back half a pixel makes a pixel centre land exactly on its pixel: u = 0.5 gives i 0
    // with ax 0, while u = 1.0 gives ax 0.5, halfway between pixels 0 and 1.
    double fu = u - 0.5, fv = v - 0.5;
    int i = int(std::floor(fu)), j = int(std::floor(fv));
    double ax = fu - i, ay = fv - j;
    auto at = [&](int x, int y) {
        return double((PixelOf(img, std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)) >> sh) & 0xFF);
    };
    // The drawers' picture sampling rule: each of the two interpolations truncated to a level.
    double top = std::floor(at(i, j) + (at(i + 1, j) - at(i, j)) * ax);
    // Neighbours outside the picture are clamped to the edge pixel, so positions within half a
    // pixel of an edge repeat the edge value.
    double bottom = std::floor(at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * ax);
    return std::floor(top + (bottom - top) * ay);
}

// The test is half-open in picture units: u in [0, width) and v in [0, height). Points outside
// show the background or add no mask alpha.
bool Inside(TImage& img, double u, double v) {
    return u >= 0 && v >= 0 && u < img.GetBitmap()->Width() && v < img.GetBitmap()->Height();
}

struct RefScene {
    TImage* under = nullptr;  // at (0, 0), scale 1
    TImage* content = nullptr;
    Placement contentAt;
    struct Mask {
        TImage* image;
        Placement at;
        float opacity;
    };
    std::vector<Mask> masks;
    TMaskBackground mode = TMaskBackground::Behind;
    uint32_t fill = 0;
    TImage* pattern = nullptr;
    TVec2 patternOrigin;

    // Samples at the window pixel's centre. The background is the under picture, the fill colour
    // or the tiled pattern. Content covers it only where the content contains the point. The masks
    // give a summed alpha, and the result blends the under picture, not the background, toward
    // that top colour, so outside every mask the plain slide shows.
    uint32_t At(int x, int y) const {
        const double px = x + 0.5, py = y + 0.5;
        Colour u = ColourOf(PixelOf(*under, x, y));
        Colour bg = u;
        if (mode == TMaskBackground::FillColour) bg = ColourOf(fill);
        if (mode == TMaskBackground::Pattern) {
            int pw = pattern->GetBitmap()->Width(), ph = pattern->GetBitmap()->Height();
            // The double modulo keeps tile indices in range for points left of or above the
            // pattern origin: with width 7, i = -3 gives (-3 % 7 + 7) % 7 = 4.
            int i = int(std::floor(px - patternOrigin.x)), j = int(std::floor(py - patternOrigin.y));
            bg = ColourOf(PixelOf(*pattern, ((i % pw) + pw) % pw, ((j % ph) + ph) % ph));
        }
        Colour top = bg;
        double cu, cv;
        if (content && Inverse(contentAt, px, py, cu, cv) && Inside(*content, cu, cv))
            for (int k = 0; k < 3; ++k) top.c[k] = Bilinear(*content, cu, cv, 8 * k);
        double alpha = 0;
        for (const Mask& m : masks) {
            double mu, mv;
            if (!Inverse(m.at, px, py, mu, mv) || !Inside(*m.image, mu, mv)) continue;
            // Each mask adds its sampled alpha as a fraction, scaled by SoftwareAlpha of its
            // opacity over 255, so overlapping masks add together.
            alpha += Bilinear(*m.image, mu, mv, 24) / 255 * (SoftwareAlpha(m.opacity) / 255.0);
        }
        // Saturates the sum: two masks each near full coverage add up to above 1 and are held at
        // full coverage.
        alpha = std::min(alpha, 1.0);
        uint32_t res = 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            double v = u.c[k] * (1 - alpha) + top.c[k] * alpha;
            // Rounds to the nearest level and clamps to a byte; the alpha byte is always 0xFF.
            res |= uint32_t(std::clamp(std::lround(v), 0l, 255l)) << (8 * k);
        }
        return res;
    }
};

// The largest absolute difference over the blue, green and red bytes; alpha is not compared.
int ChannelDiff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int sh = 0; sh < 24; sh += 8) d = std::max(d, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
    return d;
}

// Copied row-major with width kW, matching the y * kW + x indexing below.
std::vector<uint32_t> WindowPixels(TAffinnDrawer& d) { return {d.Window().pixels.begin(), d.Window().pixels.end()}; }

}  // namespace

TEST(MaskedLayer, MatchesTheDoubleReference) {
    auto under = NoisePicture(kW, kH, 1);
    auto photo = NoisePicture(70, 50, 2);
    auto smooth = MakePicture(40, 30, [](int x, int y) { return 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | 0x40u; });
    // Smooth enough that 16.16 bilinear samples and exact ones stay within a level.
    auto wide = MakePicture(90, 70, [](int x, int y) {
        // Per channel the values stay within a byte over 90 by 70: red runs 40 to 218, green 30 to
        // 237 and blue 200 down to 42.
        return 0xFF000000u | uint32_t(40 + x * 2) << 16 | uint32_t(30 + y * 3) << 8 | uint32_t(200 - x - y);
    });
    auto oval = OvalMask(48, 32);
    auto pattern = NoisePicture(7, 5, 3);
    const uint32_t fill = 0xFF2080C0u;

    struct Case {
        std::string name;
        std::function<void(MaskedSlide&, RefScene&)> set;
    };
    // Puts the same content and single mask on both the drawn slide and the reference, so each
    // case only sets what differs.
    auto oneOval = [&](MaskedSlide& s, RefScene& r, TImage* content, Placement at, Placement maskAt,
                       float opacity) {
        s.content.shapes = {Picture(content, at.origin.x, at.origin.y)};
        s.content.shapes[0].axisX = at.axisX;
        s.content.shapes[0].axisY = at.axisY;
        s.masks.resize(1);
        s.masks[0].image = oval.get();
        s.masks[0].at = maskAt;
        s.masks[0].opacity = opacity;
        r.content = content;
        r.contentAt = at;
        r.masks = {{oval.get(), maskAt, opacity}};
    };
    const Placement photoAt{{10, 6}}, ovalAt{{20, 14}};
    std::vector<Case> cases = {
        {"oval over a photo, the slide under it", [&](MaskedSlide& s, RefScene& r) { oneOval(s, r, photo.get(), photoAt, ovalAt, 100); }},
        {"oval over a photo, fill colour",
         [&](MaskedSlide& s, RefScene& r) {
             // The 40 by 30 picture placed at (30, 20) covers window x 30 to 70 and y 20 to 50.
             oneOval(s, r, smooth.get(), {{30, 20}}, ovalAt, 100);  // the photo covers part of the oval
             s.mode = r.mode = TMaskBackground::FillColour;
             s.fill = TColor3::FromWindows(0xC08020u);
             // Both spell the same colour, red 0x20, green 0x80 and blue 0xC0: the slide takes it
             // in the Windows byte order, the reference in AARRGGBB.
             r.fill = fill;
         }},
        {"oval over a photo, pattern",
         [&](MaskedSlide& s, RefScene& r) {
             oneOval(s, r, smooth.get(), {{30, 20}}, ovalAt, 100);
             s.mode = r.mode = TMaskBackground::Pattern;
             s.pattern = r.pattern = pattern.get();
             s.patternOrigin = r.patternOrigin = {13, 9};
         }},
        {"two overlapping masks add and saturate",
         [&](MaskedSlide& s, RefScene& r) {
             // Two masks at opacity 70 overlap between (36, 22) and (56, 40), where their summed
             // alpha can pass 1 and saturate.
             oneOval(s, r, photo.get(), photoAt, {{8, 8}}, 70);
             s.masks.resize(2);
             s.masks[1].image = oval.get();
             s.masks[1].at = {{36, 22}};
             s.masks[1].opacity = 70;
             r.masks.push_back({oval.get(), {{36, 22}}, 70});
         }},
        {"a mask at opacity 50", [&](MaskedSlide& s, RefScene& r) { oneOval(s, r, photo.get(), photoAt, ovalAt, 50); }},
        {"a rotated and scaled view port",
         [&](MaskedSlide& s, RefScene& r) {
             oneOval(s, r, wide.get(), Rotated({30, -12}, 0.5f, 1.2f), Rotated({40, 8}, 0.5f, 1.1f), 100);
         }},
        {"count beyond the list is the list",
         [&](MaskedSlide& s, RefScene& r) {
             oneOval(s, r, photo.get(), photoAt, ovalAt, 100);
             // Only one mask exists, so the reference keeps that single mask.
             s.count = 7;
         }},
        {"count 0 shows nothing of the content",
         [&](MaskedSlide& s, RefScene& r) {
             oneOval(s, r, photo.get(), photoAt, ovalAt, 100);
             s.count = 0;
             // With no mask alpha, every reference pixel is the under picture.
             r.masks.clear();
         }},
        {"degenerate axes and NaN opacity are skipped",
         [&](MaskedSlide& s, RefScene& r) {
             // The first mask has a zero x axis, so its determinant is 0; the second has NaN
             // opacity. The reference drops both and expects the under picture everywhere.
             oneOval(s, r, photo.get(), photoAt, {{20, 14}, {0, 0}, {0, 1}}, 100);
             s.masks.resize(2);
             s.masks[1].image = oval.get();
             s.masks[1].at = {{36, 22}};
             s.masks[1].opacity = NAN;
             r.masks.clear();
         }},
        {"opacity above 100 is 100",
         [&](MaskedSlide& s, RefScene& r) {
             oneOval(s, r, photo.get(), photoAt, ovalAt, 400);
             // The slide draws at opacity 400; the reference expects the same result as opacity
             // 100.
             r.masks[0].opacity = 100;
         }},
        {"a view port beyond the frame is clipped",
         [&](MaskedSlide& s, RefScene& r) {
             // At scale 3.5 the 48 by 32 oval spans 168 by 112 pixels from (-30, -20), well past
             // the 96 by 64 window on all sides.
             auto big = Rotated({-30, -20}, 0, 3.5f);
             oneOval(s, r, wide.get(), Rotated({-40, -30}, 0, 2.5f), big, 100);
         }},
    };
    // Each case runs once with and once without workers, the third MakeDrawer argument, against
    // the same reference.
    for (bool workers : {false, true}) {
        for (const Case& c : cases) {
            MaskedSlide slide;
            RefScene ref;
            slide.under.shapes = {Picture(under.get(), 0, 0)};
            ref.under = under.get();
            c.set(slide, ref);
            auto d = MakeDrawer(kW, kH, workers);
            DrawFrame(*d, slide);
            EXPECT_TRUE(slide.composed) << c.name;
            auto got = WindowPixels(*d);
            int bad = 0, worst = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    int diff = ChannelDiff(got[size_t(y) * kW + size_t(x)], ref.At(x, y));
                    worst = std::max(worst, diff);
                    // A pixel counts as bad only when some channel is off by more than one level;
                    // the smaller rounding differences pass.
                    if (diff > 1) ++bad;
                }
            EXPECT_LE(bad, kW * kH / 1000) << c.name << " worst " << worst << " over 1: " << bad;
        }
    }
}

TEST(MaskedLayer, IncrementalFramesEqualFreshOnesAndAStillSlideCostsNothing) {
    auto under = NoisePicture(kW, kH, 4);
    auto photo = NoisePicture(40, 30, 5);
    auto oval = OvalMask(40, 28);
    MaskedSlide slide;
    slide.under.shapes = {Box(0, 0, kW, kH, 0xFF406080u)};
    slide.content.shapes = {Picture(photo.get(), 10, 10)};
    slide.masks.resize(1);
    slide.masks[0].image = oval.get();
    auto d = MakeDrawer(kW, kH);
    std::mt19937 rng(9);
    // Returns a whole number from 0 to n - 1, as a float.
    auto rnd = [&](int n) { return float(int(rng() % unsigned(n))); };
    for (int frame = 0; frame < 60; ++frame) {
        // Each frame moves some of: the mask, the content picture, the background.
        unsigned what = rng() % 8;
        // Bit 1 moves the mask, bit 2 the content and bit 4 the background, so the 8 values cover
        // every combination, including no change at all. The angle is 0, 0.2, 0.4 or 0.6.
        if (what & 1) slide.masks[0].at = Rotated({rnd(kW) - 20, rnd(kH) - 14}, rnd(4) * 0.2f);
        if (what & 2) slide.content.shapes[0].origin = {rnd(kW) - 20, rnd(kH) - 15};
        if (what & 4) {
            static const TMaskBackground modes[] = {TMaskBackground::Behind, TMaskBackground::FillColour};
            slide.mode = modes[rng() % 2];
            slide.fill = TColor3{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            // The under layer is either a box of a random colour or the noise picture shifted
            // right by 0 to 4 pixels.
            slide.under.shapes = {rng() % 2 ? Box(0, 0, kW, kH, 0xFF000000u | rng()) : Picture(under.get(), rnd(5), 0)};
        }
        DrawFrame(*d, slide);
        // A new drawer carries no state from earlier frames, so equal pixels show that the
        // incremental drawer's reuse leaves the image unchanged.
        auto fresh = MakeDrawer(kW, kH);
        DrawFrame(*fresh, slide);
        ASSERT_EQ(WindowPixels(*d), WindowPixels(*fresh)) << "frame " << frame << " change " << what;
    }
    // The slide has not changed since the last frame, so the stats read after these repeats should
    // show no cell rasterised or presented.
    DrawFrame(*d, slide);
    DrawFrame(*d, slide);
    EXPECT_EQ(d->Stats().cellsPresented, 0);
    EXPECT_EQ(d->Stats().cellsRasterised, 0);
}

TEST(MaskedLayer, ContentDrawnOnceAndANestedViewPortDrawsPlainly) {
    auto oval = OvalMask(40, 28);
    auto photo = NoisePicture(40, 30, 6);
    // The inner slide asks for its own masked layer while the outer one is composing.
    struct Inner : TDrawItem {
        TImage* photo;
        TImage* oval;
        bool answered = true;
        int draws = 0;
        MaskItem mask;
        void Draw(TDeviceDrawer& d) override {
            ++draws;
            Picture(photo, 0, 0);
            ImageDrawParams p;
            // Draws the photo at (10, 10) with unit axes, given y axis first, as the masked
            // content of the outer layer.
            d.DrawImage(photo, {10, 10, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
            mask.image = oval;
            MaskedDrawParams m;
            m.viewPort = this;
            m.masks = {&mask};
            m.count = 1;
            // This call arrives while the outer layer is composing; the test expects it to answer
            // false.
            answered = d.DrawMasked(m);
        }
    } inner;
    inner.photo = photo.get();
    inner.oval = oval.get();
    struct Outer : TDrawItem {
        TDrawItem* content;
        MaskItem mask;
        void Draw(TDeviceDrawer& d) override {
            MaskedDrawParams m;
            m.viewPort = this;
            m.content = {content};
            m.masks = {&mask};
            m.count = 1;
            d.DrawMasked(m);
        }
    } outer;
    outer.content = &inner;
    outer.mask.image = oval.get();
    outer.mask.at = {{8, 8}};
    auto d = MakeDrawer(kW, kH);
    DrawFrame(*d, outer);
    EXPECT_FALSE(inner.answered);
    // Draws equals 1: the outer layer draws its content a single time per frame.
    EXPECT_EQ(inner.draws, 1);
}
