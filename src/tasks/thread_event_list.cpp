/*
 * Implements a worker's event queue: each posted or sent event becomes a counted TMessageItem in a
 * deque guarded by one lock, and each item holds a queue reference. Post gives the payload to the
 * item. Send keeps the payload and blocks on the item's completion event until Drain or DrainOnly
 * dispatches the item on the consumer thread, or Close releases it. Each event goes to the queue's
 * own handler first, then to registered listeners unless the handler marked it handled.
 */
#include "tasks/thread_event_list.h"

#include <mutex>

#include "base/exceptions.h"

namespace vix {

// A sent item does not own its payload and gets a completion event; a posted item owns its payload
// and has none.
TMessageItem::TMessageItem(int32_t code, TCommonObject* payload, bool sent)
    : m_code(code), m_payload(payload), m_ownsPayload(!sent), m_completion(sent ? MakeOwn<TEvent>() : nullptr) {}

TMessageItem::~TMessageItem() {
    if (m_ownsPayload) FreePayload(m_payload);
}

TThreadEventList::TThreadEventList(THandler handler) : m_handler(std::move(handler)) {}

TThreadEventList::~TThreadEventList() { Close(); }

void TThreadEventList::Cleanup() {
    Close();
    TPostingEventList::Cleanup();
}

bool TThreadEventList::Append(TMessageItem* item, int kind) {
    std::lock_guard lock(m_lock);
    if (m_closed) return false;
    m_items.push_back(item);
    Wake(kind);
    return true;
}

void TThreadEventList::Post(int32_t code, PayloadPtr payload) {
    {
        std::lock_guard lock(m_lock);
        // This early check only avoids building an item; Append checks again under the lock.
        if (m_closed) return;  // `payload` is freed on the way out
    }
    RefPtr<TMessageItem> item = MakeRef<TMessageItem>(code, payload.release(), false);
    item->_AddRef();  // the queue's reference
    // The queue may have closed meanwhile: then the item, payload included, goes at once.
    if (!Append(item.get(), 0)) item->_Release();
}

bool TThreadEventList::Send(int32_t code, TCommonObject* payload) {
    VIX_ASSERT(m_consumer.load() != std::this_thread::get_id(),
               "TThreadEventList.Send on the consumer's own thread");
    if (IsClosed()) return false;
    RefPtr<TMessageItem> item = MakeRef<TMessageItem>(code, payload, true);
    item->_AddRef();  // the queue's reference
    // Kind 1 tells Wake that the event is a send.
    if (!Append(item.get(), 1)) {
        item->_Release();
        return false;
    }
    // The local RefPtr keeps the item alive after Drain or Close drops the queue's reference and
    // signals.
    item->Completion()->Wait();
    item->DetachPayload();
    // False when Close signalled the completion before any dispatch.
    return item->Dispatched();
}

void TThreadEventList::Drain() {
    for (;;) {
        TMessageItem* item;
        {
            std::lock_guard lock(m_lock);
            // Items are popped one at a time, so events that a handler posts are drained in the
            // same loop, and a Close from a handler stops the loop.
            if (m_closed || m_items.empty()) return;
            item = m_items.front();
            m_items.pop_front();
        }
        DispatchEvent(item->Code(), item->Payload());
        // Marked before the signal, so the woken sender reads true.
        item->MarkDispatched();
        if (item->Completion()) item->Completion()->Signal();
        // Drops the queue's reference. A posted item, with no other holder, is freed here with its
        // payload.
        item->_Release();
    }
}

void TThreadEventList::DrainOnly(int32_t code) {
    for (;;) {
        TMessageItem* item = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (m_closed) return;
            // Each pass takes the first item with the code and leaves the others in place and in
            // order.
            for (auto it = m_items.begin(); it != m_items.end(); ++it) {
                if ((*it)->Code() != code) continue;
                item = *it;
                m_items.erase(it);
                break;
            }
        }
        if (!item) return;
        DispatchEvent(item->Code(), item->Payload());
        item->MarkDispatched();
        if (item->Completion()) item->Completion()->Signal();
        item->_Release();
    }
}

void TThreadEventList::DispatchEvent(int32_t code, TCommonObject* payload) {
    bool handled = false;
    // handled starts false, so listeners also run when there is no handler or when the handler
    // throws before setting it.
    if (m_handler) {
        try {
            m_handler(*this, code, handled, payload);
        } catch (...) {
            // a failing handler skips this event only
        }
    }
    if (!handled) Dispatch(this, code, payload);
}

void TThreadEventList::Close() {
    std::deque<TMessageItem*> items;
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        items.swap(m_items);
    }
    // Outside the lock: a payload's cleanup may post (and be refused) without deadlock.
    for (TMessageItem* item : items) {
        // Waiting senders wake with Dispatched false, and posted items free their payloads on
        // release.
        if (item->Completion()) item->Completion()->Signal();
        item->_Release();
    }
}

bool TThreadEventList::IsClosed() {
    std::lock_guard lock(m_lock);
    return m_closed;
}

size_t TThreadEventList::Count() {
    std::lock_guard lock(m_lock);
    return m_items.size();
}

}  // namespace vix
