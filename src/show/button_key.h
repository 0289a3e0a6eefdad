// The "Button: " picture name: theme, state, width and colour adjustment of a themed button,
// written into one name that the accessor caches by and read back by the button generator.
// Also what a button object learns about its theme from the slide host.
//
// Threads: plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/geometry.h"

namespace vix {

extern const char16_t kButtonKeyPrefix[];  // "Button: "

struct TButtonKey {
    std::u16string theme;
    int32_t state = 0;  // 0 normal, 1 hover, 2 pressed
    int32_t width = 0;
    int32_t hue = 0, saturation = 0, lightness = 0;
    bool operator==(const TButtonKey&) const = default;
};

// "Button: " + theme + ":" + state + ":" + width + ":" + hue + ":" + saturation + ":" +
// lightness, decimal integers.
std::u16string BuildButtonKey(const TButtonKey& key);

// False when the name does not start with "Button: " or has fewer than five ':' after it. The
// five numbers are the last five fields (a theme name may hold ':'); a field that is not a
// 32-bit decimal integer reads 0.
bool ParseButtonKey(std::u16string_view name, TButtonKey& key);

// A loaded theme as a button object uses it.
struct TButtonTheme {
    int32_t templateWidth = 0, templateHeight = 0;
    uint8_t filtering = 2;  // 0 nearest, 1 bilinear, 2 default
    TColor3 captionColour;
    float offset = 0;    // caption offset, percent of the button height
    bool hasOffset = false;  // the theme gives one
    float minWidth = 0;  // percent of the button height
};

}  // namespace vix
