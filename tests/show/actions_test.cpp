/*
 * Checks ParseActionText, which reads an action's text into its kind, a slide index (-1 when there
 * is none) and a text argument. Also checks ParseMouseOption, which maps option labels to the same
 * info.
 */
#include <gtest/gtest.h>

#include "show/actions.h"

using namespace vix;

TEST(ActionText, Grammar) {
    struct Case {
        const char16_t* text;
        TVixActionInfo want;
    };
    // Names match in any case, but the whole text must match: a trailing space or an unknown name
    // gives the empty info. Quoted arguments are cut at fixed places, not parsed: for runapp(prog)
    // the rest after the bracket, prog), loses its first character and last two, leaving ro.
    const Case cases[] = {
        {u"nextslide", {action_NextSlide, -1, u""}},
        {u"NextSlide", {action_NextSlide, -1, u""}},
        {u"gotofirstslide", {action_GotoSlide, 0, u""}},
        {u"GotoSlide(3)", {action_GotoSlide, 3, u""}},
        {u"gotoslide(intro)", {action_GotoSlide, -1, u"intro"}},
        {u"gotoslide(", {action_GotoSlide, -1, u""}},
        {u"openwebsite(\"https://example.org/A\")", {action_OpenWebSite, -1, u"https://example.org/A"}},
        {u"openwebsite(", {action_OpenWebSite, -1, u""}},  // too short: empty, never negative
        {u"openwebsite(\"x", {action_OpenWebSite, -1, u""}},
        {u"runapp(\"prog --x\")", {action_RunApp, -1, u"prog --x"}},
        {u"runappandexit(\"p\")", {action_RunAppAndExit, -1, u"p"}},
        {u"runpresentation(\"b.exe\")", {action_RunPresentation, -1, u"b.exe"}},
        {u"RunPresentationAndReturn(\"b.exe\")", {action_RunPresentationAndReturn, -1, u"b.exe"}},
        {u"opendialog(\"Mine\")", {action_OpenDialog, -1, u"Mine"}},
        {u"writeemail(\"a@b\")", {action_WriteEmail, -1, u"a@b"}},
        {u"openwebsite(x)", {action_OpenWebSite, -1, u""}},  // missing quotes: the fixed cut
        {u"runapp(prog)", {action_RunApp, -1, u"ro"}},       // loses its first and last letter
        {u"gotoslide(12", {action_GotoSlide, 1, u""}},       // the last character is cut unseen
        {u"", {}},
        {u"nextslide ", {}},
        {u"explode", {}},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE takes a narrow string, so each UTF-16 unit is narrowed to one char; these
        // texts are all ASCII, so they read as written.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_EQ(ParseActionText(c.text), c.want);
    }
}

// Labels must match exactly, including case: next slide is not Next slide and gives action_None.
TEST(ActionText, MouseOptions) {
    EXPECT_EQ(ParseMouseOption(u"Next slide").action, action_NextSlide);
    EXPECT_EQ(ParseMouseOption(u"Go to first"), (TVixActionInfo{action_GotoSlide, 0, u""}));
    EXPECT_EQ(ParseMouseOption(u"next slide").action, action_None);
    EXPECT_EQ(ParseMouseOption(u"None").action, action_None);
}
