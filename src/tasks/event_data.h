// Payloads that any worker may hand to another thread: a worker's notification to the main
// thread (TVixEventData) and a plain text value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/object.h"
#include "tasks/event_list.h"

namespace vix {

// A notification from a worker to the main thread: created on the worker, freed on the main
// thread after its handler ran (which frees the object when owned).
class TVixEventData : public TCommonObject {
public:
    // Takes the object over (may be null), or borrows one that outlives the notification.
    TVixEventData(int32_t kind, std::span<const int32_t> integers, PayloadPtr object = nullptr);
    TVixEventData(int32_t kind, std::span<const int32_t> integers, TCommonObject& object);

    int32_t kind;
    std::vector<int32_t> integers;
    TCommonObject* object;
    PayloadPtr ownedObject;  // set when object is the notification's own

    // The integer at `index`, or 0 past the end (notifications from older senders may be short).
    int32_t Integer(size_t index) const { return index < integers.size() ? integers[index] : 0; }
};

// A text handed along with an event.
class TStrValue : public TCommonObject {
public:
    explicit TStrValue(std::u16string text = {}) : text(std::move(text)) {}
    std::u16string text;
};

}  // namespace vix
