/*
 * Builds and parses "Text: " picture keys: twelve colon-separated fields for font, scale, offsets,
 * style words, alignment, line spacing, blue, green, red, alpha and the quoted text. Building cuts
 * the font name and text to fixed lengths, writes numbers without trailing zeros, and brackets in
 * <…> each run of characters that change when upper-cased. Parsing undoes the brackets, splits
 * into at most twelve fields and falls back to a default for each field that is missing or
 * invalid. Text lines are joined with "^&" inside quotes.
 */
#include "show/text_key.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/strings.h"
#include "project/ini_items.h"

namespace vix {

const char16_t kTextKeyPrefix[] = u"Text: ";
const char16_t kVectorTextPrefix[] = u"VectTxt2: ";

namespace {

// Bit i of a style byte selects word i.
constexpr std::u16string_view kStyleWords[] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
constexpr std::u16string_view kLineBreak = u"^&";

bool ChangesWhenUpper(char16_t c) {
    return ToUpper(std::u16string_view(&c, 1))[0] != c;
}

// Cut at n code units without leaving half a surrogate pair.
void CutText(std::u16string& s, size_t n) {
    if (s.size() <= n) return;
    // A high surrogate as the last kept unit is dropped too: n = 3 over "ab" followed by a pair
    // keeps "ab".
    if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
    s.resize(n);
}

// Fixed notation with `decimals` digits, trailing zeros and a bare point dropped; "-0" is "0".
std::u16string NumberText(double v, int decimals) {
    // Non-finite values, and conversions that fail, are written as "0".
    if (!std::isfinite(v)) v = 0;
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return u"0";
    std::string s(buf, end);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return AsciiToU16(s);
}

// The last field takes the rest, colons included, so SplitFields("a:b:c", 2) gives "a" and "b:c".
// Fewer colons give fewer fields.
std::vector<std::u16string_view> SplitFields(std::u16string_view s, size_t count) {
    std::vector<std::u16string_view> out;
    while (out.size() + 1 < count) {
        size_t colon = s.find(u':');
        if (colon == std::u16string_view::npos) break;
        out.push_back(s.substr(0, colon));
        s.remove_prefix(colon + 1);
    }
    out.push_back(s);
    return out;
}

bool ReadNumber(std::u16string_view s, double& out) {
    double v;
    if (!ParseIniFloat(s, v) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool ReadInteger(std::u16string_view s, int64_t& out) {
    std::optional<int64_t> v = ParseInt64(s);
    if (!v) return false;
    out = *v;
    return true;
}

uint8_t ByteOr(std::u16string_view s, uint8_t def) {
    int64_t v;
    // Integers are clamped, so 300 gives 255 and -4 gives 0; text that is not an integer gives
    // def.
    return ReadInteger(s, v) ? uint8_t(std::clamp<int64_t>(v, 0, 255)) : def;
}

}  // namespace

// Bits above the fourth are ignored; 5 gives "Bold,Underline".
std::u16string StyleText(uint8_t style) {
    std::u16string text;
    for (int i = 0; i < 4; ++i) {
        if (!(style & (1 << i))) continue;
        if (!text.empty()) text += u',';
        text += kStyleWords[i];
    }
    return text;
}

// Reads at most four comma-separated words, skipping leading blanks; "Italic, Bold" gives 3.
// Unknown words add nothing, and trailing blanks stop a word from matching.
uint8_t ParseStyleText(std::u16string_view text) {
    uint8_t style = 0;
    for (int n = 0; n < 4 && !text.empty(); ++n) {
        size_t start = text.find_first_not_of(u" \t");
        if (start == std::u16string_view::npos) break;
        text.remove_prefix(start);
        size_t comma = text.find(u',');
        std::u16string_view word = text.substr(0, comma);
        for (int i = 0; i < 4; ++i)
            if (word == kStyleWords[i]) style |= uint8_t(1 << i);
        if (comma == std::u16string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return style;
}

// "Ab<" becomes "A<b><<": the run "b" is bracketed and the literal '<' is doubled.
std::u16string EscapeKeyText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 4 + 2);
    bool inRun = false;
    for (char16_t c : text) {
        if (ChangesWhenUpper(c)) {
            if (!inRun) out += u'<';
            inRun = true;
            out += c;
            continue;
        }
        if (inRun) out += u'>';
        inRun = false;
        out += c;
        if (c == u'<' || c == u'>') out += c;
    }
    if (inRun) out += u'>';
    return out;
}

// Reverses the escaping, so "A<b><<" gives "Ab<". A '<' with no later '>' is kept, together with
// the rest, as written; a lone '>' is copied.
std::u16string UnescapeKeyText(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const char16_t c = s[i];
        const bool doubled = i + 1 < s.size() && s[i + 1] == c;
        if ((c == u'<' || c == u'>') && doubled) {
            out += c;
            i += 2;
        } else if (c == u'<') {
            size_t close = s.find(u'>', i + 1);
            if (close == std::u16string_view::npos) {
                out.append(s.substr(i));
                break;
            }
            out.append(s.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::u16string QuoteLines(const std::vector<std::u16string>& lines) {
    std::u16string out = u"\"";
    for (size_t i = 0; i < lines.size(); ++i) {
        // An empty line list gives just the two quotes.
        if (i) out += kLineBreak;
        out += lines[i];
    }
    out += u'"';
    return out;
}

namespace {

std::u16string StripQuotes(std::u16string_view quoted) {
    // A single character is returned unchanged, so a lone quote survives. Otherwise each end quote
    // is removed independently.
    if (quoted.size() > 1) {
        if (quoted.front() == u'"') quoted.remove_prefix(1);
        if (!quoted.empty() && quoted.back() == u'"') quoted.remove_suffix(1);
    }
    return std::u16string(quoted);
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
    // Empty text yields one line holding a space rather than no lines.
    if (text.empty()) return {u" "};
    std::vector<std::u16string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, kLineBreak.size()) == kLineBreak) {
            lines.emplace_back();
            // Skips the marker's second character.
            ++i;
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

}  // namespace

std::vector<std::u16string> UnquoteLines(std::u16string_view quoted) {
    return SplitLines(StripQuotes(quoted));
}

std::u16string BuildTextKey(const TTextParams& p, const std::vector<std::u16string>& lines) {
    std::u16string font = p.fontName;
    CutText(font, kMaxKeyFontName);
    std::u16string quoted = QuoteLines(lines);
    // The + 2 allows for the two quotes. Only the inner text is cut, so the closing quote is kept.
    if (quoted.size() > kMaxKeyText + 2) {
        quoted = quoted.substr(1, quoted.size() - 2);
        CutText(quoted, kMaxKeyText);
        quoted = u"\"" + quoted + u"\"";
    }
    // A non-finite or non-positive scale is written as 1.
    const double scale = std::isfinite(p.scale) && p.scale > 0 ? p.scale : 1.0;
    const auto integer = [](int v) { return AsciiToU16(std::to_string(v)); };
    std::u16string plain = font + u':' + NumberText(scale, 6) + u':' + NumberText(p.offsetX, 6) + u':' +
                           NumberText(p.offsetY, 6) + u':' + StyleText(p.style) + u':' +
                           integer(p.alignment) + u':' + NumberText(p.lineSpacing, 2) + u':' +
                           integer(p.blue) + u':' + integer(p.green) + u':' + integer(p.red) + u':' +
                           integer(p.alpha) + u':' + quoted;
    // The whole plain text is escaped, font and numbers included, after the quoted text has been
    // cut.
    return kTextKeyPrefix + EscapeKeyText(plain);
}

bool ParseTextKey(std::u16string_view key, TTextParams& p, std::vector<std::u16string>& lines) {
    const std::u16string_view prefix = kTextKeyPrefix;
    if (key.substr(0, prefix.size()) != prefix) return false;
    // Unescaping comes before splitting; colons inside the text stay in the twelfth field because
    // splitting stops there.
    const std::u16string plain = UnescapeKeyText(key.substr(prefix.size()));
    const std::vector<std::u16string_view> f = SplitFields(plain, 12);
    // Missing fields read as empty and fall back to their defaults.
    const auto field = [&](size_t i) { return i < f.size() ? f[i] : std::u16string_view(); };
    p = TTextParams();
    p.fontName = std::u16string(field(0));
    CutText(p.fontName, kMaxKeyFontName);
    double v;
    // Pictures are made with single floats: a scale past their range is not finite there.
    p.scale = ReadNumber(field(1), v) && v > 0 && v <= std::numeric_limits<float>::max() ? v : 1.0;
    // Offsets of 1e30 or more in size fall back to 0.
    p.offsetX = ReadNumber(field(2), v) && std::abs(v) < 1e30 ? float(v) : 0.0f;
    p.offsetY = ReadNumber(field(3), v) && std::abs(v) < 1e30 ? float(v) : 0.0f;
    p.style = ParseStyleText(field(4));
    int64_t n;
    // An alignment outside 0..2 becomes 1.
    p.alignment = ReadInteger(field(5), n) && n >= 0 && n <= 2 ? uint8_t(n) : 1;
    p.lineSpacing = ReadNumber(field(6), v) ? v : 0.0;
    p.blue = ByteOr(field(7), 0);
    p.green = ByteOr(field(8), 0);
    p.red = ByteOr(field(9), 0);
    // Alpha defaults to 255 and the colours to 0.
    p.alpha = ByteOr(field(10), 255);
    std::u16string text = StripQuotes(field(11));
    CutText(text, kMaxKeyText);
    lines = SplitLines(text);
    // Returns true whenever the prefix matches; fields that are missing or invalid only fall back
    // to defaults.
    return true;
}

// Splits the escaped key, unlike ParseTextKey, so the fields keep their <…> runs. A key with fewer
// than twelve fields gives an empty name.
std::u16string VectorTextName(std::u16string_view key) {
    const std::u16string_view prefix = kTextKeyPrefix;
    if (key.substr(0, prefix.size()) != prefix) return {};
    const std::vector<std::u16string_view> f = SplitFields(key.substr(prefix.size()), 12);
    if (f.size() < 12) return {};
    return kVectorTextPrefix + std::u16string(f[0]) + u':' + std::u16string(f[4]) + u':' +
           std::u16string(f[11]);
}

}  // namespace vix
