// The event queue of a worker thread: other threads post or send numbered events with payloads;
// the worker drains them in arrival order on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>

#include "base/object.h"
#include "base/threads.h"
#include "tasks/event_list.h"

namespace vix {

// One queued event. Counted: the queue holds one reference, a sender a second one while it waits.
// The payload of a posted item belongs to the item; the payload of a sent item stays the
// sender's and is never freed here.
class TMessageItem : public TCommonRefObject {
public:
    TMessageItem(int32_t code, TCommonObject* payload, bool sent);
    ~TMessageItem() override;

    int32_t Code() const { return m_code; }
    TCommonObject* Payload() const { return m_payload; }
    // Only for sent items (nullptr otherwise): signalled once handled or dropped.
    TEvent* Completion() const { return m_completion.get(); }
    bool Dispatched() const { return m_dispatched.load(); }
    void MarkDispatched() { m_dispatched.store(true); }
    // Gives the payload up without freeing it.
    TCommonObject* DetachPayload() { return std::exchange(m_payload, nullptr); }

private:
    int32_t m_code;
    TCommonObject* m_payload;
    bool m_ownsPayload;
    OwnPtr<TEvent> m_completion;
    std::atomic<bool> m_dispatched{false};
};

// Thread rules: Post and Close from any thread; Send from any thread but the consumer's (an
// assertion); Drain only on the consumer's thread. The lock is held only while the list changes,
// never during a handler, so handlers may post to any queue, their own included.
class TThreadEventList : public TPostingEventList {
public:
    // Runs first for every event (exceptions are swallowed); listeners registered for the code
    // (TEventList) run only when it leaves `handled` false.
    using THandler = std::function<void(TThreadEventList& queue, int32_t code, bool& handled,
                                        TCommonObject* payload)>;

    explicit TThreadEventList(THandler handler = {});
    ~TThreadEventList() override;

    // Set before the queue is used.
    void SetHandler(THandler handler) { m_handler = std::move(handler); }
    // The thread that drains; Send from it is an assertion. Default: none recorded.
    void SetConsumerThread(std::thread::id id) { m_consumer.store(id); }

    // Open queue: appended at the end, owned by the queue. Closed: the payload is freed at once.
    void Post(int32_t code, PayloadPtr payload) override;
    // Waits without limit until the consumer handled the event (true) or the queue was closed
    // before that (false, also at once when already closed).
    bool Send(int32_t code, TCommonObject* payload) override;
    // Handles queued events in arrival order until the queue is empty or closed.
    void Drain();
    // Handles only the queued events with this code, in order; the others stay queued, in
    // order (a consumer waiting on one producer must not act on the rest meanwhile).
    void DrainOnly(int32_t code);
    // Releases every waiting sender, frees the queued posted payloads, refuses all later events.
    void Close();
    bool IsClosed();
    size_t Count();

protected:
    // Called with the lock held after an event was queued (kind 0 post, 1 send); overrides may
    // wake the consumer but must not block or touch the queue.
    virtual void Wake(int kind) {}
    void Cleanup() override;

private:
    void DispatchEvent(int32_t code, TCommonObject* payload);
    bool Append(TMessageItem* item, int kind);

    THandler m_handler;
    TSafeCriticalSection m_lock;
    std::deque<TMessageItem*> m_items;  // each holds the queue's reference
    bool m_closed = false;
    std::atomic<std::thread::id> m_consumer{};
};

}  // namespace vix
