// SDL's keys, modifier state, buttons and wheel turned into what show data speaks: the
// virtual-key codes and modifier bits of show/input_mapping.h, and wheel notches.
// Plain functions over one constant table: any thread.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>

namespace vix {

struct TSDLKeyEntry {
    SDL_Keycode key;
    uint8_t virtualKey;
};

// Every SDL key that has a virtual-key code of its own (letters and digits go by the rule in
// VirtualKeyOf, not through the table).
std::span<const TSDLKeyEntry> SDLKeyTable();

// The virtual-key code of a key event, 0 when it has none. Letters and digits follow the
// layout's keycode when it is a Latin letter or a digit, else the key's position (scancode), so
// keys of non-Latin layouts still reach the bindings of their position.
uint8_t VirtualKeyOf(SDL_Keycode key, SDL_Scancode scancode);

// Modifier bits from SDL's key modifiers (SDL_GetModState) and mouse button state
// (SDL_GetMouseState): GUI 1, Shift 2, Alt 4, Ctrl 8, left 16, right 32, middle 64.
uint8_t ModifierBits(uint16_t keyMod, uint32_t buttons);

// Key event kind of an SDL event type: SDL_KEYDOWN, repeats included, is a key down;
// SDL_KEYUP a key up; SDL_TEXTINPUT a character. Any other type: -1.
int32_t KeyEventKindOf(uint32_t sdlEventType);

// kButtonLeft, kButtonRight, kButtonMiddle; kButtonNone for other buttons.
int32_t MouseButtonOf(uint8_t sdlButton);

// Whole notches, positive away from the user. SDL reports natural ("flipped") scrolling with the
// opposite sign; that is undone so the notch means the same turn of the wheel either way.
int32_t WheelNotches(const SDL_MouseWheelEvent& wheel);

}  // namespace vix
