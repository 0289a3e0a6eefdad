// What the application loop needs from the platform: one blocking wait for the next event of the
// main thread, and a wake-up any thread may trigger. SDL implements it in sdl/, tests use the
// headless one.
#pragma once

#include <cstdint>

namespace vix {

// A window message handed to hooks. `native` points at the platform's own event record (an
// SDL_Event for the SDL source) and is valid only during the dispatch.
struct TWindowMessage {
    uint32_t window = 0;   // platform window id; 0: the application itself
    uint32_t message = 0;  // platform event type
    const void* native = nullptr;
};

struct TLoopEvent {
    enum class Kind {
        Timeout,       // the wait time passed
        Wake,          // Wake() was called (one event however often it was called meanwhile)
        CloseRequest,  // the desktop asked the program to close
        Message,       // a platform event for the windows (see `message`)
    };
    Kind kind = Kind::Timeout;
    TWindowMessage message;
};

class TEventSource {
public:
    static constexpr uint32_t kInfinite = UINT32_MAX;
    virtual ~TEventSource() = default;

    // Main thread only. Waits up to `timeoutMs` (kInfinite: no limit, 0: only what is there).
    // The returned message stays valid until the next call.
    virtual TLoopEvent WaitEvent(uint32_t timeoutMs) = 0;
    // Any thread, never blocks. Calls made before the Wake event is returned coalesce into it.
    virtual void Wake() = 0;
};

}  // namespace vix
