/*
 * Keeps numbered-event handlers in a fixed array of buckets picked by event number, each bucket a
 * chain of shared items in registration order. AddHandler, RemoveHandler and HasHandlers touch the
 * chains only under one lock. Dispatch copies the matching items out under the lock and calls them
 * without it. A removal during a dispatch therefore only sets the item's removed flag, which the
 * run checks before each call.
 */
#include "tasks/event_list.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/log.h"

namespace vix {

void FreePayload(TCommonObject* payload) {
    if (!payload) return;
    if (payload->IsCounted())
        static_cast<TCommonRefObject*>(payload)->_Release();
    else
        TCommonObject::Free(payload);
}

// Example: 0 buckets gives one bucket, and 10000 gives 4096.
TEventList::TEventList(int buckets)
    : m_buckets(static_cast<size_t>(std::clamp(buckets, 1, kMaxBuckets))) {}

TEventList::~TEventList() = default;

int32_t TEventList::NewEventNumber() { return m_nextNumber.fetch_add(1); }

// Example: number -1 converts to 4294967295, which lands in bucket 4095 of 4096.
TEventList::Chain& TEventList::BucketOf(int32_t number) {
    // Unsigned so that negative numbers land in a valid bucket too.
    return m_buckets[static_cast<uint32_t>(number) % m_buckets.size()];
}

THandlerId TEventList::AddHandler(int32_t number, TEventHandler handler) {
    // The item is built outside the lock. The serial is taken under it, so serials are unique and
    // start at 1, never the 0 that marks an empty THandlerId.
    auto item = std::make_shared<Item>();
    item->handler = std::move(handler);
    std::lock_guard lock(m_lock);
    item->id = THandlerId{number, ++m_nextSerial};
    BucketOf(number).push_back(std::move(item));
    return BucketOf(number).back()->id;
}

bool TEventList::RemoveHandler(THandlerId id) {
    std::shared_ptr<Item> gone;
    {
        std::lock_guard lock(m_lock);
        Chain& chain = BucketOf(id.number);
        // Serials are unique across the whole list, so matching the serial alone is enough.
        auto it = std::find_if(chain.begin(), chain.end(),
                               [&](const auto& i) { return i->id.serial == id.serial; });
        if (it == chain.end()) return false;
        gone = std::move(*it);
        chain.erase(it);
        // Set under the lock, so a dispatch that copied the item earlier skips it from now on.
        gone->removed.store(true);
    }
    return true;  // `gone` may still be held by a running dispatch
}

bool TEventList::HasHandlers(int32_t number) {
    std::lock_guard lock(m_lock);
    // A bucket can hold several numbers, so the full number is compared.
    for (const auto& i : BucketOf(number))
        if (i->id.number == number) return true;
    return false;
}

int TEventList::Dispatch(TCommonObject* sender, int32_t number, TCommonObject* payload) {
    // Shared references keep each copied item alive even if it is removed while the handlers run.
    Chain run;
    {
        std::lock_guard lock(m_lock);
        for (const auto& i : BucketOf(number))
            if (i->id.number == number) run.push_back(i);
    }
    int count = 0;
    for (const auto& item : run) {
        if (item->removed.load()) continue;
        ++count;
        try {
            item->handler(sender, number, payload);
        } catch (const EAbort&) {
            // already reported
        } catch (const std::exception& e) {
            HandlerFailed(number, e);
        } catch (...) {
            HandlerFailed(number, Exception("unknown exception"));
        }
    }
    return count;
}

void TEventList::HandlerFailed(int32_t number, const std::exception& e) {
    LogWrite("Event handler for " + std::to_string(number) + " failed: " + e.what());
}

}  // namespace vix
