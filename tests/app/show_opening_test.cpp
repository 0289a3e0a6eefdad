/*
 * Tests how the player picks which show to open and what happens first: paths from switches or a
 * plain argument, building and running the start window, the targets that actions name, refusing
 * screen-saver builds without /s, and spotting password-protected projects. TContext builds a
 * program context from a command-line text, a program path and a positional word, so each case
 * starts fresh. The headless process backend returns a set exit code and keeps the command lines
 * it was asked to run.
 */
#include "app/show_opening.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/command_line.h"
#include "base/strings.h"

namespace vix {
namespace {

struct TContext {
    explicit TContext(const char16_t* line, std::string program = "/opt/shows/vixplay",
                      std::string positional = {}) {
        // The storage from FromText is handed into a unique_ptr with FreeDeleter, and the context
        // only borrows it.
        commands.reset(TCommandsStorage::FromText(line).release());
        ctx.commands = commands.get();
        ctx.programPath = std::move(program);
        // The folder keeps its trailing slash: "/opt/shows/vixplay" gives "/opt/shows/"; with no
        // slash, npos + 1 wraps to 0 and the folder is empty.
        ctx.programFolder = ctx.programPath.substr(0, ctx.programPath.find_last_of('/') + 1);
        ctx.showArgument = std::move(positional);
    }
    std::unique_ptr<TCommandsStorage, FreeDeleter> commands;
    TProgramContext ctx;
};

// Switch values against the program's folder, a plain argument against the working folder.
TEST(ShowOpening, WhichShowTheCommandLineNames) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The trailing slash lets expected paths be joined directly.
    const std::string here = std::string(cwd) + "/";
    struct Case {
        const char16_t* line;
        const char* positional;
        std::string path;
        bool separate;
    };
    // -filename wins over -exename; a .vix extension in any case marks a separate file, while .exe
    // and .dat do not; no show, or -filename without a value, falls back to the program itself.
    const Case cases[] = {
        {u"vixplay -filename a.vix -exename b.exe", "", "/opt/shows/a.vix", true},
        {u"vixplay -exename b.exe", "", "/opt/shows/b.exe", false},
        {u"vixplay -exename /srv/b.exe", "", "/srv/b.exe", false},
        {u"vixplay -filename pack.dat", "", "/opt/shows/pack.dat", false},
        {u"vixplay show.VIX", "show.VIX", here + "show.VIX", true},
        {u"vixplay /srv/show.dat", "/srv/show.dat", "/srv/show.dat", false},
        {u"vixplay", "", "/opt/shows/vixplay", false},
        {u"vixplay -filename", "", "/opt/shows/vixplay", false},
    };
    for (const Case& c : cases) {
        TContext t(c.line, "/opt/shows/vixplay", c.positional);
        const TShowChoice choice = ChooseShow(t.ctx);
        EXPECT_EQ(choice.path, c.path) << ToUtf8(c.line);
        EXPECT_EQ(choice.separateFile, c.separate) << ToUtf8(c.line);
    }
}

// The start window is this program again with the show and "-startup" (and the display asked
// for); a start window never starts another one.
TEST(ShowOpening, StartWindowCommandAndWhenItRuns) {
    TIniFile project;
    ASSERT_TRUE(project.LoadFromMemory("[Main]\nstw_show=1\n"));
    TContext plain(u"vixplay -display 2 /srv/show.dat", "/opt/vixplay", "/srv/show.dat");
    EXPECT_TRUE(WantsStartWindow(plain.ctx, project));
    // The show passes as -exename when it is not a separate file and as -filename when it is,
    // followed by -startup and then the -display value that was asked for.
    EXPECT_EQ(StartWindowCommand(plain.ctx, ChooseShow(plain.ctx)),
              (std::vector<std::string>{"/proc/self/exe", "-exename", "/srv/show.dat",
                                        "-startup", "-display", "2"}));
    TContext file(u"vixplay -filename a.vix", "/opt/vixplay");
    EXPECT_EQ(StartWindowCommand(file.ctx, ChooseShow(file.ctx)),
              (std::vector<std::string>{"/proc/self/exe", "-filename", "/opt/a.vix",
                                        "-startup"}));
    TContext child(u"vixplay -exename show.dat -startup", "/opt/vixplay");
    // A command line already holding -startup never wants another start window, and neither does a
    // project with stw_show=0.
    EXPECT_FALSE(WantsStartWindow(child.ctx, project));
    TIniFile without;
    ASSERT_TRUE(without.LoadFromMemory("[Main]\nstw_show=0\n"));
    EXPECT_FALSE(WantsStartWindow(plain.ctx, without));
}

// Exit code 1 plays the show, anything else ends the program; a start window that cannot start
// counts −1.
TEST(ShowOpening, StartWindowExitCodes) {
    for (int code : {1, 0, 3}) {
        THeadlessProcessBackend processes;
        // Every process exits with code, and RunStartWindow must return it unchanged after
        // launching exactly one command; the lambda returns true on its first 99 calls.
        processes.ExitCodeOfAll = code;
        int calls = 0;
        EXPECT_EQ(RunStartWindow(processes, {"/proc/self/exe", "-startup"},
                                 [&] { return ++calls < 100; }),
                  code);
        ASSERT_EQ(processes.History().size(), 1u);
        EXPECT_EQ(processes.History()[0].argv,
                  (std::vector<std::string>{"/proc/self/exe", "-startup"}));
    }
    THeadlessProcessBackend processes;
    // An executable listed as missing cannot start, which gives -1 even with an empty callback.
    processes.missing = {"/proc/self/exe"};
    EXPECT_EQ(RunStartWindow(processes, {"/proc/self/exe"}, {}), -1);
}

// Where a presentation an action names is looked for: relative to the running show's folder,
// else its file name alone there; Windows separators become slashes; "-slide" is zero-based.
TEST(ShowOpening, PresentationTargets) {
    char folderTemplate[] = "/tmp/vixplay-presentation-XXXXXX";
    const std::string folder = mkdtemp(folderTemplate);
    ::mkdir((folder + "/sub").c_str(), 0700);
    // sub/b.dat must really exist so the relative lookup finds it, while "other dir\c.vix" does
    // not exist and falls back to its file name alone in the folder.
    FILE* f = std::fopen((folder + "/sub/b.dat").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct Case {
        const char16_t* text;
        std::string path;
        int32_t slide;
        bool separate;
    };
    const Case cases[] = {
        {u"sub/b.dat", folder + "/sub/b.dat", 0, false},
        {u"sub\\b.dat -slide 3", folder + "/sub/b.dat", 2, false},
        {u"\"other dir\\c.vix\"", folder + "/c.vix", 0, true},
        {u"-slide 2 /abs/show.dat", "/abs/show.dat", 1, false},
        {u"c.VIX", folder + "/c.VIX", 0, true},
    };
    for (const Case& c : cases) {
        auto t = ParsePresentationText(c.text, folder + "/");
        ASSERT_TRUE(t) << ToUtf8(c.text);
        EXPECT_EQ(t->path, c.path) << ToUtf8(c.text);
        EXPECT_EQ(t->startSlide, c.slide) << ToUtf8(c.text);
        EXPECT_EQ(t->separateFile, c.separate) << ToUtf8(c.text);
    }
    // Empty text or text holding only -slide names no presentation, so no target is returned.
    EXPECT_FALSE(ParsePresentationText(u"", folder));
    EXPECT_FALSE(ParsePresentationText(u"-slide 2", folder));
    std::remove((folder + "/sub/b.dat").c_str());
    ::rmdir((folder + "/sub").c_str());
    ::rmdir(folder.c_str());
}

TEST(ShowOpening, ScreenSaverBuildsNeedSlashS) {
    struct Case {
        const char* program;
        const char16_t* line;
        bool refused;
    };
    // A program ending in .scr, in any case, is refused unless /s or /S is given; /p does not
    // count.
    const Case cases[] = {
        {"/home/u/x.scr", u"x.scr", true},        {"/home/u/x.SCR", u"x.SCR", true},
        {"/home/u/x.scr", u"x.scr /s", false},    {"/home/u/x.scr", u"x.scr /S", false},
        {"/home/u/x.scr", u"x.scr /p 1234", true}, {"/home/u/vixplay", u"vixplay", false},
    };
    for (const Case& c : cases) {
        TContext t(c.line, c.program);
        EXPECT_EQ(ScreenSaverBuildWithoutS(t.ctx), c.refused) << c.program << " " << ToUtf8(c.line);
    }
}

TEST(ShowOpening, PasswordProjects) {
    struct Case {
        const char* text;
        bool asks;
    };
    // The project asks when opt_usepass=1 sits in [Main], with or without opt_pass; the same key
    // in another section does not count.
    for (const Case& c : {Case{"[Main]\nopt_usepass=1\nopt_pass=x\n", true},
                          Case{"[Main]\nopt_usepass=1\n", true},
                          Case{"[Main]\nopt_usepass=0\nopt_pass=x\n", false},
                          Case{"[Main]\n", false}, Case{"[Other]\nopt_usepass=1\n", false}}) {
        TIniFile project;
        ASSERT_TRUE(project.LoadFromMemory(c.text));
        EXPECT_EQ(ProjectAsksForPassword(project), c.asks) << c.text;
    }
}

}  // namespace
}  // namespace vix
