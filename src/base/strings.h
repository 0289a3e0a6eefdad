// Text helpers shared by every subsystem: UTF-8 <-> UTF-16, the 8-bit code page, locale-free
// numbers and locale-free case folding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vix {

// UTF-16 -> UTF-8. A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view s);
// UTF-8 -> UTF-16. Invalid sequences (overlong, surrogates, 5/6-byte forms, truncation) each give
// one U+FFFD.
std::u16string FromUtf8(std::string_view s);
// True when s is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view s);

// The "system code page" of the show data is Windows-1252; undefined bytes map to the C1 code
// points of the same value, as Windows does.
std::u16string FromCp1252(std::string_view s);
char16_t Cp1252ToUnicode(uint8_t byte);
// Characters with no Windows-1252 byte become '?'.
std::string ToCp1252(std::u16string_view s);
// 8-bit text as found in show data: UTF-8 when valid, else Windows-1252.
std::u16string From8Bit(std::string_view s);

// Locale-free simple case mapping of one UTF-16 code unit / of a text (full Unicode table, no
// locale rules such as the Turkish dotless i).
char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view s);
std::u16string ToUpper(std::u16string_view s);
bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b);
// Ordinal comparison of folded texts: <0, 0, >0.
int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b);
std::string AsciiLower(std::string_view s);

// Decimal integer parsing (optional sign, digits only, no blanks); nullopt when not a number or
// out of range.
std::optional<int64_t> ParseInt64(std::string_view s);
std::optional<int64_t> ParseInt64(std::u16string_view s);

// Fixed notation with 16 digits after the point, trailing zeros and a bare point removed
// ("2.5", "3", "-1.5", "0.125").
std::string FloatText(double v);

// u"..." <-> std::string for plain ASCII texts.
std::u16string AsciiToU16(std::string_view s);

}  // namespace vix
