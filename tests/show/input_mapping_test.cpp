/*
 * Exercises the show's input layer. TInputMappingClass turns key and mouse events into viewer
 * actions according to options in a [Main] ini section. HandleSlideMouse resolves left-button
 * clicks on slide objects and reports hover and press looks through a hook, and ActionOnClose
 * picks what to start when the show window closes. Each test builds its mapping or slide from ini
 * text in memory, feeds events in order and compares the actions returned. Mouse tests are
 * sequences because the mapping and the slide keep state between events, such as the recorded
 * pointer position and the object pressed.
 */
#include "show/input_mapping.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "project/ini_file.h"
#include "show/object_kinds.h"
#include "show/slide_host.h"

using namespace vix;

namespace {

// A mapping built from main-section lines.
struct Mapping {
    // The mapping is built from a reference into a section of ini, so ini is declared first: it is
    // constructed before map and destroyed after it.
    explicit Mapping(const std::string& mainLines) {
        EXPECT_TRUE(ini.LoadFromMemory("[Main]\n" + mainLines));
        map = std::make_unique<TInputMappingClass>(*ini.FindSection(u"Main"));
    }
    // The action a key gives, action_None when unbound.
    TVixActionInfo Key(uint8_t mods, int32_t key, uint8_t kind = kKeyDown) const {
        const TKeyMap* b = map->FindKey(mods, key, kind);
        // A default-constructed TVixActionInfo stands for "unbound", which is what kNone compares
        // against.
        return b ? b->action : TVixActionInfo{};
    }
    TIniFile ini;
    std::unique_ptr<TInputMappingClass> map;
};

const TVixActionInfo kNone{};
const TVixActionInfo kExit{action_Exit, -1, u""};
const TVixActionInfo kNext{action_NextSlide, -1, u""};
const TVixActionInfo kPrev{action_PrevSlide, -1, u""};
const TVixActionInfo kPause{action_Pause, -1, u""};
const TVixActionInfo kStop{action_Stop, -1, u""};
const TVixActionInfo kHelp{action_Help, -1, u""};
// Home carries the value 0 and End carries the slide count, and SlideIndexOfNumber turns these
// values into indexes (0 and 12 become 0 and 11), as the End-key test checks.
const TVixActionInfo kFirst{action_GotoSlide, 0, u""};

}  // namespace

TEST(KeyMap, DefaultBindingsAndTheirModifiers) {
    // The slide count matters only to the End key, whose action carries it as its value.
    Mapping m("opt_slidescount=12\n");
    struct Case {
        uint8_t mods;
        int32_t key;
        uint8_t kind;
        TVixActionInfo want;
    };
    // For the default bindings the Win and mouse-button bits are ignored, while an extra Ctrl,
    // Shift or Alt leaves a key unbound unless the binding wants it: Ctrl+P pauses but P alone
    // does not. Negative codes and codes of 256 and above find nothing, and 256 + Escape does not
    // alias Escape.
    const Case cases[] = {
        {0, kVkEscape, kKeyDown, kExit},
        {0, kVkRight, kKeyDown, kNext},
        {kModWin, kVkRight, kKeyDown, kNext},        // the Windows key is not compared
        {kModCtrl, kVkRight, kKeyDown, kNone},
        {kModShift, kVkRight, kKeyDown, kNone},
        {kModLeftButton, kVkRight, kKeyDown, kNext},  // button bits are not compared either
        {0, kVkRight, kKeyUp, kNone},
        {0, kVkRight, kKeyChar, kNone},
        {0, kVkNext, kKeyDown, kNext},
        {0, kVkBrowserForward, kKeyDown, kNext},
        {0, kVkMediaNextTrack, kKeyDown, kNext},
        {0, kVkLeft, kKeyDown, kPrev},
        {0, kVkPrior, kKeyDown, kPrev},
        {0, kVkBrowserBack, kKeyDown, kPrev},
        {0, kVkMediaPrevTrack, kKeyDown, kPrev},
        {0, kVkSpace, kKeyDown, kPause},
        {0, kVkPause, kKeyDown, kPause},
        {0, kVkMediaPlayPause, kKeyDown, kPause},
        {kModCtrl, kVkP, kKeyDown, kPause},
        {kModCtrl | kModWin, kVkP, kKeyDown, kPause},
        {0, kVkP, kKeyDown, kNone},
        {kModCtrl | kModShift, kVkP, kKeyDown, kNone},
        {0, kVkMediaStop, kKeyDown, kStop},
        {0, kVkHome, kKeyDown, kFirst},
        {0, kVkEnd, kKeyDown, {action_GotoSlide, 12, u""}},
        {0, kVkF1, kKeyDown, kHelp},
        {kModAlt, kVkF1, kKeyDown, kNone},
        {kModCtrl, kVkEscape, kKeyDown, kNone},
        {0, kVkA, kKeyDown, kNone},
        {0, -1, kKeyDown, kNone},
        {0, 256, kKeyDown, kNone},
        {0, 256 + kVkEscape, kKeyDown, kNone},  // no wrap-around into the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " mods " + std::to_string(c.mods) +
                     " kind " + std::to_string(c.kind));
        EXPECT_EQ(m.Key(c.mods, c.key, c.kind), c.want);
    }
}

// Which keys are bound at all, over every key code, modifier state and event kind.
TEST(KeyMap, OptionsDecideWhichKeysAreBound) {
    struct Case {
        const char* main;
        std::set<int32_t> bound;
    };
    const std::set<int32_t> navigation = {
        kVkSpace, kVkPause, kVkP, kVkMediaPlayPause, kVkMediaStop, kVkLeft, kVkPrior,
        kVkBrowserBack, kVkMediaPrevTrack, kVkRight, kVkNext, kVkBrowserForward,
        kVkMediaNextTrack, kVkHome, kVkEnd};
    // The full default set is the navigation keys plus Escape and F1. opt_synchpermitcontrol=0
    // removes the navigation keys and opt_lockf1=1 removes F1.
    std::set<int32_t> all = navigation;
    all.insert({kVkEscape, kVkF1});
    std::set<int32_t> allButF1 = all;
    allButF1.erase(kVkF1);
    const Case cases[] = {
        {"", all},
        {"opt_synchpermitcontrol=1\n", all},
        {"opt_synchpermitcontrol=0\n", {kVkEscape, kVkF1}},
        {"opt_synchpermitcontrol=0\nopt_lockf1=1\n", {kVkEscape}},
        {"opt_lockf1=1\n", allButF1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        Mapping m(c.main);
        std::set<int32_t> bound;
        // Scans codes -2 to 299, every mods value below 128 and all three event kinds: 302 × 128 ×
        // 3 = 115,968 lookups per case. Any binding the options leave behind is therefore found,
        // whatever its modifiers or kind.
        for (int32_t key = -2; key < 300; ++key)
            for (int mods = 0; mods < 128; ++mods)
                for (uint8_t kind : {kKeyUp, kKeyDown, kKeyChar})
                    if (m.map->FindKey(uint8_t(mods), key, kind)) bound.insert(key);
        EXPECT_EQ(bound, c.bound);
    }
}

TEST(KeyMap, ScreenSaverModeExitsOnEveryKey) {
    // Navigation is switched off here, yet every key, kind and modifier tried, including codes
    // outside the table, still yields Exit. DetectsMoves reports that mouse moves are watched as
    // well.
    Mapping m("opt_ssaver=1\nopt_synchpermitcontrol=0\n");
    EXPECT_TRUE(m.map->ScreenSaver());
    EXPECT_TRUE(m.map->DetectsMoves());
    for (int32_t key : {0, int32_t(kVkA), int32_t(kVkRight), int32_t(kVkF1), 255, 256, 100000, -5})
        for (uint8_t kind : {kKeyUp, kKeyDown, kKeyChar})
            for (uint8_t mods : {uint8_t(0), kModCtrl, uint8_t(kModAlt | kModShift)})
                EXPECT_EQ(m.Key(mods, key, kind).action, action_Exit) << key;
}

TEST(KeyMap, EndKeyLandsOnTheLastSlideAndNeverOnTheIdLookup) {
    struct Case {
        const char* main;
        int32_t value;
        int32_t index;
    };
    // A slide count n gives End the value n, and SlideIndexOfNumber maps 12 to 11 and 1 to 0.
    // Counts of 0 or below give the value 0 and the index 0.
    const Case cases[] = {
        {"opt_slidescount=12\n", 12, 11},
        {"opt_slidescount=1\n", 1, 0},
        {"opt_slidescount=0\n", 0, 0},
        {"", 0, 0},
        // -1 would mean "the argument was no number": the viewer would look up a slide id.
        {"opt_slidescount=-1\n", 0, 0},
        {"opt_slidescount=-40\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        TVixActionInfo a = Mapping(c.main).Key(0, kVkEnd);
        EXPECT_EQ(a.action, action_GotoSlide);
        EXPECT_EQ(a.value, c.value);
        EXPECT_EQ(SlideIndexOfNumber(a.value), c.index);
    }
    // The same rule for the other go-to-slide sources.
    EXPECT_EQ(SlideIndexOfNumber(ParseActionText(u"gotoslide(3)").value), 2);
    EXPECT_EQ(SlideIndexOfNumber(ParseActionText(u"gotofirstslide").value), 0);
    // SlideIndexOfNumber clamps at both ends of int32: INT32_MIN goes to 0, and INT32_MAX drops by
    // one without overflow.
    EXPECT_EQ(SlideIndexOfNumber(INT32_MIN), 0);
    EXPECT_EQ(SlideIndexOfNumber(INT32_MAX), INT32_MAX - 1);
}

TEST(KeyMap, LaterBindingsComeFirstAndMasksCompareOnlyTheirBits) {
    Mapping m("");
    // Added bindings are searched before the defaults, so Ctrl+Right now stops while plain Right
    // keeps the default Next. A binding whose two modifier arguments are 0 matches any modifiers,
    // as Ctrl+Shift+Alt+A shows, but only for its own event kind.
    m.map->AddBinding(kVkRight, kModCtrl, kModCtrl, kKeyDown, kStop);
    m.map->AddBinding(kVkA, 0, 0, kKeyUp, kHelp);
    m.map->AddBinding(kVkEscape, 0, 0, kKeyDown, kPause);
    // Code 300 is outside the table, so AddBinding drops it and the lookup below finds nothing.
    m.map->AddBinding(300, 0, 0, kKeyDown, kPause);  // outside the table: ignored
    EXPECT_EQ(m.Key(kModCtrl, kVkRight), kStop);
    EXPECT_EQ(m.Key(kModCtrl | kModAlt, kVkRight), kStop);  // Alt is not in this mask
    EXPECT_EQ(m.Key(0, kVkRight), kNext);                   // the older binding still there
    EXPECT_EQ(m.Key(kModCtrl | kModShift | kModAlt, kVkA, kKeyUp), kHelp);
    EXPECT_EQ(m.Key(0, kVkA, kKeyDown), kNone);
    EXPECT_EQ(m.Key(0, kVkEscape), kPause);  // the newest wins over the default exit
    EXPECT_EQ(m.Key(0, 300), kNone);
}

TEST(MouseMapping, OptionsScreenSaverAndMoveDetection) {
    struct Step {
        uint8_t mods;
        int32_t x, y;
        uint8_t kind;
        int32_t button;
        TVixActionInfo want;
    };
    struct Case {
        const char* main;
        std::vector<Step> steps;
    };
    // Actions come on button release, not on press, and only for the left and right buttons; the
    // middle button and double clicks give nothing. Without screen saver or exit-on-move the jump
    // from (10, 10) to (500, 500) is not treated as a move.
    const Case cases[] = {
        {"opt_leftmouse=Next slide\nopt_rightmouse=Prev. slide\n",
         {{0, 10, 10, kMouseMove, kButtonNone, kNone},
          {kModLeftButton, 10, 10, kMouseDown, kButtonLeft, kNone},
          {0, 500, 500, kMouseUp, kButtonLeft, kNext},  // no move detector: moves are free
          {0, 500, 500, kMouseUp, kButtonRight, kPrev},
          {0, 500, 500, kMouseUp, kButtonMiddle, kNone},
          {kModCtrl, 500, 500, kMouseUp, kButtonLeft, kNext},
          {0, 500, 500, kMouseDoubleClick, kButtonLeft, kNone}}},
        {"opt_leftmouse=Go to first\nopt_rightmouse=None\n",
         {{0, 0, 0, kMouseUp, kButtonLeft, kFirst}, {0, 0, 0, kMouseUp, kButtonRight, kNone}}},
        // Screen saver: any modifier or button bit exits, and so does a move of more than 5.
        {"opt_ssaver=1\nopt_leftmouse=Next slide\n",
         {{0, 100, 100, kMouseMove, kButtonNone, kNone},  // recorded
          {0, 103, 102, kMouseMove, kButtonNone, kNone},  // |dx| + |dy| = 5
          {0, 98, 100, kMouseMove, kButtonNone, kNone},   // still measured from (100, 100)
          {0, 103, 103, kMouseMove, kButtonNone, kExit},  // 6
          {0, 103, 103, kMouseUp, kButtonLeft, kNext},    // recorded anew at (103, 103)
          {kModShift, 103, 103, kMouseMove, kButtonNone, kExit},
          {kModLeftButton, 103, 103, kMouseDown, kButtonLeft, kExit}}},
        // Exit on move alone: modifiers do not exit.
        {"opt_exitonmove=1\n",
         {{kModCtrl, 0, 0, kMouseMove, kButtonNone, kNone},
          {kModCtrl, 0, 6, kMouseMove, kButtonNone, kExit},
          {0, 0, 6, kMouseMove, kButtonNone, kNone}}},
        // The outside point is no position: no move, no overflow, and a real move still counts.
        {"opt_exitonmove=1\n",
         {{0, -2147483647 - 1, -2147483647 - 1, kMouseMove, kButtonNone, kNone},
          {0, kMouseOutside, kMouseOutside, kMouseMove, kButtonNone, kNone},
          {0, 2147483646, 2147483646, kMouseMove, kButtonNone, kExit},
          {0, kMouseOutside, 0, kMouseMove, kButtonNone, kNone},
          {0, 2147483646, 2147483641, kMouseMove, kButtonNone, kNone}}},
    };
    // Steps run in order on one mapping because move detection measures from a recorded position.
    // In the screen-saver case (100, 100) is recorded; (103, 102) is 3 + 2 = 5 away and stays;
    // (98, 100) is still measured from (100, 100); (103, 103) is 6 away and exits.
    for (const Case& c : cases) {
        Mapping m(c.main);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(std::string(c.main) + " step " + std::to_string(i));
            // In the last case the test expects (2147483646, 2147483646) to become the reference:
            // the outside step does not replace it, so (2147483646, 2147483641), with |dy| = 5,
            // gives nothing.
            TMouseMapping r = m.map->MouseEvent(s.mods, s.x, s.y, s.kind, s.button);
            EXPECT_EQ(r.action, s.want);
            // handled is true exactly when an action came back.
            EXPECT_EQ(r.handled, s.want.action != action_None);
        }
    }
}

// ---- clicks on slide objects ----

namespace {

struct ClickSlide {
    ClickSlide() : host(1024, 768) {
        // left at (256, 384), right at (768, 384), a text with an action at (512, 192) and a
        // glass pane over the left box that clicks pass through.
        const std::string text =
            "[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n[Slide1]\n"
            "object left:box\nSize=100,100\nFitMode=None\nPosition=-50,0\nAction=nextslide\nend\n"
            "object right:box\nSize=100,100\nFitMode=None\nPosition=50,0\n"
            "Action=GotoSlide(3)\nend\n"
            "object plain:box\nSize=100,100\nFitMode=None\nPosition=0,50\nend\n"
            "object label:text\nText=\"go\"\nBlackBoxSize=100,40\nFitMode=None\nPosition=0,-50\n"
            "Action=prevslide\nend\n"
            "object glass:box\nSize=100,100\nFitMode=None\nPosition=-50,0\nTranspForClick=1\nend\n";
        EXPECT_TRUE(ini.LoadFromMemory(text));
        slide = std::make_unique<TVixSlide>(&host, 0);
        slide->Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, 0);
        slide->Advance(0);
    }
    TSlideMouseResult Event(uint8_t mods, int32_t x, int32_t y, uint8_t kind, int32_t button,
                            const TClickLookHook& looks = nullptr) {
        return HandleSlideMouse(*slide, mods, x, y, kind, button, looks);
    }
    TIniFile ini;
    TSimpleSlideHost host;
    std::unique_ptr<TVixSlide> slide;
};

struct Pt {
    int32_t x, y;
};
// The points follow from Position as an offset from the centre (512, 384) in hundredths of half
// the host size. Left's -50 gives 512 - 256 = 256, and label's y of -50 gives 384 - 192 = 192, so
// y grows downward.
constexpr Pt kLeft{256, 384}, kRight{768, 384}, kPlain{512, 576}, kLabel{512, 192},
    kEmpty{100, 700};

// A null object prints as "(none)", distinct from "Slide1", the name reported for a hit on empty
// slide ground.
std::u16string NameOf(TVixObject* o) { return o ? o->name : u"(none)"; }

}  // namespace

TEST(SlideClicks, ClickSequences) {
    struct Step {
        Pt at;
        uint8_t mods;
        uint8_t kind;
        int32_t button;
        const char16_t* object;
        TVixActionInfo want;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const TVixActionInfo toThree{action_GotoSlide, 3, u""};
    // An action comes only from a left release on the object the left press went down on; a
    // release elsewhere, including empty ground, ends the press. The glass pane with
    // TranspForClick lets left receive the events. Modifier bits beyond the left button make an
    // event reach no object at all, and right-button events give no action.
    const Case cases[] = {
        {"press and release on one object",
         {{kLeft, 0, kMouseMove, kButtonNone, u"left", kNone},  // through the glass pane
          {kLeft, kModLeftButton, kMouseDown, kButtonLeft, u"left", kNone},
          {kLeft, 0, kMouseUp, kButtonLeft, u"left", kNext}}},
        {"press on one, release on another, then on the first again",
         {{kLeft, kModLeftButton, kMouseDown, kButtonLeft, u"left", kNone},
          {kRight, kModLeftButton, kMouseMove, kButtonNone, u"right", kNone},
          {kRight, 0, kMouseUp, kButtonLeft, u"right", kNone},
          {kLeft, 0, kMouseUp, kButtonLeft, u"left", kNone}}},
        {"a release on empty ground ends the press",
         {{kRight, kModLeftButton, kMouseDown, kButtonLeft, u"right", kNone},
          {kEmpty, 0, kMouseUp, kButtonLeft, u"Slide1", kNone},
          {kRight, 0, kMouseUp, kButtonLeft, u"right", kNone},
          {kRight, kModLeftButton, kMouseDown, kButtonLeft, u"right", kNone},
          {kRight, 0, kMouseUp, kButtonLeft, u"right", toThree}}},
        {"a release without a press",
         {{kRight, 0, kMouseUp, kButtonLeft, u"right", kNone}}},
        {"an object without an action",
         {{kPlain, kModLeftButton, kMouseDown, kButtonLeft, u"plain", kNone},
          {kPlain, 0, kMouseUp, kButtonLeft, u"plain", kNone}}},
        {"modifiers other than the left button are not looked at",
         {{kLeft, kModCtrl | kModLeftButton, kMouseDown, kButtonLeft, u"(none)", kNone},
          {kLeft, kModCtrl, kMouseUp, kButtonLeft, u"(none)", kNone},
          {kLeft, kModWin, kMouseMove, kButtonNone, u"(none)", kNone}}},
        {"the right button clicks nothing",
         {{kLeft, kModRightButton, kMouseDown, kButtonRight, u"(none)", kNone},
          {kLeft, 0, kMouseDown, kButtonRight, u"left", kNone},
          {kLeft, 0, kMouseUp, kButtonRight, u"left", kNone}}},
        {"the outside point hits nothing",
         {{kLabel, kModLeftButton, kMouseDown, kButtonLeft, u"label", kNone},
          {{kMouseOutside, kMouseOutside}, 0, kMouseMove, kButtonNone, u"(none)", kNone},
          {{kMouseOutside, 384}, 0, kMouseMove, kButtonNone, u"(none)", kNone},
          {kLabel, 0, kMouseUp, kButtonLeft, u"label", kPrev}}},
    };
    for (const Case& c : cases) {
        // A fresh slide per case keeps a press left over from one case out of the next.
        ClickSlide s;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i));
            TSlideMouseResult r = s.Event(st.mods, st.at.x, st.at.y, st.kind, st.button);
            EXPECT_EQ(NameOf(r.object), st.object);
            EXPECT_EQ(r.action, st.want);
        }
    }
}

TEST(SlideClicks, LooksOfTextsWithActions) {
    ClickSlide s;
    std::vector<std::pair<std::u16string, TClickLook>> seen;
    // The hook records every look change in order; seen is cleared before each event.
    TClickLookHook hook = [&](TVixObject& o, TClickLook look) { seen.push_back({o.name, look}); };
    using L = TClickLook;
    struct Step {
        Pt at;
        uint8_t mods;
        uint8_t kind;
        int32_t button;
        std::vector<std::pair<std::u16string, TClickLook>> want;
    };
    const Step steps[] = {
        // Every event first returns the texts and buttons to normal, then styles the one hit.
        {kLabel, 0, kMouseMove, kButtonNone, {{u"label", L::Normal}, {u"label", L::Hover}}},
        {kLabel, kModLeftButton, kMouseDown, kButtonLeft,
         {{u"label", L::Normal}, {u"label", L::Pressed}}},
        {kLabel, kModLeftButton, kMouseMove, kButtonNone,
         {{u"label", L::Normal}, {u"label", L::Pressed}}},
        {kLabel, 0, kMouseUp, kButtonLeft, {{u"label", L::Normal}, {u"label", L::Hover}}},
        // Boxes have no looks, and leaving the text leaves it normal.
        {kLeft, 0, kMouseMove, kButtonNone, {{u"label", L::Normal}}},
        {{kMouseOutside, kMouseOutside}, 0, kMouseMove, kButtonNone, {{u"label", L::Normal}}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        seen.clear();
        s.Event(steps[i].mods, steps[i].at.x, steps[i].at.y, steps[i].kind, steps[i].button, hook);
        EXPECT_EQ(seen, steps[i].want);
    }
}

// ---- closing ----

TEST(CloseDecisions, ProgramStartedWhenTheWindowCloses) {
    struct Case {
        std::string main;
        bool closeByShow;
        bool endedAtLastSlide;
        TVixActionInfo want;
    };
    // The command keeps its quotes and space in the action text.
    const std::string fn = "opt_runapponexitfn=viewer \"a b\"\n";
    const TVixActionInfo runViewer{action_RunApp, -1, u"viewer \"a b\""};
    const std::string app = "opt_runapponexit=1\n" + fn;
    const std::string anyTime = app + "opt_runapponexitiflastslide=0\n";
    const std::string show = "opt_runapponexit=2\nopt_runapponexitfn=next.exe\n";
    // opt_runapponexit=1 runs an app and 2 a presentation, while 0 and 3 run nothing. Without
    // opt_runapponexitiflastslide=0 it runs only when the show ended at its last slide. The
    // window's close button never triggers it, and with no opt_runapponexitfn there is nothing to
    // run.
    const Case cases[] = {
        {app, true, true, runViewer},
        {app, true, false, kNone},  // Esc in the middle: only after the last slide
        {app, false, true, kNone},  // the window's close button never
        {anyTime, true, false, runViewer},
        {anyTime, false, false, kNone},
        {show, true, true, {action_RunPresentation, -1, u"next.exe"}},
        {"opt_runapponexit=1\nopt_runapponexitiflastslide=0\n", true, true, kNone},  // no name
        {"opt_runapponexit=0\nopt_runapponexitiflastslide=0\n" + fn, true, true, kNone},
        {"opt_runapponexit=3\nopt_runapponexitiflastslide=0\n" + fn, true, true, kNone},
        {fn, true, true, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main + (c.closeByShow ? " by show" : " by window") +
                     (c.endedAtLastSlide ? ", ended" : ""));
        TIniFile ini;
        ASSERT_TRUE(ini.LoadFromMemory("[Main]\n" + c.main));
        EXPECT_EQ(ActionOnClose(*ini.FindSection(u"Main"), c.closeByShow, c.endedAtLastSlide),
                  c.want);
    }
}

// Screen-saver input ends the show as the show's own exit, so the exit program follows it.
TEST(CloseDecisions, ScreenSaverInputIsACloseByTheShow) {
    Mapping m("opt_ssaver=1\nopt_runapponexit=1\nopt_runapponexitiflastslide=0\n"
              "opt_runapponexitfn=after\n");
    struct Input {
        const char* what;
        std::function<TVixActionInfo()> send;
        bool exits;
    };
    // Inputs share one mapping and run in order. (50, 50) is recorded; (52, 53) is 2 + 3 = 5 away
    // and does not exit; the outside point changes nothing; (60, 50) is 10 away and exits.
    const Input inputs[] = {
        {"a key", [&] { return m.Key(0, kVkA); }, true},
        {"a key released", [&] { return m.Key(0, kVkShift, kKeyUp); }, true},
        {"first mouse position", [&] { return m.map->MouseEvent(0, 50, 50, kMouseMove, 0).action; },
         false},
        {"a tremble", [&] { return m.map->MouseEvent(0, 52, 53, kMouseMove, 0).action; }, false},
        {"the mouse leaving", [&] {
             return m.map->MouseEvent(0, kMouseOutside, kMouseOutside, kMouseMove, 0).action;
         }, false},
        {"a move", [&] { return m.map->MouseEvent(0, 60, 50, kMouseMove, 0).action; }, true},
        {"a press", [&] {
             return m.map->MouseEvent(kModRightButton, 60, 50, kMouseDown, kButtonRight).action;
         }, true},
    };
    TIniSection& main = *m.ini.FindSection(u"Main");
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.what);
        const TVixActionInfo a = in.send();
        EXPECT_EQ(a.action == action_Exit, in.exits);
        // An exit from the mapping is passed as a close by the show with endedAtLastSlide false,
        // and opt_runapponexitiflastslide=0 lets "after" run anyway.
        EXPECT_EQ(ActionOnClose(main, a.action == action_Exit, false).text,
                  in.exits ? u"after" : u"");
    }
}
