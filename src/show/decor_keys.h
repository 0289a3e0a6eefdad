// The names of generated decorations: drop shadows ("Shadow: "), preset masks
// ("PresetedMask: "), bordered and cropped pictures ("PictureWithBorder: ") and aspect cuts
// ("Aspect:"). Slide objects build them; the generators read them back. Any of them may also come
// from a project's picture name, so reading never fails: an unreadable number is 0 (the fill
// kind 8), a non-finite one 0.
//
// Also the two size rules a shadow's picture and its drawing share (reduction, normalisation).
//
// Threads: plain functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "imaging/image_store.h"

namespace vix {

// A picture object's border and crop ("EnableBorder", "EnableCrop", "BorderWidth", "BorderColor",
// "CropRect").
struct TBorderParams {
    bool borderEnabled = false;
    bool cropEnabled = false;
    float borderWidth = 3.4f;          // percent of the picture height
    uint32_t borderColour = 0xFFFFFFFFu;  // 0xAARRGGBB
    float cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;  // percent
    float cropLeftOfWidth = -1, cropRightOfWidth = -1;              // percent, -1: unused
};

// Kept on a bordered picture's store: the picture it was made from (its size answers the
// width-based crop conversion).
class TSourcePictureTag : public TCommonObject {
public:
    explicit TSourcePictureTag(OwnPtr<TImage> picture) : source(std::move(picture)) {}
    OwnPtr<TImage> source;
};

extern const char16_t kShadowKeyPrefix[];      // "Shadow: "
extern const char16_t kPresetMaskKeyPrefix[];  // "PresetedMask: "
extern const char16_t kBorderKeyPrefix[];      // "PictureWithBorder: "
extern const char16_t kAspectKeyPrefix[];      // "Aspect:"
extern const char16_t kNoShadowPicture[];      // "N\A": a rectangle source

// Fixed notation with `digits` decimals, trailing zeros and a bare point removed; non-finite
// values are written as 0.
std::u16string FixedKeyNumber(double v, int digits);

struct TShadowParams {
    std::u16string pictureName = kNoShadowPicture;
    int32_t width = 0, height = 0;  // the source's size in pixels
    float size = 16;                // blur size
    TColor3 colour;
    float opacity = 59;  // percent
    int32_t contour = 0;
    uint8_t firstAlpha = 255, lastAlpha = 255;
    uint8_t fillKind = 8;  // 0..8
    int32_t level = 0;     // the picture's reduction level
    bool shadow3D = false;
    bool cell = false;  // one cell of a tiled picture: a rectangle

    // Every field but the picture name (what decides the shadow's look).
    bool SameLook(const TShadowParams& o) const;
};

// What a shadow request adds to its key (the generator's configuration): the look the key alone
// does not fix. Objects pass their scaled blur size here.
struct TShadowLook {
    int32_t contour = 0;
    float opacity = 59;  // percent
    float size = 16;     // blur size in source pixels
    TColor3 colour;
    // The look a key's own fields give (a name asked without a request's look).
    static TShadowLook FromKey(const TShadowParams& p) {
        return {p.contour, p.opacity, p.size, p.colour};
    }
};

std::u16string ShadowKey(const TShadowParams& p);
// Null when the name does not start with the prefix. The key carries neither flag.
std::optional<TShadowParams> ParseShadowKey(std::u16string_view key);

// The source size a shadow is made from: halved (k times) until at most 700000 pixels and at
// most 10000 per side. `halvings` gets k.
TPoint ReduceShadowSize(int32_t width, int32_t height, int32_t& halvings);
// A rectangle of about 40000 pixels with the same aspect; false for an empty rectangle.
bool NormaliseShadowRect(int32_t& width, int32_t& height);

struct TPresetMaskParams {
    uint8_t shape = 0;  // 0 rounded rectangle, 1 ellipse
    float softness = 0, corner = 0;  // percent
    int32_t width = 0, height = 0;
};

std::u16string PresetMaskKey(const TPresetMaskParams& p);
std::optional<TPresetMaskParams> ParsePresetMaskKey(std::u16string_view key);

// The border name is built by BorderName (object_kinds.h); this reads it back with its picture.
// Its crop values always apply (cropEnabled is set).
struct TBorderKey {
    TBorderParams params;
    std::u16string pictureName;
};
std::optional<TBorderKey> ParseBorderKey(std::u16string_view key);

// "Aspect:" + a + ":" + b + ":" + picture name (AspectName builds it from the object's text).
struct TAspectKey {
    int32_t a = 0, b = 0;
    std::u16string pictureName;
    // a / b; 0 when b is 0.
    double Aspect() const { return b == 0 ? 0.0 : double(a) / double(b); }
};
std::optional<TAspectKey> ParseAspectKey(std::u16string_view key);

}  // namespace vix
