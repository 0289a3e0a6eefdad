// MPEG audio through libmpg123 in feed mode: we read the stream, the library decodes.
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "audio/converter.h"
#include "audio/media_probe.h"

namespace vix {

namespace {

std::mutex& DecoderLock() {
    static std::mutex m;
    return m;
}

mpg123_handle* H(void* p) { return static_cast<mpg123_handle*>(p); }

}  // namespace

bool TMpegConverter::OpenDecoder() {
    std::lock_guard lock(DecoderLock());
    if (m_handle) {
        mpg123_delete(H(m_handle));
        m_handle = nullptr;
    }
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) return false;
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) return false;
    m_handle = h;
    // Gapless trimming off: every frame gives all its samples, as the length counts them.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Junk between frames is skipped however long it is: we feed only the audio data, so the
    // search ends with it.
    mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_format_none(h);
    const TWaveFormat& f = m_info.format;
    if (mpg123_format(h, long(f.sampleRate), f.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK)
        return false;
    return mpg123_open_feed(h) == MPG123_OK;
}

TMpegConverter::~TMpegConverter() {
    if (!m_handle) return;
    std::lock_guard lock(DecoderLock());
    mpg123_delete(H(m_handle));
}

bool TMpegConverter::Init(const TMediaInfo& info) {
    if (!info.frameIndexed) {
        m_chunkSize = size_t(6 * info.frameSize);
        if (m_chunkSize > 4097 || m_chunkSize == 0) m_chunkSize = 4096;
    }
    m_info = info;
    SetOutputFormat(info.format);
    if (!OpenDecoder()) return false;
    return TWavConverter::Init(info);
}

bool TMpegConverter::Convert(TLocalBuffer& inBuf) {
    if (!m_handle) return false;
    std::lock_guard lock(DecoderLock());
    const uint8_t* in = inBuf.Data();
    size_t inSize = inBuf.Size();
    // Feed everything once, then take PCM until the decoder asks for more; each call either
    // produces output or moves to the next status, and a full output buffer is emptied first.
    for (;;) {
        m_decoded.resize(16384);
        size_t done = 0;
        const int rc = mpg123_decode(H(m_handle), in, inSize, m_decoded.data(), m_decoded.size(), &done);
        in = nullptr, inSize = 0;
        if (done > 0) Emit(m_decoded.data(), done);
        if (rc == MPG123_NEED_MORE) break;
        if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
            if (rc == MPG123_NEW_FORMAT) {
                long rate = 0;
                int ch = 0, enc = 0;
                mpg123_getformat(H(m_handle), &rate, &ch, &enc);
                if (ch != m_outFormat.channels || uint32_t(rate) != m_outFormat.sampleRate) return false;
            }
            if (rc == MPG123_OK && done == 0) break;
            continue;
        }
        if (rc == MPG123_DONE) break;
        return false;
    }
    inBuf.Clear();
    return true;
}

// Positions the stream at frame boundaries found by walking headers from the first audio
// frame; the frames before the target are decoded and dropped so the bit reservoir is filled.
void TMpegConverter::Seek(double ms) {
    TWavConverter::Seek(0);
    m_stream.SetPosition(m_info.dataStart);
    m_position = 0;
    if (!OpenDecoder()) {
        m_ended = true;
        return;
    }
    if (ms <= 0) return;
    const int rate = int(m_info.format.sampleRate);
    const int64_t target = int64_t(std::floor(ms * rate / 1000.0));
    const double preroll = std::min(ms, 100.0);
    const int64_t end = m_info.dataStart + m_info.dataSize;
    int64_t pos = m_info.dataStart;
    int64_t frame = 0;
    int spf = 0;
    std::vector<int64_t> starts;  // the last few frame starts, for the pre-roll
    bool first = true;
    uint8_t buf[64];
    while (pos + 4 <= end) {
        m_stream.SetPosition(pos);
        const int32_t got = m_stream.Read(buf, int32_t(std::min<int64_t>(sizeof buf, end - pos)));
        TMpegHeader h;
        if (got < 4 || !ParseMpegHeader(buf, h) || h.frameLength < 4 || pos + h.frameLength > end) {
            ++pos;  // not a frame here: look at the next byte
            continue;
        }
        // The tag frame of a Xing or VBRI header carries no audio.
        if (first && MpegTaggedFrameCount(buf, got, h) >= 0) {
            first = false;
            pos += h.frameLength;
            continue;
        }
        first = false;
        spf = h.samplesPerFrame;
        if ((frame + 1) * spf > target) break;
        starts.push_back(pos);
        if (starts.size() > 256) starts.erase(starts.begin());
        ++frame;
        pos += h.frameLength;
    }
    if (spf == 0) {
        m_stream.SetPosition(end);
        return;
    }
    // At least the pre-roll's time, and enough earlier frames that the two frames before the
    // target find their whole bit reservoir (up to 511 bytes back) decoded.
    int64_t back = int64_t(std::ceil(preroll * rate / 1000.0 / spf));
    int64_t reservoir = 0, k = 1;
    while (k < int64_t(starts.size()) && reservoir < 512) {
        ++k;
        const size_t n = starts.size();
        reservoir += starts[n - size_t(k) + 1] - starts[n - size_t(k)];
    }
    back = std::min<int64_t>(int64_t(starts.size()), std::max(back, k + 2));
    const int64_t startFrame = frame - back;
    m_stream.SetPosition(back > 0 ? starts[starts.size() - size_t(back)] : pos);
    DropNext((target - startFrame * spf) * m_outFormat.blockAlign);
    m_position = double(target) * 1000.0 / rate;
}

}  // namespace vix
