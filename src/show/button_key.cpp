/*
 * Writes and reads the colon-joined button picture name. Parsing takes the five numbers from the
 * right, so a theme name that contains ':' survives the round trip.
 */
#include "show/button_key.h"

#include <string>

#include "base/strings.h"

namespace vix {

const char16_t kButtonKeyPrefix[] = u"Button: ";

std::u16string BuildButtonKey(const TButtonKey& k) {
    // The fields are written in the same order that ParseButtonKey fills values[0..4].
    std::u16string s = kButtonKeyPrefix + k.theme;
    for (int32_t v : {k.state, k.width, k.hue, k.saturation, k.lightness})
        s += u":" + AsciiToU16(std::to_string(v));
    return s;
}

bool ParseButtonKey(std::u16string_view name, TButtonKey& key) {
    const std::u16string_view prefix = kButtonKeyPrefix;
    if (name.substr(0, prefix.size()) != prefix) return false;
    std::u16string_view rest = name.substr(prefix.size());
    int32_t values[5] = {};
    // "Button: a:b:1:200:0:0:0" is read from the end: lightness, saturation and hue are 0, width
    // is 200, state is 1 and the theme is "a:b".
    for (int i = 4; i >= 0; --i) {
        const size_t colon = rest.rfind(u':');
        if (colon == std::u16string_view::npos) return false;
        const auto v = ParseInt64(rest.substr(colon + 1));
        values[i] = v && *v >= INT32_MIN && *v <= INT32_MAX ? int32_t(*v) : 0;
        rest = rest.substr(0, colon);
    }
    // Whatever is left before the fifth colon from the end is the theme, and it may be empty.
    key.theme = std::u16string(rest);
    key.state = values[0];
    key.width = values[1];
    key.hue = values[2];
    key.saturation = values[3];
    key.lightness = values[4];
    return true;
}

}  // namespace vix
