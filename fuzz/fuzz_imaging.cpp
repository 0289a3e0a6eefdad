// vix-fuzz-libs: vix_imaging vix_base
// Arbitrary bytes through LoadImageStore and every level it can make. The first byte picks the
// name, and so the decoders tried: JPEG, Windows bitmap, picture container, or all of them.
// VIX_FUZZ_IMAGE_NAME=f.jpg (for example) fixes the name instead, to fuzz one decoder at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/exceptions.h"
#include "base/stream.h"
#include "fuzz_name.h"
#include "base/strings.h"
#include "imaging/image_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vix;
    static const char16_t* const kNames[] = {u"f.jpg", u"f.bmp", u"f.kygfx", u"noextension"};
    std::u16string name;
    if (!fuzz::PickName("VIX_FUZZ_IMAGE_NAME", kNames, data, size, name)) return 0;
    TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
    RefPtr<TBitmapStore> store = LoadImageStore(stream, name);
    if (!store) return 0;
    for (int level = 0; level <= 4; ++level) {
        try {
            TBitmap* b = store->GetMipLevel(level, FormatA8R8G8B8(), &TSysBitmap::Class);
            if (b->Width() < 1 || b->Height() < 1) __builtin_trap();
        } catch (const EJPEG&) {
            return 0;  // a decode error: the player shows its placeholder
        }
    }
    return 0;
}
