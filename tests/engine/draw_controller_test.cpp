/*
 * Tests for the draw controller that asks a window-side allocator for a native controller and
 * drawer and re-allocates them when the device is lost. The allocator is a callback here, built by
 * FakeAllocator over a shared Rig that records every call and decides each re-allocation's
 * outcome. The fake controller reports its status and size from the Rig, records each root it is
 * asked to draw, and notes when it is destroyed after its drawer. Poll must re-allocate a lost
 * device at most three times per call and try again on the next poll while the loss lasts.
 */
#include "engine/draw_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exceptions.h"
#include "render/recording_drawer.h"

namespace vix {
namespace {

// What the fake window side does on each re-allocation.
enum class Outcome { Cured, StillLost, Fails, FailsAndFrees };

// State that the test, the allocator callback and the fakes it creates all share.
struct Rig {
    uint32_t status = kDrawReady;   // what the current fake controller reports
    std::vector<Outcome> outcomes;  // one per re-allocation; the last one repeats
    int allocations = 0;
    int reallocations = 0;
    int controllersMade = 0;
    TPixelSize clientSize{800, 600};
    std::vector<TRootItem*> drawn;
    bool drawerGone = false;
    // Set when a controller is destroyed after its drawer.
    bool controllerOutlivedDrawer = false;
};

class TFakeDrawer : public TRecordingDrawer {
public:
    explicit TFakeDrawer(Rig& rig) : m_rig(rig) {}
    ~TFakeDrawer() override { m_rig.drawerGone = true; }

private:
    Rig& m_rig;
};

class TFakeController : public TDrawController {
public:
    explicit TFakeController(Rig& rig) : m_rig(rig) { ++rig.controllersMade; }
    ~TFakeController() override {
        if (m_rig.drawerGone) m_rig.controllerOutlivedDrawer = true;
    }
    uint32_t Status() override { return m_rig.status; }
    TPixelSize ClientSize() override { return m_rig.clientSize; }
    void Draw(TRootItem& root) override { m_rig.drawn.push_back(&root); }

private:
    Rig& m_rig;
};

// A first allocation always succeeds as Cured. Re-allocation number i takes outcomes[i], and past
// the end the last one repeats. With {StillLost, StillLost, Cured}, re-allocations 0 and 1 stay
// lost and every later one is cured.
TAllocatorCallback FakeAllocator(Rig& rig) {
    return [&rig](TAllocation& a) {
        Outcome outcome = Outcome::Cured;
        if (!a.reallocation) {
            ++rig.allocations;
        } else {
            const size_t i = size_t(rig.reallocations++);
            outcome = rig.outcomes.empty() ? Outcome::Cured
                                           : rig.outcomes[std::min(i, rig.outcomes.size() - 1)];
        }
        // The window side drops both objects and fails, so afterwards there is no controller at
        // all.
        if (outcome == Outcome::FailsAndFrees) {
            a.drawController.reset();
            a.drawer.reset();
            return false;
        }
        if (outcome == Outcome::Fails) return false;
        a.drawController = MakeOwn<TFakeController>(rig);
        a.drawer = MakeOwn<TFakeDrawer>(rig);
        // A fresh drawer is alive again, so a later destruction order is judged against this one.
        rig.drawerGone = false;
        rig.status =
            outcome == Outcome::StillLost ? kDrawDeviceLost : kDrawReady | kDrawReinitialised;
        return true;
    };
}

// A successful re-allocation that stays lost is retried until three calls in one poll; a failed
// one is not retried in that poll. After a failure that frees the controller the status is 0, and
// with no controller there is nothing to retry on the next poll.
TEST(DrawController, LostDeviceIsReallocatedWithinOnePollAndBounded) {
    struct Case {
        std::string name;
        uint32_t status;
        std::vector<Outcome> outcomes;
        uint32_t wantStatus;
        int wantReallocations;
    };
    const uint32_t lost = kDrawDeviceLost;
    const std::vector<Case> cases = {
        {"not lost: no allocator call", kDrawReady | kDrawActive, {}, kDrawReady | kDrawActive, 0},
        {"lost, the allocator cures it",
         lost,
         {Outcome::Cured},
         kDrawReady | kDrawReinitialised,
         1},
        {"lost twice, then cured",
         lost,
         {Outcome::StillLost, Outcome::StillLost, Outcome::Cured},
         kDrawReady | kDrawReinitialised,
         3},
        {"allocation succeeds but the device stays lost", lost, {Outcome::StillLost}, lost, 3},
        {"allocation fails: tried once, still lost", lost, {Outcome::Fails}, lost, 1},
        {"allocation fails and frees the controller", lost, {Outcome::FailsAndFrees}, 0, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        TVixDrawController dc(FakeAllocator(rig), nullptr);
        // The first allocation is always cured; status and outcomes are set only afterwards, so
        // the case governs only re-allocations.
        ASSERT_TRUE(dc.Allocate(TWindowKind::Framed, {640, 480}, true)) << c.name;
        rig.status = c.status;
        rig.outcomes = c.outcomes;
        EXPECT_EQ(dc.Poll(), c.wantStatus) << c.name;
        EXPECT_EQ(rig.reallocations, c.wantReallocations) << c.name;
        // The next poll starts afresh: a loss that was not cured is tried again.
        const int before = rig.reallocations;
        dc.Poll();
        const bool stillLost = (c.wantStatus & kDrawDeviceLost) != 0;
        EXPECT_EQ(rig.reallocations > before, stillLost) << c.name;
    }
}

// Before any allocation, Poll reports 0, the output size is the default and Draw reaches no
// controller.
TEST(DrawController, WithoutAControllerNothingIsAskedOrDrawn) {
    Rig rig;
    TVixDrawController dc(FakeAllocator(rig), nullptr);
    EXPECT_EQ(dc.Poll(), 0u);
    EXPECT_EQ(dc.OutputSize(), TVixDrawController::kDefaultOutputSize);
    TRootItem root;
    dc.Draw(root);
    EXPECT_EQ(rig.reallocations, 0);
    EXPECT_TRUE(rig.drawn.empty());
}

// Full screen takes the display's size when a display query is given and keeps the request when
// not; other kinds keep the request. The allocator fails on purpose, so only what the controller
// stored from the request is checked.
TEST(DrawController, AllocateStoresTheRequestAndFullScreenTakesTheScreenSize) {
    struct Case {
        TWindowKind kind;
        TPixelSize requested;
        bool withDisplay;
        TPixelSize wantSize;
    };
    for (const Case& c : std::vector<Case>{
             {TWindowKind::FullScreen, {640, 480}, true, {2560, 1440}},
             {TWindowKind::FullScreen, {640, 480}, false, {640, 480}},
             {TWindowKind::Framed, {1024, 768}, true, {1024, 768}},
             {TWindowKind::Borderless, {300, 200}, true, {300, 200}},
         }) {
        TPixelSize seen;
        bool seenAcceleration = false;
        int calls = 0;
        TVixDrawController dc(
            [&](TAllocation& a) {
                ++calls;
                EXPECT_FALSE(a.reallocation);
                EXPECT_EQ(&a.owner, &dc);
                EXPECT_EQ(a.windowKind, c.kind);
                seen = a.size;
                seenAcceleration = a.accelerationAllowed;
                // The controller must keep the lowered flag, which the later check on
                // AccelerationAllowed shows.
                a.accelerationAllowed = false;  // the window side may lower it
                return false;
            },
            c.withDisplay ? TDisplayQuery([] {
                return TPixelSize{2560, 1440};
            })
                          : nullptr);
        EXPECT_FALSE(dc.Allocate(c.kind, c.requested, true));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, c.wantSize);
        EXPECT_TRUE(seenAcceleration);
        EXPECT_FALSE(dc.AccelerationAllowed());
        EXPECT_EQ(dc.RequestedSize(), c.wantSize);
        EXPECT_EQ(dc.WindowKind(), c.kind);
    }
}

// The output size is the window controller's client size, 800 by 600, not the requested 640 by
// 480.
TEST(DrawController, FramesAndSizesComeFromTheWindowsController) {
    Rig rig;
    TVixDrawController dc(FakeAllocator(rig), nullptr);
    ASSERT_TRUE(dc.Allocate(TWindowKind::Framed, {640, 480}, false));
    EXPECT_EQ(rig.allocations, 1);
    EXPECT_EQ(dc.OutputSize(), (TPixelSize{800, 600}));
    TRootItem root;
    dc.Draw(root);
    ASSERT_EQ(rig.drawn.size(), 1u);
    EXPECT_EQ(rig.drawn[0], &root);
}

// Destroying the controller must free the native controller while its drawer still exists.
TEST(DrawController, FreesTheControllerBeforeItsDrawer) {
    Rig rig;
    {
        OwnPtr<TVixDrawController> dc = MakeOwn<TVixDrawController>(FakeAllocator(rig), nullptr);
        ASSERT_TRUE(dc->Allocate(TWindowKind::Framed, {640, 480}, false));
    }
    EXPECT_TRUE(rig.drawerGone);
    EXPECT_FALSE(rig.controllerOutlivedDrawer);
}

// A null allocator raises EAbort from the constructor.
TEST(DrawController, ConstructionWithoutAnAllocatorIsAnAssertion) {
    EXPECT_THROW(TVixDrawController(nullptr, nullptr), EAbort);
}

}  // namespace
}  // namespace vix
