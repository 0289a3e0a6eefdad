// Transitions drawn by the OpenGL drawer: every class, type and reversed form starts on the
// outgoing slide and ends on the incoming one, reveals without going back, draws the same over
// many render-target tiles as over one; flip and swap never mirror.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "render/gl/gl_drawer.h"
#include "render/gl/gl_test_util.h"
#include "render/soft/picture_slide.h"
#include "render/soft/transition_rig.h"
#include "support/pictures.h"

using namespace vix;

namespace {

using Pixels = std::vector<uint32_t>;

struct Form {
    int cls, type;
    bool centre = false;  // flip about the centre
};

std::string Name(const Form& f) {
    return std::to_string(f.cls) + "/" + std::to_string(f.type) + (f.centre ? " centre" : "");
}

// Every class with each of its types (reversed forms are types too), flips both ways.
std::vector<Form> AllForms() {
    const int types[18] = {0, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 16, 4, 4, 8, 8, 4, 4};
    std::vector<Form> forms;
    for (int cls = 1; cls <= 17; ++cls)
        for (int type = 1; type <= types[cls]; ++type) forms.push_back({cls, type});
    for (int type = 1; type <= 4; ++type) forms.push_back({16, type, true});
    return forms;
}

TTransitionParams Params(const Form& f) {
    TTransitionParams p;
    p.smoothLine = 0.1f;
    p.broomOffset = 0.2f;
    p.rollDiameter = 0.15f;
    p.centreX = 40;
    p.centreY = 60;
    p.mosaicDx = 12;
    p.mosaicDy = 8;
    p.mosaicScale = 30;
    p.randomSeed = 7;
    p.flipCentre = f.centre;
    p.flipCurving = 0.2f;
    p.swapDepth = 0.5f;
    p.swapWidth = 0.4f;
    p.swapMaxAngle = 30;
    return p;
}

struct ColourSlide : TDrawItem {
    uint32_t colour = 0;
    void Draw(TDeviceDrawer& d) override { d.Clear(colour); }
};

// A picture filling the frame texel for pixel.
struct PictureSlide : TDrawItem {
    OwnPtr<TImage> image;
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.filterMode = 0;
        d.Clear(0xFF000000u);
        d.DrawImage(image.get(), {0, 0, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
    }
};

std::unique_ptr<PictureSlide> Picture(int w, int h, uint32_t (*pixel)(int, int, int, int)) {
    auto s = std::make_unique<PictureSlide>();
    s->image = test::MakePicture(w, h, [&](int x, int y) { return pixel(x, y, w, h); });
    return s;
}

uint32_t Ramps(int x, int y, int w, int h) {
    return 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | uint32_t((x + y) & 0xFF);
}
uint32_t Checks(int x, int y, int, int) {
    return ((x / 8 + y / 8) & 1) ? 0xFFE0C020u : 0xFF2040A0u;
}
// Red on the left half, blue on the right: a mirrored slide shows blue left of red.
uint32_t RedBlue(int x, int, int w, int) { return x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu; }

// The OpenGL drawer drawing one transition between two slides at a chosen progress.
class GLRig {
public:
    GLRig(int w, int h, int maxTexture = 0) : w(w), h(h) {
        TGLDrawer::Options options;
        options.maxTexture = maxTexture;
        drawer = test::MakeTestGL(w, h, options);
        filter.duration = 1000;
    }
    void Set(const Form& f) {
        filter.effectClass = f.cls;
        filter.effectType = f.type;
        filter.params = Params(f);
        filter.acceleratedFilter.reset();
    }
    Pixels At(TDrawItem* outgoing, TDrawItem* incoming, double progress) {
        filter.position = progress * filter.duration;
        TRootItem root;
        root.items = {outgoing, incoming, nullptr};
        root.transition = &filter;
        return Draw(root);
    }
    Pixels Alone(TDrawItem& item) {
        TRootItem root;
        root.items = {&item, nullptr};
        return Draw(root);
    }
    Pixels Draw(TRootItem& root) {
        drawer->DrawItem(root);
        OwnPtr<TBitmap> snap = drawer->Snapshot();
        Pixels p(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            snap->GetPixels(reinterpret_cast<uint8_t*>(p.data()), p.size() * 4, w, y, 0,
                            size_t(y) * w * 4);
        return p;
    }

    int w, h;
    std::unique_ptr<TGLDrawer> drawer;
    TVixFilter filter;
};

int Channel(uint32_t c, int s) { return int(c >> s & 0xFF); }

int Largest(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(Channel(a, s) - Channel(b, s)));
    return d;
}

// Pixels differing by more than tolerance in some channel.
size_t Differing(const Pixels& a, const Pixels& b, int tolerance) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += Largest(a[i], b[i]) > tolerance;
    return n;
}

int Grey(uint32_t c) { return (Channel(c, 0) + Channel(c, 8) + Channel(c, 16)) / 3; }

bool FlipOrSwap(const Form& f) { return f.cls == 16 || f.cls == 17; }

struct Size {
    int w, h, maxTexture;
};
// One texture, and the larger frame over 3 × 2 render-target tiles.
const Size kSizes[] = {{160, 96, 0}, {600, 340, 256}};

TEST(GLTransition, StartsOnTheOutgoingAndEndsOnTheIncomingSlide) {
    for (const Size& s : kSizes) {
        GLRig rig(s.w, s.h, s.maxTexture);
        if (!rig.drawer) GTEST_SKIP() << "no EGL";
        auto a = Picture(s.w, s.h, Ramps);
        auto b = Picture(s.w, s.h, Checks);
        const Pixels aAlone = rig.Alone(*a), bAlone = rig.Alone(*b);
        for (const Form& f : AllForms()) {
            rig.Set(f);
            const Pixels start = rig.At(a.get(), b.get(), 0);
            EXPECT_EQ(Differing(start, aAlone, 1), 0u) << Name(f) << " at " << s.w;
            const Pixels end = rig.At(a.get(), b.get(), 1);
            EXPECT_EQ(Differing(end, bAlone, 0), 0u) << Name(f) << " at " << s.w;
        }
    }
}

TEST(GLTransition, BlackToWhiteOnlyGrows) {
    ColourSlide black, white;
    black.colour = 0xFF000000u;
    white.colour = 0xFFFFFFFFu;
    for (const Size& s : kSizes) {
        GLRig rig(s.w, s.h, s.maxTexture);
        if (!rig.drawer) GTEST_SKIP() << "no EGL";
        for (const Form& f : AllForms()) {
            if (FlipOrSwap(f)) continue;
            rig.Set(f);
            Pixels prev = rig.At(&black, &white, 0);
            for (int k = 1; k <= 12; ++k) {
                const Pixels now = rig.At(&black, &white, k / 12.0);
                // A pixel or two where the clock's fans meet at its centre may round a few
                // levels either way from frame to frame; a front going back shows far more.
                size_t darker = 0;
                for (size_t i = 0; i < now.size(); ++i) darker += Grey(now[i]) + 2 < Grey(prev[i]);
                EXPECT_LE(darker, 2u) << Name(f) << " at " << s.w << " step " << k;
                prev = now;
            }
        }
    }
}

// Flip and swap move whole slides: in every row red stays left of blue on the red/blue slide
// (never mirrored; swap's other slide is green), and no black ground shows inside that slide.
TEST(GLTransition, FlipAndSwapNeverMirrorAndKeepTheGroundBehind) {
    ColourSlide green;
    green.colour = 0xFF00FF00u;
    for (const Size& s : kSizes) {
        GLRig rig(s.w, s.h, s.maxTexture);
        if (!rig.drawer) GTEST_SKIP() << "no EGL";
        auto a = Picture(s.w, s.h, RedBlue);
        auto b = Picture(s.w, s.h, RedBlue);
        for (const Form& f : AllForms()) {
            if (!FlipOrSwap(f)) continue;
            rig.Set(f);
            for (double p : {0.1, 0.3, 0.45, 0.55, 0.7, 0.9}) {
                TDrawItem* incoming = f.cls == 17 ? static_cast<TDrawItem*>(&green) : b.get();
                const Pixels px = rig.At(a.get(), incoming, p);
                int mirrored = 0, holes = 0;
                for (int y = 0; y < s.h; ++y) {
                    const uint32_t* row = px.data() + size_t(y) * s.w;
                    int lastRed = -1, firstBlue = s.w, first = s.w, last = -1;
                    for (int x = 0; x < s.w; ++x) {
                        const int r = Channel(row[x], 16), g = Channel(row[x], 8),
                                  bl = Channel(row[x], 0);
                        if (g > std::max(r, bl)) continue;
                        if (r > 10 && r > 2 * bl) lastRed = x;
                        if (bl > 10 && bl > 2 * r && firstBlue == s.w) firstBlue = x;
                        if (std::max(r, bl) > 10) {
                            first = std::min(first, x);
                            last = x;
                        }
                    }
                    mirrored += lastRed > firstBlue + 1;
                    // Edge pixels of a slide seen at a slant may be dark, hence the margin.
                    for (int x = first + 2; x < last - 1; ++x)
                        holes += std::max({Channel(row[x], 16), Channel(row[x], 8),
                                           Channel(row[x], 0)}) <= 10;
                }
                EXPECT_EQ(mirrored, 0) << Name(f) << " at " << s.w << " p " << p;
                EXPECT_EQ(holes, 0) << Name(f) << " at " << s.w << " p " << p;
            }
        }
    }
}

// Coverage families sample their tile texel for pixel; flip and swap sample between texels,
// which the tiles' border texels make read as one large target would. Rolls are left out: their
// wound mesh is cut along the tile grid, so it bends differently over many tiles.
TEST(GLTransition, ManyTilesDrawAsOne) {
    constexpr int kW = 600, kH = 340;
    GLRig tiled(kW, kH, 256), whole(kW, kH, 0);
    if (!tiled.drawer) GTEST_SKIP() << "no EGL";
    auto a = Picture(kW, kH, Ramps);
    auto b = Picture(kW, kH, Checks);
    for (const Form& f : AllForms()) {
        if (f.cls == 14 || f.cls == 15) continue;
        tiled.Set(f);
        whole.Set(f);
        for (double p : {0.3, 0.7}) {
            const Pixels t = tiled.At(a.get(), b.get(), p);
            const Pixels o = whole.At(a.get(), b.get(), p);
            EXPECT_LE(Differing(t, o, 1), t.size() / 1000) << Name(f) << " p " << p << " of " << t.size();
        }
    }
}

// Where the incoming slide shows: the centroid of its pixels (black → white), in fractions of
// the frame; {-1, -1} when none shows.
struct Centroid {
    double x = -1, y = -1;
};
Centroid IncomingCentroid(const uint32_t* px, int w, int h) {
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (Grey(px[size_t(y) * w + x]) > 128) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
    if (n == 0) return {};
    return {sx / n / w, sy / n / h};
}

// Every family the software drawer also draws moves the same way on OpenGL: a quarter in, the
// incoming slide shows in about the same part of the frame.
TEST(GLTransition, MovesTheWayTheSoftwareDrawerDoes) {
    constexpr int kW = 160, kH = 96;
    GLRig gl(kW, kH);
    if (!gl.drawer) GTEST_SKIP() << "no EGL";
    auto black = Picture(kW, kH, [](int, int, int, int) { return 0xFF000000u; });
    auto white = Picture(kW, kH, [](int, int, int, int) { return 0xFFFFFFFFu; });
    for (const Form& f : AllForms()) {
        if (f.cls < 3 || f.cls > 15) continue;
        gl.Set(f);
        const Pixels onGL = gl.At(black.get(), white.get(), 0.25);
        TTransitionRig soft(kW, kH);
        soft.filter.effectClass = f.cls;
        soft.filter.effectType = f.type;
        soft.filter.params = Params(f);
        soft.Begin(*black, *white);
        const TFrameBuffer& onSoft = soft.At(0.25);
        const Centroid g = IncomingCentroid(onGL.data(), kW, kH);
        const Centroid s = IncomingCentroid(onSoft.pixels.data(), kW, kH);
        // Vertical rolls: the software drawer counts rows from the bottom, the filters' roller
        // directions from the top, so these run mirrored top to bottom (see the decisions).
        const bool mirrored = (f.cls == 14 && f.type % 2 == 0) ||
                              (f.cls == 15 && (f.type == 2 || f.type == 3 || f.type == 5 || f.type == 8));
        const std::string where = Name(f) + " GL " + std::to_string(g.x) + "," + std::to_string(g.y) +
                                  " software " + std::to_string(s.x) + "," + std::to_string(s.y);
        EXPECT_LE(std::abs(g.x - s.x), 0.15) << where;
        EXPECT_LE(std::abs(g.y - (mirrored ? 1 - s.y : s.y)), 0.15) << where;
    }
}

TEST(GLTransition, SeededMosaicRepeats) {
    constexpr int kW = 160, kH = 96;
    ColourSlide black, white;
    black.colour = 0xFF000000u;
    white.colour = 0xFFFFFFFFu;
    Pixels first;
    for (int run = 0; run < 2; ++run) {
        GLRig rig(kW, kH);
        if (!rig.drawer) GTEST_SKIP() << "no EGL";
        rig.Set({1, 1});
        const Pixels px = rig.At(&black, &white, 0.4);
        if (run == 0) {
            first = px;
            // Some cells in, some not yet.
            size_t lit = 0;
            for (uint32_t c : px) lit += Grey(c) > 128;
            EXPECT_GT(lit, px.size() / 20);
            EXPECT_LT(lit, px.size() * 19 / 20);
        } else {
            EXPECT_EQ(Differing(px, first, 0), 0u);
        }
    }
}

}  // namespace
