// The "Text: " picture name: everything a text picture is made from (font, style, colour,
// alignment, spacing, scale, offset and the lines), written into one name that the accessor
// caches by, and read back by the text generator. Also the "VectTxt2: " name of the package
// entry holding the same text already turned into glyphs.
//
// Names are compared without regard to case, so the text part is escaped to keep two texts
// that differ only in case apart: every run of characters that upper-casing changes is put
// between "<" and ">", and a "<" or ">" of the text itself is doubled.
//
// Threads: plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vix {

// Style flags of a text's font.
enum : uint8_t { kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4, kStyleStrikeOut = 8 };

// "Bold", "Italic", "Underline", "StrikeOut" for the set bits, in that order, joined by ",".
std::u16string StyleText(uint8_t style);
// At most four comma-separated words (blanks and tabs before a word skipped), each compared
// with the four words exactly; others are ignored.
uint8_t ParseStyleText(std::u16string_view text);

// Caps of what a key may carry; longer texts and names are cut when a key is read or built.
constexpr size_t kMaxKeyText = 65536;    // characters of the joined lines
constexpr size_t kMaxKeyFontName = 31;   // characters of the font name

struct TTextParams {
    std::u16string fontName = u"Arial";
    uint8_t style = 0;
    uint8_t alignment = 1;     // 0 left, 1 centre, 2 right
    double lineSpacing = 0;    // percent
    uint8_t blue = 0, green = 0, red = 0, alpha = 255;
    double scale = 1.0;        // finite and above 0
    float offsetX = 0, offsetY = 0;

    // 0xAARRGGBB.
    uint32_t Argb() const {
        return uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    }
};

extern const char16_t kTextKeyPrefix[];     // "Text: "
extern const char16_t kVectorTextPrefix[];  // "VectTxt2: "

std::u16string EscapeKeyText(std::u16string_view text);
std::u16string UnescapeKeyText(std::u16string_view text);

// The lines joined by "^&" in double quotes, and back: one leading and one trailing quote are
// removed (from texts longer than one character), an empty text gives one blank line, "^&"
// splits lines, any other "^" stays with the character after it.
std::u16string QuoteLines(const std::vector<std::u16string>& lines);
std::vector<std::u16string> UnquoteLines(std::u16string_view quoted);

// "Text: " + the escaped fields. Numbers are written locale-free: scale and offsets with six
// decimals, spacing with two, trailing zeros and a bare point dropped.
std::u16string BuildTextKey(const TTextParams& params, const std::vector<std::u16string>& lines);

// False when the name does not start with "Text: ". Unreadable fields take their defaults
// (scale 1, alignment 1, alpha 255, anything else 0); a scale that is not finite (as a single
// float) or not above 0 reads 1; the font name is cut at 31 characters and the text at 65536.
bool ParseTextKey(std::u16string_view key, TTextParams& params, std::vector<std::u16string>& lines);

// "VectTxt2: " + font name + ":" + style text + ":" + quoted lines, taken from the key still
// escaped. Empty when the key has fewer than twelve fields.
std::u16string VectorTextName(std::u16string_view key);

}  // namespace vix
