/*
 * Serves events from a mutex-guarded queue filled by PushMessage and PushCloseRequest, plus a wake
 * flag set by Wake; every producer notifies the condition variable that WaitEvent blocks on.
 */
#include "shell/headless/headless_event_source.h"

#include <chrono>

namespace vix {

TLoopEvent THeadlessEventSource::WaitEvent(uint32_t timeoutMs) {
    std::unique_lock lock(m_lock);
    auto ready = [&] { return m_woken || !m_events.empty(); };
    if (timeoutMs == kInfinite)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return TLoopEvent{};
    // A pending wake is returned before any queued event, and clearing the flag merges all Wake
    // calls made since into this one event.
    if (m_woken) {
        m_woken = false;
        return TLoopEvent{TLoopEvent::Kind::Wake, {}};
    }
    m_current = m_events.front();
    m_events.pop_front();
    return m_current;
}

void THeadlessEventSource::Wake() {
    {
        std::lock_guard lock(m_lock);
        m_woken = true;
    }
    m_cond.notify_all();
}

void THeadlessEventSource::PushMessage(const TWindowMessage& message) {
    {
        std::lock_guard lock(m_lock);
        m_events.push_back(TLoopEvent{TLoopEvent::Kind::Message, message});
    }
    m_cond.notify_all();
}

void THeadlessEventSource::PushCloseRequest() {
    {
        std::lock_guard lock(m_lock);
        m_events.push_back(TLoopEvent{TLoopEvent::Kind::CloseRequest, {}});
    }
    m_cond.notify_all();
}

}  // namespace vix
