#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "shell/application.h"
#include "shell/multi_timer.h"
#include "shell/sdl/dialog_window.h"
#include "shell/sdl/sdl_event_source.h"

namespace vix {
namespace {

using namespace std::chrono_literals;

uint32_t WindowTitled(const char* title) {
    for (uint32_t id = 1; id < 256; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id); w && std::strcmp(SDL_GetWindowTitle(w), title) == 0) return id;
    return 0;
}

// The error box waits inside the application's loop: a notification posted from another thread
// while it is up arrives, and only then does its key (Return for OK, Esc) close it.
TEST(ErrorDialog, WaitsInTheLoopUntilItsKeyCloses) {
    for (SDL_Keycode key : {SDLK_RETURN, SDLK_ESCAPE}) {
        TSDLEventSource source;
        TMultiTimer timer;
        TKyApplication app(source, &timer);
        const int32_t channel = app.NewEventNumber();
        int delivered = 0;
        app.AddHandler(channel, [&](TCommonObject*, int32_t, TCommonObject*) {
            ++delivered;
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.windowID = WindowTitled("Slideshow Error");
            e.key.keysym.sym = key;
            ASSERT_NE(e.key.windowID, 0u) << "no window of its own";
            SDL_PushEvent(&e);
        });
        std::thread poster([&] {
            std::this_thread::sleep_for(50ms);
            app.Post(channel, nullptr);
        });
        const bool shown = RunErrorDialog(app, nullptr, "Slideshow Error", "/nowhere/x.png: Permission denied");
        poster.join();
        EXPECT_TRUE(shown);
        EXPECT_EQ(delivered, 1) << "key " << key;
    }
}

}  // namespace
}  // namespace vix
