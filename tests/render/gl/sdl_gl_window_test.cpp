// The OpenGL drawer on an SDL window's context: a software rasteriser counts as no device unless
// allowed; device errors hand the window to the software drawer. Needs an X server with GLX
// (ctest runs it under xvfb-run); without one it skips.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "render/gl/gl_drawer.h"
#include "shell/sdl/sdl_gl_context.h"
#include "shell/sdl/sdl_window.h"
#include "support/fake_application.h"
#include "support/pictures.h"

using namespace vix;

namespace {

class SdlGLWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
        window = SDL_CreateWindow("gl", 0, 0, 120, 90, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
        if (!window) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
    }
    void TearDown() override {
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    std::unique_ptr<TGLDrawer> Drawer(bool allowSoftware, std::string& reason) {
        auto made = TSdlGLContext::Create(window, reason);
        if (!made) return nullptr;
        context = made.get();  // the drawer owns it
        TGLDrawer::Options options;
        options.allowSoftwareRenderer = allowSoftware;
        return TGLDrawer::Create(std::move(made), options, reason);
    }
    SDL_Window* window = nullptr;
    TSdlGLContext* context = nullptr;
};

}  // namespace

TEST_F(SdlGLWindow, ASoftwareRasteriserCountsAsNoDeviceUnlessAllowed) {
    std::string reason;
    auto allowed = Drawer(true, reason);
    ASSERT_TRUE(allowed) << reason;
    const std::string renderer = allowed->RendererName();
    allowed.reset();
    if (renderer.find("llvmpipe") == std::string::npos && renderer.find("softpipe") == std::string::npos)
        GTEST_SKIP() << "a graphics device: " << renderer;
    reason.clear();
    EXPECT_FALSE(Drawer(false, reason));
    EXPECT_NE(reason.find(renderer), std::string::npos) << reason;
}

TEST(SdlGLFallBack, OutOfMemoryErrorsHandTheShowToTheSoftwareDrawerWithOneLogLine) {
    TSDLVideo video;
    if (!video.Started()) GTEST_SKIP() << "no video: " << video.Failure();
    std::vector<std::string> lines;
    auto* log = new TLog;
    log->SetSink([&](const std::u16string& line) { lines.push_back(ToUtf8(line)); });
    SetGlobalLog(OwnPtr<TLog>(log));
    struct RestoreLog {
        ~RestoreLog() { SetGlobalLog(MakeOwn<TLog>()); }
    } restoreLog;
    auto openGLLines = [&] {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("OpenGL") != std::string::npos;
        });
    };

    // The pictures outlive the drawers that cache them.
    OwnPtr<TImage> first = test::MakePicture(20, 20, [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 12) << 16 | uint32_t(y * 12);
    });
    OwnPtr<TImage> second =
        test::MakePicture(16, 16, [](int x, int) { return x % 2 ? 0xFFFFFFFFu : 0xFF0000FFu; });
    TGLFaults faults;
    test::TFakeApplication app;
    TSDLWindowAllocator windows(app, 77, "gl");
    windows.SetDrawerChoice(true, false);
    TVixDrawController owner(windows.Callback(), {});
    ASSERT_TRUE(owner.Allocate(TWindowKind::Framed, {64, 48}, true));
    if (!windows.DrawsWithGL()) GTEST_SKIP() << "no OpenGL window";
    auto* gl = dynamic_cast<TGLDrawer*>(owner.Drawer());
    ASSERT_TRUE(gl);

    struct Pictures : TDrawItem {
        std::vector<TImage*> shown;
        void Draw(TDeviceDrawer& d) override {
            for (size_t i = 0; i < shown.size(); ++i)
                d.DrawImage(shown[i], {float(4 + 24 * i), 4, 0}, ImageDrawParams{}, {0, 1, 0}, {1, 0, 0}, {0, 0});
        }
    } slide;
    auto frame = [&] {
        const uint32_t status = owner.Poll();
        if (!owner.Drawer()) return status;
        owner.Drawer()->SetContentRect({0, 0, 64, 48});
        TRootItem root;
        root.items = {&slide, nullptr};
        owner.Draw(root);
        return status;
    };

    slide.shown = {first.get()};
    frame();
    // One refusal with a texture to give up: the retry succeeds and OpenGL keeps drawing.
    faults.failTextures = 1;
    gl->SetFaults(&faults);
    slide.shown = {second.get()};
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(faults.failTextures, 0);
    EXPECT_TRUE(windows.DrawsWithGL());
    EXPECT_EQ(openGLLines(), 0);

    // Three refusals with nothing left to give up (the first one, after the eviction found
    // nothing, is already an error): software takes over for good.
    gl->ReleaseImage(first.get());
    gl->ReleaseImage(second.get());
    faults.failTextures = 3;
    slide.shown = {first.get(), second.get()};
    uint32_t status = 0;
    for (int i = 0; i < 4; ++i) status = frame();
    EXPECT_FALSE(windows.DrawsWithGL());
    EXPECT_TRUE(dynamic_cast<TAffinnDrawer*>(owner.Drawer()));
    EXPECT_EQ(status & (kDrawReady | kDrawDeviceLost), uint32_t(kDrawReady));
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_EQ(openGLLines(), 1) << all;
}
