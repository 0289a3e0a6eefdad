/*
 * Picks the show a run plays from the command line, locates its package or bare project, and
 * reports failures before anything plays. ChooseShow decides the path and whether it is a bare
 * ".vix" project; LocateShowOrSay resolves that path, hands it to LocateShowAt, asks for the
 * password once and logs a missing opt_exefn. The start window is this same program run again with
 * "-startup", waited on in 10 ms slices so the caller can keep handling its own messages.
 * ParsePresentationText turns an action's text into another show to open.
 */
#include "app/show_opening.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "base/log.h"
#include "base/strings.h"
#include "project/ini_file.h"
#include "shell/sdl/message_box.h"

namespace vix {

namespace {

// Only the left side is lowered, so `tail` must already be lowercase; "SHOW.VIX" matches ".vix".
bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && AsciiLower(s.substr(s.size() - tail.size())) == tail;
}

// Without boxes the warning reaches only stderr.
void Say(TMessageBoxes* boxes, const std::string& text) {
    if (boxes)
        boxes->Show(MessageBoxKind::Warning, "Slideshow Error", text);
    else
        WriteMessageToStderr(MessageBoxKind::Warning, "Slideshow Error", text);
}

}  // namespace

namespace {
// Switch values are taken against the program's folder; a plain argument against the working
// folder, as any Linux program takes it. Either way the result is absolute, so a start window
// started from elsewhere finds the same show.
std::string Absolute(const std::string& path, const std::string& base) {
    // An empty or absolute path comes back as is; an empty base means the working folder, and when
    // getcwd fails the relative path is returned unchanged.
    if (path.empty() || path[0] == '/') return path;
    std::string folder = base;
    if (folder.empty()) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return path;
        folder = cwd;
    }
    // For example, base "/opt/shows" and "a.vix" give "/opt/shows/a.vix".
    if (folder.back() != '/') folder += '/';
    return folder + path;
}
}  // namespace

TShowChoice ChooseShow(const TProgramContext& ctx) {
    TShowChoice choice;
    if (ctx.commands) {
        if (auto v = ctx.commands->SwitchValue(u"filename"); v && !v->empty()) {
            // An empty program folder becomes "/", so switch values are never taken against the
            // working folder.
            choice.path = Absolute(ToUtf8(*v), ctx.programFolder.empty() ? "/" : ctx.programFolder);
            choice.separateFile = EndsWithNoCase(choice.path, ".vix");
            return choice;
        }
        // "-exename" is always a package: separateFile stays false.
        if (auto v = ctx.commands->SwitchValue(u"exename"); v && !v->empty()) {
            choice.path = Absolute(ToUtf8(*v), ctx.programFolder.empty() ? "/" : ctx.programFolder);
            return choice;
        }
    }
    // The empty base `{}` makes Absolute use the working folder; with no plain argument the
    // program's own path is the show.
    choice.path = ctx.showArgument.empty() ? ctx.programPath : Absolute(ctx.showArgument, {});
    choice.separateFile = EndsWithNoCase(choice.path, ".vix");
    return choice;
}

OwnPtr<TVixShowLocator> LocateShowAt(const TServices& services, const std::string& path,
                                     bool separateFile, bool startup, std::u16string& why) {
    OwnPtr<TVixShowLocator> show;
    why.clear();
    if (separateFile) {
        // The hook is called with null before a bare project is located.
        if (services.showOpened) services.showOpened(nullptr);
        show = LocateProjectFile(path, services.LocateOptions(startup));
        if (!show) why = kCantLoadVixText;
    } else {
        show = LocateExecutableShow(path, why, services.LocateOptions(startup));
        // A failed package locate that gave no reason gets this default one.
        if (!show && why.empty()) why = u"Can`t Load Executable";
        // The hook sees a package only when it carries a project.
        if (show && show->Project() && services.showOpened) services.showOpened(show.get());
    }
    // A located show without a project is returned as null; `why` may then be empty, which
    // LocateShowOrSay covers with its default text.
    if (show && !show->Project()) show = nullptr;
    return show;
}

OwnPtr<TVixShowLocator> LocateShowOrSay(TProgramContext& ctx, TMessageBoxes* boxes,
                                        const TPasswordAsk& ask) {
    const TShowChoice choice = ChooseShow(ctx);
    const std::string path = ResolveShowPath(choice.path);
    // "-startup" marks the start window's own run, and it is passed on to locating.
    const bool startup = ctx.commands && ctx.commands->TokenGiven(u"-startup");
    std::u16string why;
    OwnPtr<TVixShowLocator> show =
        LocateShowAt(*ctx.services, path, choice.separateFile, startup, why);
    if (!show) {
        // The message is the reason, a line break, then the resolved path in quotes.
        Say(boxes, ToUtf8(why.empty() ? u"Can`t Load Executable" : why) + "\n\"" + path + "\"");
        return nullptr;
    }
    // One attempt; a refusal ends the opening without a box ("password refused" on stderr).
    if (!PasswordAllows(*show->Project(), ask ? ask : TPasswordAsk(AskOnTerminal))) return nullptr;
    // For a package, a missing [Main] or an empty opt_exefn is only logged; the show still opens.
    if (!choice.separateFile) {
        TIniSection* main = show->Project()->FindSection(u"Main");
        if (!main || main->ReadString(u"opt_exefn", u"").empty()) LogWrite("opt_exefn - Empty");
    }
    return show;
}

bool WantsStartWindow(const TProgramContext& ctx, TIniStorage& project) {
    // The start window's own run never starts another one.
    if (ctx.commands && ctx.commands->TokenGiven(u"-startup")) return false;
    TIniSection* main = project.FindSection(u"Main");
    return main && main->ReadBool(u"stw_show", false);
}

std::vector<std::string> StartWindowCommand(const TProgramContext& ctx, const TShowChoice& show) {
    // "/proc/self/exe" reruns this same binary; the switch matches how the show was chosen, so the
    // child locates the same path in the same way.
    std::vector<std::string> argv{"/proc/self/exe", show.separateFile ? "-filename" : "-exename",
                                  show.path, "-startup"};
    if (ctx.commands)
        if (auto d = ctx.commands->SwitchValue(u"display"); d && !d->empty()) {
            argv.push_back("-display");
            argv.push_back(ToUtf8(*d));
        }
    return argv;
}

int RunStartWindow(TProcessBackend& processes, const std::vector<std::string>& argv,
                   const std::function<bool()>& between) {
    TChildProcess child(processes);
    if (!child.Start(argv)) {
        LogWrite("The start window did not start (error " + std::to_string(child.Error()) + ")");
        return -1;
    }
    for (;;) {
        // Without `between` this waits until the child ends.
        if (child.WaitFor(10)) return child.ExitCode();
        if (between && !between()) {
            LogWrite("Stopped waiting for the start window");
            return -1;
        }
    }
}

std::optional<TPresentationTarget> ParsePresentationText(const std::u16string& text,
                                                         const std::string& runningFolder) {
    OwnPtr<TCommandsStorage> commands = TCommandsStorage::FromText(text);
    // A leading program name lets PositionalShowArgument read the tokens as they would follow the
    // program on a command line.
    std::vector<std::string> args{"vixplay"};
    for (const auto& t : commands->Tokens()) args.push_back(ToUtf8(t));
    TPresentationTarget target;
    target.path = PositionalShowArgument(args);
    if (target.path.empty()) return std::nullopt;
    // For example, "sub\b.vix" becomes "sub/b.vix".
    for (char& c : target.path)
        if (c == '\\') c = '/';
    target.startSlide = commands->StartSlide();
    // Decided before the join; the joined path keeps the same ending.
    target.separateFile = EndsWithNoCase(target.path, ".vix");
    // For example, "sub/b.vix" under "/shows" becomes "/shows/b.vix" when "/shows/sub/b.vix" does
    // not exist; the joined path is kept even if neither exists, and with no running folder the
    // path stays relative.
    if (target.path[0] != '/' && !runningFolder.empty()) {
        std::string folder = runningFolder;
        if (folder.back() != '/') folder += '/';
        std::string joined = folder + target.path;
        struct stat st;
        if (::stat(joined.c_str(), &st) != 0) {
            const size_t slash = target.path.find_last_of('/');
            if (slash != std::string::npos) joined = folder + target.path.substr(slash + 1);
        }
        target.path = joined;
    }
    return target;
}

bool ScreenSaverBuildWithoutS(const TProgramContext& ctx) {
    // Only builds named ".scr" are held back, and "/s" is accepted in either case.
    if (!EndsWithNoCase(ctx.programPath, ".scr")) return false;
    return !(ctx.commands && (ctx.commands->TokenGiven(u"/s") || ctx.commands->TokenGiven(u"/S")));
}

}  // namespace vix
