/*
 * Checks the drawer's frame protocol using a recording drawer and an Item that logs each Draw into
 * the drawer's call list. An outer DrawItem brackets a whole frame, while nested calls only add
 * item stages. Failures still unwind depth and run AfterDraw, and TRootItem routes its first two
 * items through a transition. It also checks border bands, present areas, the two opacity-to-alpha
 * conversions and filter progress.
 */
#include <gtest/gtest.h>

#include <limits>

#include "base/exceptions.h"
#include "render/recording_drawer.h"

using namespace vix;

namespace {
// An item that records its own drawing and draws its children through the drawer.
struct Item : TDrawItem {
    std::string name;
    std::vector<Item*> children;
    int afterDraws = 0;
    bool fail = false;
    explicit Item(std::string n) : name(std::move(n)) {}
    void Draw(TDeviceDrawer& d) override {
        // The cast requires every drawer passed in to be a TRecordingDrawer, so the item's line
        // lands between the drawer's own stage lines.
        static_cast<TRecordingDrawer&>(d).calls.push_back("draw " + name);
        // The throw comes after the line is logged, so a failing item still shows as drawn in the
        // trace.
        if (fail) throw EStreamError("broken item");
        for (Item* c : children) d.DrawItem(*c);
    }
    void AfterDraw(TDeviceDrawer&) override { ++afterDraws; }
};

using Calls = std::vector<std::string>;
}  // namespace

TEST(DrawInterface, NestedDrawItemDoesNotBeginOrPresentAFrame) {
    TRecordingDrawer d;
    Item parent("parent"), child("child");
    parent.children = {&child};
    d.DrawItem(parent);
    // Only the outer call opens and presents the frame; the child adds just one "stage 1" before
    // and one "stage 2" after its line, nested inside the parent's pair.
    EXPECT_EQ(d.calls, (Calls{"BeginFrame", "stage 0", "stage 1", "draw parent", "stage 1",
                              "draw child", "stage 2", "stage 2", "stage 3", "EndFrame",
                              "Present"}));
    // AfterDraw runs only for the item handed to the outermost DrawItem.
    EXPECT_EQ(parent.afterDraws, 1);
    EXPECT_EQ(child.afterDraws, 0);
    EXPECT_EQ(d.Depth(), 0);
}

TEST(DrawInterface, FailuresKeepDepthAndAfterDraw) {
    TRecordingDrawer d;
    Item item("x");
    d.failOn = "Present";
    EXPECT_THROW(d.DrawItem(item), EStreamError);
    EXPECT_EQ(item.afterDraws, 1);  // still reached
    EXPECT_EQ(d.Depth(), 0);
    item.fail = true;
    EXPECT_THROW(d.DrawItem(item), EStreamError);
    EXPECT_EQ(d.Depth(), 0);

    TRecordingDrawer unset;
    unset.onDrawStage = nullptr;
    item.fail = false;
    EXPECT_THROW(unset.DrawItem(item), EAbort);  // onDrawStage must be set
    EXPECT_EQ(unset.Depth(), 0);
}

TEST(DrawInterface, RootComposition) {
    TRecordingDrawer d;
    Item out("out"), in("in"), overlay("overlay");
    TVixFilter filter;
    TRootItem root;
    root.items = {&out, &in, nullptr, &overlay};
    root.transition = &filter;
    root.sharpenAmount = 50;
    root.Draw(d);
    // With a transition, out and in go to one DrawTransition call and get no lines of their own.
    // The null entry ends that group, so only overlay is drawn inside the frame. The whole frame
    // sits between BeginSharpen and EndSharpen because sharpenAmount is non-zero.
    EXPECT_EQ(d.calls, (Calls{"BeginSharpen", "DrawTransition", "BeginFrame", "stage 0",
                              "stage 1", "draw overlay", "stage 2", "stage 3", "EndFrame",
                              "Present", "EndSharpen"}));

    // Without a transition every item is drawn in order; a failing item is swallowed.
    d.calls.clear();
    root.transition = nullptr;
    root.sharpenAmount = 0;
    out.fail = true;
    root.Draw(d);
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "draw out"), 1);
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "draw in"), 0);  // the frame is cut short

    // Redraw: item 1 is skipped while the transition is held.
    out.fail = false;
    root.hold = true;
    in.changed = true;
    // hold wins even though transition is null by now: a changed item 1 asks for no redraw until
    // hold is cleared.
    EXPECT_FALSE(root.NeedsRedraw());
    root.hold = false;
    EXPECT_TRUE(root.NeedsRedraw());
}

TEST(DrawInterface, BordersAndRectangles) {
    TRecordingDrawer d;
    d.AttachWindow(nullptr, TRect{0, 0, 100, 50}, false);
    EXPECT_TRUE(d.ready);
    EXPECT_EQ(d.ContentRect(), (TRect{0, 0, 100, 50}));  // empty content: the output
    // Windows order keeps red in the low byte, so 0x0000FF appears as FFFF0000 in the calls below.
    d.FillBorders(TColor3::FromWindows(0x0000FF));        // red
    // Content equal to the output: only the one-pixel frame around it.
    EXPECT_EQ(d.calls, (Calls{"FillRect FFFF0000 -1,-1,101,0", "FillRect FFFF0000 -1,0,0,50",
                              "FillRect FFFF0000 100,0,101,50", "FillRect FFFF0000 -1,50,101,51"}));
    d.calls.clear();
    d.SetContentRect(TRect{10, 0, 90, 50});
    d.FillBorders(TColor3{});
    EXPECT_EQ(d.calls.size(), 4u);
    // The left band now reaches the content's left edge at x = 10.
    EXPECT_EQ(d.calls[1], "FillRect FF000000 -1,0,10,50");

    d.SetPresentArea(TRect{}, 0, 7);
    // An empty present area falls back to the whole output.
    EXPECT_EQ(d.PresentSourceRect(), (TRect{0, 0, 100, 50}));
    EXPECT_EQ(d.PresentTargetSize().x, 100);
    d.AttachWindow(nullptr, TRect{}, false);
    // Attaching an empty rectangle clears ready.
    EXPECT_FALSE(d.ready);
    d.SetShift({0, 0.5f});
    EXPECT_TRUE(d.ShiftSet());
    TRect r{1, 2, 3, 4};
    EXPECT_TRUE(d.AdjustFrameRect(r, 0, 0));
    EXPECT_EQ(r, (TRect{1, 2, 3, 4}));
}

TEST(DrawInterface, OpacityAndFilterProgress) {
    struct Case {
        float opacity;
        uint8_t soft, accel;
    };
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Where 255 × percentage has a fraction the two may differ by one: 50 gives 127.5, software
    // 127 and accelerated 128; 0.2 gives 0.51, 0 against 1; yet 30 (76.5) gives 76 in both.
    for (Case c : {Case{0, 0, 0}, {100, 255, 255}, {50, 127, 128}, {-5, 0, 0}, {150, 255, 255},
                   {10, 25, 26}, {30, 76, 76}, {0.2f, 0, 1}, {99.9f, 254, 255},
                   // Out of range and broken values: NaN is transparent, the rest clamps.
                   {kNaN, 0, 0}, {-kNaN, 0, 0}, {kInf, 255, 255}, {-kInf, 0, 0},
                   {-0.0f, 0, 0}, {-1e30f, 0, 0}, {1e30f, 255, 255}, {100.5f, 255, 255}})
    {
        EXPECT_EQ(SoftwareAlpha(c.opacity), c.soft) << c.opacity;
        EXPECT_EQ(AcceleratedAlpha(c.opacity), c.accel) << c.opacity;
    }
    TVixFilter f;
    f.position = 500;
    EXPECT_EQ(f.Progress(), 0);  // no duration
    f.duration = 2000;
    // Progress is position over duration: 500 / 2000 = 0.25.
    EXPECT_EQ(f.Progress(), 0.25);
    // FromWindows reverses the byte order and Opaque sets alpha to FF.
    EXPECT_EQ(TColor3::FromWindows(0x00112233).Opaque(), 0xFF332211u);
}
