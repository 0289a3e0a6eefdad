// The OpenGL drawer against the software drawer on the same frames: users must not see which
// drew. Per frame, the largest channel difference stays within 2 on at least 99.5 % of pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/pixel_format.h"
#include "render/gl/gl_drawer.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "support/pictures.h"

using namespace vix;

namespace {

constexpr int kW = 160, kH = 120;

using Pixels = std::vector<uint32_t>;
using DrawFn = std::function<void(TDeviceDrawer&, bool gl)>;

struct Slide : TDrawItem {
    DrawFn draw;
    bool gl = false;
    void Draw(TDeviceDrawer& d) override { draw(d, gl); }
};

Pixels Frame(TDeviceDrawer& d, const DrawFn& draw, bool gl, float sharpen = 0,
             uint8_t threshold = 0, bool layer = false) {
    Slide slide;
    slide.draw = draw;
    slide.gl = gl;
    slide.layer = layer;
    TRootItem root;
    root.items = {&slide, nullptr};
    root.sharpenAmount = sharpen;
    root.sharpenThreshold = threshold;
    d.DrawItem(root);
    OwnPtr<TBitmap> snap = d.Snapshot();
    Pixels p(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        snap->GetPixels(reinterpret_cast<uint8_t*>(p.data()), p.size() * 4, kW, y, 0,
                        size_t(y) * kW * 4);
    return p;
}

std::unique_ptr<TGLDrawer> MakeGL(int32_t maxTexture = 0) {
    std::string reason;
    TGLDrawer::Options options;
    options.allowSoftwareRenderer = true;
    options.maxTexture = maxTexture;
    auto d = TGLDrawer::Create(TEglSurfacelessContext::Create(reason), options, reason);
    if (!d) return nullptr;
    d->captureMode = true;
    AttachToMemory(*d, kW, kH);
    return d;
}

Pixels Software(const DrawFn& draw) {
    TAffinnDrawer d;
    d.captureMode = true;
    d.useWorkers = false;
    AttachToMemory(d, kW, kH);
    return Frame(d, draw, false);
}

struct Agreement {
    int largest = 0;     // largest channel difference over the frame
    double within = 0;   // share of pixels whose channels differ by at most tolerance
};

Agreement Compare(const Pixels& a, const Pixels& b, int tolerance) {
    Agreement r;
    size_t good = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = 0;
        for (int s = 0; s < 24; s += 8)
            d = std::max(d, std::abs(int(a[i] >> s & 0xFF) - int(b[i] >> s & 0xFF)));
        r.largest = std::max(r.largest, d);
        good += d <= tolerance;
    }
    r.within = double(good) / double(a.size());
    return r;
}

// A picture with smooth areas, hard edges and fine detail (so sampling errors show).
uint32_t Photo(int x, int y) {
    uint32_t r = uint32_t(127 + 120 * std::sin(x * 0.11 + y * 0.05));
    uint32_t g = uint32_t(127 + 120 * std::cos(y * 0.09));
    uint32_t b = (x / 8 + y / 8) % 2 ? 230u : 20u;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Axes for a picture scaled by s and turned by deg degrees.
void Axes(float s, float deg, TVec3& ax, TVec3& ay) {
    float a = deg * float(M_PI) / 180.0f;
    ax = {s * std::cos(a), s * std::sin(a), 0};
    ay = {-s * std::sin(a), s * std::cos(a), 0};
}

// Keeps only the pixels whose centre lies more than 1.5 px from the outline of a w × h
// rectangle (its own units) drawn scaled and turned with its point (ax, ay) at (cx, cy).
void KeepFarFromOutline(Pixels& a, Pixels& b, float cx, float cy, float ax, float ay, float w,
                        float h, float scale, float turn) {
    const float rad = turn * float(M_PI) / 180.0f, c = std::cos(rad), s = std::sin(rad);
    Pixels ca, cb;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            float u = (c * dx + s * dy) / scale + ax, v = (-s * dx + c * dy) / scale + ay;
            float inside = std::min({u, w - u, v, h - v}) * scale;
            if (std::fabs(inside) <= 1.5f) continue;
            ca.push_back(a[size_t(y * kW + x)]);
            cb.push_back(b[size_t(y * kW + x)]);
        }
    a.swap(ca);
    b.swap(cb);
}

constexpr uint32_t kBackground = 0xFF406080u;

void Background(TDeviceDrawer& d) {
    BoxDrawParams bg;
    bg.colour1 = kBackground;
    bg.width = kW;
    bg.height = kH;
    d.DrawBox({0, 0, 0}, {0, 0}, bg, {0, 1, 0}, {1, 0, 0});
}

class GLCompare : public ::testing::Test {
protected:
    void SetUp() override {
        gl = MakeGL();
        if (!gl) GTEST_SKIP() << "no EGL";
        photo = test::MakePicture(90, 70, Photo);
        glyph = test::MakePicture(
            40, 30,
            [](int x, int y) {
                uint32_t a = uint32_t(std::clamp(255 - std::abs(x - 20) * 20, 0, 255));
                return a << 24 | 0x00FFFFFFu;
            },
            true);
    }
    // inside: only pixels there count (empty: all).
    void ExpectAlike(const DrawFn& draw, const std::string& what, TRect inside = {}) {
        Pixels a = Frame(*gl, draw, true), b = Software(draw);
        if (!inside.IsEmpty()) {
            Pixels ca, cb;
            for (int y = inside.top; y < inside.bottom; ++y)
                for (int x = inside.left; x < inside.right; ++x) {
                    ca.push_back(a[size_t(y * kW + x)]);
                    cb.push_back(b[size_t(y * kW + x)]);
                }
            a.swap(ca);
            b.swap(cb);
        }
        Agreement r = Compare(a, b, 2);
        EXPECT_GE(r.within, 0.995) << what << ": largest difference " << r.largest;
    }
    std::unique_ptr<TGLDrawer> gl;
    OwnPtr<TImage> photo, glyph;
};

}  // namespace

TEST_F(GLCompare, PicturesScaledTurnedAndFadedLookTheSame) {
    for (float opacity : {100.0f, 50.0f})
        for (float scale : {1.0f, 0.6f, 1.7f})
            for (float turn : {0.0f, 10.0f})
                for (uint8_t filter : {uint8_t(0), uint8_t(1)}) {
                    DrawFn draw = [&](TDeviceDrawer& d, bool) {
                        Background(d);
                        ImageDrawParams p;
                        p.opacity = opacity;
                        p.filterMode = filter;
                        TVec3 ax, ay;
                        Axes(scale, turn, ax, ay);
                        // Off the pixel grid: exact ties between two samples are decided differently.
                        d.DrawImage(photo.get(), {80.37f, 60.23f, 0}, p, ay, ax, {45, 35});
                    };
                    ExpectAlike(draw, "opacity " + std::to_string(opacity) + " scale " +
                                          std::to_string(scale) + " turn " +
                                          std::to_string(turn) + " filter " +
                                          std::to_string(filter));
                }
}

TEST_F(GLCompare, SmoothedEdgesAgreeBeyondOneAndAHalfPixels) {
    for (float scale : {0.6f, 1.7f}) {
        const float turn = 10;
        DrawFn draw = [&](TDeviceDrawer& d, bool) {
            Background(d);
            ImageDrawParams p;
            p.filterMode = 1;
            p.edgeSmoothing = true;
            TVec3 ax, ay;
            Axes(scale, turn, ax, ay);
            d.DrawImage(photo.get(), {80.37f, 60.23f, 0}, p, ay, ax, {45, 35});
        };
        Pixels a = Frame(*gl, draw, true), b = Software(draw);
        KeepFarFromOutline(a, b, 80.37f, 60.23f, 45, 35, 90, 70, scale, turn);
        Agreement r = Compare(a, b, 2);
        EXPECT_GE(r.within, 0.995) << "scale " << scale << ": largest difference " << r.largest;
    }
}

TEST_F(GLCompare, TintedTextSpritesAndBoxesLookTheSame) {
    ExpectAlike(
        [&](TDeviceDrawer& d, bool) {
            Background(d);
            ImageDrawParams p;
            p.tint = true;
            p.tintColour = {30, 200, 250};
            p.filterMode = 1;
            p.opacity = 80;
            TVec3 ax, ay;
            Axes(1.3f, 10, ax, ay);
            d.DrawImage(glyph.get(), {20, 20, 0}, p, ay, ax, {0, 0});
        },
        "tinted text");
    // A sheet of three frames of 30 × 70: frame 1 drawn at (50, 20), 36 × 84, each drawer in its
    // own layout. Sampled smoothly, the frame's outline differs: this drawer's gutters fade it,
    // the software drawer reads on into the next frame; inside it they agree.
    for (uint8_t filter : {uint8_t(0), uint8_t(1)})
        ExpectAlike(
            [&](TDeviceDrawer& d, bool) {
                Background(d);
                ImageDrawParams p;
                p.filterMode = filter;
                p.spriteColumns = 3;
                p.sourceRect = {30, 0, 60, 70};
                d.AdjustFrameRect(p.sourceRect, 1, 0);
                TVec3 ax, ay;
                Axes(1.2f, 0, ax, ay);
                d.DrawImage(photo.get(), {50, 20, 0}, p, ay, ax,
                            {float(p.sourceRect.left), float(p.sourceRect.top)});
            },
            "sprite frame, filter " + std::to_string(filter),
            filter ? TRect{52, 22, 84, 102} : TRect{});
    for (uint8_t kind = 0; kind <= 8; ++kind)
        ExpectAlike(
            [&](TDeviceDrawer& d, bool) {
                Background(d);
                BoxDrawParams box;
                box.fillKind = kind;
                box.colour1 = 0xFF102030u;
                box.colour2 = 0x80F0E0D0u;
                box.width = 90;
                box.height = 60;
                box.opacity = 90;
                TVec3 ax, ay;
                Axes(1.0f, 10, ax, ay);
                d.DrawBox({80, 60, 0}, {45, 30}, box, ay, ax);
            },
            "box kind " + std::to_string(kind));
}

TEST_F(GLCompare, TilesLayersAndNeutralSharpeningChangeNothing) {
    OwnPtr<TImage> big = test::MakePicture(600, 300, Photo);
    DrawFn draw = [&](TDeviceDrawer& d, bool) {
        Background(d);
        ImageDrawParams p;
        p.filterMode = 1;
        p.opacity = 70;
        TVec3 ax, ay;
        Axes(0.27f, 10, ax, ay);
        d.DrawImage(big.get(), {80, 60, 0}, p, ay, ax, {300, 150});
    };
    Pixels one = Frame(*gl, draw, true);
    auto capped = MakeGL(256);
    ASSERT_TRUE(capped);
    Pixels tiled = Frame(*capped, draw, true);
    // Within 1 everywhere, but for pixel centres right on the outline: the tiles' quads cut
    // the outer edges into pieces, which may round a centre on the line to the other side.
    for (size_t i = 0; i < one.size(); ++i)
        if (Compare({one[i]}, {tiled[i]}, 1).within < 1) {
            EXPECT_TRUE(one[i] == kBackground || tiled[i] == kBackground) << i % kW << "," << i / kW;
        }
    EXPECT_GE(Compare(one, tiled, 1).within, 0.999);
    EXPECT_EQ(Compare(Frame(*gl, draw, true, 0, 0, true), one, 0).within, 1.0) << "a layer";
    EXPECT_EQ(Compare(Frame(*gl, draw, true, 0, 10), one, 0).within, 1.0) << "amount 0";
    EXPECT_EQ(Compare(Frame(*gl, draw, true, 100, 255), one, 0).within, 1.0) << "threshold 255";
    // A real amount changes the frame, and only near edges.
    Agreement sharp = Compare(Frame(*gl, draw, true, 100, 0), one, 0);
    EXPECT_GT(sharp.largest, 10);
}

TEST_F(GLCompare, SmoothedBoxesAgreeBeyondOneAndAHalfPixels) {
    for (uint8_t kind : {uint8_t(0), uint8_t(5), uint8_t(8)})
        for (float scale : {0.7f, 1.3f})
            for (float turn : {0.0f, 10.0f}) {
                DrawFn draw = [&](TDeviceDrawer& d, bool) {
                    Background(d);
                    BoxDrawParams box;
                    box.edgeSmoothing = true;
                    box.fillKind = kind;
                    box.colour1 = 0xFF102030u;
                    box.colour2 = 0x80F0E0D0u;
                    box.width = 90;
                    box.height = 60;
                    box.opacity = 90;
                    TVec3 ax, ay;
                    Axes(scale, turn, ax, ay);
                    d.DrawBox({80.37f, 60.23f, 0}, {45, 30}, box, ay, ax);
                };
                Pixels a = Frame(*gl, draw, true), b = Software(draw);
                KeepFarFromOutline(a, b, 80.37f, 60.23f, 45, 30, 90, 60, scale, turn);
                Agreement r = Compare(a, b, 2);
                EXPECT_GE(r.within, 0.995) << "kind " << int(kind) << " scale " << scale
                                           << " turn " << turn << ": largest " << r.largest;
            }
}

// A smoothed box's outline pixels are covered by the share of them inside the box: the
// reference is the exact area of each pixel square within the rectangle.
TEST_F(GLCompare, SmoothedBoxOutlinesCoverPixelsByArea) {
    constexpr uint32_t kFill = 0xFFF0E0D0u;
    const double left = 20.3, top = 15.6, sx = 1.01, sy = 0.93;
    const int wu = 100, hu = 80;
    auto draw = [&](bool smooth, int w, int h) {
        return [=](TDeviceDrawer& d, bool) {
            Background(d);
            BoxDrawParams box;
            box.edgeSmoothing = smooth;
            box.colour1 = kFill;
            box.width = w;
            box.height = h;
            d.DrawBox({float(left), float(top), 0}, {0, 0}, box, {0, float(sy), 0}, {float(sx), 0, 0});
        };
    };
    Pixels got = Frame(*gl, draw(true, wu, hu), true);
    const double right = left + wu * sx, bottom = top + hu * sy;
    int largest = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double cx = std::clamp(std::min(x + 1.0, right) - std::max(double(x), left), 0.0, 1.0);
            const double cy = std::clamp(std::min(y + 1.0, bottom) - std::max(double(y), top), 0.0, 1.0);
            const double cover = cx * cy;
            for (int s = 0; s < 24; s += 8) {
                const double bg = kBackground >> s & 0xFF, fg = kFill >> s & 0xFF;
                const int want = int(std::lround(bg + (fg - bg) * cover));
                const int d = std::abs(int(got[size_t(y * kW + x)] >> s & 0xFF) - want);
                largest = std::max(largest, d);
            }
        }
    EXPECT_LE(largest, 2);
    // Sides of 3 pixels or less are not smoothed: the box is drawn as it is.
    EXPECT_EQ(Frame(*gl, draw(true, 2, hu), true), Frame(*gl, draw(false, 2, hu), true));
}
