/*
 * Probes sound streams and decodes them through a WAV converter into a PCM WAV file.
 * DecodeSoundToWav first writes a 44-byte header with a data size of 0. It then streams the
 * converter's output in block-aligned chunks, widening 8-bit samples to 16 bits on the way. At the
 * end it goes back to the start and rewrites the header with the byte total.
 */
#include "sound_decode.h"

#include <ostream>
#include <vector>

#include "audio/converter.h"
#include "audio/media_probe.h"
#include "audio/wav_header.h"
#include "base/strings.h"

namespace vix {

bool IsSound(TStream& stream, const std::u16string& name) {
    TMediaInfo info;
    return TMediaInfoExtractor::Probe(stream, name, info);
}

int DecodeSoundToWav(TStream& stream, const std::u16string& name, double fromMs, bool mix,
                     const std::string& path, std::ostream& err) {
    OwnPtr<TWavConverter> conv = OpenConverter(stream, name);
    if (!conv) {
        err << "not a sound this program decodes: " << ToUtf8(name) << "\n";
        return 1;
    }
    if (mix) {
        conv->SetOutputFormat(kMixingFormat);
        conv->Seek(fromMs > 0 ? fromMs : 0);  // the resampler starts with the first output
    } else if (fromMs > 0) {
        conv->Seek(fromMs);
    }
    const TWaveFormat f = conv->OutFormat();
    const bool widen = f.bitsPerSample == 8;
    TFileStream out(path, TFileMode::Create);
    out.WriteBuffer(WavHeader(f.channels, f.sampleRate, 0).data(), 44);
    uint64_t total = 0;
    // The buffer holds whole blocks only, so a read never ends mid-frame: with blockAlign 6 it is
    // 65532 bytes, and with 4 it is the full 65536.
    std::vector<uint8_t> buf(65536 - 65536 % f.blockAlign);
    std::vector<int16_t> wide;
    for (;;) {
        const size_t got = conv->ReadPcm(buf.data(), buf.size());
        if (got == 0) break;
        if (widen) {
            wide.resize(got);
            // 8-bit PCM is unsigned around 128: 255 becomes 32512, 128 becomes 0 and 0 becomes
            // -32768.
            for (size_t i = 0; i < got; ++i) wide[i] = int16_t((buf[i] - 128) * 256);
            out.WriteBuffer(wide.data(), got * 2);
            total += got * 2;
        } else {
            out.WriteBuffer(buf.data(), got);
            total += got;
        }
        // Decoding stops while the next chunk, at most twice the buffer once widened, would still
        // fit the 32-bit data size the header holds.
        if (total > 0xFFFFFFF0u - buf.size() * 2) {
            err << "the decoded sound does not fit a WAV file\n";
            return 1;
        }
    }
    out.SetPosition(0);
    out.WriteBuffer(WavHeader(f.channels, f.sampleRate, uint32_t(total)).data(), 44);
    return 0;
}

}  // namespace vix
