/*
 * Builds and parses picture names that carry decoration parameters: shadow, preset mask, bordered
 * picture and aspect. Each name is a fixed prefix, then colon-ended fields, then a trailing
 * picture name. Parsing splits off a fixed number of fields with SplitKey and reads each one
 * leniently. A short or malformed name therefore still gives a record, with zeros in place of
 * unreadable fields; only a wrong prefix gives nullopt. Numbers are written in a trimmed
 * fixed-point form, so equal parameters produce identical name text.
 */
#include "show/decor_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/strings.h"

namespace vix {

const char16_t kShadowKeyPrefix[] = u"Shadow: ";
const char16_t kPresetMaskKeyPrefix[] = u"PresetedMask: ";
const char16_t kBorderKeyPrefix[] = u"PictureWithBorder: ";
const char16_t kAspectKeyPrefix[] = u"Aspect:";
const char16_t kNoShadowPicture[] = u"N\\A";

// Writes fixed notation with the given decimals, then strips trailing zeros and a bare point. With
// 16 decimals, 2.5 gives "2.5" and 3.0 gives "3". A non-finite value writes "0". With 2 decimals,
// -0.001 becomes "-0.00", then "-0", then "0".
std::u16string FixedKeyNumber(double v, int digits) {
    if (!std::isfinite(v)) v = 0;
    // The buffer holds the largest finite double in fixed form (309 integer digits) with the 16
    // decimals used here. A failed conversion leaves an empty string, which skips the trimming.
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    std::string s(buf, ec == std::errc() ? p : buf);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return AsciiToU16(s);
}

namespace {

std::u16string Dec(int64_t v) { return AsciiToU16(std::to_string(v)); }

// The colon-ended fields after a prefix and what follows the last of them. Fields missing from
// a short key are empty (read as 0); the rest is then empty too.
struct TKeyFields {
    std::vector<std::u16string_view> fields;
    std::u16string_view rest;
};

// SplitKey("Aspect:4:3:pic", 7, 2) gives the fields "4" and "3" and the rest "pic". "Aspect:4"
// gives "4" and "" with an empty rest.
TKeyFields SplitKey(std::u16string_view key, size_t prefix, int count) {
    TKeyFields out;
    size_t p = std::min(prefix, key.size());
    for (int i = 0; i < count; ++i) {
        size_t colon = key.find(u':', p);
        if (colon == std::u16string_view::npos) {
            out.fields.push_back(key.substr(p));
            p = key.size();
            // Padding up to `count` lets every parser index all its fields without checking the
            // size.
            out.fields.resize(size_t(count));
            return out;
        }
        out.fields.push_back(key.substr(p, colon - p));
        p = colon + 1;
    }
    out.rest = key.substr(p);
    return out;
}

// Only plain ASCII numbers are read; anything else in the field makes it unreadable.
bool AsciiField(std::u16string_view f, std::string& out) {
    // The 64-character cap bounds the copy. A UTF-16 unit above 0x7F makes the field unreadable
    // rather than being narrowed.
    if (f.empty() || f.size() > 64) return false;
    out.clear();
    for (char16_t c : f) {
        if (c > 0x7F) return false;
        out.push_back(char(c));
    }
    return true;
}

std::optional<int64_t> ReadInt(std::u16string_view f) {
    std::string s;
    if (!AsciiField(f, s)) return std::nullopt;
    // std::from_chars accepts no leading '+', so one is skipped by hand. The whole field must then
    // be used up, so "12px" is unreadable.
    const char* b = s.data() + (s[0] == '+' ? 1 : 0);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

int32_t IntOr0(std::u16string_view f) {
    auto v = ReadInt(f);
    // Out-of-range values saturate instead of reading 0: 5000000000 reads as INT32_MAX.
    return v ? int32_t(std::clamp<int64_t>(*v, INT32_MIN, INT32_MAX)) : 0;
}

uint8_t ByteOr0(std::u16string_view f) {
    auto v = ReadInt(f);
    // Colours and alphas saturate to 0..255, so -4 reads 0 and 300 reads 255.
    return v ? uint8_t(std::clamp<int64_t>(*v, 0, 255)) : 0;
}

float FloatOr0(std::u16string_view f) {
    std::string s;
    if (!AsciiField(f, s)) return 0;
    const char* b = s.data() + (s[0] == '+' ? 1 : 0);
    double v = 0;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return 0;
    // Text such as "inf" or "nan", and magnitudes beyond float range, read 0 rather than becoming
    // infinite in the float.
    if (!std::isfinite(v) || std::fabs(v) > 3.0e38) return 0;
    return float(v);
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Compares the drawing parameters field by field. pictureName takes no part in the comparison.
bool TShadowParams::SameLook(const TShadowParams& o) const {
    return width == o.width && height == o.height && size == o.size && colour == o.colour &&
           opacity == o.opacity && contour == o.contour && firstAlpha == o.firstAlpha &&
           lastAlpha == o.lastAlpha && fillKind == o.fillKind && level == o.level &&
           shadow3D == o.shadow3D && cell == o.cell;
}

// The field order must match ParseShadowKey's indexes, with the colour written blue, green, red.
// The picture name comes last and is not colon-ended, so it may itself contain ':'.
std::u16string ShadowKey(const TShadowParams& p) {
    std::u16string k = kShadowKeyPrefix;
    k += Dec(p.width) + u":" + Dec(p.height) + u":" + FixedKeyNumber(p.size, 16) + u":";
    k += Dec(p.contour) + u":" + Dec(p.fillKind) + u":" + Dec(p.firstAlpha) + u":" +
         Dec(p.lastAlpha) + u":";
    k += Dec(p.colour.b) + u":" + Dec(p.colour.g) + u":" + Dec(p.colour.r) + u":";
    // The size keeps 16 decimals but the opacity only 2. So 0.504 and 0.496 both write "0.5" and
    // share one name.
    k += FixedKeyNumber(p.opacity, 2) + u":" + Dec(p.level) + u":";
    return k + p.pictureName;
}

std::optional<TShadowParams> ParseShadowKey(std::u16string_view key) {
    std::u16string_view prefix = kShadowKeyPrefix;
    if (!StartsWith(key, prefix)) return std::nullopt;
    TKeyFields f = SplitKey(key, prefix.size(), 12);
    TShadowParams p;
    p.width = IntOr0(f.fields[0]);
    p.height = IntOr0(f.fields[1]);
    p.size = FloatOr0(f.fields[2]);
    p.contour = IntOr0(f.fields[3]);
    auto kind = ReadInt(f.fields[4]);
    // An unreadable fill kind reads 8 rather than 0, and readable ones are clamped to 0..8.
    p.fillKind = kind ? uint8_t(std::clamp<int64_t>(*kind, 0, 8)) : 8;
    p.firstAlpha = ByteOr0(f.fields[5]);
    p.lastAlpha = ByteOr0(f.fields[6]);
    p.colour.b = ByteOr0(f.fields[7]);
    p.colour.g = ByteOr0(f.fields[8]);
    p.colour.r = ByteOr0(f.fields[9]);
    p.opacity = FloatOr0(f.fields[10]);
    p.level = IntOr0(f.fields[11]);
    p.pictureName = std::u16string(f.rest);
    return p;
}

// Negative sides count as 0. For 2000x1000 the area of 2000000 exceeds 700000, so one halving
// gives 1000x500 with halvings set to 1.
TPoint ReduceShadowSize(int32_t width, int32_t height, int32_t& halvings) {
    int64_t w = std::max(width, 0), h = std::max(height, 0);
    halvings = 0;
    while (w * h > 700000) w /= 2, h /= 2, ++halvings;
    while (w > 10000 || h > 10000) w /= 2, h /= 2, ++halvings;
    return {int32_t(w), int32_t(h)};
}

bool NormaliseShadowRect(int32_t& width, int32_t& height) {
    if (width <= 0 || height <= 0) return false;
    // Keeps the ratio but rescales to an area of about 40000 pixels. 800x200 gives r = 4, so
    // sqrt(160000) = 400 and sqrt(10000) = 100, giving 400x100.
    double r = double(width) / double(height);
    width = std::max(1, int32_t(std::lround(std::sqrt(40000.0 * r))));
    height = std::max(1, int32_t(std::lround(std::sqrt(40000.0 / r))));
    return true;
}

// The name ends with the corner value and no colon. No picture name follows.
std::u16string PresetMaskKey(const TPresetMaskParams& p) {
    return std::u16string(kPresetMaskKeyPrefix) + Dec(p.width) + u":" + Dec(p.height) + u":" +
           Dec(p.shape) + u":" + FixedKeyNumber(p.softness, 16) + u":" +
           FixedKeyNumber(p.corner, 16);
}

std::optional<TPresetMaskParams> ParsePresetMaskKey(std::u16string_view key) {
    std::u16string_view prefix = kPresetMaskKeyPrefix;
    if (!StartsWith(key, prefix)) return std::nullopt;
    // Five fields, the last one not colon-ended: read it from the rest.
    TKeyFields f = SplitKey(key, prefix.size(), 4);
    TPresetMaskParams p;
    p.width = IntOr0(f.fields[0]);
    p.height = IntOr0(f.fields[1]);
    auto shape = ReadInt(f.fields[2]);
    p.shape = shape ? uint8_t(std::clamp<int64_t>(*shape, 0, 255)) : 0;
    p.softness = FloatOr0(f.fields[3]);
    // A name with fewer than four colons after the prefix leaves the rest empty, so the corner
    // reads 0.
    p.corner = FloatOr0(f.rest);
    return p;
}

std::optional<TBorderKey> ParseBorderKey(std::u16string_view key) {
    std::u16string_view prefix = kBorderKeyPrefix;
    if (!StartsWith(key, prefix)) return std::nullopt;
    TKeyFields f = SplitKey(key, prefix.size(), 12);
    TBorderKey out;
    TBorderParams& b = out.params;
    b.borderWidth = FloatOr0(f.fields[0]);
    uint32_t colour = 0;
    // Fields 1 to 4 are packed with field 1 in the lowest byte, so 255:0:0:0 gives 0x000000FF.
    for (int i = 0; i < 4; ++i) colour |= uint32_t(ByteOr0(f.fields[size_t(1 + i)])) << (8 * i);
    b.borderColour = colour;
    float* crops[] = {&b.cropLeft,  &b.cropTop,         &b.cropRight,
                      &b.cropBottom, &b.cropLeftOfWidth, &b.cropRightOfWidth};
    // Fields 5 to 10 fill the six crop values in the order of the crops array.
    for (size_t i = 0; i < 6; ++i) *crops[i] = FloatOr0(f.fields[5 + i]);
    auto flag = ReadInt(f.fields[11]);
    // Any readable non-zero number enables the border. An empty or unreadable flag leaves it off.
    b.borderEnabled = flag && *flag != 0;
    b.cropEnabled = true;  // a border name always applies its crop values
    out.pictureName = std::u16string(f.rest);
    return out;
}

std::optional<TAspectKey> ParseAspectKey(std::u16string_view key) {
    std::u16string_view prefix = kAspectKeyPrefix;
    if (!StartsWith(key, prefix)) return std::nullopt;
    // The prefix ends in the colon itself, so the first field starts right after it.
    // "Aspect:16:9:name" reads a = 16, b = 9 and the picture name "name".
    TKeyFields f = SplitKey(key, prefix.size(), 2);
    TAspectKey out;
    out.a = IntOr0(f.fields[0]);
    out.b = IntOr0(f.fields[1]);
    out.pictureName = std::u16string(f.rest);
    return out;
}

}  // namespace vix
