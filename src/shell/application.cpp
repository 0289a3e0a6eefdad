/*
 * Implements the main-thread event loop and the worker-to-main notification channel. The
 * constructor registers the one live instance in a global atomic. Run waits on the event source
 * until the timer's next deadline, routes each event through HandleEvent and then ticks the timer.
 * Post queues notifications under m_queueLock and wakes the source; a Wake event drains the queue
 * on the main thread. After the loop ends, kApplicationEnds is dispatched and Finalise keeps
 * delivering while pending objects remain, then closes the channel so later posts only free their
 * payloads.
 */
#include "shell/application.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/exceptions.h"
#include "base/log.h"

namespace vix {

// Compare-exchange in the constructor and destructor makes a second instance an assertion and lets
// a destructor clear only its own registration.
static std::atomic<TKyApplication*> g_application{nullptr};

TKyApplication::TKyApplication(TEventSource& source, TMultiTimer* timer)
    : m_source(source), m_timer(timer ? timer : &TMultiTimer::Instance()),
      m_mainThread(std::this_thread::get_id()) {
    TKyApplication* none = nullptr;
    VIX_ASSERT(g_application.compare_exchange_strong(none, this),
               "A second TKyApplication was created");
    MarkMainThread();
}

TKyApplication::~TKyApplication() {
    // Marks the channel finalised first, so a post racing with destruction frees its payload
    // instead of queueing into this object.
    CloseChannel();
    TKyApplication* self = this;
    g_application.compare_exchange_strong(self, nullptr);
}

TKyApplication* TKyApplication::Instance() { return g_application.load(); }

void TKyApplication::AssertMainThread(const char* what) const {
    VIX_ASSERT(std::this_thread::get_id() == m_mainThread,
               std::string("TKyApplication.") + what + " off the main thread");
}

void TKyApplication::Post(int32_t number, PayloadPtr payload) {
    {
        std::lock_guard lock(m_queueLock);
        // The finalised check shares its lock with CloseChannel's swap, so a payload either lands
        // before the swap (and CloseChannel frees it) or sees the flag; none stays queued.
        if (m_finalised.load()) return;  // `payload` is freed on the way out
        m_queue.push_back({number, payload.release()});
    }
    // Woken outside the lock; the main thread then sees the entry when it drains the queue.
    m_source.Wake();
}

bool TKyApplication::Send(int32_t number, TCommonObject* payload) {
    AssertMainThread("Send");
    Dispatch(this, number, payload);
    return true;
}

int TKyApplication::DeliverNotifications() {
    int count = 0;
    // One entry is popped per pass under the lock and dispatched without it, so handlers may Post;
    // entries they add are delivered in this same call.
    for (;;) {
        Notification n;
        {
            std::lock_guard lock(m_queueLock);
            if (m_queue.empty()) return count;
            n = m_queue.front();
            m_queue.pop_front();
        }
        PayloadPtr owned(n.payload);  // freed after the handlers, also when one throws
        Dispatch(this, n.number, n.payload);
        ++count;
    }
}

void TKyApplication::HandleEvent(const TLoopEvent& ev) {
    switch (ev.kind) {
    case TLoopEvent::Kind::Timeout:
        break;
    case TLoopEvent::Kind::Wake:
        DeliverNotifications();
        break;
    case TLoopEvent::Kind::CloseRequest:
        m_closeRequested.store(true);
        break;
    case TLoopEvent::Kind::Message:
        m_hooks.Process(ev.message);
        break;
    }
    // The exchange consumes the request, so one RequestClose triggers one close decision even if
    // the flag was set while another event was handled.
    if (m_closeRequested.exchange(false)) {
        if (OnCloseRequest)
            OnCloseRequest();
        else
            Terminate();
    }
}

void TKyApplication::ProcessMessages() {
    AssertMainThread("ProcessMessages");
    while (!IsTerminated()) {
        try {
            // A zero wait returns Timeout once nothing is waiting, which ends this non-blocking
            // drain.
            TLoopEvent ev = m_source.WaitEvent(0);
            if (ev.kind == TLoopEvent::Kind::Timeout) break;
            HandleEvent(ev);
        } catch (const std::exception& e) {
            HandleException(e);
        }
    }
}

int TKyApplication::Run() {
    AssertMainThread("Run");
    while (!IsTerminated()) {
        try {
            // Waiting at most until the timer's next deadline means Tick still fires due callbacks
            // when no event arrives.
            TLoopEvent ev = m_source.WaitEvent(m_timer->NextWaitMs());
            HandleEvent(ev);
            m_timer->Tick();
        } catch (const std::exception& e) {
            HandleException(e);
        }
    }
    Dispatch(this, kApplicationEnds, nullptr);
    Finalise();
    return ExitCode();
}

void TKyApplication::Terminate() {
    m_quit.store(true);
    m_source.Wake();
}

void TKyApplication::RequestClose() {
    m_closeRequested.store(true);
    m_source.Wake();
}

void TKyApplication::AddPendingObject(const void* object) {
    std::lock_guard lock(m_pendingLock);
    m_pending.insert(object);
}

void TKyApplication::RemovePendingObject(const void* object) {
    std::lock_guard lock(m_pendingLock);
    auto it = m_pending.find(object);
    if (it != m_pending.end()) m_pending.erase(it);
}

void TKyApplication::Finalise(uint32_t limitMs) {
    // A second call, for example from the destructor after Run, does nothing.
    if (m_finalised.load()) return;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        bool pending;
        {
            std::lock_guard lock(m_pendingLock);
            pending = !m_pending.empty();
        }
        // Delivered after the check: what a pending object posted before leaving still arrives.
        DeliverNotifications();
        if (!pending) break;
        auto spent = std::chrono::steady_clock::now() - start;
        if (spent >= std::chrono::milliseconds(limitMs)) {
            // Something never finished: ending now beats hanging at exit.
            ReportAssertion("TKyApplication: pending objects did not finish within " +
                                std::to_string(limitMs) + " ms",
                            __FILE__, __LINE__, false);
            // _Exit skips destructors and atexit handlers, so objects still working cannot block
            // the exit.
            std::_Exit(ExitCode());
        }
        // Polls every 100 ms; with the 30000 ms default that is about 300 rounds before giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    CloseChannel();
}

void TKyApplication::CloseChannel() {
    std::deque<Notification> late;
    {
        std::lock_guard lock(m_queueLock);
        m_finalised.store(true);
        late.swap(m_queue);
    }
    // Raced in after the last delivery: nobody will handle them now.
    for (auto& n : late) FreePayload(n.payload);
}

void TKyApplication::HandleException(const std::exception& e) {
    // EAbort is dropped silently; everything else goes to ReportException.
    if (dynamic_cast<const EAbort*>(&e)) return;  // already reported
    ReportException(e);
}

void TKyApplication::HandlerFailed(int32_t number, const std::exception& e) { HandleException(e); }

}  // namespace vix
