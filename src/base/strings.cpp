/*
 * Converts text between UTF-16, UTF-8 and code page 1252, folds and compares case one UTF-16 unit
 * at a time, and parses and formats numbers. Decoding is lenient: malformed UTF-8 and unpaired
 * surrogates become U+FFFD rather than errors, and From8Bit picks UTF-8 only when the whole input
 * validates. Case mapping uses ASCII rules directly and ICU's one-to-one mapping otherwise,
 * leaving surrogate units unchanged.
 */
#include "base/strings.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vix {

namespace {
// Picks 1 to 4 bytes by range; example U+00E9 gives 0xC3 0xA9. Callers pass code points no larger
// than 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 and advances i past what was
// consumed (one byte for an invalid lead, the valid prefix otherwise).
int32_t DecodeUtf8(std::string_view s, size_t& i) {
    // Leads C2..DF start 2-byte forms, E0..EF 3-byte and F0..F4 4-byte; each following byte must
    // match 10xxxxxx.
    auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    uint32_t cp;
    uint32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;  // continuation byte, C0/C1 overlong leads, F5..FF (5- and 6-byte forms)
        return -1;
    }
    size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        if (j >= s.size() || (static_cast<uint8_t>(s[j]) & 0xC0) != 0x80) {
            // i is left on the offending byte so the caller examines it again as a possible lead.
            i = j;
            return -1;
        }
        cp = cp << 6 | (static_cast<uint8_t>(s[j]) & 0x3F);
    }
    i = j;
    // min rejects overlong forms, e.g. E0 80 80 decodes to 0, below 0x800; values past U+10FFFF
    // (F4 90 ..) and encoded surrogates are rejected too. i has already moved past the whole
    // sequence.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return int32_t(cp);
}
}  // namespace

// A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600; any other surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Code points above U+FFFF are split back into a surrogate pair, the reverse of the ToUtf8
// example; each invalid sequence yields one U+FFFD.
std::u16string FromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        int32_t cp = DecodeUtf8(s, i);
        if (cp < 0) cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

// An empty string is valid.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size())
        if (DecodeUtf8(s, i) < 0) return false;
    return true;
}

static const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only bytes 0x80..0x9F go through the table; every other byte maps to the code point with the
// same value.
char16_t Cp1252ToUnicode(uint8_t b) {
    return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
}

std::u16string FromCp1252(std::string_view s) {
    std::u16string out(s.size(), u'\0');
    for (size_t i = 0; i < s.size(); ++i) out[i] = Cp1252ToUnicode(static_cast<uint8_t>(s[i]));
    return out;
}

// Units in 0x00..0x7F and 0xA0..0xFF map back to themselves; the rest are searched in the table
// and become '?' when absent.
std::string ToCp1252(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += char(c);
            continue;
        }
        char r = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == c) r = char(0x80 + k);
        out += r;
    }
    return out;
}

// Pure ASCII decodes the same either way; a single invalid UTF-8 sequence makes the whole string
// be read as code page 1252.
std::u16string From8Bit(std::string_view s) {
    return IsValidUtf8(s) ? FromUtf8(s) : FromCp1252(s);
}

// Maps one unit to lower case; an ICU result outside the BMP keeps the original unit.
char16_t FoldCase(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    UChar32 f = u_tolower(c);
    return f <= 0xFFFF ? char16_t(f) : c;
}

std::u16string FoldCase(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = FoldCase(c);
    return out;
}

std::u16string ToUpper(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) {
        if (c < 0x80) {
            if (c >= 'a' && c <= 'z') c = char16_t(c - 32);
        } else if (c < 0xD800 || c > 0xDFFF) {
            UChar32 f = u_toupper(c);
            if (f <= 0xFFFF) c = char16_t(f);
        }
    }
    return out;
}

// Orders by folded unit values, then by length, so a prefix sorts first: "ab" before "ABC".
int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Different lengths give false without folding any unit.
bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && CompareTextIgnoreCase(a, b) == 0;
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

// A single leading '+' is stripped because from_chars does not accept it; the rest must be
// entirely a base-10 number, and overflow gives nullopt. "+12" gives 12, "12x" and "" give
// nullopt.
std::optional<int64_t> ParseInt64(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Any non-ASCII unit fails at once; otherwise the units are narrowed and parsed as above.
std::optional<int64_t> ParseInt64(std::u16string_view s) {
    std::string a;
    a.reserve(s.size());
    for (char16_t c : s) {
        if (c >= 0x80) return std::nullopt;
        a += char(c);
    }
    return ParseInt64(std::string_view(a));
}

std::string FloatText(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 16);
    std::string s(buf, ec == std::errc() ? p : buf);
    if (auto dot = s.find('.'); dot != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s.erase(0, 1);  // "0"; an assignment here trips a false -Wrestrict in GCC 12
    return s;
}

std::u16string AsciiToU16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace vix
