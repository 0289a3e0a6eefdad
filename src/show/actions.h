// Actions: everything a viewer can trigger, as the action record, and the grammar of the action
// texts that slide objects carry ("nextslide", "gotoslide(3)", "openwebsite(\"…\")").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vix {

class TIniSection;
class TVixObject;

enum TActionCode : uint8_t {
    action_None = 0,
    action_Exit = 1,
    action_PrevSlide = 2,
    action_NextSlide = 3,
    action_Help = 4,
    action_Pause = 5,
    action_Print = 6,
    action_GotoSlide = 7,
    action_OpenWebSite = 8,
    action_WriteEmail = 9,
    action_RunApp = 10,
    action_RunAppAndExit = 11,
    action_RunPresentation = 12,
    action_Stop = 13,
    action_RunPresentationAndReturn = 14,
    action_OpenDialog = 15,
    action_CloseDialog = 16,
    action_SaveSlide = 17,
    action_ChangePrinter = 18,
    action_Seek = 19,  // internal: the overlay's seek requests (value: ms)
    action_NavPanelMouse = 20,  // internal: a mouse event the navigation panel took
};

struct TVixActionInfo {
    uint8_t action = action_None;
    int32_t value = -1;  // slide number, -1 when the argument is not a number
    std::u16string text;
    bool operator==(const TVixActionInfo&) const = default;
};

// Any text: keywords are matched on the lower-cased text, arguments are cut from it as written.
// Texts that match no form give action_None.
TVixActionInfo ParseActionText(std::u16string_view text);

// The slide index a go-to-slide number means. Numbers are 1-based and 0 is the first slide;
// nothing lands before it. The End key's binding carries the slide count, which so lands on the
// last slide (never one past it, and on the first when the count is 0).
constexpr int32_t SlideIndexOfNumber(int32_t value) { return value > 1 ? value - 1 : 0; }

// Mouse option words of "opt_leftmouse" and "opt_rightmouse" (exact).
TVixActionInfo ParseMouseOption(std::u16string_view text);

// What the show starts when its window closes ("opt_runapponexit" with "opt_runapponexitfn"): a
// runapp or runpresentation action, or none. Only a close the show asked for counts (the exit
// action, Esc, screen-saver input, the end of a closing show; never the window's close button),
// and while "opt_runapponexitiflastslide" is on (the default) only once the show ended at its
// last slide.
TVixActionInfo ActionOnClose(TIniSection& main, bool closeByShow, bool endedAtLastSlide);

}  // namespace vix
