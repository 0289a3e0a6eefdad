// An event source without a platform: wake-ups and close requests only. For tests and the
// headless render mode.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "shell/event_source.h"

namespace vix {

class THeadlessEventSource : public TEventSource {
public:
    TLoopEvent WaitEvent(uint32_t timeoutMs) override;
    void Wake() override;
    // Any thread: queues a window message (its `native` must outlive the delivery) or a close
    // request from "the desktop".
    void PushMessage(const TWindowMessage& message);
    void PushCloseRequest();

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_woken = false;
    std::deque<TLoopEvent> m_events;
    TLoopEvent m_current;
};

}  // namespace vix
