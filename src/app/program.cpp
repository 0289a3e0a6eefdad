/*
 * Runs the whole player process and holds the close request that any thread may raise. RunProgram
 * answers --help and --version before anything else, builds the command store from the arguments
 * with argv[0] replaced by the executable's resolved path, and chooses a log. It then hands the
 * context to the player service while a signal watch turns signals into close requests. The close
 * request is shared state: an atomic flag for players that poll, plus a handler kept under a
 * mutex. Temporary-folder clean-ups registered during the run are executed after the player
 * returns, before the watch is dropped and the log is closed.
 */
#include "app/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/render_mode.h"
#include "base/cleanup_list.h"
#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "package/show_locator.h"
#include "package/temp_folders.h"
#include "shell/posix/signal_watch.h"
#include "text/text_picture.h"

#ifndef VIX_VERSION
// Printed by --version when the build defines no version.
#define VIX_VERSION "0.0.0"
#endif

namespace vix {

namespace {
// Set by RequestProgramClose and cleared at the start of each RunProgram.
std::atomic<bool> g_closeRequested{false};
// Guards g_closeHandler only; the flag above is atomic on its own.
std::mutex g_closeLock;
std::function<void()> g_closeHandler;

// readlink does not write a terminating zero, so the buffer keeps one byte spare and the length it
// returns builds the string. When /proc cannot be read, argv[0] is used, and "vixplay" when even
// that is null.
std::string SelfPath(const char* argv0) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, size_t(n));
    return argv0 ? argv0 : "vixplay";
}

// Keeps the trailing slash, e.g. "/opt/vix/vixplay" gives "/opt/vix/"; a bare name gives "./".
std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// With no slash, rfind's npos + 1 wraps to 0 and the whole path is the name. A leading dot is not
// an extension: ".hidden" stays whole, while "/a/show.exe" gives "show".
std::string StemOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    auto dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

// Each prefix ending before a '/' is made, and so is the whole path, with mode 0700; an existing
// one (EEXIST) is accepted. The final stat makes an existing plain file at the path count as
// failure.
bool MakeDirs(const std::string& path) {
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!cur.empty() && ::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) cur += path[i];
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only a known switch that has a value takes the next argument: an unknown or capitalised one
// ("-GDI show.exe") must not swallow the show.
bool TakesValue(std::string_view name) {
    // The comparison is case-sensitive, so "GDI" matches nothing and takes no value.
    for (const auto& s : KnownSwitches())
        if (name == s.name) return s.value != nullptr;
    return false;
}
}  // namespace

// Built once on first call and shared by the usage text, the argument scan and the unknown-switch
// log.
const std::vector<TSwitchInfo>& KnownSwitches() {
    static const std::vector<TSwitchInfo> list = {
        {"filename", "PATH", "play the separate show file (a bare .vix project or a package)"},
        {"exename", "PATH", "play the show appended to the program at PATH (if no -filename)"},
        {"slide", "N", "start at slide N (1-based)"},
        {"display", "N", "show the window on monitor N (1-based)"},
        {"startup", nullptr, "show the show's start window instead of the show"},
        {"ownerwnd", "ID", "set by the player itself for the start window's child instance"},
        {"gdi", nullptr, "never use OpenGL: draw with the software renderer"},
        {"gl", nullptr, "draw with OpenGL even on a software rasteriser (also with -render)"},
        {"noexclusive", nullptr, "never use exclusive full-screen mode"},
        {"resize", nullptr, "a framed window gets a sizeable border"},
        {"desktopalign", nullptr, "fit and centre a framed window on the whole desktop"},
        {"cover", nullptr, "handed to the slide loader when the show is opened"},
        {"filelog", nullptr, "write a log file named like the program with \".log\""},
        {"log", nullptr, "keep the log in memory and write it at exit (if no -filelog)"},
        {"nolaunch", nullptr, "never start programs, links or e-mail from show actions"},
        {"render", "DIR", "draw frames without a window into DIR as PNG files (-at or -fps); FILE.png with one -at time"},
        {"at", "T1,T2,...", "render these show times (milliseconds; \"first\": the first slide shown whole)"},
        {"fps", "N", "render N frames per second from -from to -to"},
        {"from", "T", "with -fps: the first frame's time in milliseconds (default 0)"},
        {"to", "T", "with -fps: render up to this time in milliseconds (default: the end of one round)"},
        {"size", "WxH", "render at this size in pixels (default: the show's size; N: the show's shape, longer side N)"},
        {"seed", "N", "render with this seed for the show's random choices"},
        {"export", "OUT", "write the show as a video file: .mp4, .mkv or .webm (-size, -fps, -from, -to)"},
        {"audio", "OUT.wav", "write the show's mixed sound as a WAV file (alone or with -export)"},
        {"codec", "NAME", "with -export: the FFmpeg video encoder (default: libx264, libvpx-vp9 for .webm)"},
        {"quality", "N", "with -export: constant quality, lower is better (default 20 for H.264)"},
        {"y", nullptr, "with -export or -audio: overwrite an existing file"},
    };
    return list;
}

// The switch column is padded to 22 characters; a longer entry gets two spaces instead, so its
// help text still stays apart.
std::string UsageText(const std::string& programName) {
    std::string s = "Usage: " + programName + " [SHOW] [switches]\n\n"
                    "Plays a slideshow package: SHOW is a Windows .exe with a package appended, a\n"
                    "package file such as slideshow.dat, an .app bundle folder, or a bare .vix\n"
                    "project. Without SHOW the player plays the package appended to itself.\n\n"
                    "Switches:\n";
    for (const auto& sw : KnownSwitches()) {
        std::string left = std::string("  -") + sw.name + (sw.value ? std::string(" ") + sw.value : "");
        if (left.size() < 22) left.resize(22, ' ');
        else left += "  ";
        s += left + sw.help + "\n";
    }
    // These tokens are not in KnownSwitches, so they are listed by hand.
    s += "  /s                  screen-saver builds play only with this token\n"
         "  --help              show this text and exit\n"
         "  --version           show the version and exit\n";
    return s;
}

// Example: for /usr/bin/vixplay in a read-only folder with HOME=/home/u and no XDG_STATE_HOME, the
// result is /home/u/.local/state/vixplay/vixplay.log. XDG_STATE_HOME counts only when it is
// absolute.
std::string LogFileNameFor(const std::string& programPath) {
    std::string folder = FolderOf(programPath);
    std::string name = StemOf(programPath) + ".log";
    if (::access(folder.c_str(), W_OK) == 0) return folder + name;
    std::string state;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/') {
        state = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        state = std::string(h) + "/.local/state";
    } else {
        return {};
    }
    std::string dir = state + "/vixplay";
    // A state folder that cannot be created, or that exists as a file, leaves logging without a
    // place.
    if (!MakeDirs(dir)) return {};
    return dir + "/" + name;
}

// Index 0 is the program and is skipped. Every switch resets the expectation, so "-slide -gdi
// show.exe" still finds "show.exe". Empty arguments and the screen-saver token are never the show.
std::string PositionalShowArgument(const std::vector<std::string>& args) {
    bool expectValue = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!a.empty() && a[0] == '-') {
            expectValue = TakesValue(std::string_view(a).substr(1));
            continue;
        }
        if (expectValue) {
            expectValue = false;
            continue;
        }
        if (a == "/s" || a == "/S" || a.empty()) continue;
        return a;
    }
    return {};
}

// The remembered executable name is compared without regard to case, and only when a remembered
// show is given.
std::string ResolveShowPath(const std::string& path, const std::string& rememberedExe,
                            const std::string& rememberedShow) {
    if (!rememberedShow.empty() && SameTextIgnoreCase(FromUtf8(path), FromUtf8(rememberedExe)))
        return path;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    auto dot = trimmed.rfind('.');
    // The dot must lie in the last path component; "my.app/x" is not a bundle.
    if (dot != std::string::npos && trimmed.find('/', dot) == std::string::npos &&
        AsciiLower(trimmed.substr(dot)) == ".app") {
        std::string dat = trimmed + "/Contents/Resources/slideshow.dat";
        struct stat st;
        if (::stat(dat.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return dat;
    }
    // The caller's spelling comes back untouched, trailing slashes included.
    return path;
}

bool ScreenSaverStart(const TProgramContext& ctx) {
    const std::string& p = ctx.programPath;
    // Only the last four characters of the executable path are compared, ignoring case.
    if (p.size() >= 4 && AsciiLower(p.substr(p.size() - 4)) == ".scr") return true;
    return ctx.commands && (ctx.commands->TokenGiven(u"/s") || ctx.commands->TokenGiven(u"/S"));
}

TServices PlayerServices() {
    TServices services;
    services.accessor.placeholder = PaintPlaceholder;
    services.showOpened = ShowOpenHook;
    services.player = PlayShow;
    return services;
}

void SetCloseRequestHandler(std::function<void()> handler) {
    std::lock_guard lock(g_closeLock);
    g_closeHandler = std::move(handler);
}

// The flag is set before the handler runs, so a polling player sees the request even when no
// handler is set.
void RequestProgramClose() {
    g_closeRequested.store(true);
    std::function<void()> handler;
    {
        std::lock_guard lock(g_closeLock);
        handler = g_closeHandler;
    }
    // The handler runs on a copy outside the lock, so it may itself call SetCloseRequestHandler
    // without blocking on the non-recursive mutex.
    if (handler) handler();
}

bool ProgramCloseRequested() { return g_closeRequested.load(); }

// -filelog wins over -log. Either one reports on stderr and leaves logging off when no log path
// exists or the file cannot be opened.
static void ChooseLog(TProgramContext& ctx) {
    bool fileLog = ctx.commands->SwitchExists(u"filelog");
    bool memLog = !fileLog && ctx.commands->SwitchExists(u"log");
    if (!fileLog && !memLog) return;
    if (ctx.logFileName.empty()) {
        std::fprintf(stderr, "vixplay: no writable place for the log file; logging is off\n");
        return;
    }
    if (fileLog) {
        auto log = MakeOwn<TFileLog>(ctx.logFileName, false);
        if (!log->IsOpen()) {
            std::fprintf(stderr, "vixplay: cannot write the log file %s: %s; logging is off\n",
                         ctx.logFileName.c_str(), std::strerror(errno));
            return;
        }
        SetGlobalLog(std::move(log));
    } else {
        SetGlobalLog(MakeOwn<TMemLog>(true, ctx.logFileName));
    }
}

static void LogUnknownSwitches(TCommandsStorage& commands) {
    for (const auto& name : commands.SwitchNames()) {
        std::string n = ToUtf8(name);
        // Names starting with '-' come from the "--help" and "--version" forms and are not
        // reported.
        if (n.empty() || n == "-help" || n == "-version") continue;
        bool known = false;
        for (const auto& s : KnownSwitches()) known = known || n == s.name;
        if (!known) LogWrite("Unknown switch ignored: -" + n);
    }
}

int RunProgram(int argc, char** argv, const TServices& services) {
    MarkMainThread();
    // Each run starts unasked to close (a process that runs the program twice, or a child forked
    // after a run, must not inherit the earlier request).
    g_closeRequested.store(false);
    TMessageSinkScope messages(*services.messages);
    std::vector<std::string> args(argv, argv + argc);
    TProgramContext ctx;
    ctx.programPath = SelfPath(argc > 0 ? argv[0] : nullptr);
    ctx.programFolder = FolderOf(ctx.programPath);
    // Only the last component of argv[0] is shown in the usage text.
    std::string shownName = argc > 0 ? std::string(argv[0]).substr(std::string(argv[0]).rfind('/') + 1)
                                     : "vixplay";

    // This check runs before the log path is chosen, so --help and --version never create a state
    // folder.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(UsageText(shownName).c_str(), stdout);
            return 0;
        }
        if (args[i] == "--version") {
            std::printf("vixplay %s\n", VIX_VERSION);
            return 0;
        }
    }

    // The command store then sees the resolved executable path in place of argv[0].
    args[0] = ctx.programPath;
    std::unique_ptr<TCommandsStorage, FreeDeleter> commands(TCommandsStorage::FromArgs(args));
    ctx.commands = commands.get();
    ctx.services = &services;
    ctx.showArgument = PositionalShowArgument(args);
    ctx.logFileName = LogFileNameFor(ctx.programPath);
    SetDefaultLogFileName(ctx.logFileName);

    // The log is chosen before BeginProgram so the start banner reaches it.
    ChooseLog(ctx);
    GlobalLog().BeginProgram(ctx.programPath);
    // What must be undone before the process ends (the temporary folders register here); run
    // once the player has stopped, or by the signal watch on a second signal.
    TCleanupList cleanups;
    SetTempFolderCleanups(&cleanups);
    LogUnknownSwitches(*commands);

    // Stays 1 when the player is missing or throws.
    int rc = 1;
    OwnPtr<TSignalWatch> signals;
    try {
        // From here on a signal asks the player to close; the stop banner is still written.
        signals = MakeOwn<TSignalWatch>(cleanups, [](int sig) {
            LogWrite("Signal " + std::to_string(sig) + " received: closing");
            RequestProgramClose();
        });
        if (services.player) {
            rc = services.player(ctx);
        } else {
            std::fprintf(stderr, "vixplay: this build cannot play shows yet\n");
            LogWrite("No player in this build");
        }
    } catch (const std::exception& e) {
        ReportException(e);
        rc = 1;
    }

    // The player has stopped: nothing reads the temporary folders any more. The watch stays
    // until this is done, so a second signal meanwhile waits for it rather than ending the
    // process half-way.
    cleanups.RunAll();
    signals.reset();
    SetTempFolderCleanups(nullptr);
    GlobalLog().EndProgram();
    // Done last, after EndProgram, so the stop banner is written before the log is released.
    SetGlobalLog(nullptr);  // closes the file log, saves a memory log
    return rc;
}

}  // namespace vix
