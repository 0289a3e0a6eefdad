/*
 * Converts PCM between rates and channel layouts by stepping one phase counter. Run alternates two
 * moves: ReadFrame pushes an input frame into a three-frame history and lowers the phase by the
 * output rate, and WriteFrame interpolates one output frame while the phase is negative, after
 * which the phase rises by the input rate. OutputFrames does the same arithmetic without touching
 * state. Convert is Run with no output limit, and Reset zeroes the history and the phase.
 */
#include "audio/resampler.h"

#include <algorithm>
#include <cmath>

namespace vix {

namespace {

// An 8-bit sample is unsigned around 128 and is scaled to the 16-bit range, so 200 becomes 72 ×
// 256 = 18432. A 16-bit sample is signed little-endian.
int32_t Sample(const uint8_t* p, int bits) {
    if (bits == 8) return (int32_t(p[0]) - 128) * 256;
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

int32_t Interpolate(const int32_t* x, double u) {
    const double num =
        double(x[0]) * (u - 1) * (u - 2) + 2.0 * x[1] * u * (2 - u) + double(x[2]) * u * (u - 1);
    const double v = std::trunc(num / 2);
    return int32_t(std::clamp(v, -32768.0, 32767.0));
}

void Put(uint8_t*& p, int32_t v, int bits) {
    if (bits == 8) {
        *p++ = uint8_t(v / 256 + 128);
    } else {
        const auto s = uint16_t(int16_t(v));
        *p++ = uint8_t(s & 0xFF);
        *p++ = uint8_t(s >> 8);
    }
}

}  // namespace

bool TPcmResampler::Supports(const TWaveFormat& in, const TWaveFormat& out) {
    const bool inOk = in.sampleRate > 0 &&
                      ((in.bitsPerSample == 16 && (in.channels == 1 || in.channels == 2 ||
                                                   in.channels == 6)) ||
                       (in.bitsPerSample == 8 && (in.channels == 1 || in.channels == 2)));
    const bool outOk = out.sampleRate > 0 && (out.bitsPerSample == 8 || out.bitsPerSample == 16) &&
                       (out.channels == 1 || out.channels == 2);
    return inOk && outOk;
}

TPcmResampler::TPcmResampler(const TWaveFormat& in, const TWaveFormat& out) : m_in(in), m_out(out) {}

void TPcmResampler::Reset() {
    std::fill(std::begin(m_l), std::end(m_l), 0);
    std::fill(std::begin(m_r), std::end(m_r), 0);
    m_phase = 0;
}

uint64_t TPcmResampler::OutputFrames(uint64_t inFrames) const {
    const int64_t in = m_in.sampleRate, out = m_out.sampleRate;
    int64_t phase = m_phase;
    uint64_t count = 0;
    if (phase < 0) {  // owed for the last frame read
        // This is the ceiling of −phase / in, the outputs Run still writes before its next read.
        const int64_t owed = (-phase + in - 1) / in;
        count += uint64_t(owed);
        phase += owed * in;
    }
    if (inFrames == 0) return count;
    // Stepping through every frame ends where the closed form does: each output moves the phase
    // up by `in`, each frame down by `out`, and outputs are made while it is negative.
    const __int128 after = __int128(phase) - __int128(inFrames) * out;
    // With in 22050, out 44100, phase 0 and one frame: after = −44100, so 2 outputs, as Run gives.
    if (after < 0) count += uint64_t((-after + in - 1) / in);
    return count;
}

void TPcmResampler::ReadFrame(const uint8_t* p) {
    const int bits = m_in.bitsPerSample;
    const int step = bits / 8;
    int32_t l, r;
    if (m_in.channels == 1) {
        l = r = Sample(p, bits);
    } else if (m_in.channels == 2) {
        l = Sample(p, bits);
        r = Sample(p + step, bits);
    } else {
        int32_t c[6];
        for (int i = 0; i < 6; ++i) c[i] = Sample(p + i * step, bits);
        // The six values are summed without scaling, so a sum outside 16 bits is cut only by
        // Interpolate's clamp.
        l = c[0] + c[1] + c[3] + c[5];
        r = c[1] + c[2] + c[4] + c[5];
    }
    // The history shifts oldest out, so m_l[2] is always the frame just read.
    m_l[0] = m_l[1], m_l[1] = m_l[2], m_l[2] = l;
    m_r[0] = m_r[1], m_r[1] = m_r[2], m_r[2] = r;
}

void TPcmResampler::WriteFrame(uint8_t* p) const {
    // Reads happen only at phase ≥ 0 and lower it by at most the output rate, so at a write the
    // phase lies in [−out, 0) and u lies in [1, 2), between the two newest frames.
    const double u = 2.0 + double(m_phase) / double(m_out.sampleRate);
    const int32_t l = Interpolate(m_l, u);
    const int32_t r = Interpolate(m_r, u);
    if (m_out.channels == 2) {
        Put(p, l, m_out.bitsPerSample);
        Put(p, r, m_out.bitsPerSample);
    } else {
        Put(p, (l + r) / 2, m_out.bitsPerSample);
    }
}

size_t TPcmResampler::Run(const uint8_t* in, size_t inFrames, uint8_t* out, size_t maxOut,
                          size_t& consumed) {
    const int64_t inRate = m_in.sampleRate, outRate = m_out.sampleRate;
    const size_t inSize = size_t(m_in.channels) * (m_in.bitsPerSample / 8);
    const size_t outSize = size_t(m_out.channels) * (m_out.bitsPerSample / 8);
    size_t made = 0;
    consumed = 0;
    for (;;) {
        // Outputs owed from a previous call, or from the frame just read, come before the next
        // read.
        while (m_phase < 0 && made < maxOut) {
            WriteFrame(out + made * outSize);
            ++made;
            m_phase += inRate;
        }
        // The loop stops with the phase still negative only when maxOut was reached. With in 44100
        // and out 22050, each second read leaves the phase at 0, so half as many frames come out.
        if (made == maxOut || consumed == inFrames) break;
        ReadFrame(in + consumed * inSize);
        ++consumed;
        m_phase -= outRate;
    }
    return made;
}

size_t TPcmResampler::Convert(const uint8_t* in, size_t inBytes, uint8_t* out) {
    const size_t inSize = size_t(m_in.channels) * (m_in.bitsPerSample / 8);
    const size_t outSize = size_t(m_out.channels) * (m_out.bitsPerSample / 8);
    // Trailing bytes short of a whole frame are ignored.
    const size_t frames = inBytes / inSize;
    size_t consumed = 0;
    const size_t made = Run(in, frames, out, SIZE_MAX, consumed);
    return made * outSize;
}

}  // namespace vix
