// Choosing and opening the show a run plays: which path the command line names, locating its
// package, the checks before anything plays (password, start window, screen-saver build), and
// the start window run as a second instance of the program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/password_check.h"
#include "app/program.h"
#include "package/show_locator.h"
#include "project/ini_file.h"
#include "shell/posix/process.h"

namespace vix {

class TMessageBoxes;

struct TShowChoice {
    std::string path;           // as given, or the program itself
    bool separateFile = false;  // a bare project file rather than a package
};

// "-filename" (a separate file), else "-exename" (the show appended to that program), else the
// first plain argument, else the program itself. Relative paths are taken against the working
// folder (a Linux program is started from where the user stands).
TShowChoice ChooseShow(const TProgramContext& ctx);

// Locates the show at `path` (a bare project file when `separateFile`), running the services'
// show-open hook. Null with the reason in `why`.
OwnPtr<TVixShowLocator> LocateShowAt(const TServices& services, const std::string& path,
                                     bool separateFile, bool startup, std::u16string& why);

// The show opened, or null after telling why: on stderr, and in a box when `boxes` is given
// (caption "Slideshow Error"). A show that asks for a password is asked for it through ask
// (the terminal without one) and refused unless the right one is given.
// Runs the services' show-open hook; plays the start window's project with "-startup".
OwnPtr<TVixShowLocator> LocateShowOrSay(TProgramContext& ctx, TMessageBoxes* boxes = nullptr,
                                        const TPasswordAsk& ask = {});

// The start window: asked by the project, and this is not the start window's own run.
bool WantsStartWindow(const TProgramContext& ctx, TIniStorage& project);
// Its command: this program again, the show, "-startup" and the display asked for.
std::vector<std::string> StartWindowCommand(const TProgramContext& ctx, const TShowChoice& show);
// Starts the start window and waits for it, calling `between` every 10 ms (the caller's messages
// are processed there; it returns false to stop waiting). The child's exit code; −1 when it did
// not start or the wait stopped early. Exit code 1 lets the show play.
int RunStartWindow(TProcessBackend& processes, const std::vector<std::string>& argv,
                   const std::function<bool()>& between);

// Another presentation an action starts: the first plain value of its text (read as a command
// line) and its "-slide" (zero-based here). Backslashes become slashes; a relative path is taken
// against the running show's folder, and when nothing is there, its file name alone in that
// folder. None when the text names no file.
struct TPresentationTarget {
    std::string path;
    int32_t startSlide = 0;
    bool separateFile = false;
};
std::optional<TPresentationTarget> ParsePresentationText(const std::u16string& text,
                                                         const std::string& runningFolder);

// A screen-saver build (the program's name ends in ".scr") plays only when started with "/s".
bool ScreenSaverBuildWithoutS(const TProgramContext& ctx);

}  // namespace vix
