// Numbered-event registries and the posting interface shared by the application (main thread)
// and the worker queues. Declared here, low in the tree, so that worker code in any subsystem
// can post to the application without knowing it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/object.h"
#include "base/threads.h"

namespace vix {

// Gives up an event payload: counted objects lose one reference, others are freed.
void FreePayload(TCommonObject* payload);

struct PayloadDeleter {
    void operator()(TCommonObject* p) const { FreePayload(p); }
};
// An owned event payload (counted or not). Posting moves it into the queue.
using PayloadPtr = std::unique_ptr<TCommonObject, PayloadDeleter>;

template <class T, class... Args>
PayloadPtr MakePayload(Args&&... args) {
    return PayloadPtr(new T(std::forward<Args>(args)...));
}

// Handler of a numbered event. The payload is borrowed for the call.
using TEventHandler =
    std::function<void(TCommonObject* sender, int32_t number, TCommonObject* payload)>;

// Identifies one registration for RemoveHandler.
struct THandlerId {
    int32_t number = 0;
    uint64_t serial = 0;
    explicit operator bool() const { return serial != 0; }
};

// Handlers registered per event number. Thread-safe: the lock is held only while the chains
// change or are read, never while a handler runs, so handlers may add or remove handlers
// (their own included) and post events.
class TEventList : public TCommonObject {
public:
    static constexpr int kMaxBuckets = 4096;
    // First number handed out by NewEventNumber; numbers below are fixed codes.
    static constexpr int32_t kFirstFreeNumber = 0x10000;

    // buckets: 1 to 4096 (clamped).
    explicit TEventList(int buckets = kMaxBuckets);
    ~TEventList() override;

    // A number unique within this list.
    int32_t NewEventNumber();
    THandlerId AddHandler(int32_t number, TEventHandler handler);
    // False when the registration is not (or no longer) there.
    bool RemoveHandler(THandlerId id);
    bool HasHandlers(int32_t number);

    // Runs the handlers of `number`, oldest registration first; one removed meanwhile (also by an
    // earlier handler of the same dispatch) is skipped. A handler that throws is reported through
    // HandlerFailed and the others still run. Returns how many handlers ran.
    int Dispatch(TCommonObject* sender, int32_t number, TCommonObject* payload);

protected:
    // Called on the dispatching thread; the default writes a log line. EAbort never arrives here.
    virtual void HandlerFailed(int32_t number, const std::exception& e);

private:
    struct Item {
        THandlerId id;
        TEventHandler handler;
        std::atomic<bool> removed{false};
    };
    using Chain = std::vector<std::shared_ptr<Item>>;  // registration order

    Chain& BucketOf(int32_t number);

    std::vector<Chain> m_buckets;
    TCriticalSection m_lock;
    std::atomic<int32_t> m_nextNumber{kFirstFreeNumber};
    uint64_t m_nextSerial = 0;  // under m_lock
};

// An event list that also accepts events for later delivery on its consumer's thread.
class TPostingEventList : public TEventList {
public:
    using TEventList::TEventList;

    // Any thread. Queues the event; the list owns the payload from now on and frees it after
    // delivery, or at once when the list no longer accepts events.
    virtual void Post(int32_t number, PayloadPtr payload) = 0;
    // Delivers the event and returns once it was handled (true) or refused (false). The payload
    // stays the caller's. Thread rules are those of the implementation.
    virtual bool Send(int32_t number, TCommonObject* payload) = 0;
};

}  // namespace vix
