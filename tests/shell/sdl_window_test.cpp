#include "shell/sdl/sdl_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "render/draw_interface.h"
#include "support/fake_application.h"

namespace vix {
namespace {

// A frame of one colour: a box over the whole output.
struct TFillItem : TDrawItem {
    TFillItem(uint32_t argb, int w, int h) : argb(argb), w(w), h(h) {}
    void Draw(TDeviceDrawer& d) override {
        BoxDrawParams p;
        p.width = w;
        p.height = h;
        p.colour1 = p.colour2 = argb;
        d.DrawBox({0, 0, 0}, {0, 0}, p, {0, 1, 0}, {1, 0, 0});
    }
    uint32_t argb;
    int w, h;
};

// The window surface's pixel as 0xRRGGBB.
uint32_t SurfacePixel(uint32_t windowId, int x, int y) {
    SDL_Window* w = SDL_GetWindowFromID(windowId);
    SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr;
    if (!s) return 0xDEADu;
    uint32_t px = 0;
    SDL_LockSurface(s);
    SDL_ConvertPixels(
        1, 1, s->format->format,
        static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel, s->pitch,
        SDL_PIXELFORMAT_ARGB8888, &px, 4);
    SDL_UnlockSurface(s);
    return px & 0xFFFFFFu;
}

void DrawFill(TVixDrawController& owner, uint32_t argb) {
    TFillItem fill(argb, 64, 48);
    TRootItem root;
    root.items = {&fill};
    owner.Drawer()->SetContentRect({0, 0, 64, 48});
    owner.Draw(root);
}

// SDL's dummy video driver, asked for by name (as the tests' environment does).
class SDLWindow : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        video = std::make_unique<TSDLVideo>();
        ASSERT_TRUE(video->Started()) << video->Failure();
    }
    std::unique_ptr<TSDLVideo> video;
};

TEST_F(SDLWindow, AllocationMakesAHiddenWindowAndPresentsThroughTheBuffer) {
    test::TFakeApplication app;
    TSDLWindowAllocator windows(app, 77, "test");
    int presents = 0;
    app.AddHandler(77, [&](TCommonObject*, int32_t, TCommonObject*) {
        ++presents;
        windows.Window().Update(windows.Buffer(), false);
    });
    TVixDrawController owner(windows.Callback(), {});
    ASSERT_TRUE(owner.Allocate(TWindowKind::Framed, {64, 48}, true));
    ASSERT_TRUE(windows.Window().Exists());
    EXPECT_FALSE(windows.Window().Visible());
    EXPECT_EQ(owner.OutputSize(), (TPixelSize{64, 48}));
    EXPECT_FALSE(owner.AccelerationAllowed());
    EXPECT_EQ(owner.Poll() & (kDrawReady | kDrawActive), kDrawReady | kDrawActive);

    DrawFill(owner, 0xFFFF0000u);
    // The buffer has waited since it was made: the first frame's showing copies it all, so this
    // present posts nothing, and a hidden window takes no pixels.
    EXPECT_EQ(app.Deliver(), 0u);
    windows.Window().Update(windows.Buffer(), false);
    EXPECT_FALSE(windows.Buffer().Waiting().empty());
    windows.Window().Show();
    windows.Window().Update(windows.Buffer(), true);
    EXPECT_TRUE(windows.Buffer().Waiting().empty());
    EXPECT_EQ(SurfacePixel(windows.Window().Id(), 30, 20), 0xFF0000u);

    // Later frames post once per batch and reach the surface on the main thread's update.
    DrawFill(owner, 0xFF00FF00u);
    DrawFill(owner, 0xFF0000FFu);
    EXPECT_EQ(app.Deliver(), 1u);
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(SurfacePixel(windows.Window().Id(), 30, 20), 0x0000FFu);
    DrawFill(owner, 0xFF00FF00u);
    EXPECT_EQ(app.Deliver(), 1u);
    EXPECT_EQ(SurfacePixel(windows.Window().Id(), 63, 47), 0x00FF00u);
}

// A lost device is made again without a new window; with no window a re-allocation fails.
TEST_F(SDLWindow, ReallocationKeepsTheWindow) {
    test::TFakeApplication app;
    TSDLWindowAllocator windows(app, 1, "test");
    bool accel = false;
    TPixelSize size{40, 30};
    OwnPtr<TDrawController> controller;
    OwnPtr<TDeviceDrawer> drawer;
    TVixDrawController owner(windows.Callback(), {});
    TAllocation again{owner, controller, drawer, true, accel, TWindowKind::Framed, size};
    EXPECT_FALSE(windows.Allocate(again)) << "no window was made yet";
    TAllocation first{owner, controller, drawer, false, accel, TWindowKind::Borderless, size};
    ASSERT_TRUE(windows.Allocate(first));
    const uint32_t id = windows.Window().Id();
    TDeviceDrawer* before = drawer.get();
    size = {999, 999};
    ASSERT_TRUE(windows.Allocate(again));
    EXPECT_EQ(windows.Window().Id(), id);
    EXPECT_NE(drawer.get(), before);
    EXPECT_EQ(size, (TPixelSize{40, 30})) << "the window's size, not the asked one";
    EXPECT_EQ(controller->ClientSize(), (TPixelSize{40, 30}));
    controller = nullptr;
}

// A window that changes size (the full-screen key, a sizeable border) gets a drawer of its new
// size at the engine's next poll, which then says the device was reinitialised once; the pixels
// shown stay until the next frame.
TEST_F(SDLWindow, SizeChangeReallocatesAtTheNewSizeOnTheNextPoll) {
    test::TFakeApplication app;
    TSDLWindowAllocator windows(app, 5, "test");
    TVixDrawController owner(windows.Callback(), {});
    ASSERT_TRUE(owner.Allocate(TWindowKind::Framed, {64, 48}, false));
    EXPECT_EQ(owner.Poll() & kDrawReinitialised, 0u);
    DrawFill(owner, 0xFFFF0000u);
    TDeviceDrawer* before = owner.Drawer();

    windows.ClientSizeChanged({96, 72});
    const uint32_t status = owner.Poll();
    EXPECT_EQ(status & (kDrawReady | kDrawReinitialised | kDrawRepaint | kDrawDeviceLost),
              kDrawReady | kDrawReinitialised | kDrawRepaint);
    EXPECT_NE(owner.Drawer(), before);
    EXPECT_EQ(owner.OutputSize(), (TPixelSize{96, 72}));
    EXPECT_EQ(windows.Buffer().Width(), 96);
    EXPECT_EQ(owner.Poll() & (kDrawReinitialised | kDrawDeviceLost), 0u) << "said once";

    // Back to the first size; a size of zero (a minimised window) changes nothing.
    windows.ClientSizeChanged({64, 48});
    EXPECT_NE(owner.Poll() & kDrawReinitialised, 0u);
    EXPECT_EQ(owner.OutputSize(), (TPixelSize{64, 48}));
    windows.ClientSizeChanged({0, 0});
    EXPECT_EQ(owner.Poll() & (kDrawReinitialised | kDrawDeviceLost), 0u);
    EXPECT_EQ(owner.OutputSize(), (TPixelSize{64, 48}));
}

// The full-screen key's way there and back; a window that got no frame shows black.
TEST_F(SDLWindow, FullScreenTogglesAndAnEmptyWindowShowsBlack) {
    TSDLShowWindow none;
    EXPECT_FALSE(none.ToggleFullScreen());
    EXPECT_FALSE(none.FullScreen());

    for (TWindowKind kind : {TWindowKind::Framed, TWindowKind::FullScreen}) {
        TSDLShowWindow w;
        ASSERT_TRUE(w.Create(kind, {64, 48}, {}, "test")) << w.Failure();
        const bool started = kind == TWindowKind::FullScreen;
        EXPECT_EQ(w.FullScreen(), started);
        ASSERT_TRUE(w.ToggleFullScreen()) << w.Failure();
        EXPECT_EQ(w.FullScreen(), !started);
        ASSERT_TRUE(w.ToggleFullScreen()) << w.Failure();
        EXPECT_EQ(w.FullScreen(), started);
    }

    TSDLShowWindow w;
    ASSERT_TRUE(w.Create(TWindowKind::Framed, {64, 48}, {}, "test"));
    SDL_Surface* s = SDL_GetWindowSurface(SDL_GetWindowFromID(w.Id()));
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
    w.ShowBlack();
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(SurfacePixel(w.Id(), 0, 0), 0u);
    EXPECT_EQ(SurfacePixel(w.Id(), 63, 47), 0u);
}

}  // namespace
}  // namespace vix
