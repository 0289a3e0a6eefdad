/*
 * Tests the player's program entry: finding the show word on the command line, resolving app
 * bundles, where the log file goes and what it holds, help text, signal handling and screen-saver
 * start. Some tests run the built vixplay binary through the shell; others call RunProgram in this
 * process or in a forked child, with a player function supplied through TServices. The forked test
 * reports from child to parent through a pipe, one line per step, and the parent sends signals in
 * step with those lines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>

#include "app/program.h"
#include "vix_test_paths.h"
#include "base/stream.h"
#include "package/temp_folders.h"
#include "support/scratch.h"
#include "support/signals.h"

using namespace vix;
namespace fs = std::filesystem;

namespace {
// Runs cmd through the shell and returns its exit code, or -1 when the process did not exit
// normally, for example when a signal ended it.
int RunCommand(const std::string& cmd) {
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(Program, PositionalShowArgument) {
    using V = std::vector<std::string>;
    EXPECT_EQ(PositionalShowArgument(V{"p", "show.exe"}), "show.exe");
    EXPECT_EQ(PositionalShowArgument(V{"p", "-slide", "3", "show.exe"}), "show.exe");
    EXPECT_EQ(PositionalShowArgument(V{"p", "-gdi", "show.exe", "-filelog"}), "show.exe");
    // -filename takes a.vix as its value, which leaves no positional word; the Windows-style "/s"
    // is never returned as the show.
    EXPECT_EQ(PositionalShowArgument(V{"p", "-filename", "a.vix"}), "");
    EXPECT_EQ(PositionalShowArgument(V{"p", "/s"}), "");
    // Unknown and capitalised switches take no value.
    EXPECT_EQ(PositionalShowArgument(V{"p", "-GDI", "show.exe"}), "show.exe");
    EXPECT_EQ(PositionalShowArgument(V{"p", "-nosuchswitch", "show.exe"}), "show.exe");
    EXPECT_EQ(PositionalShowArgument(V{"p", "-Slide", "show.exe"}), "show.exe");
    EXPECT_EQ(PositionalShowArgument(V{"p", "-render", "out", "show.exe"}), "show.exe");
}

TEST(Program, AppBundleResolvesToItsPackage) {
    test::TScratchDir scratch{"vixapp_bundle"};
    const fs::path dir = scratch.Path();
    fs::path app = dir / "My Show.APP";
    fs::create_directories(app / "Contents" / "Resources");
    // Resolution looks for Contents/Resources/slideshow.dat inside the upper-case .APP folder, and
    // a trailing slash on the folder gives the same result.
    EXPECT_EQ(ResolveShowPath(app.string()), app.string());  // no package inside yet
    WriteStringToFile((app / "Contents/Resources/slideshow.dat").string(), "x");
    EXPECT_EQ(ResolveShowPath(app.string()), (app / "Contents/Resources/slideshow.dat").string());
    EXPECT_EQ(ResolveShowPath(app.string() + "/"),
              (app / "Contents/Resources/slideshow.dat").string());
    // The remembered executable keeps its path unchanged.
    EXPECT_EQ(ResolveShowPath(app.string(), app.string(), "/x/show.dat"), app.string());
    // A path that is not a bundle comes back unchanged.
    EXPECT_EQ(ResolveShowPath("/x/show.exe"), "/x/show.exe");
}

TEST(Program, LogFileNameBesideProgramOrInStateFolder) {
    test::TScratchDir scratch{"vixapp_logname"};
    const fs::path dir = scratch.Path();
    EXPECT_EQ(LogFileNameFor((dir / "myshow").string()), (dir / "myshow.log").string());
    // The extension is replaced by .log, as in vixplay.bin to vixplay.log, and a name without an
    // extension gains .log.
    EXPECT_EQ(LogFileNameFor((dir / "vixplay.bin").string()), (dir / "vixplay.log").string());
    // Folder not writable (here: missing): the state folder is used, created on demand.
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    EXPECT_EQ(LogFileNameFor("/nonexistent/folder/myshow"), (dir / "state/vixplay/myshow.log").string());
    EXPECT_TRUE(fs::is_directory(dir / "state/vixplay"));
    // No place can be made: empty.
    WriteStringToFile((dir / "file").string(), "");
    // With XDG_STATE_HOME pointing at a plain file, no state folder can be created, so the name is
    // empty.
    setenv("XDG_STATE_HOME", (dir / "file").c_str(), 1);
    EXPECT_EQ(LogFileNameFor("/nonexistent/folder/myshow"), "");
    // Unset so the change does not carry into later tests in this process.
    unsetenv("XDG_STATE_HOME");
}

TEST(Program, FileLogHasStartAndStopBanners) {
    test::TScratchDir scratch{"vixapp_filelog"};
    const fs::path dir = scratch.Path();
    fs::path exe = dir / "myshow";
    // The copy is named myshow so its log is expected as myshow.log beside it.
    fs::copy_file(fs::path(VIX_BINARY_DIR) / "vixplay", exe);
    // Exit code 1 because no show exists; the unknown -weird must still be logged as ignored.
    EXPECT_EQ(RunCommand(exe.string() + " -filelog -weird 2>/dev/null"), 1);  // no show to play
    std::string log = ReadFileToString((dir / "myshow.log").string());
    ASSERT_FALSE(log.empty());
    // The log starts with a UTF-8 byte order mark, CRLF, a line of 64 '=' and the program path and
    // start time.
    EXPECT_EQ(log.rfind("\xEF\xBB\xBF\r\n" + std::string(64, '=') + "\r\nProgram : " + exe.string() +
                            "\r\nstarted : ",
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("Unknown switch ignored: -weird\r\n"), std::string::npos);
    std::string tail = "(work time : ";
    auto stop = log.find("\r\nProgram stoped : ");
    ASSERT_NE(stop, std::string::npos);
    EXPECT_NE(log.find(tail, stop), std::string::npos);
    // The final line is 64 '-' plus CRLF, 66 bytes in all.
    EXPECT_EQ(log.substr(log.size() - 66), std::string(64, '-') + "\r\n");

    // -log writes the same file at exit.
    fs::remove(dir / "myshow.log");
    RunCommand(exe.string() + " -log 2>/dev/null");
    EXPECT_NE(ReadFileToString((dir / "myshow.log").string()).find("Program stoped"),
              std::string::npos);
}

TEST(Program, HelpListsEverySwitch) {
    std::string usage = UsageText("vixplay");
    // Every known switch must appear as "-name" in the usage text.
    for (const auto& s : KnownSwitches()) EXPECT_NE(usage.find(std::string("-") + s.name), std::string::npos);
    EXPECT_EQ(RunCommand(std::string(VIX_BINARY_DIR) + "/vixplay --help >/dev/null"), 0);
    EXPECT_EQ(RunCommand(std::string(VIX_BINARY_DIR) + "/vixplay --version >/dev/null"), 0);
}

TEST(Program, ReadmeListsEverySwitch) {
    const std::string readme = ReadFileToString(std::string(VIX_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty());
    // Each switch must have a row of the form "| `-name" in the README table.
    for (const auto& s : KnownSwitches())
        EXPECT_NE(readme.find(std::string("| `-") + s.name), std::string::npos) << s.name;
}

TEST(Program, SignalEndsThePlayerWithTheStopBanner) {
    TServices services;
    // The player blocks SIGTERM on its own thread so only the program's watcher takes it, then
    // polls up to 5000 times 1 ms; returning 3 when no close came makes the rc check fail.
    services.player = [](TProgramContext&) {
        // A player that runs until asked to close.
        test::TBlockSignalHere onlyTheWatchTakesIt(SIGTERM);
        test::SignalProcessFromAnotherThread(SIGTERM);
        for (int i = 0; i < 5000 && !ProgramCloseRequested(); ++i) usleep(1000);
        return ProgramCloseRequested() ? 0 : 3;
    };
    // The memory log is saved beside this test program at the end.
    std::string logName = LogFileNameFor(fs::read_symlink("/proc/self/exe").string());
    fs::remove(logName);
    std::string exe = "test_app";
    std::vector<char*> argv = {exe.data(), const_cast<char*>("-log")};
    int rc = RunProgram(int(argv.size()), argv.data(), services);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ProgramCloseRequested());
    std::string text = ReadFileToString(logName);
    // Signal 15 is SIGTERM.
    EXPECT_NE(text.find("Signal 15 received: closing\r\n"), std::string::npos);
    EXPECT_NE(text.find("Program stoped : "), std::string::npos);
    fs::remove(logName);
}

namespace {
// The player of the forked program below: makes a temporary folder, reports it, waits for the
// close request and reports whether its folder was still there when it stopped. A stubborn one
// never stops.
int g_report = -1;
// Set in the child only when a second signal will follow, so the player keeps waiting after the
// close request and the process ends by that second signal.
bool g_stubborn = false;

// The write result is deliberately discarded.
void Report(const std::string& line) { (void)!::write(g_report, line.data(), line.size()); }

int FolderPlayer(TProgramContext&) {
    const std::string folder = NewTempFolder(false);
    // A file inside lets the final report tell whether the folder still existed when the player
    // stopped.
    WriteStringToFile(folder + "/decoder.dll", "x");
    Report("folder " + folder + "\n");
    // Waits up to about 10 s for the close request and returns 3 if it never comes.
    for (int i = 0; i < 10000 && !ProgramCloseRequested(); ++i) usleep(1000);
    if (!ProgramCloseRequested()) return 3;
    Report("closing\n");
    for (int i = 0; g_stubborn && i < 20000; ++i) usleep(1000);
    Report(fs::exists(folder + "/decoder.dll") ? "stopped with folder\n" : "stopped without folder\n");
    return 0;
}

// Reads from fd into text until it holds `until` or every writer is gone.
void ReadUntil(int fd, std::string& text, const std::string& until) {
    char buf[256];
    while (text.find(until) == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A return of 0 means every write end is closed, so the wait ends without the text.
        if (n <= 0) return;
        text.append(buf, size_t(n));
    }
}
}  // namespace

// A signal to the real program entry: the player stops in order, and only then do the program's
// clean-ups remove its temporary folder. A second signal while it is still closing removes the
// folder and ends the process at once with 128 + the signal.
TEST(Program, SignalsLeaveNoTemporaryFolderAndNeverPullItFromARunningPlayer) {
    test::TScratchDir scratch{"vixapp_tmpbase"};
    const fs::path base = scratch.Path();
    struct Case {
        const char* what;
        int first, second;  // second 0: the player stops after the first
        int exitCode;
    } cases[] = {
        {"SIGTERM", SIGTERM, 0, 0},
        {"SIGINT", SIGINT, 0, 0},
        {"SIGTERM, then SIGINT while closing", SIGTERM, SIGINT, 128 + SIGINT},
        {"SIGINT, then SIGTERM while closing", SIGINT, SIGTERM, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // In the child: close the read end, point TMPDIR at the scratch folder and reset the temp
        // base so new folders land there, then _exit with RunProgram's code so the test process's
        // own exit handlers do not run.
        if (pid == 0) {
            ::close(p[0]);
            g_report = p[1];
            g_stubborn = c.second != 0;
            ::setenv("TMPDIR", base.c_str(), 1);
            ResetTempBase();
            TServices services;
            services.player = FolderPlayer;
            std::string exe = "vixplay";
            std::vector<char*> argv = {exe.data()};
            ::_exit(RunProgram(int(argv.size()), argv.data(), services));
        }
        ::close(p[1]);
        std::string text;
        // The first line is "folder <path>"; the parent signals only after reading it, so the
        // folder exists before the signal.
        ReadUntil(p[0], text, "\n");
        ASSERT_EQ(text.rfind("folder ", 0), 0u) << c.what << ": " << text;
        // Skips the 7 characters of "folder " up to the newline.
        const std::string folder = text.substr(7, text.find('\n') - 7);
        ASSERT_FALSE(folder.empty()) << c.what;
        ::kill(pid, c.first);
        // Waiting for "closing" makes the second signal arrive while the stubborn player is still
        // running.
        ReadUntil(p[0], text, "closing\n");
        if (c.second) ::kill(pid, c.second);
        ReadUntil(p[0], text, std::string(1, '\0'));  // never written: reads to the end
        ::close(p[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A second signal must end the process with 128 + that signal, and the player never
        // reaches its "stopped" line; in every case the folder must be gone afterwards.
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.what;
        EXPECT_NE(text.find("closing\n"), std::string::npos) << c.what;
        if (!c.second) { EXPECT_NE(text.find("stopped with folder\n"), std::string::npos) << c.what; }
        EXPECT_FALSE(fs::exists(folder)) << c.what;
    }
}

TEST(Program, ScreenSaverStart) {
    struct Case {
        std::string path;
        std::vector<std::string> args;
        bool saver;
    };
    // The .SCR extension in any case, or a /s or /S argument, starts the screen saver; "s" without
    // a slash and a program named scr do not.
    for (const Case& c : std::vector<Case>{{"/x/show.SCR", {}, true},
                                          {"/x/show", {"/s"}, true},
                                          {"/x/show", {"/S"}, true},
                                          {"/x/show", {"-slide", "2"}, false},
                                          {"/x/scr", {"s"}, false}}) {
        std::vector<std::string> args{c.path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::unique_ptr<TCommandsStorage, FreeDeleter> store(TCommandsStorage::FromArgs(args));
        TProgramContext ctx;
        ctx.programPath = c.path;
        ctx.commands = store.get();
        EXPECT_EQ(ScreenSaverStart(ctx), c.saver) << c.path;
    }
}
