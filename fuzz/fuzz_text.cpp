// vix-fuzz-libs: vix_text vix_show vix_imaging vix_base
// Stored glyphs and texts as a package carries them, and the bytes as a text picture's name.
// An even first byte: the rest is a glyph cache entry, each of whose outlines is then filled.
// An odd one: a 32-bit length, that many bytes of glyph cache entry, then a stored text drawn
// from it when its picture stays small.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "show/text_key.h"
#include "text/glyph_cache.h"
#include "text/raster.h"
#include "text/text_producer.h"
#include "text/vector_text.h"

namespace {
// The same bytes as the fields of a "Text: " name (UTF-16): read, and escaped and back.
void FuzzKey(const uint8_t* data, size_t size) {
    using namespace vix;
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    TTextParams params;
    std::vector<std::u16string> lines;
    ParseTextKey(kTextKeyPrefix + text, params, lines);
    VectorTextName(kTextKeyPrefix + text);
    if (UnescapeKeyText(EscapeKeyText(text)) != text) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vix;
    FuzzKey(data, size);
    if (size < 1) return 0;
    const bool withText = data[0] & 1;
    ++data, --size;
    size_t cacheBytes = size;
    if (withText) {
        if (size < 4) return 0;
        uint32_t n;
        std::memcpy(&n, data, 4);
        data += 4, size -= 4;
        cacheBytes = n < size ? n : size;
    }
    TFontCache fonts;
    RefPtr<TGlyphCache> cache = fonts.Add(u"");
    std::string reason;
    if (!cache->Load(data, cacheBytes, reason)) return 0;
    if (!withText) {
        TRasterHelper helper;
        helper.SetPointTransform([](TVec2 p) { return TVec2{p.x * 0.25f + 16, p.y * 0.25f + 48}; });
        helper.BeginPaint(64, 64);
        for (uint32_t i = 0; i < 65536; ++i) {
            if (const TGlyphData* g = cache->Find(uint16_t(i))) helper.FillPath(g->path, (i & 1) != 0);
        }
        OwnPtr<TSysBitmap> bm = helper.EndPaint();
        return 0;
    }
    TCachedVectorText text;
    if (!text.Read(data + cacheBytes, size - cacheBytes, {}, reason)) return 0;
    if (!text.Resolve(fonts, reason)) return 0;
    TTextProducer producer;
    producer.SetText(text);
    const TTextLayout lay = producer.Layout(0.25f);
    const double w = double(lay.left) + lay.width + lay.right, h = double(lay.top) + lay.height + lay.bottom;
    if (w + h < 2048) {
        TTextProducer::TResult r = producer.Render(0xFF000000, 0xFFFFFFFF, {}, true, true, 0.25f);
    }
    return 0;
}
