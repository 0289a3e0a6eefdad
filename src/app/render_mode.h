// The render mode of vixplay: a show played without a window or a sound card, its frames at
// chosen times written as PNG files. Stdout carries only the paths written, in order; everything
// else goes to stderr (and the log).
#pragma once

#include "app/command_line.h"
#include "app/program.h"
#include "package/show_locator.h"

namespace vix {

// Exit codes: 0 written, 1 the show or a frame failed, 2 bad switches.
int RenderShow(TProgramContext& ctx, const TRenderRequest& request);

// The player entry of vixplay: the render mode when -render is given, else the window player.
int PlayShow(TProgramContext& ctx);

}  // namespace vix
