// vix-fuzz-libs: vix_audio vix_base
// Arbitrary bytes through the sound probe and the converter it picks: a full read, a seek to a
// time taken from the input, and Fill requests after it. The first byte picks the name, and so
// whether the MPEG or Ogg probe is tried; bytes that are neither RIFF nor Ogg Vorbis under any
// name but an MPEG one reach the media library (FFmpeg). VIX_FUZZ_AUDIO_NAME=f.mp3 (for example)
// fixes the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/converter.h"
#include "base/stream.h"
#include "fuzz_name.h"
#include "base/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vix;
    static const char16_t* const kNames[] = {u"f.wav", u"f.mp3", u"f.ogg", u"f.mp2"};
    std::u16string name;
    if (!fuzz::PickName("VIX_FUZZ_AUDIO_NAME", kNames, data, size, name)) return 0;
    TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
    OwnPtr<TWavConverter> c = OpenConverter(stream, name);
    if (!c) return 0;
    const TWaveFormat f = c->OutFormat();
    if (f.channels == 0 || f.blockAlign == 0 || f.sampleRate == 0) __builtin_trap();
    // Output is capped: a tiny input may stand for minutes of sound.
    std::vector<uint8_t> buf(4099);
    size_t total = 0;
    while (total < (size_t(8) << 20)) {
        const size_t n = c->ReadPcm(buf.data(), buf.size());
        if (n == 0) break;
        if (n > buf.size()) __builtin_trap();
        total += n;
    }
    const double ms = size > 0 ? double(data[size - 1]) * 13.0 : 0;
    c->Seek(ms);
    for (int i = 0; i < 8; ++i) {
        const bool more = c->Fill(1000);
        if (c->OutBuf().Size() < 1000) __builtin_trap();
        c->OutBuf().Drop(1000);
        if (!more) break;
    }
    return 0;
}
