// Ogg Vorbis through libvorbisfile, which reads our stream through four callbacks.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "audio/converter.h"
#include "audio/media_probe.h"
#include "base/log.h"

namespace vix {

namespace {

// One read never asks for more than this; a larger request is refused as an error.
constexpr size_t kMaxRead = 104857600;

size_t ReadCb(void* ptr, size_t size, size_t n, void* src) {
    if (size == 0 || n == 0) return 0;
    if (n > kMaxRead / size) {
        LogWrite("Too many");
        errno = EINVAL;
        return 0;
    }
    auto* s = static_cast<TStream*>(src);
    const size_t want = size * n;
    size_t got = 0;
    while (got < want) {
        const int32_t r = s->Read(static_cast<uint8_t*>(ptr) + got, int32_t(std::min<size_t>(want - got, 1 << 20)));
        if (r <= 0) break;
        got += size_t(r);
    }
    return got / size;
}

int SeekCb(void* src, ogg_int64_t off, int whence) {
    auto* s = static_cast<TStream*>(src);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->Position() : s->Size();
    const int64_t pos = base + off;
    if (pos < 0 || pos > s->Size()) return -1;
    s->SetPosition(pos);
    return 0;
}

long TellCb(void* src) { return long(static_cast<TStream*>(src)->Position()); }

// The stream belongs to the caller: closing the file leaves it alone.
constexpr ov_callbacks kCallbacks{ReadCb, SeekCb, nullptr, TellCb};

OggVorbis_File* F(void* p) { return static_cast<OggVorbis_File*>(p); }

}  // namespace

bool ProbeOgg(TStream& stream, TMediaInfo& info) {
    stream.SetPosition(0);
    OggVorbis_File vf;
    if (ov_open_callbacks(&stream, &vf, nullptr, 0, kCallbacks) != 0) return false;
    const vorbis_info* vi = ov_info(&vf, -1);
    const bool ok = vi && vi->channels >= 1 && vi->channels <= 255 && vi->rate > 0;
    if (ok) {
        info.kind = TMediaKind::kOgg;
        info.format = PcmFormat16(uint16_t(vi->channels), uint32_t(vi->rate));
        const ogg_int64_t samples = ov_pcm_total(&vf, -1);
        info.duration = samples > 0 ? int32_t(std::llround(double(samples) * 1000.0 / vi->rate)) : 0;
        info.dataSize = stream.Size();
    }
    ov_clear(&vf);
    return ok;
}

TOggConverter::~TOggConverter() {
    if (!m_file) return;
    ov_clear(F(m_file));
    delete F(m_file);
}

bool TOggConverter::Init(const TMediaInfo& info) {
    m_stream.SetPosition(0);
    auto* vf = new OggVorbis_File;
    if (ov_open_callbacks(&m_stream, vf, nullptr, 0, kCallbacks) != 0) {
        delete vf;
        return false;
    }
    m_file = vf;
    SetOutputFormat(info.format);
    return TWavConverter::Init(info);
}

void TOggConverter::Seek(double ms) {
    m_inBuf.Clear();
    m_outBuf.Clear();
    m_ended = false;
    m_holes = 0;
    const int64_t target = ms > 0 ? int64_t(std::floor(ms * m_outFormat.sampleRate / 1000.0)) : 0;
    if (ov_pcm_seek(F(m_file), target) != 0) m_ended = true;
    m_position = double(target) * 1000.0 / m_outFormat.sampleRate;
}

bool TOggConverter::Convert(TLocalBuffer&) {
    char buf[8192];
    int section = 0;
    const long n = ov_read(F(m_file), buf, sizeof buf, 0, 2, 1, &section);
    if (n == 0) {
        m_ended = true;
        return true;
    }
    if (n == OV_HOLE) {
        // A gap in the data: decoding goes on after it, but a stream of gaps ends it.
        if (++m_holes > 64) m_ended = true;
        return true;
    }
    if (n < 0) return false;
    // A chained link in another layout would be read as noise: it ends the data instead.
    const vorbis_info* vi = ov_info(F(m_file), section);
    if (!vi || vi->channels != m_outFormat.channels || uint32_t(vi->rate) != m_outFormat.sampleRate) {
        m_ended = true;
        return true;
    }
    m_holes = 0;
    Emit(buf, size_t(n));
    return true;
}

}  // namespace vix
