// The actions that start something outside the player: web sites, e-mail, programs. The window
// player hands them here, so they run (and can be tried) without a window.
//
// Threads: main thread (the launcher asks its questions there).
#pragma once

#include <string>

#include "project/ini_file.h"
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

// What happens when the window closes. The show's exit program (or presentation) runs only when
// the show or an action asked to close, and, unless the show says otherwise, only when the show
// ended at its last slide; a show started by "run presentation and return" goes back instead.
struct TExitSettings {
    int32_t runOnExit = 0;       // "opt_runapponexit": 0 nothing, 1 a program, 2 a presentation
    bool onlyAtLastSlide = true;  // "opt_runapponexitiflastslide"
    std::u16string file;          // "opt_runapponexitfn"
    static TExitSettings Read(TIniSection& main);
};
enum class TCloseStep : uint8_t { Quit, RunProgram, RunPresentation, Return };
TCloseStep DecideClose(const TExitSettings& settings, bool closingByShow, bool endedAtLastSlide,
                       bool returnStackEmpty);

}  // namespace vix
