/*
 * Wraps FFmpeg demuxing around a TStream. Open builds a custom AVIOContext whose read and seek
 * callbacks reach back into the TMediaInput through its opaque pointer, then opens the input with
 * a format whitelist, a codec whitelist and an empty protocol list, and swaps io_open so any
 * request for a further file is counted and refused. After a successful Open, AudioStream,
 * VideoStream and DurationMs read the AVFormatContext, filtering streams by the codec list kept
 * from the allow list. Two process-wide atomic flags say which sound libraries count as present,
 * and each allow list is a function-local static built on first use.
 */
#include "audio/media_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
}

#include <atomic>
#include <cmath>
#include <mutex>

#include "base/exceptions.h"
#include "base/log.h"

namespace vix {

namespace {

// Both flags start true and change only through SetSoundLibraries; being atomic, they can be read
// from any thread without a lock.
std::atomic<bool> g_mediaLibrary{true};
std::atomic<bool> g_ogg{true};

// FFmpeg's own messages about damaged files would flood the terminal; only real errors show.
void QuietLibraryLog() {
    // call_once sets the library-wide log level a single time, however many inputs are opened and
    // from whichever threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Keeps the hint a plain extension: it becomes part of the name FFmpeg guesses from.
std::string PlainHint(const std::string& hint) {
    std::string out;
    for (char c : hint) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
        // A character outside lowercase letters, digits and '.', or a ninth character, empties the
        // whole hint rather than cutting it short: ".flac" passes, while ".FLAC" or ".mp3?1"
        // yields "" and the name stays "media".
        if (!ok || out.size() >= 8) return {};
        out += c;
    }
    return out;
}

}  // namespace

const TMediaAllowList& MediaSoundAllowList() {
    // Comma-separated names: demuxers first, then decoders; the same object is returned for the
    // program's life.
    static const TMediaAllowList list{
        "asf,ape,aac,mov,flac,ogg",
        "wmav1,wmav2,wmapro,wmalossless,ape,aac,aac_latm,alac,flac,opus,vorbis"};
    return list;
}

const TMediaAllowList& MediaSoundtrackAllowList() {
    static const TMediaAllowList list{
        "asf,ape,aac,mov,flac,ogg,avi,matroska,mpeg,mpegts,flv",
        "wmav1,wmav2,wmapro,wmalossless,ape,aac,aac_latm,alac,flac,opus,vorbis,mp3float,mp2float,"
        "mp3,mp2,ac3,eac3,pcm_s16le,pcm_s16be,pcm_u8,pcm_s24le,pcm_f32le,adpcm_ms,adpcm_ima_wav"};
    return list;
}

const TMediaAllowList& MediaAllowListForSound(std::string_view extension) {
    static constexpr std::string_view kVideoExtensions[] = {
        ".mp4", ".m4v", ".mov", ".3gp", ".avi", ".divx", ".mkv", ".webm", ".mpg", ".mpeg", ".m1v",
        ".m2v", ".vob", ".ts", ".m2ts", ".mts", ".flv", ".wmv", ".asf", ".ogv"};
    // ASCII-only lowercasing, so ".AVI" matches ".avi"; the match is exact, so "avi" without its
    // dot gets the sound list.
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (std::string_view v : kVideoExtensions)
        if (lower == v) return MediaSoundtrackAllowList();
    return MediaSoundAllowList();
}

const TMediaAllowList& MediaVideoAllowList() {
    static const TMediaAllowList list{
        "avi,asf,matroska,webm,mov,mp4,mpeg,mpegts,mpegvideo,flv,ogg",
        "h264,hevc,mpeg1video,mpeg2video,mpeg4,msmpeg4v1,msmpeg4v2,msmpeg4,wmv1,wmv2,wmv3,vc1,"
        "vp8,vp9,av1,libdav1d,mjpeg,theora,flv,dvvideo"};
    return list;
}

TSoundLibraries SoundLibraries() { return {g_mediaLibrary.load(), g_ogg.load()}; }

void SetSoundLibraries(const TSoundLibraries& libs) {
    g_mediaLibrary = libs.mediaLibrary;
    g_ogg = libs.ogg;
}

TMediaInput::~TMediaInput() { Close(); }

void TMediaInput::Close() {
    // avformat_close_input frees the context and nulls m_ctx, and avio_context_free nulls m_io, so
    // Close may run any number of times; the I/O buffer is freed through m_io->buffer, the pointer
    // the context holds at that moment.
    if (m_ctx) avformat_close_input(&m_ctx);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    m_stream = nullptr;
}

// A zero or negative read is reported as end of file, and a stream Exception as an I/O error,
// because a C++ exception must not unwind through the C library.
int TMediaInput::ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<TMediaInput*>(opaque);
    try {
        const int32_t got = self->m_stream->Read(buf, size);
        if (got > 0) return got;
        return AVERROR_EOF;
    } catch (const Exception&) {
        return AVERROR(EIO);
    }
}

int64_t TMediaInput::SeekStream(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<TMediaInput*>(opaque);
    try {
        TStream& s = *self->m_stream;
        // AVSEEK_FORCE is masked off so the remaining value is a plain whence; AVSEEK_SIZE asks
        // for the total size without moving.
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return s.Size() >= 0 ? s.Size() : AVERROR(ENOSYS);
        int64_t base = 0;
        if (whence == SEEK_CUR) base = s.Position();
        else if (whence == SEEK_END) base = s.Size();
        else if (whence != SEEK_SET) return AVERROR(EINVAL);
        const int64_t pos = base + offset;
        // Targets before 0 or past the end are refused rather than clamped: on a 1000-byte stream
        // SEEK_END with offset -10 moves to 990, while offset +1 fails.
        if (pos < 0 || pos > s.Size()) return AVERROR(EINVAL);
        s.SetPosition(pos);
        return pos;
    } catch (const Exception&) {
        return AVERROR(EIO);
    }
}

// Media inside a show never refers to other files; a demuxer asking for one gets nothing.
int TMediaInput::RefuseOpen(AVFormatContext* s, AVIOContext**, const char*, int, AVDictionary**) {
    // The count lands on the owning input, reached through the opaque set in Open, for
    // RefusedOpens to report.
    if (s && s->opaque) ++static_cast<TMediaInput*>(s->opaque)->m_refused;
    return AVERROR(EPERM);
}

bool TMediaInput::Open(TStream& stream, const std::string& hint, const TMediaAllowList& allow) {
    // Close first so a reused input starts without a context; the stream is then rewound so
    // probing begins at byte 0, and a stream that cannot seek fails the open.
    Close();
    QuietLibraryLog();
    m_refused = 0;
    m_stream = &stream;
    try {
        stream.SetPosition(0);
    } catch (const Exception&) {
        return false;
    }
    constexpr int kIoBufferSize = 32768;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return false;
    // Write flag 0 makes the context read-only, with no write callback; `this` is the opaque the
    // static callbacks use to find m_stream.
    m_io = avio_alloc_context(buffer, kIoBufferSize, 0, this, ReadPacket, nullptr, SeekStream);
    if (!m_io) {
        av_free(buffer);
        return false;
    }
    m_ctx = avformat_alloc_context();
    if (!m_ctx) {
        // Close also frees m_io together with its buffer.
        Close();
        return false;
    }
    m_ctx->pb = m_io;
    m_ctx->opaque = this;
    m_ctx->io_open = RefuseOpen;
    AVDictionary* opts = nullptr;
    // The whitelists limit which demuxers and decoders FFmpeg may choose; the empty protocol list
    // leaves it no protocol, so all bytes come through pb.
    av_dict_set(&opts, "format_whitelist", allow.formats.c_str(), 0);
    av_dict_set(&opts, "codec_whitelist", allow.codecs.c_str(), 0);
    av_dict_set(&opts, "protocol_whitelist", "", 0);
    // The URL only names the input for format guessing ("media.flac" for hint ".flac"); with pb
    // set it is never opened.
    const std::string url = "media" + PlainHint(hint);
    const int r = avformat_open_input(&m_ctx, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        m_ctx = nullptr;  // freed by the failed open
        Close();
        return false;
    }
    // Stream info fills codec parameters such as sample rate and channel count, which AudioStream
    // filters on.
    if (avformat_find_stream_info(m_ctx, nullptr) < 0) {
        Close();
        return false;
    }
    // Kept only on success; AudioStream and VideoStream match decoder names against it.
    m_codecs = allow.codecs;
    return true;
}

int TMediaInput::AudioStream(int n) const {
    if (!m_ctx || n < 0) return -1;
    for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
        const AVCodecParameters* par = m_ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        const AVCodec* dec = avcodec_find_decoder(par->codec_id);
        if (!dec || av_match_list(dec->name, m_codecs.c_str(), ',') <= 0) continue;
        if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) continue;
        // n counts only streams that pass every filter: for streams [video, audio with a
        // disallowed decoder, allowed aac], n = 0 returns 2.
        if (n-- == 0) return int(i);
    }
    return -1;
}

int TMediaInput::VideoStream(std::string* codecName) const {
    if (!m_ctx) return -1;
    for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
        const AVStream* st = m_ctx->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art, not a clip
        // Filled from the first video stream that is not cover art, allowed or not, and only while
        // still empty, so a name the caller set beforehand is kept.
        if (codecName && codecName->empty()) *codecName = avcodec_get_name(par->codec_id);
        const AVCodec* dec = avcodec_find_decoder(par->codec_id);
        if (!dec || av_match_list(dec->name, m_codecs.c_str(), ',') <= 0) continue;
        return int(i);
    }
    return -1;
}

int32_t TMediaInput::DurationMs(int streamIndex) const {
    if (!m_ctx) return 0;
    double ms = 0;
    // The container duration, in microseconds, is preferred; the stream's duration in its own time
    // base is the fallback, e.g. 441000 at 1/44100 gives 10000 ms.
    if (m_ctx->duration != AV_NOPTS_VALUE && m_ctx->duration > 0) {
        ms = double(m_ctx->duration) / 1000.0;
    } else if (streamIndex >= 0 && unsigned(streamIndex) < m_ctx->nb_streams) {
        const AVStream* st = m_ctx->streams[streamIndex];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            ms = double(st->duration) * av_q2d(st->time_base) * 1000.0;
    }
    // A value outside (0, 2e9) ms, NaN included, gives 0 so the result fits int32_t.
    return ms > 0 && ms < 2e9 ? int32_t(std::llround(ms)) : 0;
}

}  // namespace vix
