/*
 * Puts every transition class and type the software path handles through a two-slide show drawn by
 * a transition rig at chosen progress values. The tests check start and end frames against each
 * picture drawn alone, that the revealed area only grows, and that a frame does not depend on the
 * steps taken to reach it. They also cover held and unknown transitions, reuse of the incoming
 * surface, mosaic seeding, fade half-frame hysteresis, the S-curve table and equal frames at each
 * SIMD level. Show fixes every parameter and calls Begin in its constructor, so At can be called
 * right away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "render/soft/affinn_drawer.h"
#include "render/soft/gdi_effects.h"
#include "render/soft/transition_rig.h"
#include "render_test_util.h"

using namespace vix;
using namespace vix::test;

namespace {

// Neither size is a multiple of 8, so the last column and row of 8-pixel cells are partial.
constexpr int kW = 70, kH = 45;  // not whole cells on purpose

struct EffectCase {
    int cls, type;
};

// Every class and type the software path knows, forward and reversed forms.
std::vector<EffectCase> AllCases() {
    std::vector<EffectCase> v;
    auto add = [&](int cls, std::initializer_list<int> types) {
        for (int t : types) v.push_back({cls, t});
    };
    add(1, {1});
    add(2, {1});
    add(3, {1, 2});
    add(4, {1, 2});
    add(5, {1, 2});
    add(6, {1, 2});
    for (int c : {7, 8, 9, 10, 12, 13}) add(c, {1, 2, 3, 4});
    // Class 11 has sixteen types, the most of any class.
    add(11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    add(14, {1, 2, 3, 4, 5, 6, 7, 8});
    add(15, {1, 2, 3, 4, 5, 6, 7, 8});
    add(16, {1});
    add(17, {1});
    add(18, {1});
    return v;
}

std::string Name(const EffectCase& c) {
    return "class " + std::to_string(c.cls) + " type " + std::to_string(c.type);
}

// Draws a show of two slides through one transition.
struct Show {
    Slide from, to;
    TTransitionRig rig{kW, kH};
    TVixFilter& filter = rig.filter;

    Show(const EffectCase& c, TImage* a, TImage* b) {
        from.shapes = {Picture(a, 0, 0)};
        to.shapes = {Picture(b, 0, 0)};
        filter.effectClass = c.cls;
        filter.effectType = c.type;
        filter.params.smoothLine = 0.1f;
        filter.params.broomOffset = 0.2f;
        filter.params.rollDiameter = 0.15f;
        filter.params.centreX = 40;
        filter.params.centreY = 60;
        filter.params.mosaicDx = 5;
        filter.params.mosaicDy = 4;
        filter.params.mosaicScale = 3;
        filter.params.randomSeed = 1234;
        rig.Begin(from, to);
    }
    // Returns a reference to the rig's frame buffer, which the next At overwrites, so a frame that
    // must outlive another call is copied first.
    const auto& At(double p, bool hold = false) { return rig.At(p, hold).pixels; }
};

// The reference frame: the picture drawn at the origin by a fresh drawer with no transition.
decltype(TFrameBuffer::pixels) Alone(TImage* picture) {
    Slide s;
    s.shapes = {Picture(picture, 0, 0)};
    auto d = MakeDrawer(kW, kH);
    DrawFrame(*d, s);
    return d->Window().pixels;
}

class TransitionEffects : public ::testing::Test {
protected:
    OwnPtr<TImage> a = NoisePicture(kW, kH, 21);
    OwnPtr<TImage> b = NoisePicture(kW, kH, 22);
    OwnPtr<TImage> black = MakePicture(kW, kH, [](int, int) { return 0xFF000000u; });
    OwnPtr<TImage> white = MakePicture(kW, kH, [](int, int) { return 0xFFFFFFFFu; });
};

}  // namespace

TEST_F(TransitionEffects, StartShowsOutgoingEndShowsIncoming) {
    auto outgoing = Alone(a.get()), incoming = Alone(b.get());
    for (const EffectCase& c : AllCases()) {
        Show show(c, a.get(), b.get());
        EXPECT_EQ(show.At(0), outgoing) << Name(c);
        // A middle frame is drawn so the end frame is reached from partway through, not straight
        // from the start.
        show.At(0.5);
        EXPECT_EQ(show.At(1), incoming) << Name(c);
    }
}

TEST_F(TransitionEffects, RevealOnlyGrows) {
    for (const EffectCase& c : AllCases()) {
        // From black to white, any non-black pixel shows something of the incoming slide.
        Show show(c, black.get(), white.get());
        auto last = show.At(0);
        for (uint32_t p : last) ASSERT_EQ(p, 0xFF000000u) << Name(c);
        size_t lastCount = 0;
        for (double p = 0.05; p < 1.0; p += 0.05) {
            const auto& now = show.At(p);
            size_t count = 0;
            for (size_t i = 0; i < now.size(); ++i) {
                bool shown = now[i] != 0xFF000000u;
                count += shown;
                // Once a pixel shows anything of the incoming slide it keeps doing so.
                ASSERT_TRUE(shown || last[i] == 0xFF000000u) << Name(c) << " p=" << p << " i=" << i;
            }
            // The count of revealed pixels never falls from one 0.05 step to the next.
            EXPECT_GE(count, lastCount) << Name(c) << " p=" << p;
            last = now;
            lastCount = count;
        }
        EXPECT_GT(lastCount, 0u) << Name(c);
    }
}

TEST_F(TransitionEffects, SteppingEqualsGoingStraightThere) {
    for (const EffectCase& c : AllCases()) {
        Show stepped(c, a.get(), b.get());
        // The stepped show then jumps to 0.7 and back to 0.3; both frames must equal those of a
        // show drawn at that progress first.
        for (double p : {0.0, 0.2, 0.35, 0.5}) stepped.At(p);
        Show straight(c, a.get(), b.get());
        ASSERT_EQ(stepped.At(0.7), straight.At(0.7)) << Name(c);
        // And back: the reversed direction of travel is handled too.
        ASSERT_EQ(stepped.At(0.3), Show(c, a.get(), b.get()).At(0.3)) << Name(c);
    }
}

TEST_F(TransitionEffects, HeldAndUnknownTransitions) {
    auto outgoing = Alone(a.get()), incoming = Alone(b.get());
    Show held({4, 2}, a.get(), b.get());
    // With hold set, the outgoing frame stays in place at both 0.5 and 0.7.
    EXPECT_EQ(held.At(0.5, true), outgoing);
    EXPECT_EQ(held.At(0.7, true), outgoing);
    // None of these pairs appears in AllCases; each one cuts straight to the incoming slide.
    for (EffectCase cut : {EffectCase{4, 5}, EffectCase{0, 1}, EffectCase{19, 1}, EffectCase{9, 9}}) {
        Show show(cut, a.get(), b.get());
        EXPECT_EQ(show.At(0.5), incoming) << Name(cut);
    }
}

TEST_F(TransitionEffects, NextTransitionReusesTheIncomingSurface) {
    auto c = MakePicture(kW, kH, [](int x, int y) { return 0xFF000000u | uint32_t(x * y); });
    Show show({2, 1}, a.get(), b.get());
    show.At(0.5);
    show.At(1.0);  // b alone
    Slide third;
    third.shapes = {Picture(c.get(), 0, 0)};
    TVixFilter next;
    next.effectClass = 2;
    next.duration = 1000;
    next.position = 300;
    TRootItem root;
    root.items = {&show.to, &third, nullptr};
    root.transition = &next;
    show.rig.drawer.DrawItem(root);
    // Only the new slide is rasterised: the outgoing one is still in its surface.
    int cells = ((kW + 7) / 8) * ((kH + 7) / 8);
    EXPECT_EQ(show.rig.drawer.Stats().cellsRasterised, cells);
}

TEST_F(TransitionEffects, MosaicFollowsTheTransitionSeed) {
    EffectCase mosaic{1, 1};
    Show first(mosaic, a.get(), b.get()), second(mosaic, a.get(), b.get());
    EXPECT_EQ(first.At(0.5), second.At(0.5));
    Show other(mosaic, a.get(), b.get());
    other.filter.params.randomSeed = 99;
    EXPECT_NE(other.At(0.5), first.At(0.5));
    // Blocks of 0 and a scale of 0 (shows with default transitions off) still run.
    Show zero(mosaic, a.get(), b.get());
    // The mosaic block sizes and scale are all zero; drawing must still run, and progress 0 must
    // still show the outgoing picture.
    zero.filter.params.mosaicDx = zero.filter.params.mosaicDy = zero.filter.params.mosaicScale = 0;
    zero.At(0.5);
    EXPECT_EQ(zero.At(0), Alone(a.get()));
}

TEST_F(TransitionEffects, FadeHalfFramesSwitchWithHysteresis) {
    Show show({2, 1}, a.get(), b.get());
    std::vector<int> heights;
    // Records the height of the first presented rectangle each frame, or 0 when none is presented.
    show.rig.drawer.onPresent = [&](const TFrameBuffer&, const std::vector<TRect>& rects) {
        heights.push_back(rects.empty() ? 0 : rects.front().Height());
    };
    auto frameKind = [&](double p) {
        heights.clear();
        show.At(p);
        // -1 means no frame was presented at all.
        return heights.empty() ? -1 : heights.back();
    };
    double p = 0.1;
    // The first frame sets a previous progress for the step sizes that follow.
    frameKind(p);
    // Progress steps of 2.56/256 per frame: half frames (one row per rectangle).
    for (int i = 0; i < 3; ++i) frameKind(p += 0.01);
    EXPECT_EQ(frameKind(p += 0.01), 1);
    // Steps of 18/256 lie between the thresholds: nothing flips.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frameKind(p += 18.0 / 256), 1) << i;
    // Steps above 22/256 turn full blends on, and 18/256 keeps them on.
    frameKind(p += 30.0 / 256);
    EXPECT_EQ(frameKind(p += 30.0 / 256), 8);
    EXPECT_EQ(frameKind(p += 18.0 / 256), 8);
}

TEST(EffectGenerator, TypeLettersAndSCurve) {
    EXPECT_EQ(TEffectGenerator::TypeLetter(0), '0');
    EXPECT_EQ(TEffectGenerator::TypeLetter(8), '8');
    // Types 0 to 8 are digits and later ones letters from 'a', so 16 gives 'h'.
    EXPECT_EQ(TEffectGenerator::TypeLetter(9), 'a');
    EXPECT_EQ(TEffectGenerator::TypeLetter(16), 'h');
    const uint8_t* s = SCurve();
    for (int i = 0; i < 256; ++i) {
        // A quadratic ease-in up to 127, mirrored above it: 64 gives 32 and 192 gives 255-3969/128
        // = 224.
        int expect = i < 128 ? i * i / 128 : 255 - (255 - i) * (255 - i) / 128;
        ASSERT_EQ(s[i], expect) << i;
        if (i) { ASSERT_GE(s[i], s[i - 1]); }
    }
}

TEST_F(TransitionEffects, SimdLevelsGiveTheSameFrames) {
    // Zoomed and turned pictures (bilinear), a soft-edged map and a cross-fade, per level.
    auto render = [&](TSimdLevel level) {
        SetSimdLevel(level);
        std::vector<uint32_t> all;
        for (EffectCase c : {EffectCase{2, 1}, EffectCase{4, 2}, EffectCase{11, 3}}) {
            Show show(c, a.get(), b.get());
            show.from.shapes[0] = Picture(a.get(), -3, 2, 1.37f, 0.2f, 70);
            show.to.shapes[0] = Picture(b.get(), 5, -4, 0.83f, -0.1f);
            for (double p : {0.2, 0.45, 0.8}) {
                const auto& w = show.At(p);
                all.insert(all.end(), w.begin(), w.end());
            }
        }
        return all;
    };
    // The level is restored by hand here, since this test uses no LevelGuard.
    TSimdLevel saved = ActiveSimdLevel();
    auto reference = render(TSimdLevel::Scalar);
    for (TSimdLevel level : {TSimdLevel::SSE2, TSimdLevel::AVX2})
        if (level <= DetectedSimdLevel()) { EXPECT_EQ(render(level), reference) << SimdLevelName(level); }
    SetSimdLevel(saved);
}

// Push and slide over from the top and from the bottom: a quarter in, the incoming slide fills
// the quarter of the rows on its own side and nothing else.
TEST_F(TransitionEffects, VerticalPushAndSlideEnterFromTheirSide) {
    const struct {
        EffectCase c;
        bool fromTop;
    } cases[] = {{{12, 3}, true}, {{12, 4}, false}, {{13, 3}, true}, {{13, 4}, false}};
    for (const auto& k : cases) {
        Show show(k.c, black.get(), white.get());
        const auto& px = show.At(0.25);
        int firstWhite = kH, lastWhite = -1;
        for (int y = 0; y < kH; ++y)
            if (px[size_t(y) * kW + kW / 2] == 0xFFFFFFFFu) {
                firstWhite = std::min(firstWhite, y);
                lastWhite = y;
            }
        const int rows = lastWhite - firstWhite + 1;
        // kH/4 is 11, and a row either way is allowed.
        EXPECT_NEAR(rows, kH / 4, 1) << Name(k.c);
        if (k.fromTop) {
            // Entering from the top, the white band starts at row 0; from the bottom, it ends at
            // row 44.
            EXPECT_EQ(firstWhite, 0) << Name(k.c);
        } else {
            EXPECT_EQ(lastWhite, kH - 1) << Name(k.c);
        }
    }
}
