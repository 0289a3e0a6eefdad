// The one way the player starts anything outside itself: links through xdg-open and programs
// through an argument vector. Nothing goes through a shell; Windows programs, shells, script
// interpreters and programs that start other programs are refused; every program is shown to the
// user with its arguments and starts only on "Yes"; -nolaunch turns everything off.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/object.h"
#include "shell/posix/process.h"
#include "shell/question_box.h"

namespace vix {

struct TLaunchResult {
    bool ok = false;
    std::string reason;  // why nothing (or not everything) ran; empty on success
};

// One command of a command text, split the way the player runs it.
struct TLaunchCommand {
    std::string program;              // without quotes
    std::vector<std::string> params;  // one argument each, quotes removed
    std::string name;                 // lower-case base name up to its first '.', or ">"
};

// Main thread (it keeps the started programs to reap them).
class TLauncher : public TCommonObject {
public:
    static constexpr const char* kProhibited =
        "Command line contains prohibited command and will not be performed.";
    static constexpr const char* kTurnedOff = "Starting programs and links is turned off (-nolaunch).";
    static constexpr const char* kQuestionCaption = "Start a program?";
    static constexpr const char* kDeclined = "The program was not started: the user did not agree.";

    // questions: asked before each program starts (not for links). noLaunch: the -nolaunch
    // switch. Both must outlive the launcher.
    TLauncher(TProcessBackend& backend, TQuestionBox& questions, bool noLaunch)
        : m_backend(backend), m_questions(questions), m_noLaunch(noLaunch) {}

    // http://, https:// and mailto: links only, opened with xdg-open.
    TLaunchResult OpenUrl(std::string_view url);
    // A command text ("prog args, prog2 args"): every command is checked first, and when one is
    // refused nothing runs. Then each command is put to the user and starts only on "Yes". A
    // program without '/' is looked up in PATH, then in `programFolder` (an absolute path; also
    // the working folder of what starts; empty: the current one).
    TLaunchResult RunCommandText(std::string_view text, const std::string& programFolder = {});
    // Reaps the programs that ended.
    void ReapFinished();

    // Splits at commas outside double quotes.
    static std::vector<std::string> SplitCommands(std::string_view text);
    static TLaunchCommand ParseCommand(std::string_view command);
    // Empty when the command may run, else the reason.
    static std::string CheckCommand(const TLaunchCommand& command, const std::string& programFolder);
    // The question put to the user: the program, where it is looked for, and each argument on a
    // line of its own, control characters made visible.
    static std::string QuestionText(const TLaunchCommand& command,
                                    const std::string& programFolder);

private:
    TLaunchResult Refuse(std::string reason);

    TProcessBackend& m_backend;
    TQuestionBox& m_questions;
    bool m_noLaunch;
    std::vector<OwnPtr<TChildProcess>> m_children;
};

}  // namespace vix
