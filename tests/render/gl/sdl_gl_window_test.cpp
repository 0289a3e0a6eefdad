// The OpenGL drawer on an SDL window's context: a software rasteriser counts as no device unless
// allowed. Needs an X server with GLX (ctest runs it under xvfb-run); without one it skips.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "render/gl/gl_drawer.h"
#include "shell/sdl/sdl_gl_context.h"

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
