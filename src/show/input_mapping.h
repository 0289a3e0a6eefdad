// Input mapping of one show: which key, mouse button or click on a slide object gives which
// action. Built from the show's main section; the window turns its own events into the key codes
// and modifier bits below (shell/sdl/key_table.h) and asks here.
//
// Threads: a TInputMappingClass is built and used on the main thread only. HandleSlideMouse runs
// on the thread that owns the slide (the engine's); it keeps no state of its own besides the
// objects' pressed marks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/object.h"
#include "show/actions.h"

namespace vix {

class TIniSection;
class TVixObject;
class TVixSlide;

// Modifier and button bits of key and mouse events (one byte).
constexpr uint8_t kModWin = 1, kModShift = 2, kModAlt = 4, kModCtrl = 8, kModLeftButton = 16,
                  kModRightButton = 32, kModMiddleButton = 64;

// Key event kinds.
constexpr uint8_t kKeyUp = 0, kKeyDown = 1, kKeyChar = 2;

// Mouse event kinds and buttons (the same numbers the engine's mouse payload carries).
constexpr uint8_t kMouseMove = 0, kMouseDown = 1, kMouseUp = 2, kMouseDoubleClick = 3;
constexpr int32_t kButtonNone = 0, kButtonLeft = 1, kButtonRight = 4, kButtonMiddle = 5;

// The point the window sends when the mouse left it (clears hover looks). It is no position:
// nothing is hit-tested or measured against it.
constexpr int32_t kMouseOutside = 2147483647;
constexpr bool IsMouseOutside(int32_t x, int32_t y) {
    return x == kMouseOutside || y == kMouseOutside;
}

// The virtual-key codes the show data and the key map use.
enum TVirtualKey : uint8_t {
    kVkBack = 8,
    kVkTab = 9,
    kVkClear = 12,
    kVkReturn = 13,
    kVkShift = 16,
    kVkControl = 17,
    kVkMenu = 18,  // Alt
    kVkPause = 19,
    kVkCapital = 20,
    kVkEscape = 27,
    kVkSpace = 32,
    kVkPrior = 33,  // Page Up
    kVkNext = 34,   // Page Down
    kVkEnd = 35,
    kVkHome = 36,
    kVkLeft = 37,
    kVkUp = 38,
    kVkRight = 39,
    kVkDown = 40,
    kVkSnapshot = 44,
    kVkInsert = 45,
    kVkDelete = 46,
    kVkHelp = 47,
    kVk0 = 48,  // '0'..'9' are 48..57
    kVkA = 65,  // 'A'..'Z' are 65..90
    kVkP = 80,
    kVkLWin = 91,
    kVkRWin = 92,
    kVkApps = 93,
    kVkSleep = 95,
    kVkNumpad0 = 96,  // ..105
    kVkMultiply = 106,
    kVkAdd = 107,
    kVkSubtract = 109,
    kVkDecimal = 110,
    kVkDivide = 111,
    kVkF1 = 112,  // F1..F24 are 112..135
    kVkF11 = 122,
    kVkF24 = 135,
    kVkNumLock = 144,
    kVkScroll = 145,
    kVkBrowserBack = 166,
    kVkBrowserForward = 167,
    kVkBrowserRefresh = 168,
    kVkBrowserStop = 169,
    kVkBrowserSearch = 170,
    kVkBrowserFavorites = 171,
    kVkBrowserHome = 172,
    kVkVolumeMute = 173,
    kVkVolumeDown = 174,
    kVkVolumeUp = 175,
    kVkMediaNextTrack = 176,
    kVkMediaPrevTrack = 177,
    kVkMediaStop = 178,
    kVkMediaPlayPause = 179,
    kVkLaunchMail = 180,
    kVkLaunchMediaSelect = 181,
    kVkLaunchApp1 = 182,
    kVkLaunchApp2 = 183,
    kVkOemSemicolon = 186,
    kVkOemPlus = 187,
    kVkOemComma = 188,
    kVkOemMinus = 189,
    kVkOemPeriod = 190,
    kVkOemSlash = 191,
    kVkOemBacktick = 192,
    kVkOemOpenBracket = 219,
    kVkOemBackslash = 220,
    kVkOemCloseBracket = 221,
    kVkOemQuote = 222,
};

// One key binding; the bindings of one key code form a chain, the one added last first.
struct TKeyMap {
    std::unique_ptr<TKeyMap> next;
    uint8_t mask = 0;       // the modifier bits compared
    uint8_t value = 0;      // what they must be
    uint8_t eventKind = 0;  // kKeyDown, ...
    TVixActionInfo action;
};

// Remembers where the mouse was and says when it went more than 5 pixels (|dx| + |dy|) away.
class TMouseMoveDetector {
public:
    static constexpr int64_t kThreshold = 5;
    // The first position is only recorded; a move records the new position.
    bool Moved(int32_t x, int32_t y);

private:
    bool m_started = false;
    int32_t m_x = 0, m_y = 0;
};

struct TMouseMapping {
    bool handled = false;  // an action came of it
    TVixActionInfo action;
};

class TInputMappingClass : public TCommonObject {
public:
    static constexpr int32_t kKeyCount = 256;
    // Every binding of the key map compares these and ignores the Windows key.
    static constexpr uint8_t kBindingMask = kModShift | kModAlt | kModCtrl;

    // Reads the mouse options, screen-saver mode, the move detector and the key bindings.
    explicit TInputMappingClass(TIniSection& main);
    ~TInputMappingClass() override;

    // Adds a binding in front of the key's chain; key codes outside 0..255 are ignored.
    void AddBinding(int32_t keyCode, uint8_t mask, uint8_t value, uint8_t eventKind,
                    TVixActionInfo action);
    // The binding for a key event, or null. In screen-saver mode every key gives the catch-all
    // binding (exit).
    const TKeyMap* FindKey(uint8_t modifiers, int32_t keyCode, uint8_t eventKind) const;
    // The window's mouse events: screen-saver exit, move detection, then the left and right
    // mouse options on a button release.
    TMouseMapping MouseEvent(uint8_t modifiers, int32_t x, int32_t y, uint8_t eventKind,
                             int32_t button);

    const TVixActionInfo& LeftMouseAction() const { return m_leftMouse; }
    const TVixActionInfo& RightMouseAction() const { return m_rightMouse; }
    bool ScreenSaver() const { return m_screenSaver; }
    bool NavigationKeys() const { return m_navigationKeys; }
    bool DetectsMoves() const { return m_moveDetector != nullptr; }

private:
    std::array<std::unique_ptr<TKeyMap>, kKeyCount> m_keys;
    TVixActionInfo m_leftMouse, m_rightMouse;
    bool m_screenSaver = false;
    bool m_navigationKeys = true;
    std::unique_ptr<TMouseMoveDetector> m_moveDetector;
    TKeyMap m_catchAll;
};

// ---- clicks on slide objects ----

// How a button or a text with an action looks under the mouse.
enum class TClickLook : uint8_t { Normal, Hover, Pressed };

// Watches the looks of buttons and text objects (null: none is watched). The kinds draw their
// looks themselves (a text its own, a button its caption's); HandleSlideMouse sets them.
using TClickLookHook = std::function<void(TVixObject& object, TClickLook look)>;

struct TSlideMouseResult {
    TVixObject* object = nullptr;  // under the point (for the hand cursor), or null
    TVixActionInfo action;         // a click completed on an object with an action
};

// One mouse event over a slide. Only events without modifiers or with only the left button held
// are looked at; objects with "TranspForClick" are passed through. A click is a left press and a
// left release on the same object: any release ends every press of the slide, so a press on one
// object and a release on another gives nothing. The outside point hits nothing.
TSlideMouseResult HandleSlideMouse(TVixSlide& slide, uint8_t modifiers, int32_t x, int32_t y,
                                   uint8_t eventKind, int32_t button,
                                   const TClickLookHook& looks = nullptr);

}  // namespace vix
