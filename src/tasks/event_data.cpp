#include "tasks/event_data.h"

namespace vix {

TVixEventData::TVixEventData(int32_t kind, std::span<const int32_t> integers, bool ownsObject,
                             TCommonObject* object)
    : Kind(kind), Integers(integers.begin(), integers.end()), Object(object),
      OwnsObject(ownsObject) {}

TVixEventData::~TVixEventData() {
    if (OwnsObject) FreePayload(Object);
}

}  // namespace vix
