// vix-fuzz-libs: vix_audio vix_project vix_base
// Arbitrary text as a composite description: parsed (with the marker put in front when the
// input lacks it), written back and parsed again to the same description, then mixed for at
// most two seconds with every item answering as a short tone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "audio/composite.h"
#include "base/stream.h"
#include "base/strings.h"

namespace {

std::string Tone() {
    std::string s = "RIFF";
    auto u16 = [&](uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const uint32_t frames = 2205;
    u32(36 + frames * 2);
    s += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(22050), u32(44100), u16(2), u16(16);
    s += "data";
    u32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) u16(uint16_t(i * 97));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vix;
    std::u16string text = FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!TCompositeParams::IsDescription(text)) text = std::u16string(TCompositeParams::kMarker) + text;
    TCompositeParams p;
    if (!p.Parse(text)) return 0;
    const std::u16string once = p.Description();
    TCompositeParams q;
    if (!q.Parse(once) || q.Description() != once) __builtin_trap();
    static const std::string tone = Tone();
    TCompositeConverter c(p, [](std::u16string_view name) -> OwnPtr<TStream> {
        if (name.size() % 3 == 0) return nullptr;  // some items cannot be opened
        return MakeOwn<TStringStream>(tone);
    });
    if (!c.Init(TCompositeConverter::InfoOf(p))) return 0;
    for (int i = 0; i < 20; ++i) {
        c.Fill(17640);
        if (c.OutBuf().Size() < 17640) __builtin_trap();
        c.OutBuf().Drop(17640);
        if (i == 9) c.Seek(double(p.duration) / 3);
    }
    return 0;
}
