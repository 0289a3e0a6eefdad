// Typed getters of the ident lists and the locale-free number syntax of the values.
#include <algorithm>
#include <charconv>

#include "base/lists.h"
#include "base/strings.h"
#include "project/ini_items.h"

namespace vix {

namespace {

// Digits only from the ASCII range; other Unicode digits do not count.
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Returns -1 for any character that is not a hexadecimal digit, which the callers take as "not a
// number".
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Calls fn(item, index) for every comma-separated item, leading blanks and tabs skipped; stops
// when fn returns false. Returns the number of items visited. An empty value has no items.
template <class Fn>
int32_t ForEachItem(std::u16string_view value, Fn&& fn) {
    // Without this, "" would count as one empty item.
    if (value.empty()) return 0;
    int32_t index = 0;
    for (;;) {
        size_t comma = value.find(u',');
        // With no comma left, npos takes the rest of the value as the last item. A trailing comma
        // yields a final empty item: "1,2," has three items.
        std::u16string_view item = value.substr(0, comma);
        // Only leading blanks are removed. Trailing ones stay in the item, so "1 ,2" hands "1 " to
        // the parser.
        while (!item.empty() && (item.front() == u' ' || item.front() == u'\t'))
            item.remove_prefix(1);
        // On a stop, index has not been incremented, so the return value counts only the items
        // accepted before the rejected one.
        if (!fn(item, index)) return index;
        ++index;
        if (comma == std::u16string_view::npos) return index;
        value.remove_prefix(comma + 1);
    }
}

template <class T, class Parse>
int32_t ReadNumbers(TIniIdentList& list, std::u16string_view ident, std::span<T> out,
                    Parse parse) {
    TIniIdent* id = list.FindIdent(ident);
    if (!id) return 0;
    // -1 means no item failed; the first failure ends the walk through ForEachItem.
    int32_t bad = -1;
    int32_t count = ForEachItem(id->GetValue(), [&](std::u16string_view item, int32_t i) {
        T v{};
        if (!parse(item, v)) {
            bad = i;
            return false;
        }
        // Items beyond the span are still parsed and counted, so the result is the full item count
        // even when out is smaller.
        if (size_t(i) < out.size()) out[size_t(i)] = v;
        return true;
    });
    // A bad item at index i gives ~i, which is always negative. For example, "1,x" gives ~1 = -2,
    // and "1,,2" also gives -2 because the empty item fails to parse.
    return bad >= 0 ? ~bad : count;
}

// Negative parts become 0 and parts above 255 become 255. A part of 300 therefore reads as 255.
uint32_t Clamp255(int32_t v) { return uint32_t(std::clamp(v, 0, 255)); }

}  // namespace

bool ParseIniInteger(std::u16string_view text, int32_t& out) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == u' ') ++i;
    bool negative = false;
    // The sign comes before any hexadecimal prefix, as in "-$10".
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Rejects text that is empty after the blanks, sign and prefix, such as "", "-" or "0x".
    if (i == n) return false;
    uint64_t v = 0;
    // A negative decimal may reach 2147483648 so that -2147483648 parses, while "2147483648"
    // fails. Hexadecimal is limited to 32 bits rather than by sign.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        int d = hex ? HexDigit(text[i]) : (IsDigit(text[i]) ? text[i] - u'0' : -1);
        if (d < 0) return false;
        // v never exceeds limit before the multiply, so v * 16 + 15 stays well inside 64 bits.
        v = v * (hex ? 16 : 10) + uint64_t(d);
        if (v > limit) return false;
    }
    // Hexadecimal is a 32-bit pattern ($FFFFFFFF is -1); the sign applies afterwards.
    uint32_t bits = uint32_t(v);
    // Negation wraps modulo 2^32: "-$10" gives 0xFFFFFFF0, which is -16. "-2147483648" gives
    // 0x80000000, which stays the minimum.
    if (negative) bits = 0u - bits;
    out = int32_t(bits);
    return true;
}

bool ParseIniFloat(std::u16string_view text, double& out) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == u' ') ++i;
    // std::from_chars reads only char text, so the accepted characters are copied into this ASCII
    // buffer as they are checked.
    std::string ascii;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') ascii += '-';
        // The "+" is dropped because std::from_chars does not accept a leading plus.
        ++i;
    }
    size_t digits = 0;
    auto takeDigits = [&] {
        size_t k = 0;
        for (; i < n && IsDigit(text[i]); ++i, ++k) ascii += char(text[i]);
        return k;
    };
    digits += takeDigits();
    if (i < n && text[i] == u'.') {
        ascii += '.';
        ++i;
        digits += takeDigits();
    }
    // Digits are counted on both sides of the ".", so ".5" and "5." parse but "." alone does not.
    if (digits == 0) return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) ascii += char(text[i++]);
        // An exponent mark needs at least one digit after its optional sign; "1e" and "1e+" fail.
        if (takeDigits() == 0) return false;
    }
    if (i != n) return false;
    double v = 0;
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // Values out of double range, such as "1e999", report an error here, and the callers then
    // return their defaults.
    if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
    out = v;
    return true;
}

std::u16string TIniIdentList::ReadString(std::u16string_view ident, std::u16string_view def) {
    TIniIdent* id = FindIdent(ident);
    // A missing ident gives a copy of def. A present one gives its value with trailing blanks
    // trimmed, even if that value is empty.
    return std::u16string(id ? id->GetValue() : def);
}

void TIniIdentList::WriteString(std::u16string_view ident, std::u16string_view value) {
    // Always writes, adding the ident at the list's default indentation when it is absent.
    FindOrAddIdent(ident)->SetValue(value);
}

int32_t TIniIdentList::ReadInteger(std::u16string_view ident, int32_t def) {
    TIniIdent* id = FindIdent(ident);
    int32_t v;
    return id && ParseIniInteger(id->GetValue(), v) ? v : def;
}

int64_t TIniIdentList::ReadInteger64(std::u16string_view ident, int64_t def) {
    TIniIdent* id = FindIdent(ident);
    int32_t v;
    return id && ParseIniInteger(id->GetValue(), v) ? v : def;
}

double TIniIdentList::ReadFloat(std::u16string_view ident, double def) {
    TIniIdent* id = FindIdent(ident);
    double v;
    return id && ParseIniFloat(id->GetValue(), v) ? v : def;
}

bool TIniIdentList::ReadBool(std::u16string_view ident, bool def) {
    // Any integer other than 0 is true. A value that does not parse as an integer gives def.
    return ReadInteger(ident, def ? 1 : 0) != 0;
}

int32_t TIniIdentList::ReadChoice(std::u16string_view ident,
                                  std::span<const std::u16string_view> list, int32_t def) {
    TIniIdent* id = FindIdent(ident);
    if (!id) return def;
    std::u16string_view v = id->GetValue();
    // The comparison is exact and case-sensitive against the trimmed value. The first match wins
    // when the list has duplicates.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == v) return int32_t(i);
    return def;
}

int32_t TIniIdentList::ReadChoiceCI(std::u16string_view ident,
                                    std::span<const std::u16string_view> list, int32_t def) {
    TIniIdent* id = FindIdent(ident);
    if (!id) return def;
    // The value is folded once; each list entry is folded on each comparison.
    std::u16string v = FoldCase(id->GetValue());
    for (size_t i = 0; i < list.size(); ++i)
        if (FoldCase(list[i]) == v) return int32_t(i);
    return def;
}

int32_t TIniIdentList::ReadChoice(std::u16string_view ident, IStrings& list, int32_t def) {
    TIniIdent* id = FindIdent(ident);
    if (!id) return def;
    std::u16string_view v = id->GetValue();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.Get(i) == v) return i;
    return def;
}

int32_t TIniIdentList::ReadChoiceCI(std::u16string_view ident, IStrings& list, int32_t def) {
    TIniIdent* id = FindIdent(ident);
    if (!id) return def;
    std::u16string v = FoldCase(id->GetValue());
    for (int32_t i = 0; i < list.Count(); ++i)
        if (FoldCase(list.Get(i)) == v) return i;
    return def;
}

int32_t TIniIdentList::ReadStrings(std::u16string_view ident, std::span<std::u16string> out) {
    TIniIdent* id = FindIdent(ident);
    if (!id) return 0;
    return ForEachItem(id->GetValue(), [&](std::u16string_view item, int32_t i) {
        if (size_t(i) < out.size()) out[size_t(i)] = item;
        return true;
    });
}

int32_t TIniIdentList::ReadIntegers(std::u16string_view ident, std::span<int32_t> out) {
    return ReadNumbers(*this, ident, out, ParseIniInteger);
}

int32_t TIniIdentList::ReadFloats(std::u16string_view ident, std::span<double> out) {
    return ReadNumbers(*this, ident, out, ParseIniFloat);
}

uint32_t TIniIdentList::ReadColor(std::u16string_view ident, uint32_t def) {
    int32_t v[4];
    // A failed item gives a negative count and four items give 4, so both fall back to def.
    // Example: "255,128,0" gives 255 + 128·256 = 33023.
    if (ReadIntegers(ident, v) != 3) return def;
    return Clamp255(v[0]) | (Clamp255(v[1]) << 8) | (Clamp255(v[2]) << 16);
}

uint32_t TIniIdentList::ReadColorA(std::u16string_view ident, uint32_t def) {
    int32_t v[5];
    if (ReadIntegers(ident, v) != 4) return def;
    // Alpha goes to the top byte: "1,2,3,4" gives 0x04010203.
    return (Clamp255(v[3]) << 24) | (Clamp255(v[0]) << 16) | (Clamp255(v[1]) << 8) |
           Clamp255(v[2]);
}

TIniPoint TIniIdentList::ReadPoint(std::u16string_view ident, TIniPoint def) {
    int32_t v[3];
    if (ReadIntegers(ident, v) != 2) return def;
    return {v[0], v[1]};
}

TIniPointF TIniIdentList::ReadPointF(std::u16string_view ident, TIniPointF def) {
    double v[3];
    if (ReadFloats(ident, v) != 2) return def;
    return {v[0], v[1]};
}

void TIniIdentList::ReadRectF(std::u16string_view ident, TIniRectF& rect, TIniPointF& pair) {
    double v[7];
    int32_t n = ReadFloats(ident, v);
    // Any other count, including a negative count from a bad item, leaves both outputs holding
    // what the caller passed in.
    if (n != 4 && n != 6) return;
    rect = {v[0], v[1], v[2], v[3]};
    pair = n == 6 ? TIniPointF{v[4], v[5]} : TIniPointF{-1, -1};
}

}  // namespace vix
