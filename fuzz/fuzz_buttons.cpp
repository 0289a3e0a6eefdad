// vix-fuzz-libs: vix_decor vix_text vix_show vix_project vix_imaging vix_base
// Button themes as a show carries them. Input: one byte of widths, nine bytes choosing the size
// of each part picture (missing, template-sized or off by a little), then the "btn.ini" text.
// The theme is loaded and, when its template stays small, every state (and two that do not
// exist) is assembled at several widths. The same bytes, as UTF-16, are read as a "Button: "
// name, which must build back to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "imaging/decor/button.h"
#include "show/button_key.h"

namespace {
using namespace vix;

void FuzzKey(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    TButtonKey key;
    if (!ParseButtonKey(kButtonKeyPrefix + text, key)) return;
    TButtonKey back;
    if (!ParseButtonKey(BuildButtonKey(key), back) || !(back == key)) __builtin_trap();
}

// Small caps: fuzzing is about indices and clipping, not about big pictures.
constexpr int64_t kMaxPixels = 1 << 16;
constexpr int kMaxSide = 512;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzKey(data, size);
    if (size < 10) return 0;
    const uint8_t widthByte = data[0];
    uint8_t sizes[kButtonPartCount];
    std::memcpy(sizes, data + 1, kButtonPartCount);
    const std::string_view ini(reinterpret_cast<const char*>(data + 10), size - 10);

    TButtonProducer producer(u"fz");
    try {
        if (!producer.LoadFromText(ini, u"T")) return 0;
    } catch (const std::exception&) {
        return 0;  // a text the project reader refuses
    }
    const int tw = producer.TemplateWidth(), th = producer.TemplateHeight();
    if (tw > kMaxSide || th > kMaxSide || int64_t(tw) * th > kMaxPixels) return 0;

    // Part pictures by name; the size byte is picked by the name's length and first unit.
    std::map<std::u16string, OwnPtr<TSysBitmap>> made;
    const TButtonPartLoader load = [&](const std::u16string& name) -> OwnPtr<TImage> {
        auto it = made.find(name);
        if (it == made.end()) {
            const uint8_t c = sizes[(name.size() + (name.empty() ? 0 : name.back())) % kButtonPartCount];
            OwnPtr<TSysBitmap> bmp;
            if (c != 0) {
                const int w = (c & 1) ? tw : std::clamp(tw + (c >> 4) - 8, 1, kMaxSide);
                const int h = (c & 1) ? th : std::clamp(th + ((c >> 1) & 7) - 4, 1, kMaxSide);
                bmp = NewSysBitmap(w, h, FormatA8R8G8B8());
                for (int y = 0; y < h; ++y) std::memset(bmp->RowAddress(y), c, size_t(w) * 4);
            }
            it = made.emplace(name, std::move(bmp)).first;
        }
        return it->second ? ImageFromBitmap(*it->second, name) : nullptr;
    };
    const int widths[] = {1, 1 + widthByte % 64, tw, tw * 2 + 3, 300};
    int yields = 0;
    for (int state = -1; state <= 3; ++state)
        for (int w : widths) {
            if (int64_t(w) * th > kMaxPixels) continue;
            TButtonPicture p = producer.Picture(state, w, widthByte % 7 - 3, widthByte % 5 - 2, widthByte % 11 - 5,
                                                load, [&] { return (++yields & 255) != 0; });
            if (p.bitmap && !p.incorrect && (p.bitmap->Width() != w || p.bitmap->Height() != th)) __builtin_trap();
            if ((state < 0 || state > 2) && p.bitmap) __builtin_trap();
        }
    return 0;
}
