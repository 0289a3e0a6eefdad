/*
 * Moves an open or seek request's owned accessor and project out of a source request and copies
 * its plain values.
 */
#include "engine/engine_events.h"

namespace vix {

void TOpenParams::TakeFrom(TOpenParams& source) {
    paused = source.paused;
    requestNumber = source.requestNumber;
    position = source.position;
    accessor = std::move(source.accessor);
    project = std::move(source.project);
}

}  // namespace vix
