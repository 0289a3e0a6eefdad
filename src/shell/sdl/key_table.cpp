/*
 * Turns SDL keyboard, mouse-button and wheel input into the virtual-key codes, modifier bits,
 * key-event kinds and notch counts of show/input_mapping.h. Letters and digits are worked out by
 * offset from kVkA and kVk0, other keys are looked up in one constant table, and a key still
 * unmatched falls back on its scancode position. The functions keep no state, so the order of
 * calls never matters.
 */
#include "shell/sdl/key_table.h"

#include "show/input_mapping.h"

namespace vix {

namespace {

// Punctuation keys carry the codes of their places on a US keyboard.
constexpr TSDLKeyEntry kTable[] = {
    {SDLK_BACKSPACE, kVkBack},
    {SDLK_TAB, kVkTab},
    {SDLK_CLEAR, kVkClear},
    {SDLK_RETURN, kVkReturn},
    {SDLK_KP_ENTER, kVkReturn},
    {SDLK_RETURN2, kVkReturn},
    {SDLK_LSHIFT, kVkShift},
    {SDLK_RSHIFT, kVkShift},
    {SDLK_LCTRL, kVkControl},
    {SDLK_RCTRL, kVkControl},
    {SDLK_LALT, kVkMenu},
    {SDLK_RALT, kVkMenu},
    {SDLK_PAUSE, kVkPause},
    {SDLK_CAPSLOCK, kVkCapital},
    {SDLK_ESCAPE, kVkEscape},
    {SDLK_SPACE, kVkSpace},
    {SDLK_PAGEUP, kVkPrior},
    {SDLK_PAGEDOWN, kVkNext},
    {SDLK_END, kVkEnd},
    {SDLK_HOME, kVkHome},
    {SDLK_LEFT, kVkLeft},
    {SDLK_UP, kVkUp},
    {SDLK_RIGHT, kVkRight},
    {SDLK_DOWN, kVkDown},
    {SDLK_PRINTSCREEN, kVkSnapshot},
    {SDLK_INSERT, kVkInsert},
    {SDLK_DELETE, kVkDelete},
    {SDLK_HELP, kVkHelp},
    {SDLK_LGUI, kVkLWin},
    {SDLK_RGUI, kVkRWin},
    {SDLK_APPLICATION, kVkApps},
    {SDLK_SLEEP, kVkSleep},
    {SDLK_KP_0, kVkNumpad0},
    {SDLK_KP_1, kVkNumpad0 + 1},
    {SDLK_KP_2, kVkNumpad0 + 2},
    {SDLK_KP_3, kVkNumpad0 + 3},
    {SDLK_KP_4, kVkNumpad0 + 4},
    {SDLK_KP_5, kVkNumpad0 + 5},
    {SDLK_KP_6, kVkNumpad0 + 6},
    {SDLK_KP_7, kVkNumpad0 + 7},
    {SDLK_KP_8, kVkNumpad0 + 8},
    {SDLK_KP_9, kVkNumpad0 + 9},
    {SDLK_KP_MULTIPLY, kVkMultiply},
    {SDLK_KP_PLUS, kVkAdd},
    {SDLK_KP_MINUS, kVkSubtract},
    {SDLK_KP_PERIOD, kVkDecimal},
    {SDLK_KP_DIVIDE, kVkDivide},
    {SDLK_F1, kVkF1},
    {SDLK_F2, kVkF1 + 1},
    {SDLK_F3, kVkF1 + 2},
    {SDLK_F4, kVkF1 + 3},
    {SDLK_F5, kVkF1 + 4},
    {SDLK_F6, kVkF1 + 5},
    {SDLK_F7, kVkF1 + 6},
    {SDLK_F8, kVkF1 + 7},
    {SDLK_F9, kVkF1 + 8},
    {SDLK_F10, kVkF1 + 9},
    {SDLK_F11, kVkF1 + 10},
    {SDLK_F12, kVkF1 + 11},
    {SDLK_F13, kVkF1 + 12},
    {SDLK_F14, kVkF1 + 13},
    {SDLK_F15, kVkF1 + 14},
    {SDLK_F16, kVkF1 + 15},
    {SDLK_F17, kVkF1 + 16},
    {SDLK_F18, kVkF1 + 17},
    {SDLK_F19, kVkF1 + 18},
    {SDLK_F20, kVkF1 + 19},
    {SDLK_F21, kVkF1 + 20},
    {SDLK_F22, kVkF1 + 21},
    {SDLK_F23, kVkF1 + 22},
    {SDLK_F24, kVkF1 + 23},
    {SDLK_NUMLOCKCLEAR, kVkNumLock},
    {SDLK_SCROLLLOCK, kVkScroll},
    {SDLK_AC_BACK, kVkBrowserBack},
    {SDLK_AC_FORWARD, kVkBrowserForward},
    {SDLK_AC_REFRESH, kVkBrowserRefresh},
    {SDLK_AC_STOP, kVkBrowserStop},
    {SDLK_AC_SEARCH, kVkBrowserSearch},
    {SDLK_AC_BOOKMARKS, kVkBrowserFavorites},
    {SDLK_AC_HOME, kVkBrowserHome},
    {SDLK_AUDIOMUTE, kVkVolumeMute},
    {SDLK_VOLUMEDOWN, kVkVolumeDown},
    {SDLK_VOLUMEUP, kVkVolumeUp},
    {SDLK_AUDIONEXT, kVkMediaNextTrack},
    {SDLK_AUDIOPREV, kVkMediaPrevTrack},
    {SDLK_AUDIOSTOP, kVkMediaStop},
    {SDLK_AUDIOPLAY, kVkMediaPlayPause},
    {SDLK_MAIL, kVkLaunchMail},
    {SDLK_MEDIASELECT, kVkLaunchMediaSelect},
    {SDLK_COMPUTER, kVkLaunchApp1},
    {SDLK_CALCULATOR, kVkLaunchApp2},
    {SDLK_SEMICOLON, kVkOemSemicolon},
    {SDLK_EQUALS, kVkOemPlus},
    {SDLK_COMMA, kVkOemComma},
    {SDLK_MINUS, kVkOemMinus},
    {SDLK_PERIOD, kVkOemPeriod},
    {SDLK_SLASH, kVkOemSlash},
    {SDLK_BACKQUOTE, kVkOemBacktick},
    {SDLK_LEFTBRACKET, kVkOemOpenBracket},
    {SDLK_BACKSLASH, kVkOemBackslash},
    {SDLK_RIGHTBRACKET, kVkOemCloseBracket},
    {SDLK_QUOTE, kVkOemQuote},
};

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const TSDLKeyEntry> SDLKeyTable() { return kTable; }

// Order matters: the layout's keycode ranges, then the table, then the scancode. Example: keycode
// SDLK_c gives kVkA + 2. A key of a non-Latin layout whose keycode is neither in a..z nor in the
// table, sitting at scancode F, gives kVkA + 5 by position.
uint8_t VirtualKeyOf(SDL_Keycode key, SDL_Scancode scancode) {
    // SDL letter keycodes are the contiguous lowercase characters, and Shift does not change them,
    // so one offset covers both cases.
    if (key >= SDLK_a && key <= SDLK_z) return uint8_t(kVkA + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return uint8_t(kVk0 + (key - SDLK_0));
    // A linear scan where the first match wins. Several SDL keys share one virtual key (both
    // Shifts, three Return keys), so the mapping cannot be turned round.
    for (const TSDLKeyEntry& e : kTable)
        if (e.key == key) return e.virtualKey;
    // A key the layout gives another character: its position decides.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return uint8_t(kVkA + (scancode - SDL_SCANCODE_A));
    // SDL numbers the digit row 1..9, 0.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return uint8_t(kVk0 + 1 + (scancode - SDL_SCANCODE_1));
    // Scancode 0 follows 9 in SDL's numbering, so it needs its own test. Example of the row above:
    // SDL_SCANCODE_3 gives kVk0 + 1 + 2, which is kVk0 + 3.
    if (scancode == SDL_SCANCODE_0) return kVk0;
    // Neither range, table nor position matched.
    return 0;
}

// Each source flag is tested on its own. KMOD_SHIFT, KMOD_CTRL and the others cover both the left
// and right key, so either side sets the one bit. Example: Left Ctrl held with the left button
// gives 8 | 16 = 24.
uint8_t ModifierBits(uint16_t keyMod, uint32_t buttons) {
    uint8_t bits = 0;
    if (keyMod & KMOD_GUI) bits |= kModWin;
    if (keyMod & KMOD_SHIFT) bits |= kModShift;
    if (keyMod & KMOD_ALT) bits |= kModAlt;
    if (keyMod & KMOD_CTRL) bits |= kModCtrl;
    if (buttons & SDL_BUTTON_LMASK) bits |= kModLeftButton;
    if (buttons & SDL_BUTTON_RMASK) bits |= kModRightButton;
    if (buttons & SDL_BUTTON_MMASK) bits |= kModMiddleButton;
    return bits;
}

// For example, SDL_MOUSEMOTION gives -1, so callers can tell that the event is not a key event.
int32_t KeyEventKindOf(uint32_t sdlEventType) {
    switch (sdlEventType) {
    case SDL_KEYDOWN: return kKeyDown;
    case SDL_KEYUP: return kKeyUp;
    case SDL_TEXTINPUT: return kKeyChar;
    default: return -1;
    }
}

// Any other SDL button number, such as the extra side buttons, gives kButtonNone.
int32_t MouseButtonOf(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return kButtonLeft;
    case SDL_BUTTON_RIGHT: return kButtonRight;
    case SDL_BUTTON_MIDDLE: return kButtonMiddle;
    default: return kButtonNone;
    }
}

int32_t WheelNotches(const SDL_MouseWheelEvent& wheel) {
    // Negating INT32_MIN would overflow; no wheel turns that far in one event.
    const int32_t y = wheel.y == INT32_MIN ? INT32_MIN + 1 : wheel.y;
    // Example: y = 2 with direction SDL_MOUSEWHEEL_FLIPPED gives -2, and y = 2 with normal
    // direction stays 2.
    return wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -y : y;
}

}  // namespace vix
