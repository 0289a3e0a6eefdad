// The window player of vixplay: the show in an SDL window (or full screen), steered by keys,
// mouse and clicks on slide objects.
#pragma once

#include "app/program.h"

namespace vix {

// Exit codes: 0 the user closed it (Esc, q, the exit action, the window's close button, SIGTERM)
// or a closing show ended; 1 the show did not open or the engine failed; 3 no window can be
// made (scripts then render instead).
int PlayInWindow(TProgramContext& ctx);

}  // namespace vix
