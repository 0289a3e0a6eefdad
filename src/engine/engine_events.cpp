#include "engine/engine_events.h"

namespace vix {

void TOpenParams::TakeFrom(TOpenParams& source) {
    Paused = source.Paused;
    RequestNumber = source.RequestNumber;
    Position = source.Position;
    Accessor = std::move(source.Accessor);
    ProjectText = std::move(source.ProjectText);
}

}  // namespace vix
