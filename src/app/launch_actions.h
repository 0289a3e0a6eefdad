// The actions that start something outside the player: web sites, e-mail, programs. The window
// player hands them here, so they run (and can be tried) without a window.
//
// Threads: main thread (the launcher asks its questions there).
#pragma once

#include <string>

#include "shell/posix/launcher.h"
#include "show/actions.h"

namespace vix {

// True for the web site, e-mail, program and program-then-exit actions.
bool IsLaunchAction(uint8_t action);

// The link a web site or e-mail action opens: "http://" goes in front unless the text starts with
// "http://" or "https://", "mailto:" unless it starts with "mailto:" (case-sensitive, as shows
// were authored that way). Empty for other actions.
std::string LinkOfAction(const TVixActionInfo& action);

// Performs a launching action: links through OpenUrl, programs through RunCommandText with
// `programFolder`. A refused or declined launch is said on stderr and in the log; the caller's
// show goes on. Other actions: nothing, with ok false.
TLaunchResult PerformLaunchAction(TLauncher& launcher, const TVixActionInfo& action,
                                  const std::string& programFolder);

}  // namespace vix
