#include "tasks/event_data.h"

namespace vix {

TVixEventData::TVixEventData(int32_t kind, std::span<const int32_t> integers, PayloadPtr object)
    : Kind(kind), Integers(integers.begin(), integers.end()), Object(object.get()),
      OwnedObject(std::move(object)) {}

TVixEventData::TVixEventData(int32_t kind, std::span<const int32_t> integers,
                             TCommonObject& object)
    : Kind(kind), Integers(integers.begin(), integers.end()), Object(&object) {}

}  // namespace vix
