// A worker thread with its own event queue: the loop body (Step) drains the queue and does the
// thread's periodic work until the thread is terminated.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/object.h"
#include "base/threads.h"
#include "tasks/thread_event_list.h"

namespace vix {

class TVixThread : public TThread {
public:
    TVixThread();
    ~TVixThread() override;

    // The queue lives as long as the thread object; closed once the thread is terminated or its
    // body ended (so senders never wait on a dead consumer).
    TThreadEventList& Queue() { return *m_queue; }

    // Starts the system thread; Running() tells whether that worked and the body has not ended.
    bool Start();
    bool Running() const { return m_running.load(); }
    // Any thread: closes the queue, then asks the body to end.
    void Terminate() override;
    // Terminate, then wait for the body to end without limit. Not from the thread itself.
    void Stop();

protected:
    // On the worker thread, in this order: OnStart; Step while not terminated; OnStop (also after
    // an exception from OnStart or Step, which then ends the thread and is reported).
    void Execute() final;
    virtual void OnStart() {}
    // Exceptions from OnStop are swallowed. The base clears the running flag.
    virtual void OnStop();
    // One iteration of the loop body; drains the queue first as a rule.
    virtual void Step() = 0;
    // Worker thread, for the queue's events: set `handled` to keep listeners from seeing it.
    virtual void HandleEvent(TThreadEventList& queue, int32_t code, bool& handled,
                             TCommonObject* payload) {}

    // Worker thread: sleeps until something is queued, the thread is terminated, or the time
    // passed (ms). Returns at once when woken since the last call.
    void WaitForWork(uint32_t milliseconds);

    // Ends the thread and waits for it; subclasses whose Step uses their own members call this
    // (or Stop) in their Cleanup before releasing them.
    void Cleanup() override;

private:
    class TWakingQueue;
    OwnPtr<TThreadEventList> m_queue;
    TEvent m_wake;
    std::atomic<bool> m_running{false};
};

}  // namespace vix
