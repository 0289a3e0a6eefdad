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
    };
    test::TScratchDir work{"vix-launch"};
    for (const Case& c : cases) {
        THeadlessProcessBackend backend;
        TLauncher launcher(backend, false);
        TLaunchResult r = launcher.RunCommandText(c.text, work.Path());
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_NE(r.reason.find(c.reasonPart), std::string::npos) << c.text << ": " << r.reason;
        EXPECT_TRUE(backend.History().empty()) << c.text;
    }
}

TEST(Launcher, ProgramsStartWithAnArgumentVector) {
    THeadlessProcessBackend backend;
    TLauncher launcher(backend, false);
    TLaunchResult r = launcher.RunCommandText(
        "\"/opt/my viewer/view\"  -a \"two words\" b;c, gimp x.png", "/shows/one");
    ASSERT_TRUE(r.ok) << r.reason;
    auto h = backend.History();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].argv, (std::vector<std::string>{"/opt/my viewer/view", "-a", "two words", "b;c"}));
    EXPECT_FALSE(h[0].searchPath);
    EXPECT_EQ(h[1].argv, (std::vector<std::string>{"gimp", "x.png"}));
    EXPECT_TRUE(h[1].searchPath);
    EXPECT_EQ(h[1].workDir, "/shows/one");
}

TEST(Launcher, MissingProgramIsTriedInTheProgramFolder) {
    THeadlessProcessBackend backend;
    backend.missing = {"tool"};
    TLauncher launcher(backend, false);
    ASSERT_TRUE(launcher.RunCommandText("tool x", "/shows/one").ok);
    auto h = backend.History();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].argv[0], "/shows/one/tool");
}

TEST(Launcher, OnlyWebAndMailLinksAndNothingWithNoLaunch) {
    THeadlessProcessBackend backend;
    TLauncher launcher(backend, false);
    for (const char* ok : {"http://example.org/a b", "HTTPS://example.org", "mailto:x@example.org"})
        EXPECT_TRUE(launcher.OpenUrl(ok).ok) << ok;
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-h", "http://", "ftp://x",
                            "/usr/bin/xterm", ""})
        EXPECT_FALSE(launcher.OpenUrl(bad).ok) << bad;
    auto h = backend.History();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].argv, (std::vector<std::string>{"xdg-open", "http://example.org/a b"}));

    THeadlessProcessBackend none;
    TLauncher off(none, true);
    test::TScratchDir work{"vix-launch"};
    EXPECT_EQ(off.OpenUrl("https://example.org").reason, TLauncher::kTurnedOff);
    EXPECT_EQ(off.RunCommandText("ls", work.Path()).reason, TLauncher::kTurnedOff);
    EXPECT_TRUE(none.History().empty());
}

// Real processes: shell syntax in the arguments stays literal text.
TEST(Launcher, RealSpawnPassesShellSyntaxThroughAsPlainArguments) {
    test::TScratchDir scratch{"vix-launch"};
    const fs::path dir = scratch.Path();
    TPosixProcessBackend backend;
    TChildProcess child(backend);
    ASSERT_TRUE(child.Start({"touch", "a; touch b", "$(touch c)"}, dir.string(), true));
    ASSERT_TRUE(child.WaitFor(10000));
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_TRUE(fs::exists(dir / "a; touch b"));
    EXPECT_TRUE(fs::exists(dir / "$(touch c)"));
    EXPECT_FALSE(fs::exists(dir / "b"));
    EXPECT_FALSE(fs::exists(dir / "c"));

    // A program with a Windows header is refused even without a Windows extension.
    std::ofstream(dir / "setup") << "MZ\x90";
    ::chmod((dir / "setup").c_str(), 0755);
    TLauncher launcher(backend, false);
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
    EXPECT_FALSE(DisplayAvailable());
    TSDLMessageBoxes boxes;
    boxes.Show(MessageBoxKind::Error, "caption", "returns at once");
}

}  // namespace
}  // namespace vix
