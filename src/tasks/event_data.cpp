/*
 * Builds worker notifications, copying the integers and either owning the payload or borrowing it.
 */
#include "tasks/event_data.h"

namespace vix {

// Declaration order initialises object before ownedObject takes the pointer over, so object still
// sees the pointer.
TVixEventData::TVixEventData(int32_t kind, std::span<const int32_t> integers, PayloadPtr object)
    : kind(kind), integers(integers.begin(), integers.end()), object(object.get()),
      ownedObject(std::move(object)) {}

TVixEventData::TVixEventData(int32_t kind, std::span<const int32_t> integers,
                             TCommonObject& object)
    : kind(kind), integers(integers.begin(), integers.end()), object(&object) {}

}  // namespace vix
