// vix-fuzz-libs: vix_decor vix_show vix_imaging vix_base
// Decoration names as a project's "ImageName" may give them: every key read back and, when its
// sizes stay small, made by its generator ("Shadow: ", "PresetedMask: ", "PictureWithBorder: ",
// "Aspect:"). The first byte picks the prefix, the second the source picture's size; the rest is
// the key's text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/decor/ratio_cut.h"
#include "imaging/decor/border.h"
#include "imaging/decor/mask.h"
#include "imaging/decor/shadow.h"
#include "show/decor_keys.h"

using namespace vix;

namespace {

// Small caps: the fuzzer looks for wrong arithmetic and bounds, not for slow big pictures.
constexpr int64_t kSmall = 300;

bool Small(int64_t w, int64_t h) { return w <= kSmall && h <= kSmall; }

OwnPtr<TImage> Picture(int w, int h, uint32_t argb) {
    OwnPtr<TSysBitmap> b = NewSysBitmap(w, h, FormatA8R8G8B8());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(b->RowAddress(y))[x] = argb ^ uint32_t(x * 7 + y);
    return ImageFromBitmap(OwnPtr<TBitmap>(b.release()), u"src");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    static const char16_t* const kPrefixes[] = {kShadowKeyPrefix, kPresetMaskKeyPrefix,
                                                kBorderKeyPrefix, kAspectKeyPrefix};
    std::u16string key = kPrefixes[data[0] % 4];
    // The source picture's size comes from the second byte: odd, tiny and one-pixel sizes.
    const int side = 1 + data[1] % 40;
    for (size_t i = 2; i < size; ++i) key += char16_t(data[i]);

    if (auto p = ParseShadowKey(key)) {
        (void)ShadowKey(*p);
        int32_t k = 0;
        TPoint r = ReduceShadowSize(p->width, p->height, k);
        TShadowLook look = TShadowLook::FromKey(*p);
        if (Small(r.x, r.y) && look.size < 40) {
            TShadowGenerator g;
            g.Generate(*p, look, [&](const std::u16string&) { return Picture(side, side + 3, 0x80FFFFFF); });
        }
    }
    if (auto p = ParsePresetMaskKey(key)) {
        (void)PresetMaskKey(*p);
        if (Small(p->width, p->height)) TMaskGenerator().Generate(*p);
    }
    if (auto b = ParseBorderKey(key)) {
        (void)BorderName(b->params, b->pictureName);
        OwnPtr<TImage> source = Picture(side, side * 2, 0xFF336699);
        (void)BorderCropRect(b->params, side, side * 2);
        if (!(b->params.borderWidth > 400)) MakeBorderPicture(*source, b->params, key);
    }
    if (auto a = ParseAspectKey(key)) {
        OwnPtr<TImage> source = Picture(side * 3, side, 0x40FFFFFF);
        AspectCut(*source, a->Aspect(), key);
    }
    return 0;
}
