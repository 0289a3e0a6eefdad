/*
 * Buffers bytes and drives the base PCM conversion. ReadInput moves source bytes from the stream
 * into InBuf, Convert turns whole frames of them into output PCM, and Emit drops seek slack,
 * resamples when the output format differs, and appends to OutBuf. Fill and ReadPcm are the two
 * pull loops over these steps, and Seek resets both buffers and the stream position before either
 * runs again. CreateConverter and OpenConverter pick and set up the converter for a probed kind.
 */
#include "audio/converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/media_library.h"
#include "audio/media_probe.h"

namespace vix {

void TLocalBuffer::Append(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + n);
}

void TLocalBuffer::AppendFill(uint8_t value, size_t n) { m_bytes.insert(m_bytes.end(), n, value); }

void TLocalBuffer::Drop(size_t n) {
    // Dropping more than the buffer holds only empties it, and a fully drained buffer goes back to
    // the start of its vector at once.
    m_start += std::min(n, Size());
    // Compact once the dead front outgrows the live part, so appends stay amortised.
    if (m_start == m_bytes.size()) {
        Clear();
    } else if (m_start > 65536 && m_start > m_bytes.size() / 2) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + ptrdiff_t(m_start));
        m_start = 0;
    }
}

// Grows the vector by the wanted size, then shrinks it to what Read returned, so a short or failed
// (negative) read leaves no junk bytes; e.g. a chunk of 4096 with 1000 bytes left before `end`
// asks for 1000.
bool TLocalBuffer::ReadFrom(TStream& stream, int64_t end, size_t chunk) {
    const int64_t pos = stream.Position();
    if (pos >= end) return false;
    const size_t want = size_t(std::min<int64_t>(int64_t(chunk), end - pos));
    const size_t old = m_bytes.size();
    m_bytes.resize(old + want);
    const int32_t got = stream.Read(m_bytes.data() + old, int32_t(want));
    m_bytes.resize(old + size_t(std::max(got, 0)));
    return got > 0;
}

bool TWavConverter::Init(const TMediaInfo& info) {
    m_info = info;
    // An output format set before Init is kept; otherwise the output starts in the decoded format
    // and needs no resampler.
    if (m_outFormat.channels == 0) SetOutputFormat(info.format);
    // Input bytes are in the source format when the probe gave one, else in the decoded format.
    m_inBuf.SetFormat(info.sourceFormat.channels ? info.sourceFormat : info.format);
    Seek(0);
    return true;
}

void TWavConverter::SetOutputFormat(const TWaveFormat& format) {
    m_outFormat = format;
    m_outBuf.SetFormat(format);
    m_resampler.reset();
}

void TWavConverter::Seek(double ms) {
    m_inBuf.Clear();
    m_outBuf.Clear();
    m_ended = false;
    m_dropPending = 0;
    if (m_resampler) m_resampler->Reset();
    const TWaveFormat& f = m_info.sourceFormat;
    int64_t off = 0;
    // With 44100 Hz 16-bit stereo (byteRate 176400, blockAlign 4), 10.01 ms gives 1766 bytes,
    // rounded down to 1764, a whole frame; the offset is capped at dataSize, and a format without
    // rates starts at dataStart.
    if (f.blockAlign != 0 && f.byteRate != 0 && ms > 0) {
        const int64_t bytes = std::llround(ms / 1000.0 * f.byteRate);
        off = std::min(f.blockAlign * (bytes / f.blockAlign), m_info.dataSize);
    }
    m_stream.SetPosition(m_info.dataStart + off);
    // Position reports the time asked for, not the start of the frame actually reached.
    m_position = ms;
}

bool TWavConverter::ReadInput() {
    if (m_ended) return false;
    return m_inBuf.ReadFrom(m_stream, m_info.dataStart + m_info.dataSize, m_chunkSize);
}

void TWavConverter::Emit(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Seek slack is dropped before resampling, so DropNext counts bytes of the decoded format.
    if (m_dropPending > 0) {
        const size_t skip = size_t(std::min<int64_t>(m_dropPending, int64_t(n)));
        m_dropPending -= int64_t(skip);
        p += skip, n -= skip;
    }
    const TWaveFormat& d = m_info.format;
    const bool same = d.channels == m_outFormat.channels && d.sampleRate == m_outFormat.sampleRate &&
                      d.bitsPerSample == m_outFormat.bitsPerSample;
    // The resampler is made at the first output in a differing format and kept until
    // SetOutputFormat or a new one is needed.
    if (!same && !m_resampler && TPcmResampler::Supports(d, m_outFormat))
        m_resampler = MakeOwn<TPcmResampler>(d, m_outFormat);
    if (!same && m_resampler) {
        // Only whole frames go to the resampler, and n becomes the resampled byte count.
        const size_t frames = n / d.blockAlign;
        m_resampled.resize(size_t(m_resampler->OutputFrames(frames)) * m_outFormat.blockAlign);
        n = m_resampler->Convert(p, frames * d.blockAlign, m_resampled.data());
        p = m_resampled.data();
    }
    m_outBuf.Append(p, n);
    // Position advances by output bytes over the output byte rate; e.g. 1764 bytes at 176400
    // bytes/s add 10 ms.
    if (m_outFormat.byteRate) m_position += double(n) * 1000.0 / m_outFormat.byteRate;
}

namespace {

int16_t Clip16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

bool TWavConverter::Convert(TLocalBuffer& inBuf) {
    const TWaveFormat& f = m_info.sourceFormat;
    const int bytes = f.bitsPerSample / 8;
    if (bytes <= 2) {
        // 8- and 16-bit input is the output as it is; an odd trailing byte waits for the next.
        const size_t whole = inBuf.Size() - inBuf.Size() % f.blockAlign;
        Emit(inBuf.Data(), whole);
        inBuf.Drop(whole);
        return true;
    }
    // Only whole frames are counted; e.g. 1000 bytes of 24-bit stereo (blockAlign 6) give 166
    // frames and 332 samples, and 4 bytes stay in inBuf.
    const size_t samples = inBuf.Size() / f.blockAlign * f.channels;
    std::vector<int16_t> out(samples);
    const uint8_t* p = inBuf.Data();
    for (size_t i = 0; i < samples; ++i, p += bytes) {
        if (f.formatTag == kFormatFloat) {
            double v;
            if (bytes == 4) {
                float x;
                std::memcpy(&x, p, 4);
                v = x;
            } else {
                std::memcpy(&v, p, 8);
            }
            // Floats are clamped to ±2 so the product fits llround, then saturated: 0.5 gives
            // 16384, 1.0 gives 32768, which clips to 32767, and NaN gives silence.
            out[i] = std::isnan(v) ? 0 : Clip16(std::llround(std::clamp(v, -2.0, 2.0) * 32768.0));
        } else if (bytes == 3) {
            out[i] = int16_t(p[1] | p[2] << 8);  // the top 16 of 24 bits
        } else {
            out[i] = int16_t(p[2] | p[3] << 8);  // the top 16 of 32 bits
        }
    }
    inBuf.Drop(samples / f.channels * f.blockAlign);
    Emit(out.data(), samples * 2);
    return true;
}

bool TWavConverter::Fill(size_t n) {
    // A request already partly covered by earlier output counts as having real bytes.
    const bool hadAny = m_outBuf.Size() > 0;
    bool gotReal = hadAny;
    while (m_outBuf.Size() < n) {
        if (!ReadInput()) {
            m_ended = true;
            break;
        }
        const size_t before = m_outBuf.Size();
        if (!Convert(m_inBuf)) {
            // A failing step may still have delivered its first part, past n already.
            m_ended = true;
            if (m_outBuf.Size() < n) m_outBuf.AppendFill(0, n - m_outBuf.Size());
            return false;
        }
        if (m_outBuf.Size() > before) gotReal = true;
    }
    if (m_outBuf.Size() >= n) return true;
    // Silence for 8-bit PCM is the unsigned midpoint 128; for 16-bit it is 0.
    const uint8_t silence = m_outFormat.bitsPerSample == 8 ? 128 : 0;
    m_outBuf.AppendFill(silence, n - m_outBuf.Size());
    // The buffer reaches n either way; the result tells whether any of it was real.
    return gotReal;
}

size_t TWavConverter::ReadPcm(void* dest, size_t n) {
    // Unlike Fill, this never pads: it returns short at the end, and it stays ended until a Seek
    // clears the flag.
    while (m_outBuf.Size() < n && !m_ended) {
        if (!ReadInput() || !Convert(m_inBuf)) m_ended = true;
    }
    const size_t take = std::min(n, m_outBuf.Size());
    if (take == 0) return 0;
    std::memcpy(dest, m_outBuf.Data(), take);
    m_outBuf.Drop(take);
    return take;
}

OwnPtr<TWavConverter> CreateConverter(const TMediaInfo& info, TStream& stream) {
    switch (info.kind) {
        case TMediaKind::kWave: return MakeOwn<TWavConverter>(stream);
        case TMediaKind::kAdpcm: return MakeOwn<TAdpcmConverter>(stream);
        case TMediaKind::kMpeg: return MakeOwn<TMpegConverter>(stream);
        case TMediaKind::kOgg:
            // Ogg and media-library kinds need their libraries loaded; without them there is no
            // converter.
            if (!SoundLibraries().ogg) return nullptr;
            return MakeOwn<TOggConverter>(stream);
        case TMediaKind::kMediaLibrary:
            if (!SoundLibraries().mediaLibrary) return nullptr;
            return MakeOwn<TFFMpegConverter>(stream);
        default: return nullptr;
    }
}

OwnPtr<TWavConverter> OpenConverter(TStream& stream, std::u16string_view name) {
    TMediaInfo info;
    if (!TMediaInfoExtractor::Probe(stream, name, info)) return nullptr;
    OwnPtr<TWavConverter> c = CreateConverter(info, stream);
    if (!c) return nullptr;
    // An Exception thrown while initialising gives no converter, just as a false Init does. The
    // converter keeps a reference to the stream, so the stream must outlive it.
    try {
        if (!c->Init(info)) return nullptr;
    } catch (const Exception&) {
        return nullptr;
    }
    return c;
}

}  // namespace vix
