// Program entry: the command-line store, the log, the start and stop banners, and the hand-over
// to the player. Linux forms: the program path comes from /proc/self/exe; there is no display
// colour-depth check and no display-driver registry values.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/services.h"

namespace vix {

struct TProgramContext {
    std::string programPath;    // full path of the running executable
    std::string programFolder;  // with trailing '/'
    std::string logFileName;    // where -filelog / -log write
    std::string showArgument;   // positional SHOW, empty when none (relative to the working dir)
    TCommandsStorage* commands = nullptr;
    const TServices* services = nullptr;  // what the player hands down; set by RunProgram
};

// The switches the player reads, in the order --help lists them.
struct TSwitchInfo {
    const char* name;   // without the leading '-'
    const char* value;  // value placeholder, or nullptr for a flag
    const char* help;
};
const std::vector<TSwitchInfo>& KnownSwitches();
std::string UsageText(const std::string& programName);

// "<folder of the program>/<name without extension>.log" when that folder is writable, else
// "$XDG_STATE_HOME/vixplay/<name>.log" (default ~/.local/state/vixplay/), created on demand.
// Empty when no place can be made.
std::string LogFileNameFor(const std::string& programPath);

// The first argument that is neither a switch nor a switch's value.
std::string PositionalShowArgument(const std::vector<std::string>& args);

// Show path resolution: the remembered executable name keeps its path; an ".app" bundle folder
// stands for its "Contents/Resources/slideshow.dat" when that file exists.
std::string ResolveShowPath(const std::string& path, const std::string& rememberedExe = {},
                            const std::string& rememberedShow = {});

// A screen-saver start: the program's name ends in ".scr" (any case), or "/s" or "/S" was given
// (a Linux screen-saver is started with the token rather than by its name).
bool ScreenSaverStart(const TProgramContext& ctx);

// The services of the vixplay program: the defaults, plus the show-open hook that makes each
// show's temporary folder and logs the decoder libraries a show carries (never loaded).
TServices PlayerServices();

// The first SIGINT or SIGTERM becomes a close request: the player's handler runs (any thread; the
// player forwards it to its main loop), and the flag is set for players that poll it. The
// program's clean-ups (temporary folders) run once the player has returned. A second signal
// while the player is still closing runs the clean-ups and ends the process at once with exit
// status 128 + the signal number.
void SetCloseRequestHandler(std::function<void()> handler);
void RequestProgramClose();
bool ProgramCloseRequested();

// The whole program: returns the process exit code. The services are handed to the report code
// and the player; they must outlive the call.
int RunProgram(int argc, char** argv, const TServices& services);

}  // namespace vix
