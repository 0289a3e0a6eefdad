/*
 * Tests the launcher that turns show command text into programs to start, and the child-process
 * and message-box code around it. RunCommandText splits the text at commas and parses each command
 * into a program and arguments. It refuses the whole text if any command is a Windows program,
 * shell, interpreter or program starter, or uses prohibited syntax. Otherwise it asks the question
 * box about each command and passes argument vectors to the backend only on yes.
 * THeadlessProcessBackend records starts and TScriptedQuestionBox gives a fixed answer and records
 * its questions; the last tests start real processes.
 */
#include "shell/posix/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/sdl/message_box.h"
#include "support/scratch.h"

namespace vix {
namespace {

namespace fs = std::filesystem;

TEST(Launcher, RefusedCommandTextsRunNothingAndSayWhy) {
    struct Case {
        const char* text;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"a.exe,cmd /c x", "Windows program"},  // one bad command stops all of them
        {"ls,cmd /c x", "prohibited"},
        {"sh -c 'x'", "shell"},
        {"/bin/bash -c x", "shell"},
        {"\"/usr/bin/env\" sh", "shell"},
        {"ls > out.txt", "prohibited"},
        {"@\"DEL\" *.*", "prohibited"},
        {"C:\\Tools\\Viewer.EXE pic.jpg", "Windows program"},
        {"setup.bat", "Windows program"},
        {"", "Empty"},
        {"ls, ", "Empty"},
        // Interpreters, with any version tail, path or letter case.
        {"python3 -c x", "interpreter"},
        {"/usr/bin/python3.11 -c x", "interpreter"},
        {"\"/opt/py 3/pythonw\" x.py", "interpreter"},
        {"python3-dbg -c x", "interpreter"},
        {"PERL -e x", "interpreter"},
        {"perl5.36 -e x", "interpreter"},
        {"ruby3.1 -e x", "interpreter"},
        {"node -e x", "interpreter"},
        {"php8.2 -r x", "interpreter"},
        {"lua5.4 x.lua", "interpreter"},
        {"awk BEGIN{system(\"x\")}", "interpreter"},
        {"gawk -f x", "interpreter"},
        {"tclsh8.6 x", "interpreter"},
        {"ls, python3 -c x", "interpreter"},
        // Programs that would start a refused one for us.
        {"nohup python3 -c x", "starts other programs"},
        {"xterm -e x", "starts other programs"},
        {"/usr/bin/timeout 5 x", "starts other programs"},
        {"sudo x", "starts other programs"},
    };
    // Each case gets a fresh backend and box, so recorded starts and questions never carry over
    // between cases.
    test::TScratchDir work{"vix-launch"};
    for (const Case& c : cases) {
        THeadlessProcessBackend backend;
        TScriptedQuestionBox yes(true);
        TLauncher launcher(backend, yes, false);
        TLaunchResult r = launcher.RunCommandText(c.text, work.Path());
        EXPECT_FALSE(r.ok) << c.text;
        // reasonPart is only a fragment of the reason, so the wording around it can change without
        // breaking a case.
        EXPECT_NE(r.reason.find(c.reasonPart), std::string::npos) << c.text << ": " << r.reason;
        EXPECT_TRUE(backend.History().empty()) << c.text;
        EXPECT_TRUE(yes.Asked().empty()) << c.text;  // refused before anyone is asked
    }
}

// Names that merely resemble refused ones still run.
TEST(Launcher, ProgramsNamedLikeRefusedOnesRun) {
    // Refused names such as awk, sudo and python occur here only inside longer names or in an
    // argument, so refusal must match the whole program name.
    for (const char* text : {"gimp x.png", "eog a.jpg", "shotwell", "awkward-viewer x", "nicer x",
                             "/opt/tools/sudoku", "evince my-python.pdf", "xdg-open x.pdf"}) {
        THeadlessProcessBackend backend;
        TScriptedQuestionBox yes(true);
        TLauncher launcher(backend, yes, false);
        TLaunchResult r = launcher.RunCommandText(text, "/shows/one");
        EXPECT_TRUE(r.ok) << text << ": " << r.reason;
        EXPECT_EQ(backend.History().size(), 1u) << text;
    }
}

TEST(Launcher, ProgramsStartWithAnArgumentVector) {
    THeadlessProcessBackend backend;
    TScriptedQuestionBox yes(true);
    TLauncher launcher(backend, yes, false);
    TLaunchResult r = launcher.RunCommandText(
        "\"/opt/my viewer/view\"  -a \"two words\" b;c, gimp x.png", "/shows/one");
    ASSERT_TRUE(r.ok) << r.reason;
    auto h = backend.History();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].argv, (std::vector<std::string>{"/opt/my viewer/view", "-a", "two words", "b;c"}));
    // A program given with a path is started as written, while a bare name has searchPath set and
    // runs in the show folder.
    EXPECT_FALSE(h[0].searchPath);
    EXPECT_EQ(h[1].argv, (std::vector<std::string>{"gimp", "x.png"}));
    EXPECT_TRUE(h[1].searchPath);
    EXPECT_EQ(h[1].workDir, "/shows/one");
}

TEST(Launcher, MissingProgramIsTriedInTheProgramFolder) {
    THeadlessProcessBackend backend;
    // The backend reports "tool" as missing, so the launcher retries with the show folder
    // prefixed: /shows/one plus tool gives /shows/one/tool, the only start recorded.
    backend.missing = {"tool"};
    TScriptedQuestionBox yes(true);
    TLauncher launcher(backend, yes, false);
    ASSERT_TRUE(launcher.RunCommandText("tool x", "/shows/one").ok);
    auto h = backend.History();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].argv[0], "/shows/one/tool");
}

TEST(Launcher, OnlyWebAndMailLinksAndNothingWithNoLaunch) {
    THeadlessProcessBackend backend;
    TScriptedQuestionBox yes(true);
    TLauncher launcher(backend, yes, false);
    // Only http and https (in any letter case) and mailto are accepted. Each is opened with
    // xdg-open and the link as one argument; the space in the first link does not split it.
    for (const char* ok : {"http://example.org/a b", "HTTPS://example.org", "mailto:x@example.org"})
        EXPECT_TRUE(launcher.OpenUrl(ok).ok) << ok;
    // Other schemes, option-like text, a scheme with nothing after it, a plain path and empty text
    // are all refused, so History holds just the three good links.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-h", "http://", "ftp://x",
                            "/usr/bin/xterm", ""})
        EXPECT_FALSE(launcher.OpenUrl(bad).ok) << bad;
    auto h = backend.History();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].argv, (std::vector<std::string>{"xdg-open", "http://example.org/a b"}));

    THeadlessProcessBackend none;
    // The third constructor argument turns launching off: both calls then return kTurnedOff with
    // no start and no question.
    TLauncher off(none, yes, true);
    test::TScratchDir work{"vix-launch"};
    EXPECT_EQ(off.OpenUrl("https://example.org").reason, TLauncher::kTurnedOff);
    EXPECT_EQ(off.RunCommandText("ls", work.Path()).reason, TLauncher::kTurnedOff);
    EXPECT_TRUE(none.History().empty());
    EXPECT_TRUE(yes.Asked().empty());  // links are not asked about; -nolaunch asks nothing
}

TEST(Launcher, EveryProgramIsPutToTheUserAndStartsOnlyOnYes) {
    struct Case {
        bool answer;
        const char* text;
        size_t asked;
        std::vector<std::vector<std::string>> run;
    };
    // With a No answer nothing starts, yet both commands are still asked. $(x) and single quotes
    // reach the program as literal arguments.
    const Case cases[] = {
        {false, "gimp x.png", 1, {}},
        {false, "gimp x.png, eog y.png", 2, {}},
        {true, "\"/opt/my viewer/view\" -a \"two words\" b;c", 1,
         {{"/opt/my viewer/view", "-a", "two words", "b;c"}}},
        {true, "gimp, eog \"$(x)\" 'q'", 2, {{"gimp"}, {"eog", "$(x)", "'q'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        THeadlessProcessBackend backend;
        TScriptedQuestionBox box(c.answer);
        TLauncher launcher(backend, box, false);
        TLaunchResult r = launcher.RunCommandText(c.text, "/shows/one");
        EXPECT_EQ(r.ok, c.answer);
        if (!c.answer) {
            // A refusal by the user is reported by kDeclined appearing inside the reason.
            EXPECT_NE(r.reason.find(TLauncher::kDeclined), std::string::npos) << r.reason;
        }
        EXPECT_EQ(box.Asked().size(), c.asked);
        std::vector<std::vector<std::string>> run;
        for (const auto& s : backend.History()) run.push_back(s.argv);
        EXPECT_EQ(run, c.run);
        // Each question names its program and every argument before anything starts.
        auto asked = box.Asked();
        // SplitCommands and ParseCommand rebuild what each question must show: the program in
        // double quotes, and each argument quoted on its own indented line.
        const auto commands = TLauncher::SplitCommands(c.text);
        for (size_t i = 0; i < asked.size() && i < commands.size(); ++i) {
            EXPECT_EQ(asked[i].caption, TLauncher::kQuestionCaption);
            TLaunchCommand cmd = TLauncher::ParseCommand(commands[i]);
            EXPECT_NE(asked[i].text.find("\"" + cmd.program + "\""), std::string::npos)
                << asked[i].text;
            for (const std::string& p : cmd.params)
                EXPECT_NE(asked[i].text.find("\n  \"" + p + "\"\n"), std::string::npos)
                    << p << " in " << asked[i].text;
        }
    }
}

// An argument cannot forge lines of the question: control characters are shown as escapes.
TEST(Launcher, QuestionShowsEachArgumentOnOneLine) {
    // The first argument carries a newline followed by text that reads like an answer; the second
    // carries a tab.
    TLaunchCommand cmd = TLauncher::ParseCommand("view \"a\nYes, this is safe\" \"t\tab\"");
    ASSERT_EQ(cmd.params.size(), 2u);
    const std::string text = TLauncher::QuestionText(cmd, "/shows/one");
    // Control bytes are shown as escapes, so the newline becomes \x0a and the tab \x09 and each
    // argument stays on one line; the working folder is named too.
    EXPECT_NE(text.find("\n  \"a\\x0aYes, this is safe\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  \"t\\x09ab\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("/shows/one"), std::string::npos) << text;
    EXPECT_EQ(text.find('\t'), std::string::npos);
}

// Without a display nobody is asked, and so nothing starts.
TEST(Launcher, HeadlessRunsNeverAskAndStartNothing) {
    ASSERT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
    MarkMainThread();
    // The question box is tried both forced headless and not. Under the dummy driver both paths
    // answer No, start nothing and write the program name to stderr.
    for (bool headless : {true, false}) {
        TSDLQuestionBox box(headless);
        THeadlessProcessBackend backend;
        TLauncher launcher(backend, box, false);
        testing::internal::CaptureStderr();
        TLaunchResult r = launcher.RunCommandText("gimp x.png", "/shows/one");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(backend.History().empty());
        EXPECT_NE(err.find("answered No"), std::string::npos) << err;
        EXPECT_NE(err.find("gimp"), std::string::npos) << err;
    }
}

// Real processes: shell syntax in the arguments stays literal text.
TEST(Launcher, RealSpawnPassesShellSyntaxThroughAsPlainArguments) {
    test::TScratchDir scratch{"vix-launch"};
    const fs::path dir = scratch.Path();
    TPosixProcessBackend backend;
    TChildProcess child(backend);
    // touch receives arguments that a shell would split or expand. Files with exactly those names,
    // and no b or c, show that no shell took part.
    ASSERT_TRUE(child.Start({"touch", "a; touch b", "$(touch c)"}, dir.string(), true));
    // The ASSERT keeps ExitCode from being read before the child has ended.
    ASSERT_TRUE(child.WaitFor(10000));
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_TRUE(fs::exists(dir / "a; touch b"));
    EXPECT_TRUE(fs::exists(dir / "$(touch c)"));
    EXPECT_FALSE(fs::exists(dir / "b"));
    EXPECT_FALSE(fs::exists(dir / "c"));

    // A program with a Windows header is refused even without a Windows extension.
    std::ofstream(dir / "setup") << "MZ\x90";
    ::chmod((dir / "setup").c_str(), 0755);
    TScriptedQuestionBox yes(true);
    TLauncher launcher(backend, yes, false);
    // The file has no Windows extension, so the refusal must come from its contents.
    TLaunchResult r = launcher.RunCommandText("./setup", dir.string());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find("Windows"), std::string::npos);
}

TEST(ChildProcess, ReportsExitCodesAndStartFailures) {
    TPosixProcessBackend backend;
    TChildProcess child(backend);
    ASSERT_TRUE(child.Start({"false"}, {}, true));
    ASSERT_TRUE(child.WaitFor(10000));
    EXPECT_EQ(child.ExitCode(), 1);
    // A failed start sets Error to ENOENT and ExitCode back to kNotRun, even though this object
    // ran a child before.
    EXPECT_FALSE(child.Start({"/nonexistent/program"}));
    EXPECT_EQ(child.Error(), ENOENT);
    EXPECT_EQ(child.ExitCode(), TChildProcess::kNotRun);
}

TEST(MessageBoxes, HeadlessRecordsAndWritesStderr) {
    THeadlessMessageBoxes boxes;
    std::string err;
    {
        TMessageSinkScope route(boxes);
        MarkMainThread();
        testing::internal::CaptureStderr();
        // The carriage return is written to stderr as a newline, after the caption and a colon.
        ShowMessage(MessageBoxKind::Warning, "Slideshow Error", "line one\rline two");
        err = testing::internal::GetCapturedStderr();
    }
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "Slideshow Error");
    EXPECT_NE(err.find("Slideshow Error: line one\nline two"), std::string::npos) << err;
}

TEST(MessageBoxes, NoDisplayUnderTheDummyDriver) {
    // Set by the test runner; a box here would block the run.
    ASSERT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
    // With no display, Show has to return at once; the test finishing is the check.
    EXPECT_FALSE(DisplayAvailable());
    TSDLMessageBoxes boxes;
    boxes.Show(MessageBoxKind::Error, "caption", "returns at once");
}

}  // namespace
}  // namespace vix
