// What the loader makes ready ahead for the software drawer. Pictures prepared at a level are
// drawn from it without any more work on the drawing thread. Transitions whose threshold map
// was built ahead draw exactly what a transition set up on its first frame draws, and a map
// built for another frame size or other settings is never used.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "render/soft/affinn_drawer.h"
#include "render/soft/gdi_effects.h"
#include "render/soft/transition_rig.h"
#include "render_test_util.h"

using namespace vix;
using namespace vix::test;

namespace {

constexpr int kW = 70, kH = 45;  // not whole cells on purpose

struct Effect {
    int cls, type;
};

// The clock both ways, the broom from every side and corner both ways, and one of every other
// threshold-map family.
std::vector<Effect> MapEffects() {
    std::vector<Effect> v = {{3, 1}, {3, 2}};
    for (int t = 1; t <= 16; ++t) v.push_back({11, t});
    for (Effect e : {Effect{1, 1}, {4, 1}, {5, 2}, {6, 1}, {7, 3}, {8, 2}, {9, 4}, {10, 1}})
        v.push_back(e);
    return v;
}

std::string Name(Effect e) {
    return "class " + std::to_string(e.cls) + " type " + std::to_string(e.type);
}

void Describe(TVixFilter& f, Effect e) {
    f.effectClass = e.cls;
    f.effectType = e.type;
    f.params.smoothLine = 0.1f;
    f.params.broomOffset = 0.2f;
    f.params.centreX = 40;
    f.params.centreY = 60;
    f.params.mosaicDx = 5;
    f.params.mosaicDy = 4;
    f.params.mosaicScale = 3;
    f.params.randomSeed = 1234;
}

const double kProgress[] = {0.0, 0.1, 0.3, 0.55, 0.8, 0.99};

// A two-slide show of one transition; `prepare` runs on the rig's filter before the first frame.
struct Show {
    Slide from, to;
    TTransitionRig rig{kW, kH};

    Show(Effect e, TImage* a, TImage* b) {
        from.shapes = {Picture(a, 0, 0)};
        to.shapes = {Picture(b, 0, 0)};
        Describe(rig.filter, e);
    }
    std::vector<decltype(TFrameBuffer::pixels)> Frames() {
        rig.Begin(from, to);
        std::vector<decltype(TFrameBuffer::pixels)> frames;
        for (double p : kProgress) frames.push_back(rig.At(p).pixels);
        return frames;
    }
};

class PreparedTransitions : public ::testing::Test {
protected:
    OwnPtr<TImage> a = NoisePicture(kW, kH, 31);
    OwnPtr<TImage> b = NoisePicture(kW, kH, 32);
};

}  // namespace

TEST_F(PreparedTransitions, PreparedDrawsWhatFreshDraws) {
    for (Effect e : MapEffects()) {
        Show fresh(e, a.get(), b.get());
        const auto expected = fresh.Frames();
        EXPECT_EQ(fresh.rig.drawer.TransitionMapsBuilt(), 1u) << Name(e);

        Show prepared(e, a.get(), b.get());
        prepared.rig.drawer.PrepareTransition(prepared.rig.filter);
        ASSERT_NE(dynamic_cast<TPreparedTransition*>(prepared.rig.filter.acceleratedFilter.get()),
                  nullptr)
            << Name(e);
        EXPECT_EQ(prepared.Frames(), expected) << Name(e);
        // The first frame took the map as it was: nothing was built while drawing.
        EXPECT_EQ(prepared.rig.drawer.TransitionMapsBuilt(), 0u) << Name(e);
    }
}

TEST_F(PreparedTransitions, PreparationForAnotherFrameOrSettingsIsRebuilt) {
    struct Change {
        const char* what;
        // Applied after the filter was prepared, before the transition is drawn.
        void (*apply)(Show&);
    };
    const Change changes[] = {
        {"transition size set afterwards",
         [](Show& s) { s.rig.drawer.SetTransitionSize(kW * 2, kH); }},
        {"smooth line changed", [](Show& s) { s.rig.filter.params.smoothLine = 0.2f; }},
        {"broom offset changed", [](Show& s) { s.rig.filter.params.broomOffset = 0.05f; }},
        {"centre moved", [](Show& s) { s.rig.filter.params.centreX = 10; }},
        {"mosaic reseeded", [](Show& s) { s.rig.filter.params.randomSeed = 99; }},
        {"type changed", [](Show& s) { ++s.rig.filter.effectType; }},
        {"slot taken by another drawer's object",
         [](Show& s) { s.rig.filter.acceleratedFilter = MakeOwn<TCommonObject>(); }},
    };
    for (Effect e : {Effect{3, 1}, Effect{11, 1}, Effect{11, 12}, Effect{4, 2}, Effect{1, 1}}) {
        for (const Change& c : changes) {
            SCOPED_TRACE(Name(e) + ", " + c.what);
            Show prepared(e, a.get(), b.get());
            prepared.rig.drawer.PrepareTransition(prepared.rig.filter);
            c.apply(prepared);
            Show fresh(e, a.get(), b.get());
            c.apply(fresh);
            EXPECT_EQ(prepared.Frames(), fresh.Frames());
            // Built on the first frame, as the fresh one was.
            EXPECT_EQ(prepared.rig.drawer.TransitionMapsBuilt(),
                      fresh.rig.drawer.TransitionMapsBuilt());
        }
    }
    // A filter prepared by a drawer of another size is rebuilt by this one.
    for (Effect e : {Effect{3, 2}, Effect{11, 5}}) {
        SCOPED_TRACE(Name(e) + ", prepared for another output");
        TTransitionRig other(kW + 9, kH - 5);
        Describe(other.filter, e);
        Show prepared(e, a.get(), b.get());
        other.drawer.PrepareTransition(prepared.rig.filter);
        Show fresh(e, a.get(), b.get());
        EXPECT_EQ(prepared.Frames(), fresh.Frames());
        EXPECT_EQ(prepared.rig.drawer.TransitionMapsBuilt(), 1u);
    }
}

TEST_F(PreparedTransitions, PreparingAgainForTheSameFrameKeepsTheMap) {
    Show show({11, 3}, a.get(), b.get());
    TDeviceDrawer& drawer = show.rig.drawer;
    drawer.PrepareTransition(show.rig.filter);
    const TCommonObject* first = show.rig.filter.acceleratedFilter.get();
    drawer.PrepareTransition(show.rig.filter);
    EXPECT_EQ(show.rig.filter.acceleratedFilter.get(), first);
    // Effects without a map leave the slot alone.
    TVixFilter fade;
    Describe(fade, {2, 1});
    drawer.PrepareTransition(fade);
    EXPECT_EQ(fade.acceleratedFilter, nullptr);
}

TEST_F(PreparedTransitions, PreparedOnAnotherThreadWhileTransitionsAreDrawn) {
    // The engine draws one transition while the loader prepares the next slide's.
    Show running({3, 1}, a.get(), b.get());
    running.rig.Begin(running.from, running.to);
    std::vector<TVixFilter> next(6);
    for (size_t i = 0; i < next.size(); ++i) Describe(next[i], {11, int(i) + 1});
    std::thread loader([&] {
        for (TVixFilter& f : next) running.rig.drawer.PrepareTransition(f);
    });
    for (int i = 0; i < 40; ++i) running.rig.At(i / 40.0);
    loader.join();
    // Each map built meanwhile draws what a fresh transition draws.
    for (size_t i = 0; i < next.size(); ++i) {
        Effect e{11, int(i) + 1};
        Show prepared(e, a.get(), b.get());
        prepared.rig.filter.acceleratedFilter = std::move(next[i].acceleratedFilter);
        Show fresh(e, a.get(), b.get());
        EXPECT_EQ(prepared.Frames(), fresh.Frames()) << Name(e);
        EXPECT_EQ(prepared.rig.drawer.TransitionMapsBuilt(), 0u) << Name(e);
    }
}

TEST(PreparedImages, PreparedOnAnotherThreadWhileOthersAreDrawn) {
    auto drawer = MakeDrawer(kW, kH);
    // Four times the frame: drawn to cover it, a picture is sampled from level 1.
    OwnPtr<TImage> shown = NoisePicture(4 * kW, 4 * kH, 41);
    OwnPtr<TImage> next = NoisePicture(4 * kW, 4 * kH, 42);
    TCoverPictureItem slide;
    slide.Cover(shown.get(), kW, kH);
    DrawFrame(*drawer, slide);
    std::thread loader([&] {
        ImageDrawParams p;
        for (int level = 0; level <= 4; ++level) {
            p.level = level;
            drawer->PrepareImage(next.get(), p);
            // Levels of the picture being drawn, from its own store.
            drawer->PrepareImage(shown.get(), p);
        }
    });
    for (int i = 0; i < 30; ++i) {
        slide.zoom = i % 2 ? 0.5 : 1;  // levels 2 and 1 by turns
        DrawFrame(*drawer, slide);
    }
    loader.join();

    const uint64_t made = next->Store()->BitmapsMade();
    TCoverPictureItem nextSlide;
    nextSlide.Cover(next.get(), kW, kH);
    DrawFrame(*drawer, nextSlide);
    EXPECT_EQ(next->Store()->BitmapsMade(), made);
    // And it looks as the same picture drawn without preparation.
    OwnPtr<TImage> same = NoisePicture(4 * kW, 4 * kH, 42);
    TCoverPictureItem sameSlide;
    sameSlide.Cover(same.get(), kW, kH);
    auto fresh = MakeDrawer(kW, kH);
    DrawFrame(*fresh, sameSlide);
    EXPECT_EQ(drawer->Window().pixels, fresh->Window().pixels);
    EXPECT_GT(same->Store()->BitmapsMade(), 0u);
}
