// The SDL event loop of the main thread. Only wake-ups travel through SDL (one registered event
// type, at most one in SDL's queue at a time); payloads stay in the application's own queue.
#pragma once

#include <SDL.h>

#include <atomic>

#include "shell/event_source.h"

namespace vix {

class TSDLEventSource : public TEventSource {
public:
    // Main thread. Initialises SDL's event subsystem (with SDL's own signal handlers off: signals
    // are TSignalWatch's); throws EOSError-like TCommonException when SDL fails.
    TSDLEventSource();
    ~TSDLEventSource() override;

    TLoopEvent WaitEvent(uint32_t timeoutMs) override;
    void Wake() override;

private:
    SDL_Event m_event{};
    uint32_t m_wakeType = 0;
    std::atomic<bool> m_wakePending{false};
};

}  // namespace vix
