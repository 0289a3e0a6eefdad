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

}  // namespace
}  // namespace vix
