// Off-screen composition on the OpenGL drawer: a layer looks like the same item drawn straight,
// and a masked view port matches a plain per-pixel reference computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "render/gl/gl_drawer.h"
#include "render/soft/picture_slide.h"
#include "support/pictures.h"

using namespace vix;

namespace {

// Frame size in pixels. MakeGL attaches every drawer to a memory output of this size, and Frame,
// Reference and the pixel indices y * kW + x all assume it.
constexpr int kW = 96, kH = 64;
using Pixels = std::vector<uint32_t>;

// A draw item whose Draw runs the stored function. Each test sets draw before the item is drawn,
// because calling an empty std::function throws std::bad_function_call.
struct Item : TDrawItem {
    std::function<void(TDeviceDrawer&)> draw;
    void Draw(TDeviceDrawer& d) override { draw(d); }
};

// Builds a surfaceless drawer that may use a software renderer and passes maxTexture through. It
// returns null when no drawer can be made, so callers skip. Otherwise it sets captureMode before
// attaching the drawer to a kW × kH memory output.
std::unique_ptr<TGLDrawer> MakeGL(int32_t maxTexture) {
    std::string reason;
    TGLDrawer::Options options;
    options.allowSoftwareRenderer = true;
    options.maxTexture = maxTexture;
    auto d = CreateSurfacelessGLDrawer(options, reason);
    if (!d) return nullptr;
    d->captureMode = true;
    AttachToMemory(*d, kW, kH);
    return d;
}

// Draws the slide as the only item of a root whose item list ends in a null entry, then copies the
// snapshot out row by row. Row y goes to byte offset y * kW * 4, for example row 2 at byte 768, so
// p is row-major from the top.
Pixels Frame(TGLDrawer& d, TDrawItem& slide) {
    TRootItem root;
    root.items = {&slide, nullptr};
    d.DrawItem(root);
    OwnPtr<TBitmap> snap = d.Snapshot();
    Pixels p(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        snap->GetPixels(reinterpret_cast<uint8_t*>(p.data()), p.size() * 4, kW, y, 0,
                        size_t(y) * kW * 4);
    return p;
}

// Extracts one byte of a packed colour: shifts 0, 8 and 16 give the low, middle and high colour
// bytes.
int Channel(uint32_t c, int s) { return int(c >> s & 0xFF); }

// Returns the largest absolute per-channel difference over the three colour bytes only, since s
// stops before 24 and alpha is never compared. b is indexed by a's size, so it must be at least as
// long.
int LargestDifference(const Pixels& a, const Pixels& b) {
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(Channel(a[i], s) - Channel(b[i], s)));
    return d;
}

// Opaque test picture. Red and green stay within 7..247 because 127 ± 120 never leaves a byte.
// Blue alternates on 5-pixel checks: at (0, 0), (0 + 0) % 2 is 0, so blue is 20 and green is 127 +
// 120 · cos 0 = 247.
uint32_t Photo(int x, int y) {
    uint32_t r = uint32_t(127 + 120 * std::sin(x * 0.21 + y * 0.05));
    uint32_t g = uint32_t(127 + 120 * std::cos(y * 0.17));
    uint32_t b = (x / 5 + y / 5) % 2 ? 230u : 20u;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Opaque gradient. Over 96 × 64, red reaches at most 95 · 2 = 190 and green 63 · 3 = 189, so no
// shifted channel spills into its neighbour.
uint32_t Ground(int x, int y) { return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 3) << 8 | 90u; }

// An oval of full alpha fading out over its outer quarter.
constexpr int kOvalW = 40, kOvalH = 30;
// Measures the distance r from the oval's centre at pixel centres, normalised so the rim is r = 1.
// Alpha = clamp((1 − r) · 4) is full up to r = 0.75 and falls to 0 at the rim. At pixel (20, 15),
// r ≈ 0.04, giving 255; at corner (0, 0), r > 1, giving 0.
uint8_t OvalAlpha(int x, int y) {
    double dx = (x + 0.5 - kOvalW / 2.0) / (kOvalW / 2.0), dy = (y + 0.5 - kOvalH / 2.0) / (kOvalH / 2.0);
    double r = std::sqrt(dx * dx + dy * dy);
    return uint8_t(std::lround(std::clamp((1.0 - r) * 4.0, 0.0, 1.0) * 255.0));
}
// White whose alpha comes from OvalAlpha, so it shows only through blending.
uint32_t Oval(int x, int y) { return uint32_t(OvalAlpha(x, y)) << 24 | 0x00FFFFFFu; }

// Places a picture with unit axes, zero size and filterMode 0. The references here rely on this
// landing texel for pixel with its top-left at (x, y). Opacity is in percent.
void Draw1to1(TDeviceDrawer& d, TImage* image, int x, int y, float opacity = 100) {
    ImageDrawParams p;
    p.filterMode = 0;
    p.opacity = opacity;
    d.DrawImage(image, {float(x), float(y), 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
}

}  // namespace

TEST(GLOffscreen, ALayerLooksLikeTheItemDrawnStraight) {
    OwnPtr<TImage> photo = test::MakePicture(70, 50, Photo);
    OwnPtr<TImage> oval = test::MakePicture(kOvalW, kOvalH, Oval, true);
    // What the layered item draws: a half-opaque turned picture across tile borders, a
    // translucent box and an alpha picture over each other.
    auto content = [&](TDeviceDrawer& d) {
        // filterMode 1 and 50 % opacity make the turned picture blend and filter, unlike the
        // 1-to-1 draws.
        ImageDrawParams p;
        p.filterMode = 1;
        p.opacity = 50;
        // The two axes are unit vectors turned by a = 0.2 rad.
        float a = 0.2f;
        d.DrawImage(photo.get(), {48, 32, 0}, p, {-std::sin(a), std::cos(a), 0},
                    {std::cos(a), std::sin(a), 0}, {35, 25});
        BoxDrawParams box;
        // The colour's own alpha 0x80 and box opacity 70 both make the box translucent.
        box.colour1 = 0x80F02010u;
        box.width = 30;
        box.height = 20;
        box.opacity = 70;
        d.DrawBox({20, 25, 0}, {0, 0}, box, {0, 1, 0}, {1, 0, 0});
        Draw1to1(d, oval.get(), 50, 10, 80);
    };
    struct Case {
        const char* what;
        int32_t maxTexture;  // 0: one target; else tiles of at most this size
        bool clearFirst;     // the item covers the frame opaquely before its parts
    } const cases[] = {
        {"one target over a picture", 0, false},
        {"small tiles over a picture", 32, false},
        {"tiles of uneven sizes", 40, false},
        {"an opaque item", 32, true},
    };
    // Shared ground, drawn 1-to-1 under every case, so a layer must blend over real picture
    // content.
    OwnPtr<TImage> ground = test::MakePicture(kW, kH, Ground);
    for (const Case& c : cases) {
        // A fresh drawer per case, because maxTexture can only be chosen when the drawer is
        // created.
        auto gl = MakeGL(c.maxTexture);
        // GTEST_SKIP returns from the whole test, so no later case runs either.
        if (!gl) GTEST_SKIP() << "no EGL";
        Item part;
        part.draw = [&](TDeviceDrawer& d) {
            if (c.clearFirst) d.Clear(0xFF203040u);
            content(d);
        };
        Item slide;
        slide.draw = [&](TDeviceDrawer& d) {
            Draw1to1(d, ground.get(), 0, 0);
            d.DrawItem(part);
        };
        // The same drawer, slide and content are drawn twice; only part.layer differs between the
        // two frames.
        Pixels straight = Frame(*gl, slide);
        part.layer = true;
        Pixels layered = Frame(*gl, slide);
        EXPECT_LE(LargestDifference(straight, layered), 1) << c.what;
        // The layer really drew: the frame differs from the ground alone.
        EXPECT_NE(straight[size_t(32) * kW + 48], Ground(48, 32)) << c.what;
    }
}

namespace {

// One masked view-port case. Only the first count entries of masks take part, both in DrawMasked
// and in Reference; count may be smaller than masks.size(), down to 0.
struct MaskCase {
    const char* what;
    TMaskBackground mode;
    struct Mask {
        int x, y;
        float opacity;
    };
    std::vector<Mask> masks;
    int32_t count;
    int32_t maxTexture;
};

// The frame a masked view port gives, pixel by pixel: background (fill, pattern from the
// frame's corner, or the ground beneath), the content picture over it, the result over the
// ground through the masks' summed and saturated alpha.
Pixels Reference(const MaskCase& c, uint32_t fill, int px, int py, int pw, int ph,
                 uint32_t (*pattern)(int, int)) {
    // Computes each output pixel independently from Ground, the chosen background, Photo and
    // OvalAlpha; no drawer is involved.
    Pixels out(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t under = Ground(x, y);
            // The pattern is sampled at x % 8, y % 6, which tiles the 8 × 6 picture from the
            // frame's top-left corner.
            uint32_t back = c.mode == TMaskBackground::FillColour ? fill
                            : c.mode == TMaskBackground::Pattern  ? pattern(x % 8, y % 6)
                                                                  : under;
            // The photo covers the half-open rectangle [px, px + pw) × [py, py + ph); outside it
            // the background shows.
            bool inPhoto = x >= px && x < px + pw && y >= py && y < py + ph;
            uint32_t top = inPhoto ? Photo(x - px, y - py) : back;
            // Sums each counted mask's alpha times its opacity. Where two 60 % masks both have
            // full alpha, m = 1.2, which the next step caps at 1.
            double m = 0;
            for (int32_t k = 0; k < c.count; ++k) {
                const MaskCase::Mask& mk = c.masks[size_t(k)];
                int u = x - mk.x, v = y - mk.y;
                if (u >= 0 && u < kOvalW && v >= 0 && v < kOvalH)
                    m += OvalAlpha(u, v) / 255.0 * mk.opacity / 100.0;
            }
            m = std::min(m, 1.0);
            uint32_t o = 0xFF000000u;
            for (int s = 0; s < 24; s += 8)
                o |= uint32_t(std::lround(Channel(top, s) * m + Channel(under, s) * (1 - m))) << s;
            out[size_t(y) * kW + x] = o;
        }
    return out;
}

// 4 × 3 checks, so the 8 × 6 pattern picture holds exactly two cells each way.
uint32_t Checks(int x, int y) { return (x / 4 + y / 3) % 2 ? 0xFFE0C020u : 0xFF2040A0u; }

}  // namespace

TEST(GLOffscreen, AMaskedViewPortMatchesAPerPixelReference) {
    OwnPtr<TImage> photo = test::MakePicture(60, 44, Photo);
    OwnPtr<TImage> oval = test::MakePicture(kOvalW, kOvalH, Oval, true);
    OwnPtr<TImage> pattern = test::MakePicture(8, 6, Checks);
    OwnPtr<TImage> ground = test::MakePicture(kW, kH, Ground);
    // The photo's top-left in the frame; its 60 × 44 size is repeated in the Reference call.
    constexpr int px = 20, py = 10;
    // The same colour as settings.fillColour below, whose bytes are listed blue, green, red; the
    // two must change together.
    const uint32_t fill = 0xFF70A050u;
    const std::vector<MaskCase> cases = {
        {"behind, one mask", TMaskBackground::Behind, {{28, 16, 100}}, 1, 0},
        {"fill colour, one mask", TMaskBackground::FillColour, {{10, 4, 100}}, 1, 0},
        {"pattern, a mask past the content", TMaskBackground::Pattern, {{50, 30, 100}}, 1, 0},
        {"two masks add and saturate", TMaskBackground::FillColour, {{20, 10, 60}, {34, 20, 60}}, 2, 0},
        {"a mask at 50 %", TMaskBackground::Behind, {{30, 14, 50}}, 1, 0},
        {"only the first mask counts", TMaskBackground::Behind, {{30, 14, 100}, {0, 0, 100}}, 1, 0},
        {"no mask counts: nothing shows", TMaskBackground::FillColour, {{30, 14, 100}}, 0, 0},
        {"small tiles", TMaskBackground::Pattern, {{20, 10, 60}, {34, 20, 60}}, 2, 32},
    };
    for (const MaskCase& c : cases) {
        auto gl = MakeGL(c.maxTexture);
        if (!gl) GTEST_SKIP() << "no EGL";
        Item content;
        content.draw = [&](TDeviceDrawer& d) { Draw1to1(d, photo.get(), px, py); };
        // Sized once before pointers to its elements go into p.masks, so it must not grow
        // afterwards.
        std::vector<Item> masks(c.masks.size());
        for (size_t k = 0; k < c.masks.size(); ++k) {
            MaskCase::Mask mk = c.masks[k];
            // mk is captured by value because it is a loop local that dies before the frame is
            // drawn.
            masks[k].draw = [&, mk](TDeviceDrawer& d) { Draw1to1(d, oval.get(), mk.x, mk.y, mk.opacity); };
        }
        bool composed = false;
        Item viewPort;
        viewPort.draw = [&](TDeviceDrawer& d) {
            MaskedDrawParams p;
            p.viewPort = &viewPort;
            p.content = {&content};
            for (Item& m : masks) p.masks.push_back(&m);
            // count, not masks.size(), tells DrawMasked how many masks to use.
            p.count = c.count;
            p.mode = c.mode;
            p.settings.fillColour = {0x50, 0xA0, 0x70};  // blue, green, red
            p.settings.pattern = pattern.get();
            // Recorded inside the draw and checked after Frame returns.
            composed = d.DrawMasked(p);
        };
        Item slide;
        slide.draw = [&](TDeviceDrawer& d) {
            Draw1to1(d, ground.get(), 0, 0);
            d.DrawItem(viewPort);
        };
        Pixels got = Frame(*gl, slide);
        EXPECT_TRUE(composed) << c.what;
        Pixels want = Reference(c, fill, px, py, 60, 44, Checks);
        // A tolerance of 2 per channel against the double-precision reference.
        EXPECT_LE(LargestDifference(got, want), 2) << c.what;
    }
}

TEST(GLOffscreen, AViewPortReachedFromItsOwnContentDrawsOnce) {
    auto gl = MakeGL(0);
    if (!gl) GTEST_SKIP() << "no EGL";
    OwnPtr<TImage> oval = test::MakePicture(kOvalW, kOvalH, Oval, true);
    // Counts entries into the view port's Draw.
    int entered = 0;
    Item mask, viewPort;
    mask.draw = [&](TDeviceDrawer& d) { Draw1to1(d, oval.get(), 10, 10); };
    viewPort.draw = [&](TDeviceDrawer& d) {
        ++entered;
        MaskedDrawParams p;
        p.viewPort = &viewPort;
        p.content = {&viewPort};  // a faulty tree: the view port inside itself
        p.masks = {&mask};
        p.count = 1;
        p.mode = TMaskBackground::FillColour;
        p.settings.fillColour = {0, 0, 255};  // blue, green, red
        EXPECT_TRUE(d.DrawMasked(p));
    };
    Item slide;
    slide.draw = [&](TDeviceDrawer& d) {
        d.Clear(0xFF000000u);
        d.DrawItem(viewPort);
    };
    // The slide clears to opaque black first, so anything outside the mask stays 0xFF000000.
    Pixels got = Frame(*gl, slide);
    // Entered once from the slide and once from its content, which stops there.
    EXPECT_EQ(entered, 2);
    // The fill shows through the oval's middle.
    EXPECT_EQ(got[size_t(10 + kOvalH / 2) * kW + 10 + kOvalW / 2], 0xFFFF0000u);
}
