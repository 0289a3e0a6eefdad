/*
 * Checks how SDL keyboard and mouse input becomes the virtual-key numbers, modifier bits, event
 * kinds, button numbers and wheel notches that the show's input mapping uses. VirtualKeyOf takes
 * both keycode and scancode: letters follow the character typed, and other layouts fall back to
 * the key's position. SDLKeyTable lists the named keys. One test builds a default
 * TInputMappingClass from a minimal section and confirms that every virtual key it binds can be
 * produced from some SDL key.
 */
#include "shell/sdl/key_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>

#include "project/ini_file.h"
#include "show/input_mapping.h"

namespace vix {
namespace {

// SDL's own key names against the virtual-key numbers as the show data writes them.
TEST(KeyTable, NamedKeysGiveTheirVirtualKeys) {
    struct Case {
        const char* sdlName;
        int vk;
    };
    const Case cases[] = {
        {"Escape", 27},       {"Space", 32},         {"Return", 13},        {"Keypad Enter", 13},
        {"Backspace", 8},     {"Tab", 9},            {"Pause", 19},         {"PageUp", 33},
        {"PageDown", 34},     {"End", 35},           {"Home", 36},          {"Left", 37},
        {"Up", 38},           {"Right", 39},         {"Down", 40},          {"Insert", 45},
        {"Delete", 46},       {"Left GUI", 91},      {"Right GUI", 92},     {"Left Shift", 16},
        {"Right Ctrl", 17},   {"Left Alt", 18},      {"Keypad 0", 96},      {"Keypad 7", 103},
        {"Keypad *", 106},    {"Keypad +", 107},     {"Keypad -", 109},     {"Keypad /", 111},
        {"F1", 112},          {"F10", 121},          {"F11", 122},          {"F12", 123},
        {"F13", 124},         {"F24", 135},          {"AudioNext", 176},    {"AudioPrev", 177},
        {"AudioStop", 178},   {"AudioPlay", 179},    {"AudioMute", 173},    {"VolumeDown", 174},
        {"VolumeUp", 175},    {"AC Back", 166},      {"AC Forward", 167},   {"AC Refresh", 168},
        {"AC Home", 172},     {"Mail", 180},         {";", 186},            {"=", 187},
        {",", 188},           {"-", 189},            {".", 190},            {"/", 191},
        {"`", 192},           {"[", 219},            {"\\", 220},           {"]", 221},
        {"'", 222},           {"A", 65},             {"Z", 90},             {"P", 80},
        {"0", 48},            {"9", 57},
    };
    for (const Case& c : cases) {
        SDL_Keycode key = SDL_GetKeyFromName(c.sdlName);
        ASSERT_NE(key, SDLK_UNKNOWN) << c.sdlName;
        // Each name is tried with its real scancode and with no scancode at all, so these keys
        // must translate from the keycode alone.
        EXPECT_EQ(VirtualKeyOf(key, SDL_GetScancodeFromKey(key)), c.vk) << c.sdlName;
        EXPECT_EQ(VirtualKeyOf(key, SDL_SCANCODE_UNKNOWN), c.vk) << c.sdlName;
    }
}

TEST(KeyTable, EveryBoundKeyCanBeTypedAndNoKeyIsListedTwice) {
    std::map<SDL_Keycode, int> seen;
    for (const TSDLKeyEntry& e : SDLKeyTable()) {
        // A zero virtual key would make an entry that produces nothing; a failed emplace means the
        // same SDL key is listed twice.
        EXPECT_NE(e.virtualKey, 0) << SDL_GetKeyName(e.key);
        EXPECT_TRUE(seen.emplace(e.key, e.virtualKey).second) << SDL_GetKeyName(e.key);
    }
    // Every key a show binds by default (all options on) is reachable from some SDL key.
    TIniFile ini;
    // The ASSERT stops the test if parsing fails, before FindSection's result is dereferenced.
    ASSERT_TRUE(ini.LoadFromMemory("[Main]\nopt_slidescount=3\n"));
    TInputMappingClass map(*ini.FindSection(u"Main"));
    std::set<int> reachable;
    for (const TSDLKeyEntry& e : SDLKeyTable())
        reachable.insert(VirtualKeyOf(e.key, SDL_SCANCODE_UNKNOWN));
    // Letters are added from the keycode range as well as through the table, so a bound letter
    // counts as reachable even if the table does not list it.
    for (SDL_Keycode k = SDLK_a; k <= SDLK_z; ++k)
        reachable.insert(VirtualKeyOf(k, SDL_SCANCODE_UNKNOWN));
    for (int vk = 0; vk < 256; ++vk) {
        // Each virtual key from 0 to 255 is probed for a key-down binding with no modifier and
        // with Ctrl; any binding found must be in the reachable set.
        for (uint8_t mods : {uint8_t(0), kModCtrl}) {
            if (map.FindKey(mods, vk, kKeyDown)) {
                EXPECT_TRUE(reachable.count(vk)) << "virtual key " << vk << " cannot be typed";
            }
        }
    }
}

// Layouts: Latin letters by their character, anything else by the key's position.
TEST(KeyTable, LettersAndDigitsOfOtherLayouts) {
    struct Case {
        SDL_Keycode key;
        SDL_Scancode scancode;
        int vk;
    };
    const Case cases[] = {
        {SDLK_q, SDL_SCANCODE_A, 'Q'},     // AZERTY: the letter decides, not the place
        {0x0444, SDL_SCANCODE_A, 'A'},     // a Cyrillic letter on the A key
        {0x05E9, SDL_SCANCODE_A, 'A'},     // a Hebrew letter on the A key
        {SDLK_AMPERSAND, SDL_SCANCODE_1, '1'},  // AZERTY digit row
        {0x00E0, SDL_SCANCODE_0, '0'},
        {0x00E9, SDL_SCANCODE_2, '2'},
        {SDLK_9, SDL_SCANCODE_KP_9, '9'},
        {0x00B2, SDL_SCANCODE_GRAVE, 0},   // no virtual key of its own
        {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0},
        {SDLK_AUDIOREWIND, SDL_SCANCODE_AUDIOREWIND, 0},
    };
    // The cases expecting 0 show there is no virtual key for a symbol on the grave position, an
    // unknown key, or a media key absent from the table.
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyOf(c.key, c.scancode), c.vk) << c.key;
}

TEST(KeyTable, ModifierBitsEventKindsButtonsAndWheel) {
    struct ModCase {
        uint16_t keyMod;
        uint32_t buttons;
        uint8_t bits;
    };
    // Bit values read from the cases: GUI 1, Shift 2, Alt 4, Ctrl 8, left button 16, right 32,
    // middle 64. Lock keys and the extra buttons add nothing. For example, left Ctrl with left and
    // middle buttons gives 8|16|64 = 88.
    const ModCase mods[] = {
        {KMOD_NONE, 0, 0},
        {KMOD_LGUI, 0, 1},
        {KMOD_RGUI, 0, 1},
        {KMOD_LSHIFT, 0, 2},
        {KMOD_RSHIFT, 0, 2},
        {KMOD_LALT | KMOD_RCTRL, 0, 4 | 8},
        {KMOD_NUM | KMOD_CAPS | KMOD_MODE | KMOD_SCROLL, 0, 0},
        {KMOD_NONE, SDL_BUTTON_LMASK, 16},
        {KMOD_NONE, SDL_BUTTON_RMASK, 32},
        {KMOD_NONE, SDL_BUTTON_MMASK, 64},
        {KMOD_NONE, SDL_BUTTON_X1MASK | SDL_BUTTON_X2MASK, 0},
        {KMOD_LCTRL, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK, 8 | 16 | 64},
    };
    for (const ModCase& c : mods)
        EXPECT_EQ(ModifierBits(c.keyMod, c.buttons), c.bits) << c.keyMod << " " << c.buttons;

    EXPECT_EQ(KeyEventKindOf(SDL_KEYDOWN), kKeyDown);
    EXPECT_EQ(KeyEventKindOf(SDL_KEYUP), kKeyUp);
    EXPECT_EQ(KeyEventKindOf(SDL_TEXTINPUT), kKeyChar);
    // Anything that is not a key or text event maps to -1.
    EXPECT_EQ(KeyEventKindOf(SDL_MOUSEMOTION), -1);

    EXPECT_EQ(MouseButtonOf(SDL_BUTTON_LEFT), 1);
    // Right is 4 and middle is 5, which is not their SDL order; X1 gives kButtonNone.
    EXPECT_EQ(MouseButtonOf(SDL_BUTTON_RIGHT), 4);
    EXPECT_EQ(MouseButtonOf(SDL_BUTTON_MIDDLE), 5);
    EXPECT_EQ(MouseButtonOf(SDL_BUTTON_X1), kButtonNone);

    struct WheelCase {
        int32_t y;
        uint32_t direction;
        int32_t notches;
    };
    // Flipped direction negates y. Because INT32_MIN has no positive counterpart, the expected
    // answer for it is INT32_MAX.
    const WheelCase wheels[] = {
        {1, SDL_MOUSEWHEEL_NORMAL, 1},       // away from the user
        {-2, SDL_MOUSEWHEEL_NORMAL, -2},     // towards the user
        {1, SDL_MOUSEWHEEL_FLIPPED, -1},     // natural scrolling reports the turn reversed
        {-3, SDL_MOUSEWHEEL_FLIPPED, 3},
        {0, SDL_MOUSEWHEEL_FLIPPED, 0},
        {INT32_MIN, SDL_MOUSEWHEEL_FLIPPED, INT32_MAX},
    };
    for (const WheelCase& c : wheels) {
        SDL_MouseWheelEvent w{};
        w.type = SDL_MOUSEWHEEL;
        w.y = c.y;
        w.direction = c.direction;
        EXPECT_EQ(WheelNotches(w), c.notches) << c.y << " " << c.direction;
    }
}

}  // namespace
}  // namespace vix
