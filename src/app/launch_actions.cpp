/*
 * Turns a show's launching actions into a link opened or a command run through the launcher, and
 * decides what a closing window does about the exit program read from the main section.
 * PerformLaunchAction builds the link with LinkOfAction or takes the action text as the command,
 * and on failure writes one line to stderr and the log before handing back the launcher's result.
 * DecideClose works on the settings that TExitSettings::Read returns.
 */
#include "app/launch_actions.h"

#include <cstdio>

#include "base/log.h"
#include "base/strings.h"

namespace vix {

bool IsLaunchAction(uint8_t action) {
    return action == action_OpenWebSite || action == action_WriteEmail ||
           action == action_RunApp || action == action_RunAppAndExit;
}

std::string LinkOfAction(const TVixActionInfo& action) {
    const std::string text = ToUtf8(action.text);
    if (action.action == action_OpenWebSite)
        return text.starts_with("http://") || text.starts_with("https://") ? text
                                                                           : "http://" + text;
    if (action.action == action_WriteEmail)
        return text.starts_with("mailto:") ? text : "mailto:" + text;
    return {};
}

TLaunchResult PerformLaunchAction(TLauncher& launcher, const TVixActionInfo& action,
                                  const std::string& programFolder) {
    if (!IsLaunchAction(action.action)) return {false, "not a launching action"};
    launcher.ReapFinished();
    const bool link = action.action == action_OpenWebSite || action.action == action_WriteEmail;
    const std::string what = link ? LinkOfAction(action) : ToUtf8(action.text);
    TLaunchResult r = link ? launcher.OpenUrl(what) : launcher.RunCommandText(what, programFolder);
    if (!r.ok) {
        const std::string line = std::string(link ? "Not opened: " : "Not started: ") + what +
                                 (r.reason.empty() ? "" : " (" + r.reason + ")");
        std::fprintf(stderr, "vixplay: %s\n", line.c_str());
        LogWrite(line);
    }
    return r;
}

TExitSettings TExitSettings::Read(TIniSection& main) {
    TExitSettings s;
    s.runOnExit = main.ReadInteger(u"opt_runapponexit", 0);
    s.onlyAtLastSlide = main.ReadBool(u"opt_runapponexitiflastslide", true);
    s.file = main.ReadString(u"opt_runapponexitfn", u"");
    return s;
}

TCloseStep DecideClose(const TExitSettings& settings, bool closingByShow, bool endedAtLastSlide,
                       bool returnStackEmpty) {
    int32_t a = settings.runOnExit;
    // Either condition cancels the exit step and leaves only Return or Quit, so a close the show
    // did not ask for never runs the exit program.
    if (settings.onlyAtLastSlide && !endedAtLastSlide) a = 0;
    if (!closingByShow) a = 0;
    // A missing file name, or a value other than 1 or 2, falls through as if it were 0. Example:
    // runOnExit 2 with a file, closed by the show at its last slide, gives RunPresentation; closed
    // by the user with a non-empty return stack, it gives Quit.
    if (a > 0 && !settings.file.empty()) {
        if (a == 1) return TCloseStep::RunProgram;
        if (a == 2) return TCloseStep::RunPresentation;
    }
    if (closingByShow && !returnStackEmpty) return TCloseStep::Return;
    return TCloseStep::Quit;
}

}  // namespace vix
