// Microsoft ADPCM: each block starts with a predictor index, a step and two seed samples per
// channel; then 4-bit codes, high nibble first (stereo: high nibble left, low nibble right).
#include <algorithm>
#include <cmath>

#include "audio/converter.h"

namespace vix {

namespace {

constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                 768, 614, 512, 409, 307, 230, 230, 230};

int16_t I16At(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

struct TChannelState {
    int c1 = 0, c2 = 0, delta = 0, s1 = 0, s2 = 0;

    int16_t Next(int code) {
        const int signedCode = code >= 8 ? code - 16 : code;
        const int predicted = (s1 * c1 + s2 * c2) >> 8;
        const int v = std::clamp(predicted + signedCode * delta, -32768, 32767);
        s2 = s1;
        s1 = v;
        // Codes can grow the step without end; past 2^21 every nonzero code clips anyway, and
        // the hold keeps the products in range.
        delta = std::clamp((kAdaptation[code] * delta) >> 8, 16, 1 << 21);
        return int16_t(v);
    }
};

}  // namespace

int AdpcmSamplesPerBlock(int blockAlign, int channels) {
    if (channels < 1 || channels > 2 || blockAlign < 7 * channels) return 0;
    return 2 + (blockAlign - 7 * channels) * 2 / channels;
}

bool DecodeAdpcmBlock(const uint8_t* block, size_t size, int channels,
                      const std::array<uint8_t, 32>& extra, std::vector<int16_t>& out) {
    if (channels < 1 || channels > 2 || size < size_t(7 * channels)) return false;
    const int coefCount = std::min<int>(extra[2] | extra[3] << 8, 7);
    TChannelState st[2];
    for (int c = 0; c < channels; ++c) {
        const int index = block[c];
        if (index >= coefCount) return false;
        st[c].c1 = I16At(&extra[4 + 4 * index]);
        st[c].c2 = I16At(&extra[6 + 4 * index]);
        st[c].delta = I16At(block + channels + 2 * c);
        st[c].s1 = I16At(block + 3 * channels + 2 * c);
        st[c].s2 = I16At(block + 5 * channels + 2 * c);
    }
    for (int c = 0; c < channels; ++c) out.push_back(int16_t(st[c].s2));
    for (int c = 0; c < channels; ++c) out.push_back(int16_t(st[c].s1));
    // Mono takes both nibbles of a byte in turn; stereo gives one to each channel, which is the
    // same walk with the channel index alternating.
    int c = 0;
    for (size_t i = size_t(7 * channels); i < size; ++i) {
        out.push_back(st[c].Next(block[i] >> 4));
        c = (c + 1) % channels;
        out.push_back(st[c].Next(block[i] & 15));
        c = (c + 1) % channels;
    }
    return true;
}

bool TAdpcmConverter::Init(const TMediaInfo& info) {
    const int align = info.sourceFormat.blockAlign;
    m_chunkSize = size_t(std::max(2048, align));
    SetOutputFormat(info.format);
    return TWavConverter::Init(info);
}

void TAdpcmConverter::Seek(double ms) {
    TWavConverter::Seek(0);
    const TWaveFormat& f = m_info.sourceFormat;
    const int spb = AdpcmSamplesPerBlock(f.blockAlign, f.channels);
    const int64_t target = ms > 0 ? int64_t(std::floor(ms * f.sampleRate / 1000.0)) : 0;
    const int64_t blocks = m_info.dataSize / f.blockAlign + (m_info.dataSize % f.blockAlign != 0);
    const int64_t block = std::min(target / spb, blocks);
    m_stream.SetPosition(m_info.dataStart + block * f.blockAlign);
    // Land on the exact frame: decode from the block's start and drop what lies before.
    DropNext((target - block * spb) * f.channels * 2);
    m_position = double(target) * 1000.0 / f.sampleRate;
}

bool TAdpcmConverter::Convert(TLocalBuffer& inBuf) {
    const TWaveFormat& f = m_info.sourceFormat;
    const bool last = m_stream.Position() >= m_info.dataStart + m_info.dataSize;
    m_pcm.clear();
    while (inBuf.Size() >= f.blockAlign || (last && inBuf.Size() > 0)) {
        const size_t n = std::min<size_t>(inBuf.Size(), f.blockAlign);
        if (n < size_t(7 * f.channels)) {
            inBuf.Drop(n);  // a tail too short for a block header holds no samples
            break;
        }
        if (!DecodeAdpcmBlock(inBuf.Data(), n, f.channels, m_info.extraFormat, m_pcm)) {
            // The blocks before the bad one still play.
            Emit(m_pcm.data(), m_pcm.size() * 2);
            inBuf.Clear();
            return false;
        }
        inBuf.Drop(n);
    }
    Emit(m_pcm.data(), m_pcm.size() * 2);
    return true;
}

}  // namespace vix
