// Transition geometry without a device: the factory's table, the frame protocol, each family's
// shape, and with a CPU raster of the triangles the properties every transition must keep.
#include "render/accel_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "base/log.h"
#include "render/draw_interface.h"
#include "render/eff_recorder.h"

namespace vix {
namespace {

using test::CoverageImage;
using test::RecordedTriangle;
using test::RecordingController;

constexpr double kPi = std::numbers::pi;

// Duration defaults to 1000, so a position or time of 500 is halfway and 250 a quarter of the way;
// the protocol and push cases below are written on that scale.
OwnPtr<TVixFilter> MakeVix(int cls, int type, TTransitionParams params = {},
                           double duration = 1000) {
    auto f = MakeOwn<TVixFilter>();
    f->effectClass = cls;
    f->effectType = type;
    f->params = params;
    f->duration = duration;
    return f;
}

// Every family's settings get fixed non-default values, and only the soft-edge width varies. The
// tests read smoothLine as a share of the frame width: on a 400 px frame, 0.0025 is 1 px, 0.25 is
// 100 px and 0.35 is 140 px.
TTransitionParams Soft(float smoothLine) {
    TTransitionParams p;
    p.smoothLine = smoothLine;
    p.broomOffset = 0.1f;
    p.rollDiameter = 0.1f;
    p.mosaicDx = 8;
    p.mosaicDy = 6;
    p.mosaicScale = 50;
    p.randomSeed = 99;
    p.centreX = 30;
    p.centreY = 60;
    p.swapMaxAngle = 30;
    p.swapWidth = 0.3f;
    p.swapDepth = 0.5f;
    p.flipCurving = 0.2f;
    return p;
}

// Draws filter at progress p into a fresh 3 × 2 grid over area and returns the triangles.
std::vector<RecordedTriangle> DrawAt(TDrawFilter& f, float p, const TRect& area,
                                     RecordingController* keep = nullptr) {
    // The tile borders fall at 0, 0.4, 0.75 and 1 of the width and at half the height, so the
    // seams land on uneven positions. On a 72 px area the columns split at 28.8 and 54.
    RecordingController ctrl(area, {float(area.left), area.left + area.Width() * 0.4f,
                                    area.left + area.Width() * 0.75f, float(area.right)},
                             {float(area.top), area.top + area.Height() * 0.5f, float(area.bottom)});
    // A caller-supplied controller replaces the 3 × 2 grid, for example the single tile in
    // MultiTileEqualsOneTile. The local grid is still built but goes unused.
    RecordingController& c = keep ? *keep : ctrl;
    // The order matters: the time is set first, then BeginFrame resets the per-frame state, then
    // Draw runs. The swap test shows that BeginFrame is what lets the black ground be painted
    // again.
    f.SetTime(p * f.duration);
    f.BeginFrame();
    f.Draw(c);
    // Every draw must finish without the controller counting a fault.
    EXPECT_EQ(c.Faults(), 0);
    return c.All();
}

// Expects a ramp with evenly spaced positions and a quadratic S-curve of alpha, checked index by
// index up to 14.
TEST(SoftEdgeRamp, PositionsAndAlpha) {
    const TRamp& r = SoftEdgeRamp();
    for (int i = 0; i < TRamp::kSteps; ++i) {
        // Position of step i is i × 255 / 14, e.g. step 2 at 36.43.
        const double x = i * 255.0 / 14;
        EXPECT_NEAR(r.x[i], x, 1e-4);
        // Below the middle the curve is x² / 128; step 2 gives 36.43² / 128 ≈ 10.37. Step 7 sits
        // at exactly 127.5, takes the upper branch and gets about 127.998, where the lower branch
        // would give 127.002. That is why the mirror check skips it.
        const double a = x < 127.5 ? x * x / 128 : 255 - (255 - x) * (255 - x) / 128;
        EXPECT_NEAR(r.a[i], a, 1e-3) << i;
        // The S-curve is odd about its middle (the middle step itself is on the upper branch).
        if (i != 7) { EXPECT_NEAR(r.a[i] + r.a[14 - i], 255, 1e-3) << i; }
        // Strictly increasing, so no two ramp steps share a coverage value.
        if (i > 0) { EXPECT_GT(r.a[i], r.a[i - 1]); }
    }
    EXPECT_EQ(r.a[0], 0);
    // At x = 255 the upper branch gives 255 − 0 = 255.
    EXPECT_NEAR(r.a[14], 255, 1e-4);
}

// The filter is built on a 100 × 50 rectangle but drawn into a 200 × 100 output at (10, 20).
// Halfway, the wipe's vertices must span x 10..110 (10 + 0.5 × 200) and the full height 20..120.
// The draw area is 240 × 140 so that it encloses the output.
TEST(DrawFilter, VerticesMapFromTheTransitionRectangleToTheOutput) {
    // A hard-edged wipe from the left, half done: its front lies in the middle of the output
    // whatever rectangle the geometry was worked out on.
    const TRect rect{0, 0, 100, 50};
    const TRect output{10, 20, 210, 120};
    auto f = CreateDrawFilter(*MakeVix(9, 1), rect, output);
    ASSERT_TRUE(f);
    const auto tris = DrawAt(*f, 0.5f, TRect{0, 0, 240, 140});
    float minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& t : tris)
        for (const auto& v : t.v) {
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y);
            maxY = std::max(maxY, v.y);
        }
    EXPECT_FLOAT_EQ(minX, 10);
    EXPECT_FLOAT_EQ(maxX, 110);
    EXPECT_FLOAT_EQ(minY, 20);
    EXPECT_FLOAT_EQ(maxY, 120);
}

TEST(CommonFilter, BandsOfTheSoftEdge) {
    const TRect rect{0, 0, 400, 100};
    struct Case {
        float smoothLine;
        float p;
        size_t bands;
    };
    // s = 0: one hard band. s = 1 px: all steps narrower than 2 px merge into one. s = 140 px:
    // every step is 10 px, fourteen soft bands after the solid one.
    const Case cases[] = {{0, 0.5f, 1}, {0.0025f, 0.5f, 2}, {0.35f, 0.9f, 15}};
    for (const Case& c : cases) {
        // Class 9 type 1 is the plain left wipe, built on the same rectangle for geometry and
        // output.
        auto f = CreateDrawFilter(*MakeVix(9, 1, Soft(c.smoothLine)), rect, rect);
        auto* common = dynamic_cast<TCommonFilter*>(f.get());
        ASSERT_TRUE(common);
        f->SetTime(c.p * f->duration);
        const auto bands = common->Bands();
        ASSERT_EQ(bands.size(), c.bands) << c.smoothLine;
        // Contiguous, from full coverage down to none at the front.
        EXPECT_EQ(bands.front().inner, 0);
        EXPECT_EQ(bands.front().innerValue, 255);
        if (c.smoothLine > 0) { EXPECT_NEAR(bands.back().outerValue, 0, 1e-3); }
        // The last band ends at the front, which sits at p × Reach; the check allows 0.01 px of
        // error.
        EXPECT_NEAR(bands.back().outer, c.p * common->Reach(), 1e-2);
        for (size_t i = 1; i < bands.size(); ++i) {
            EXPECT_FLOAT_EQ(bands[i].inner, bands[i - 1].outer);
            EXPECT_FLOAT_EQ(bands[i].innerValue, bands[i - 1].outerValue);
            EXPECT_LE(bands[i].outerValue, bands[i].innerValue);
        }
    }
    // The front just entered: the ramp starts at 0 with the coverage it has there.
    auto f = CreateDrawFilter(*MakeVix(9, 1, Soft(0.25f)), rect, rect);
    auto* common = dynamic_cast<TCommonFilter*>(f.get());
    f->SetTime(30.0f / common->Reach() * f->duration);  // front at 30 px, s = 100 px
    const auto bands = common->Bands();
    ASSERT_FALSE(bands.empty());
    // With the front only 30 px in and a 100 px ramp, no solid band fits. The first band starts at
    // the leading edge with whatever partial coverage the ramp has 30 px behind the front.
    EXPECT_EQ(bands.front().inner, 0);
    EXPECT_LT(bands.front().innerValue, 255);
    EXPECT_GT(bands.front().innerValue, 0);
}

// A circle whose centre lies outside the frame is expected to use twice as many segments, 256
// against 128. At 5% its covered pixels must all lie in the rightmost 20 columns.
TEST(CircleFilter, CentreOutsideTheFrame) {
    const TRect rect{0, 0, 160, 96};
    TTransitionParams p;
    p.centreX = 150;  // right of the frame
    p.centreY = 50;
    auto f = CreateDrawFilter(*MakeVix(4, 2, p), rect, rect);
    auto* circle = dynamic_cast<TCircleFilter*>(f.get());
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->Segments(), 256);
    p.centreX = 50;
    auto inside = CreateDrawFilter(*MakeVix(4, 2, p), rect, rect);
    EXPECT_EQ(dynamic_cast<TCircleFilter*>(inside.get())->Segments(), 128);
    // Growth starts at the frame's right edge: early on only the right columns are covered.
    CoverageImage img(160, 96);
    img.AddAll(DrawAt(*f, 0.05f, rect));
    int covered = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 160; ++x)
            if (img.At(x, y) > 0.5f) {
                ++covered;
                EXPECT_GE(x, 140) << y;
            }
    EXPECT_GT(covered, 0);
}

// One 32-bit linear congruential step, taken in 64 bits and masked back to 32 bits so the wrap is
// explicit. The test expects the mosaic's start values to follow this sequence from the seed.
uint32_t Lcg(uint32_t x) {
    return uint32_t((uint64_t(x) * 1664525u + 1013904223u) & 0xFFFFFFFFu);
}

// Soft sets an 8 × 6 mosaic, hence 48 cells.
TEST(RandomFilter, SeededCells) {
    const TRect rect{0, 0, 160, 96};
    TTransitionParams p = Soft(0);
    p.randomSeed = 12345;
    p.mosaicScale = 40;  // spread 40: start values below 4000
    auto f = CreateDrawFilter(*MakeVix(1, 1, p), rect, rect);
    auto* mosaic = dynamic_cast<TRandomFilter*>(f.get());
    ASSERT_TRUE(mosaic);
    ASSERT_EQ(mosaic->StartValues().size(), 48u);
    uint32_t x = 12345;
    for (int i = 0; i < 5; ++i) {
        x = Lcg(x);
        // The low 23 bits divided by 2²³ give a value in [0, 1). Times 4000 and truncated, each
        // start value lies in 0..3999.
        const double r = double(x & 0x7FFFFF) / double(1 << 23);
        EXPECT_EQ(mosaic->StartValues()[i], int32_t(r * 4000)) << i;
    }
    // The same seed twice: the same cells switch at the same times.
    auto g = CreateDrawFilter(*MakeVix(1, 1, p), rect, rect);
    for (float t : {0.2f, 0.5f, 0.8f}) {
        CoverageImage a(160, 96), b(160, 96);
        a.AddAll(DrawAt(*f, t, rect));
        b.AddAll(DrawAt(*g, t, rect));
        // Exact equality of the rasters: two filters from the same seed must switch every cell at
        // the same moment.
        EXPECT_EQ(a.data, b.data) << t;
    }
}

// Out-of-range mosaic settings are drawn into an 80 × 48 output so that the clamps can be seen.
TEST(RandomFilter, HostileSettingsAreClamped) {
    const TRect rect{0, 0, 160, 96};
    TTransitionParams p = Soft(0);
    p.mosaicDx = 1 << 30;
    p.mosaicDy = -5;
    p.mosaicScale = -300;
    auto f = CreateDrawFilter(*MakeVix(1, 1, p), rect, TRect{0, 0, 80, 48});
    auto* mosaic = dynamic_cast<TRandomFilter*>(f.get());
    ASSERT_TRUE(mosaic);
    // The column count is capped at the output width of 80, not at the 160 of the transition
    // rectangle. A negative row count becomes 1 and a negative scale gives a spread of 0.
    EXPECT_EQ(mosaic->Columns(), 80);
    EXPECT_EQ(mosaic->Rows(), 1);
    EXPECT_EQ(mosaic->Spread(), 0);
    // No incoming cell before the transition starts.
    EXPECT_TRUE(DrawAt(*f, 0, rect).empty());
}

// Each kind's pivot sits o = 20 px beyond the frame. Edge kinds use the edge's midpoint: kind 1 is
// at (110, 20 − 20 = 0) and kind 2 at (210 + 20, 70). Corner kinds use the corners pushed out on
// both axes: kind 5 is at (230, 0) and kind 8 at (−10, 0).
TEST(Broom, PivotsAndAnglesPerKind) {
    const TRect rect{10, 20, 210, 120};  // W 200, H 100
    const float o = 20, s = 0;
    const struct {
        int kind;
        TVec2 pivot;
    } cases[] = {{1, {110, 0}},  {2, {230, 70}}, {3, {110, 140}}, {4, {-10, 70}},
                 {5, {230, 0}},  {6, {230, 140}}, {7, {-10, 140}}, {8, {-10, 0}}};
    for (const auto& c : cases) {
        auto broom = MakeBroom(c.kind, rect, o, s);
        ASSERT_TRUE(broom);
        EXPECT_EQ(broom->Pivot(), c.pivot) << c.kind;
        // Every pixel centre of the frame lies between the start and the end angle: the front
        // starts before the frame and ends past it.
        for (int y = rect.top; y < rect.bottom; y += 7) {
            for (int x = rect.left; x < rect.right; x += 7) {
                const double dx = x + 0.5 - c.pivot.x, dy = y + 0.5 - c.pivot.y;
                // Screen y grows downward, so atan2(dx, −dy) is 0 straight up and π/2 straight
                // right, growing clockwise.
                double a = std::atan2(dx, -dy);  // clockwise from up
                // A single 2π wrap brings angles that fall below the start back into the sweep,
                // for sweeps that pass through ±π.
                if (a < broom->StartAngle() - 1e-4) a += 2 * kPi;
                EXPECT_GE(a, broom->StartAngle() - 1e-4) << c.kind << " " << x << "," << y;
                EXPECT_LE(a, broom->EndAngle() + 1e-4) << c.kind << " " << x << "," << y;
            }
        }
    }
    // Only kinds 1..8 yield a broom; 0 and 9 give an empty pointer.
    EXPECT_FALSE(MakeBroom(0, rect, o, s));
    EXPECT_FALSE(MakeBroom(9, rect, o, s));
}

// Map takes a point and the current roll line. Points behind the line stay flat at depth 0. Points
// past it wrap onto a cylinder of radius r, keeping their distance past the line as arc length.
TEST(Roller, Mapping) {
    const TRect rect{0, 0, 400, 200};
    const float r = 20;
    for (bool variants : {false, true}) {
        TRoller3 roller(1, rect, r, variants, 1.0f);  // moving right, depth towards the viewer
        const float line = 100;
        const float maxAngle = roller.MaxAngle();
        // The variant form rolls three half-turns' worth, 1.5π, instead of π.
        EXPECT_FLOAT_EQ(maxAngle, variants ? 1.5f * float(kPi) : float(kPi));
        // Behind the line: stays.
        for (float x : {0.0f, 50.0f, 100.0f}) {
            const auto m = roller.Map(x, 33, line);
            EXPECT_EQ(m.x, x);
            EXPECT_EQ(m.y, 33);
            EXPECT_EQ(m.z, 0);
        }
        // On the cylinder: on the circle of radius r over the line, the unrolled length kept.
        for (float c : {1.0f, 10.0f, 31.4f, 45.0f, 60.0f}) {
            if (c > maxAngle * r) continue;
            const auto m = roller.Map(line + c, 33, line);
            // The cylinder's axis is at depth −r above the line, so a point c past the line lands
            // at angle c / r. For example, c = 31.4 with r = 20 gives about 1.57 rad, a quarter
            // turn, at along ≈ 20 and height ≈ 0.
            const double along = m.x - line, height = m.z + r;  // the axis at depth -r
            EXPECT_NEAR(std::hypot(along, height), r, 1e-3) << c;
            EXPECT_NEAR(m.angle, c / r, 1e-5);
            EXPECT_EQ(m.y, 33);
        }
        // Past the last angle: along the tangent there.
        const float c = maxAngle * r + 37;
        const auto edge = roller.Map(line + maxAngle * r, 0, line);
        const auto m = roller.Map(line + c, 0, line);
        // Beyond the last angle the sheet leaves along the tangent. With π, cos = −1, so 37 px
        // more moves the point 37 px back in x. With 1.5π, cos = 0 and x does not change.
        EXPECT_NEAR(m.x - edge.x, std::cos(maxAngle) * 37, 1e-3);
    }
    // A diagonal roller keeps the across coordinate of a point.
    TRoller3 diag(5, rect, r, false, 0);
    const auto m = diag.Map(150, 50, 40);
    EXPECT_NEAR((m.x - m.y), (150 - 50), 1e-3);
    // (10, 10) lies behind the line at 40 and is left untouched.
    EXPECT_EQ(diag.Map(10, 10, 40).x, 10);
}

// Kinds 5..8 repeat types 1..4 with the centre flag set.
TEST(Flip, BrightnessAndNoMirror) {
    const TRect rect{0, 0, 160, 96};
    for (int kind = 1; kind <= 8; ++kind) {
        TTransitionParams p;
        p.flipCentre = kind > 4;
        p.flipCurving = 0.3f;
        auto f = CreateDrawFilter(*MakeVix(16, (kind - 1) % 4 + 1, p), rect, rect);
        ASSERT_TRUE(dynamic_cast<TOverturnEffect*>(f.get())) << kind;
        for (float t : {0.0f, 0.2f, 0.45f, 0.55f, 0.9f}) {
            const auto tris = DrawAt(*f, t, rect);
            // The slide is brightest face-on and darkest edge-on. At t = 0 the value is 255; at t
            // = 0.45, |cos(0.45π)| ≈ 0.156 gives round(124.2) = 124; at t = 0.5 it is 100.
            const double want = std::round(100 + 155 * std::fabs(std::cos(kPi * t)));
            int textured = 0, black = 0;
            for (const auto& tr : tris) {
                if (tr.kind == RecordedTriangle::Solid) {
                    EXPECT_EQ(tr.argb, 0xFF000000u);
                    ++black;
                    continue;
                }
                ++textured;
                for (const auto& v : tr.v) EXPECT_EQ(v.value, float(want)) << kind << " " << t;
                // Never mirrored: texture order along the axis is position order.
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) {
                        // Types 1 and 2 flip with motion along x, so u is compared with x. Types 3
                        // and 4 compare w with y.
                        const bool vertical = (kind - 1) % 4 < 2;
                        const float ti = vertical ? tr.u[i] : tr.w[i];
                        const float tj = vertical ? tr.u[j] : tr.w[j];
                        const float pi = vertical ? tr.v[i].x : tr.v[i].y;
                        const float pj = vertical ? tr.v[j].x : tr.v[j].y;
                        if (ti < tj) { EXPECT_LE(pi, pj + 1e-3) << kind << " " << t; }
                    }
            }
            // Each of the six tiles is expected to carry two textured triangles and two black ones
            // for the ground.
            EXPECT_EQ(textured, 12);  // two per tile of the 3 × 2 grid
            EXPECT_EQ(black, 12);
        }
    }
}

// Records what the protocol asks of the drawer.
class FakeHost : public TAccelTransitionHost {
public:
    // Each drawer call is logged as a short string ("plain O", "filter I", "shift x,y") so that a
    // frame's call order can be compared whole.
    void DrawPlain(TDrawItem* item) override { calls.push_back(std::string("plain ") + Name(item)); }
    void DrawThroughFilter(TDrawItem* item, TDrawFilter& filter) override {
        calls.push_back(std::string("filter ") + Name(item));
        // The filter is drawn into a single tile over the content rectangle, and its triangles are
        // kept in last for later checks.
        RecordingController ctrl(content);
        filter.Draw(ctrl);
        last = ctrl.All();
        // The throw comes after drawing, and only on the first filter call of this host's life, so
        // the second call of the same frame never happens.
        if (throwOnFirst && ++through == 1) throw std::runtime_error("a slide failed to render");
    }
    void SetShift(TVec2 shift) override {
        calls.push_back("shift " + std::to_string(int(shift.x)) + "," + std::to_string(int(shift.y)));
    }
    TRect ContentRect() override { return content; }
    TRect TransitionRect() override { return transition; }
    int32_t DrawerKind() override { return 2; }
    // o and i are distinct fake addresses that this host only compares, to name the slide.
    const char* Name(TDrawItem* item) { return item == o ? "O" : item == i ? "I" : "?"; }

    TDrawItem* o = reinterpret_cast<TDrawItem*>(0x10);
    TDrawItem* i = reinterpret_cast<TDrawItem*>(0x20);
    TRect content{0, 0, 100, 60};
    TRect transition{0, 0, 100, 60};
    std::vector<std::string> calls;
    std::vector<RecordedTriangle> last;
    bool throwOnFirst = false;
    int through = 0;
};

// Each case gives class and type, the position out of the 1000 duration, the hold flag, and the
// exact drawer calls expected for one frame.
TEST(AcceleratedTransition, FrameProtocol) {
    using V = std::vector<std::string>;
    const struct {
        int cls, type;
        double position;
        bool hold;
        V want;
    } cases[] = {
        {4, 2, 500, true, {"plain O"}},
        {0, 1, 500, false, {"plain I"}},
        {4, 2, -1, false, {"plain I"}},
        {4, 2, 1000, false, {"plain I"}},
        {4, 2, 500, false, {"plain O", "filter I"}},
        {4, 1, 500, false, {"plain I", "filter O"}},  // reversed: the outgoing shrinks
        {12, 3, 250, false, {"shift 0,15", "plain O", "shift 0,0", "filter I"}},
        {13, 3, 250, false, {"plain O", "filter I"}},
        {16, 1, 250, false, {"filter O"}},
        {16, 1, 750, false, {"filter I"}},
        {17, 1, 250, false, {"filter I", "filter O"}},
        {17, 1, 750, false, {"filter O", "filter I"}},
    };
    for (const auto& c : cases) {
        FakeHost host;
        auto f = MakeVix(c.cls, c.type);
        f->position = c.position;
        DrawAcceleratedTransition(host, host.o, host.i, c.hold, f.get());
        EXPECT_EQ(host.calls, c.want) << c.cls << "/" << c.type << " at " << c.position;
    }
    // Not a TVixFilter: the outgoing slide.
    FakeHost host;
    TFilterParams plain;
    DrawAcceleratedTransition(host, host.o, host.i, false, &plain);
    EXPECT_EQ(host.calls, V{"plain O"});
    // An empty transition rectangle builds no filter: the incoming slide.
    FakeHost empty;
    empty.transition = TRect{0, 0, 0, 60};
    auto f = MakeVix(4, 2);
    f->position = 500;
    DrawAcceleratedTransition(empty, empty.o, empty.i, false, f.get());
    EXPECT_EQ(empty.calls, V{"plain I"});
    // The zero-width transition rectangle leaves the cached filter empty as well.
    EXPECT_FALSE(f->acceleratedFilter);
}

// The filter built on the first frame is cached on the TVixFilter and reused while the content
// rectangle stays the same.
TEST(AcceleratedTransition, CachedFilterFollowsTheOutputRectangle) {
    FakeHost host;
    auto f = MakeVix(9, 1);
    f->position = 500;
    DrawAcceleratedTransition(host, host.o, host.i, false, f.get());
    auto* first = dynamic_cast<TDrawFilter*>(f->acceleratedFilter.get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->outputRect, host.content);
    DrawAcceleratedTransition(host, host.o, host.i, false, f.get());
    EXPECT_EQ(f->acceleratedFilter.get(), first);  // reused
    host.content = TRect{0, 0, 200, 120};  // a resize mid-transition
    DrawAcceleratedTransition(host, host.o, host.i, false, f.get());
    auto* second = dynamic_cast<TDrawFilter*>(f->acceleratedFilter.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->outputRect, host.content);
    float maxX = 0;
    for (const auto& t : host.last)
        for (const auto& v : t.v) maxX = std::max(maxX, v.x);
    // After the resize to 200 px the rebuilt wipe's front lies at half the new width. Drawing
    // through the stale filter would have put it at 50.
    EXPECT_FLOAT_EQ(maxX, 100);  // half of the new width
}

// At a quarter of the way through a 60 px high frame, type 3 pushes the outgoing slide down by
// 0.25 × 60 = 15 px.
TEST(Push, TypeThreeMovesDown) {
    const TRect rect{0, 0, 100, 60};
    auto f = CreateDrawFilter(*MakeVix(12, 3), rect, rect);
    auto* push = dynamic_cast<TPushFilter*>(f.get());
    ASSERT_TRUE(push);
    const auto tris = DrawAt(*f, 0.25f, rect);
    ASSERT_FALSE(tris.empty());
    // The outgoing slide moves down by p × H, the incoming comes from the top.
    EXPECT_EQ(push->PushShift(), (TVec2{0, 15}));
    for (const auto& t : tris) {
        EXPECT_EQ(t.kind, RecordedTriangle::Textured);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(t.v[k].x, t.u[k]);
            // Each vertex sits at its texture position shifted up by 45 = (1 − 0.25) × 60, so only
            // the incoming slide's bottom 15 rows show, at y 0..15.
            EXPECT_FLOAT_EQ(t.v[k].y, t.w[k] - 45);
            EXPECT_GE(t.v[k].y, 0);
            EXPECT_LE(t.v[k].y, 15);
        }
    }
    const struct {
        int kind;
        TVec2 push, incoming;
    } kinds[] = {{1, {25, 0}, {-75, 0}}, {2, {-25, 0}, {75, 0}}, {3, {0, 15}, {0, -45}},
                 {4, {0, -15}, {0, 45}}};
    for (const auto& k : kinds) {
        auto g = CreateDrawFilter(*MakeVix(12, k.kind), rect, rect);
        // 250 of the 1000 duration is p = 0.25.
        g->SetTime(250);
        auto* pg = dynamic_cast<TPushFilter*>(g.get());
        EXPECT_EQ(pg->PushShift(), k.push) << k.kind;
        EXPECT_EQ(pg->IncomingShift(100, 60), k.incoming) << k.kind;
    }
}

// The swap effect paints a black ground only on the first Draw of a frame. The count must restart
// at BeginFrame even if an earlier frame stopped after its first slide.
TEST(Swap, BlackGroundOncePerFrameEvenWhenASecondCallFails) {
    const TRect rect{0, 0, 100, 60};
    TTransitionParams p = Soft(0);
    auto f = CreateDrawFilter(*MakeVix(17, 1, p), rect, rect);
    ASSERT_TRUE(f);
    auto blackIn = [](const std::vector<RecordedTriangle>& tris) {
        int n = 0;
        // Counts opaque black solid triangles, which is how the ground shows up in a recording.
        for (const auto& t : tris) n += t.kind == RecordedTriangle::Solid && t.argb == 0xFF000000u;
        return n;
    };
    // Through the protocol: frame one raises on its first slide, its second call never comes.
    FakeHost host;
    host.content = rect;
    host.transition = rect;
    auto vix = MakeVix(17, 1, p);
    vix->position = 300;
    host.throwOnFirst = true;
    EXPECT_THROW(DrawAcceleratedTransition(host, host.o, host.i, false, vix.get()), std::runtime_error);
    host.throwOnFirst = false;
    host.calls.clear();
    DrawAcceleratedTransition(host, host.o, host.i, false, vix.get());
    // The next frame's first call paints the ground again (the count restarts per frame).
    auto* filter = dynamic_cast<TDrawFilter*>(vix->acceleratedFilter.get());
    ASSERT_TRUE(filter);
    RecordingController ctrl(rect);
    filter->BeginFrame();
    filter->Draw(ctrl);
    EXPECT_GT(blackIn(ctrl.All()), 0);
    // Clearing the recording isolates the second call of the same frame, which must add no ground.
    ctrl.Clear();
    filter->Draw(ctrl);
    EXPECT_EQ(blackIn(ctrl.All()), 0);
    // Reflection brightness is never negative.
    for (float t : {0.1f, 0.4f, 0.6f, 0.95f}) {
        for (const auto& tr : DrawAt(*f, t, rect))
            for (const auto& v : tr.v) {
                EXPECT_GE(v.value, 0);
                EXPECT_LE(v.value, 255);
            }
    }
}

// Each row gives class, type, the concrete type the factory should build, and whether it runs
// reversed. Rows with unknown types expect the alpha cross-fade.
TEST(Factory, ClassAndTypeTable) {
    const TRect rect{0, 0, 160, 96};
    const struct {
        int cls, type;
        const std::type_info& want;
        bool reverse;
    } cases[] = {
        {1, 7, typeid(TRandomFilter), false},     {2, 1, typeid(TAlphaFilter), false},
        {3, 1, typeid(TClockEffect), false},      {3, 2, typeid(TClockEffect), false},
        {4, 1, typeid(TCircleFilter), true},      {4, 2, typeid(TCircleFilter), false},
        {5, 1, typeid(TRhombFilter), true},       {6, 2, typeid(TSquareFilter), false},
        {7, 1, typeid(THLines), true},            {7, 4, typeid(TVLines), false},
        {7, 5, typeid(TAlphaFilter), false},      {8, 3, typeid(TDiagLines), true},
        {9, 2, typeid(THLines), false},           {9, 4, typeid(TVLines), false},
        {9, 5, typeid(TAlphaFilter), false},      {10, 4, typeid(TDiagLines), false},
        {10, 5, typeid(TAlphaFilter), false},     {11, 8, typeid(TBroomEffect), false},
        {11, 9, typeid(TBroomEffect), true},      {11, 17, typeid(TAlphaFilter), false},
        {12, 2, typeid(TPushFilter), false},      {12, 0, typeid(TAlphaFilter), false},
        {13, 4, typeid(TSlideFilter), false},     {13, 5, typeid(TAlphaFilter), false},
        {14, 1, typeid(TRollEffect2), false},     {14, 5, typeid(TRollEffect2), true},
        {15, 8, typeid(TRollEffect2), true},      {14, 9, typeid(TAlphaFilter), false},
        {16, 4, typeid(TOverturnEffect), false},  {16, 9, typeid(TAlphaFilter), false},
        {17, 4, typeid(TTwoSlidesEffect), false}, {17, 5, typeid(TAlphaFilter), false},
        {18, 1, typeid(TAlphaFilter), false},     {250, 1, typeid(TAlphaFilter), false},
    };
    for (const auto& c : cases) {
        auto f = CreateDrawFilter(*MakeVix(c.cls, c.type, Soft(0.1f)), rect, rect);
        ASSERT_TRUE(f) << c.cls;
        const TDrawFilter& made = *f;
        EXPECT_EQ(typeid(made), c.want) << c.cls << "/" << c.type;
        EXPECT_EQ(f->reverse, c.reverse) << c.cls << "/" << c.type;
        EXPECT_EQ(f->effectClass, c.cls);
        // Soft(0.1) on a 160 px wide frame gives 0.1 × 160 = 16 px of soft edge for every family.
        EXPECT_EQ(f->smooth, 16);
    }
    // Class 0, a negative class, a zero-width transition rectangle and an empty output rectangle
    // all yield no filter.
    EXPECT_FALSE(CreateDrawFilter(*MakeVix(0, 1), rect, rect));
    EXPECT_FALSE(CreateDrawFilter(*MakeVix(-3, 1), rect, rect));
    EXPECT_FALSE(CreateDrawFilter(*MakeVix(4, 1), TRect{5, 5, 5, 50}, rect));
    EXPECT_FALSE(CreateDrawFilter(*MakeVix(4, 1), rect, TRect{}));
    // Flip with the centre flag: types 1..4 only.
    TTransitionParams centre;
    centre.flipCentre = true;
    auto flip = CreateDrawFilter(*MakeVix(16, 4, centre), rect, rect);
    auto beyond = CreateDrawFilter(*MakeVix(16, 5, centre), rect, rect);
    EXPECT_EQ(typeid(*flip), typeid(TOverturnEffect));
    // With the centre flag, type 4 still flips, while type 5 falls back to the cross-fade.
    EXPECT_EQ(typeid(*beyond), typeid(TAlphaFilter));
}

// Every class and type the table knows, and their reversed forms.
std::vector<std::pair<int, int>> AllForms() {
    // Classes 1..15 with types 1..8, and class 11 with types 1..16, make 14 × 8 + 16 = 128 pairs.
    std::vector<std::pair<int, int>> forms;
    for (int cls = 1; cls <= 15; ++cls)
        for (int type = 1; type <= (cls == 11 ? 16 : 8); ++type) forms.push_back({cls, type});
    return forms;
}

// Three hostile parameter sets: non-finite values, values far out of range, and zero or negative
// values. Every form must still be built, keep its soft edge within 0..64 px (the frame width),
// emit only finite vertices and drop no triangles.
TEST(AcceleratedTransition, HostileParametersGiveFiniteVertices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TTransitionParams bad[3];
    for (auto& p : bad) p = Soft(0.1f);
    bad[0].smoothLine = nan;
    bad[0].rollDiameter = inf;
    bad[0].broomOffset = nan;
    bad[0].rollCurving = nan;
    bad[0].flipCurving = inf;
    bad[0].swapDepth = nan;
    bad[0].swapWidth = -inf;
    bad[0].swapMaxAngle = nan;
    bad[1].smoothLine = 50;  // wider than the frame
    bad[1].broomOffset = -4;
    bad[1].centreX = -2000000000;
    bad[1].centreY = 2000000000;
    bad[1].rollDiameter = -3;
    bad[1].roll3D = true;
    bad[1].rollCurving = 1e30f;
    bad[2].smoothLine = -1;
    bad[2].mosaicDx = 0;
    bad[2].mosaicScale = 1 << 30;
    bad[2].swapDepth = -50;
    const TRect rect{0, 0, 64, 40};
    auto forms = AllForms();
    // Flip and swap forms are added here for types 1..4.
    for (int type = 1; type <= 4; ++type) forms.push_back({16, type}), forms.push_back({17, type});
    for (const auto& p : bad) {
        for (auto [cls, type] : forms) {
            auto f = CreateDrawFilter(*MakeVix(cls, type, p), rect, rect);
            ASSERT_TRUE(f);
            EXPECT_GE(f->smooth, 0);
            EXPECT_LE(f->smooth, 64);
            for (float t : {0.0f, 0.3f, 0.5f, 0.99f}) {
                for (const auto& tr : DrawAt(*f, t, rect))
                    for (const auto& v : tr.v)
                        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
                                    std::isfinite(v.value))
                            << cls << "/" << type;
            }
            EXPECT_EQ(f->DroppedTriangles(), 0) << cls << "/" << type;
        }
    }
}

// What the incoming slide covers at each pixel: the coverage of the slide drawn through the
// filter, or what the outgoing one leaves uncovered in the reversed forms.
CoverageImage IncomingAt(TDrawFilter& f, float p, const TRect& rect, const TRect& area) {
    CoverageImage img(area.Width(), area.Height());
    img.AddAll(DrawAt(f, p, area));
    // In reversed forms the outgoing slide is the one drawn through the filter, so the incoming
    // slide shows wherever the outgoing one does not cover.
    if (f.reverse)
        for (float& v : img.data) v = 1 - v;
    // Outside the output rectangle nothing of a transition shows.
    for (int y = 0; y < area.Height(); ++y)
        for (int x = 0; x < area.Width(); ++x)
            if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
                img.data[size_t(y) * area.Width() + x] = 0;
    return img;
}

// Transition rectangle and output differ in size, so the mapping is exercised too. At p = 0
// nothing of the incoming slide may show above 1/255. Over 20 steps no pixel may lose more than
// 2/255 of coverage, and at the end every output pixel must be covered to within 2/255.
TEST(AcceleratedTransition, RevealOnlyGrows) {
    const TRect area{0, 0, 72, 48};
    const TRect output{4, 2, 68, 46};
    for (float smooth : {0.0f, 0.15f}) {
        for (auto [cls, type] : AllForms()) {
            // The geometry is worked out on 128 × 88 and drawn into a 64 × 44 output inset in a 72
            // × 48 area.
            auto f = CreateDrawFilter(*MakeVix(cls, type, Soft(smooth)), TRect{0, 0, 128, 88}, output);
            ASSERT_TRUE(f);
            CoverageImage prev = IncomingAt(*f, 0, output, area);
            int atStart = 0;
            for (float v : prev.data) atStart += v > 1.0f / 255;
            EXPECT_EQ(atStart, 0) << cls << "/" << type << " shows the incoming slide at p = 0";
            for (int k = 1; k <= 20; ++k) {
                const float p = k / 20.0f;
                CoverageImage now = IncomingAt(*f, p, output, area);
                int shrunk = 0;
                for (size_t i = 0; i < now.data.size(); ++i)
                    if (now.data[i] + 2.0f / 255 < prev.data[i]) ++shrunk;
                EXPECT_EQ(shrunk, 0) << cls << "/" << type << " s " << smooth << " p " << p;
                prev = std::move(now);
            }
            // At the end the incoming slide covers the output rectangle (roll: all flat).
            int missing = 0;
            for (int y = output.top; y < output.bottom; ++y)
                for (int x = output.left; x < output.right; ++x)
                    missing += prev.At(x, y) < 1 - 2.0f / 255;
            EXPECT_EQ(missing, 0) << cls << "/" << type << " s " << smooth;
        }
    }
}

// Drawn over a 3 × 2 grid or over one tile, a frame rasterises the same: no seams.
TEST(AcceleratedTransition, MultiTileEqualsOneTile) {
    const TRect area{0, 0, 72, 48};
    for (auto [cls, type] : AllForms()) {
        auto f = CreateDrawFilter(*MakeVix(cls, type, Soft(0.2f)), area, area);
        for (float p : {0.3f, 0.7f}) {
            CoverageImage split(72, 48), one(72, 48);
            split.AddAll(DrawAt(*f, p, area));
            RecordingController single(area);
            // The same frame is drawn a second time into one tile over the whole area.
            one.AddAll(DrawAt(*f, p, area, &single));
            int differ = 0;
            for (size_t i = 0; i < one.data.size(); ++i)
                differ += std::fabs(one.data[i] - split.data[i]) > 2e-3f;
            // At most one pixel may differ by more than 0.002 between the two rasters.
            EXPECT_LE(differ, 1) << cls << "/" << type << " p " << p;
        }
    }
}

}  // namespace
}  // namespace vix

namespace vix {
namespace {

// Where the incoming slide first appears: the side of the frame holding the centroid of what it
// covers a quarter of the way through (signs against the frame's centre; 0: not checked).
TEST(AcceleratedTransition, IncomingAppearsOnTheNamedSide) {
    // The frame's centre is (48, 32).
    const TRect rect{0, 0, 96, 64};
    const struct {
        int cls, type;
        int sx, sy;
    } cases[] = {
        {9, 1, -1, 0},  {9, 2, 1, 0},   {9, 3, 0, -1},  {9, 4, 0, 1},    // wipes
        {10, 1, -1, -1}, {10, 2, 1, 1}, {10, 3, -1, 1}, {10, 4, 1, -1},  // diagonal wipes
        {3, 1, 1, -1},  {3, 2, -1, -1},                                  // clock and mirrored
        {12, 1, -1, 0}, {12, 2, 1, 0},  {12, 3, 0, -1}, {12, 4, 0, 1},   // push
        {13, 1, -1, 0}, {13, 4, 0, 1},                                   // slide over
        {14, 1, -1, 0}, {14, 2, 0, -1}, {14, 3, 1, 0},  {14, 4, 0, 1},   // straight roll
        {15, 1, -1, -1}, {15, 2, 1, -1}, {15, 3, 1, 1}, {15, 4, -1, 1},  // diagonal roll
        {11, 1, 1, 0},  {11, 2, 0, 1},  {11, 3, -1, 0}, {11, 4, 0, -1},  // broom
    };
    for (const auto& c : cases) {
        // A narrow 5% soft edge keeps the early coverage close to the side where the transition
        // starts.
        auto f = CreateDrawFilter(*MakeVix(c.cls, c.type, Soft(0.05f)), rect, rect);
        ASSERT_TRUE(f);
        const CoverageImage img = IncomingAt(*f, 0.25f, rect, rect);
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < rect.bottom; ++y)
            for (int x = 0; x < rect.right; ++x) {
                sum += img.At(x, y);
                sx += img.At(x, y) * (x + 0.5);
                sy += img.At(x, y) * (y + 0.5);
            }
        ASSERT_GT(sum, 0) << c.cls << "/" << c.type;
        const double dx = sx / sum - 48, dy = sy / sum - 32;
        // The centroid must lie more than 4 px horizontally, or 3 px vertically, from the centre
        // on the side named by the sign. For the left wipe 9/1 that means dx < −4.
        if (c.sx != 0) { EXPECT_GT(dx * c.sx, 4) << c.cls << "/" << c.type << " dx " << dx; }
        if (c.sy != 0) { EXPECT_GT(dy * c.sy, 3) << c.cls << "/" << c.type << " dy " << dy; }
    }
}

}  // namespace
}  // namespace vix

namespace vix {
namespace {

// Counts matches that may overlap, since each search restarts one character after the last hit.
// "aa" occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A memory log takes over as the global log. Type 9 of class 13 is drawn over three frames and a
// known type is built, yet the message must appear exactly once, and no other "no type" line may
// be written.
TEST(Factory, UnknownTypesAreLoggedOnceAsCrossFades) {
    auto log = MakeOwn<TMemLog>(false, "");
    TMemLog* lines = log.get();
    SetGlobalLog(std::move(log));
    const TRect rect{0, 0, 160, 96};
    FakeHost host;
    auto f = MakeVix(13, 9);
    for (double position : {100.0, 200.0, 300.0}) {
        f->position = position;
        DrawAcceleratedTransition(host, host.o, host.i, false, f.get());
    }
    auto known = CreateDrawFilter(*MakeVix(13, 2), rect, rect);
    const std::string text = lines->Contents();
    // The text is copied before the log is released, because lines points into the object that was
    // handed over. The global log is cleared before the checks so that later tests do not write
    // into it.
    SetGlobalLog(nullptr);
    EXPECT_EQ(Occurrences(text, "class 13 has no type 9"), 1u) << text;
    EXPECT_EQ(Occurrences(text, "no type"), 1u) << text;
    // Drawn as the cross-fade: one quad over the content at p × 255.
    ASSERT_FALSE(host.last.empty());
    for (const auto& t : host.last)
        for (const auto& v : t.v) EXPECT_NEAR(v.value, 0.3f * 255, 1e-3);
}

}  // namespace
}  // namespace vix
