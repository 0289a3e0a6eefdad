/*
 * Runs the main thread's SDL event loop. The constructor starts SDL's event subsystem and reserves
 * one user event type used only as a wake-up. WaitEvent blocks, polls or waits with a timeout,
 * then sorts the event into Wake, CloseRequest or a window Message whose payload points at the
 * member m_event, so a message is valid only until the next WaitEvent. Wake may run on other
 * threads and pushes a wake-up only when m_wakePending was clear.
 */
#include "shell/sdl/sdl_event_source.h"

#include <algorithm>
#include <string>

#include "base/exceptions.h"

namespace vix {

TSDLEventSource::TSDLEventSource() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        throw TCommonException(std::string("SDL events: ") + SDL_GetError());
    // SDL_RegisterEvents returns (Uint32)-1 when no user event types are left.
    m_wakeType = SDL_RegisterEvents(1);
    if (m_wakeType == static_cast<uint32_t>(-1)) {
        // The destructor does not run when the constructor throws, so the subsystem is stopped
        // here.
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        throw TCommonException("SDL events: no user event type left");
    }
}

TSDLEventSource::~TSDLEventSource() { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

// Events not tied to a window, and any type not listed, give window id 0.
static uint32_t WindowOf(const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
    }
}

TLoopEvent TSDLEventSource::WaitEvent(uint32_t timeoutMs) {
    TLoopEvent ev;
    int got;
    if (timeoutMs == kInfinite)
        got = SDL_WaitEvent(&m_event);
    else if (timeoutMs == 0)
        got = SDL_PollEvent(&m_event);
    else
        got = SDL_WaitEventTimeout(&m_event, static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX)));
    if (!got) return ev;  // timeout (or an SDL error, handled like one)
    if (m_event.type == m_wakeType) {
        // Cleared before the caller drains, so a post made meanwhile pushes a fresh wake-up.
        m_wakePending.store(false);
        ev.kind = TLoopEvent::Kind::Wake;
    } else if (m_event.type == SDL_QUIT) {
        ev.kind = TLoopEvent::Kind::CloseRequest;
    } else {
        ev.kind = TLoopEvent::Kind::Message;
        ev.message = TWindowMessage{WindowOf(m_event), m_event.type, &m_event};
    }
    return ev;
}

void TSDLEventSource::Wake() {
    // exchange returns the old flag: when a wake-up is already queued, the caller's drain will see
    // this post as well.
    if (m_wakePending.exchange(true)) return;
    SDL_Event e{};
    e.type = m_wakeType;
    // SDL_PushEvent is thread-safe. A full queue drops it: allow the next Wake to try again.
    if (SDL_PushEvent(&e) != 1) m_wakePending.store(false);
}

}  // namespace vix
