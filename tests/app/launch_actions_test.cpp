/*
 * Checks how slide actions become launches. LinkOfAction builds the link for web and mail actions.
 * PerformLaunchAction sends an action through a TLauncher that may ask the user and then start a
 * process. DecideClose picks what closing the window leads to. Each launcher is built over a
 * THeadlessProcessBackend, whose History records each start, and a TScriptedQuestionBox, which
 * gives a fixed answer and records each question.
 */
#include "app/launch_actions.h"

#include <gtest/gtest.h>

#include "shell/sdl/message_box.h"

namespace vix {
namespace {

TEST(LaunchActions, LinksGetTheirSchemeInFrontOnlyWhenMissing) {
    struct Case {
        uint8_t action;
        const char16_t* text;
        const char* link;
    };
    const Case cases[] = {
        {action_OpenWebSite, u"example.org/a", "http://example.org/a"},
        {action_OpenWebSite, u"http://example.org", "http://example.org"},
        {action_OpenWebSite, u"https://example.org", "https://example.org"},
        // Case-sensitive: an upper-case scheme is not recognised and gets one in front.
        {action_OpenWebSite, u"HTTP://example.org", "http://HTTP://example.org"},
        {action_OpenWebSite, u"", "http://"},
        {action_WriteEmail, u"me@example.org", "mailto:me@example.org"},
        {action_WriteEmail, u"mailto:me@example.org", "mailto:me@example.org"},
        {action_WriteEmail, u"MAILTO:me@example.org", "mailto:MAILTO:me@example.org"},
        {action_RunApp, u"http://example.org", ""},
        {action_GotoSlide, u"x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkOfAction({c.action, -1, c.text}), c.link) << int(c.action);
}

// Web and mail links start through xdg-open without a question. A program is asked about once and,
// if confirmed, runs with its text split into argv, quotes grouping "a b.png" into one element.
// Shells, interpreters, .exe files and text with a comma are refused before any question. A
// failure carries a reason and a success an empty one.
TEST(LaunchActions, EachActionTakesItsWayThroughTheLauncher) {
    struct Case {
        uint8_t action;
        const char16_t* text;
        bool answer;
        bool ok;
        size_t questions;
        std::vector<std::string> argv;  // what started; empty: nothing
    };
    const Case cases[] = {
        {action_OpenWebSite, u"example.org", false, true, 0, {"xdg-open", "http://example.org"}},
        {action_WriteEmail, u"me@example.org", false, true, 0, {"xdg-open", "mailto:me@example.org"}},
        {action_RunApp, u"gimp \"a b.png\"", true, true, 1, {"gimp", "a b.png"}},
        {action_RunAppAndExit, u"gimp x.png", true, true, 1, {"gimp", "x.png"}},
        // Declined: asked, nothing runs.
        {action_RunApp, u"gimp x.png", false, false, 1, {}},
        // Refused before anyone is asked.
        {action_RunApp, u"sh -c reboot", true, false, 0, {}},
        {action_RunApp, u"python3 -c x", true, false, 0, {}},
        {action_RunAppAndExit, u"setup.exe", true, false, 0, {}},
        {action_RunApp, u"gimp, del x", true, false, 0, {}},
        // Not something the launcher does.
        {action_NextSlide, u"", true, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        // A fresh backend and box for each case, so History and Asked count only this action.
        THeadlessProcessBackend backend;
        TScriptedQuestionBox box(c.answer);
        TLauncher launcher(backend, box, false);
        TLaunchResult r = PerformLaunchAction(launcher, {c.action, -1, c.text}, "/shows/one");
        EXPECT_EQ(r.ok, c.ok) << r.reason;
        EXPECT_EQ(r.ok, r.reason.empty());
        EXPECT_EQ(box.Asked().size(), c.questions);
        auto h = backend.History();
        if (c.argv.empty()) {
            EXPECT_TRUE(h.empty());
        } else {
            ASSERT_EQ(h.size(), 1u);
            EXPECT_EQ(h[0].argv, c.argv);
        }
    }
}

// The last TLauncher argument turns launching off. Every launching action then fails with
// kTurnedOff before any question or process.
TEST(LaunchActions, NothingStartsWhenLaunchingIsTurnedOff) {
    for (uint8_t action : {action_OpenWebSite, action_WriteEmail, action_RunApp,
                           action_RunAppAndExit}) {
        THeadlessProcessBackend backend;
        TScriptedQuestionBox yes(true);
        TLauncher launcher(backend, yes, true);
        TLaunchResult r = PerformLaunchAction(launcher, {action, -1, u"gimp"}, "/shows/one");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, TLauncher::kTurnedOff);
        EXPECT_TRUE(yes.Asked().empty());
        EXPECT_TRUE(backend.History().empty());
    }
}

// The close decisions: the system close button never runs the exit program; "exit" runs it when
// the show ended at its last slide or when the show does not insist on that.
TEST(LaunchActions, WhatClosingTheWindowRuns) {
    struct Case {
        const char* what;
        int32_t runOnExit;
        bool onlyAtLastSlide;
        const char16_t* file;
        bool byShow, ended, stackEmpty;
        TCloseStep step;
    };
    // How the rows resolve: the close button (byShow false) always quits. runOnExit 1 runs a
    // program and 2 a presentation; other kinds and an empty file quit. A run on exit wins over
    // going back. With nothing to run, an exit from the show returns when the stack is not empty.
    const Case cases[] = {
        {"close button, ended", 1, true, u"x", false, true, true, TCloseStep::Quit},
        {"exit after the last slide", 1, true, u"x", true, true, true, TCloseStep::RunProgram},
        {"exit mid-show", 1, true, u"x", true, false, true, TCloseStep::Quit},
        {"exit mid-show, not only at the end", 1, false, u"x", true, false, true,
         TCloseStep::RunProgram},
        {"a presentation on exit", 2, false, u"x", true, false, true, TCloseStep::RunPresentation},
        {"no file", 1, false, u"", true, true, true, TCloseStep::Quit},
        {"an unknown kind", 7, false, u"x", true, true, true, TCloseStep::Quit},
        {"exit with a way back", 0, true, u"", true, false, false, TCloseStep::Return},
        {"the exit program before the way back", 1, false, u"x", true, false, false,
         TCloseStep::RunProgram},
        {"close button with a way back", 0, true, u"", false, false, false, TCloseStep::Quit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideClose({c.runOnExit, c.onlyAtLastSlide, c.file}, c.byShow, c.ended,
                              c.stackEmpty),
                  c.step)
            << c.what;
    // opt_runapponexitiflastslide=0 reads as onlyAtLastSlide false, and the file name keeps its
    // inner space.
    TIniFile project;
    ASSERT_TRUE(project.LoadFromMemory(
        "[Main]\nopt_runapponexit=1\nopt_runapponexitiflastslide=0\nopt_runapponexitfn=a b\n"));
    const TExitSettings s = TExitSettings::Read(*project.FindSection(u"Main"));
    EXPECT_EQ(s.runOnExit, 1);
    EXPECT_FALSE(s.onlyAtLastSlide);
    EXPECT_EQ(s.file, u"a b");
}

}  // namespace
}  // namespace vix
