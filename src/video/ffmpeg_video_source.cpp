/*
 * Decodes one video stream of a clip through FFmpeg into fixed packed 4:2:0 planes and numbers
 * frames by presentation time. Open checks the container and picture size, opens the decoder,
 * reads rate, length and aspect, then decodes the first frames to detect interlace; a clip where
 * no frame gets stored is refused. GoToFrame chooses between keeping the current picture, decoding
 * ahead, or seeking back with SeekBefore and decoding forward with DecodeNext. DecodeNext feeds
 * packets to the decoder, skips non-key frames after a seek and stores each frame through
 * StorePicture. Every seek resets the flags that every decode reads: m_afterSeek, m_demuxEnded and
 * m_lastIndex.
 */
#include "video/ffmpeg_video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/exceptions.h"
#include "base/log.h"
#include "imaging/image_store.h"
#include "package/file_accessor.h"

namespace vix {

namespace {

// A request never reads more packets than this without getting a frame: a damaged file ends the
// request instead of reading on.
constexpr int kMaxPacketsPerFrame = 4096;
// Forward decoding is cheaper than seeking below this distance.
constexpr int32_t kDecodeAheadLimit = 30;
// Seek retries step back by this many frames. Over kSeekTries tries they reach 20 × 20 = 400
// frames before the target, which is the kFarAway distance.
constexpr int32_t kSeekStride = 20;
constexpr int kSeekTries = 21;
// A landing more than this many frames from the target counts as having no usable key frame near
// it.
constexpr int32_t kFarAway = 400;
// Frames skipped after a seek while waiting for a key frame; a stream without key flags then
// shows what it has.
constexpr int32_t kMaxSkippedAfterSeek = 300;

// Rates match within a thousandth, so 23.976 written to three decimals still matches 24000/1001.
bool Near(double a, double b) { return std::fabs(a - b) < 0.001; }

// Zero for an unset or non-positive rational, so a missing rate or time base reads as 0 rather
// than infinity or NaN.
double RateOf(AVRational q) { return q.num > 0 && q.den > 0 ? av_q2d(q) : 0.0; }

// Lowercases the ASCII extension that ImageExtension gives. Any non-ASCII character yields an
// empty hint instead.
std::string LowerExtension(std::u16string_view name) {
    const std::u16string ext = ImageExtension(name);
    std::string out;
    for (char16_t c : ext) {
        if (c > 0x7F) return {};
        out += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return out;
}

// Maps the demuxer's short name to a container kind. The matroska and mov demuxers name several
// formats in one comma list, hence the prefix tests. A null name gives kOther.
TContainerKind KindOf(const char* name) {
    const std::string n = name ? name : "";
    if (n == "avi") return TContainerKind::kAvi;
    if (n.rfind("matroska", 0) == 0) return TContainerKind::kMatroska;
    if (n.rfind("mov,", 0) == 0) return TContainerKind::kMov;
    if (n == "mpeg" || n == "mpegvideo") return TContainerKind::kMpeg;
    if (n == "flv") return TContainerKind::kFlv;
    if (n == "mpegts") return TContainerKind::kMpegTs;
    return TContainerKind::kOther;
}

// The YUVJ formats are full range by definition; any other format goes by the frame's stated
// color_range.
bool FullRange(const AVFrame* f) {
    switch (f->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return f->color_range == AVCOL_RANGE_JPEG;
    }
}

// The pixel aspect of the usual DV and MPEG sample aspects, by numerator; any other non-square
// aspect by the display shape it gives.
int32_t AspectKind(AVRational sar, int32_t width, int32_t height) {
    // Unknown aspect gives 0. The reduction makes 10/10 or 2/2 read as square, and it lets
    // numerators be tested in lowest terms, so 20/22 becomes 10/11 and gives 1.
    if (sar.num <= 0 || sar.den <= 0) return 0;
    av_reduce(&sar.num, &sar.den, sar.num, sar.den, INT32_MAX);
    if (sar.num == sar.den) return 0;
    switch (sar.num) {
        case 8: case 10: case 16: case 59: case 256: return 1;
        case 32: case 40: case 64: case 118: return 2;
        default: break;
    }
    // Display aspect is width·num / (height·den). For example, 960×1080 with sar 2/1 gives
    // 1920/1080 ≈ 1.778, inside the 16:9 window, so 2.
    const double dar = double(width) * sar.num / (double(height) * sar.den);
    if (std::fabs(dar - 16.0 / 9.0) < 0.02) return 2;
    if (std::fabs(dar - 4.0 / 3.0) < 0.02) return 1;
    return 0;
}

}  // namespace

TFFmpegVideoSource::TFFmpegVideoSource() = default;

// Close frees everything the source holds.
TFFmpegVideoSource::~TFFmpegVideoSource() { Close(); }

// Each FFmpeg free call nulls its pointer, so Close may run repeatedly, as Open does before
// opening and on every failure. m_failure is left as it is, so Failure() still tells why Open
// failed.
void TFFmpegVideoSource::Close() {
    if (m_sws) sws_freeContext(m_sws);
    m_sws = nullptr;
    if (m_dec) avcodec_free_context(&m_dec);
    if (m_frame) av_frame_free(&m_frame);
    if (m_packet) av_packet_free(&m_packet);
    m_input.Close();
    m_stream.reset();
    m_havePicture = false;
    m_current = -1;
}

// An exception from the accessor becomes a false return with its message in m_failure. The hint is
// the name's lowercased extension.
bool TFFmpegVideoSource::Open(TFileAccessor& accessor, std::u16string_view name, bool loadFromDisk) {
    OwnPtr<TStream> stream;
    try {
        stream = loadFromDisk ? accessor.OpenDiskFile(name) : accessor.OpenStream(name);
    } catch (const Exception& e) {
        m_failure = std::string("cannot open: ") + e.what();
        return false;
    }
    if (!stream) {
        m_failure = "file not found";
        return false;
    }
    return Open(std::move(stream), LowerExtension(name));
}

// Clears the results of a previous clip first, so a failed Open reports nothing stale.
bool TFFmpegVideoSource::Open(OwnPtr<TStream> stream, std::string_view hint) {
    Close();
    m_failure.clear();
    m_codecName.clear();
    m_info = {};
    if (!stream) {
        m_failure = "file not found";
        return false;
    }
    m_stream = std::move(stream);
    // OpenDecoder uses the stream index that OpenInput found; && keeps that order and stops at the
    // first failure.
    const bool ok = OpenInput(hint) && OpenDecoder();
    if (!ok) {
        Close();
        return false;
    }
    // ReadStreamInfo must come before DetectInterlace, because DetectInterlace decodes frames and
    // DecodeNext needs the time base, start and rate to turn time stamps into indexes.
    ReadStreamInfo();
    DetectInterlace();
    // m_havePicture is set only when one of DetectInterlace's decodes stored a frame.
    if (!m_havePicture) {
        m_failure = "no frame of codec " + m_codecName + " decodes";
        Close();
        return false;
    }
    return true;
}

bool TFFmpegVideoSource::OpenInput(std::string_view hint) {
    if (!m_input.Open(*m_stream, std::string(hint), MediaVideoAllowList())) {
        m_failure = "not a video file of a known format";
        return false;
    }
    // The failure message relies on m_codecName: an empty name means there was no video stream,
    // and a name means its decoder was missing.
    m_streamIndex = m_input.VideoStream(&m_codecName);
    if (m_streamIndex < 0) {
        m_failure = m_codecName.empty() ? "no video stream"
                                        : "no decoder for codec " + m_codecName;
        return false;
    }
    m_kind = KindOf(m_input.Context()->iformat ? m_input.Context()->iformat->name : nullptr);
    return true;
}

bool TFFmpegVideoSource::OpenDecoder() {
    AVStream* st = m_input.Context()->streams[m_streamIndex];
    const AVCodecParameters* par = st->codecpar;
    // Checked before any allocation. The product is taken in int64 so that two sides of 8192
    // cannot overflow int.
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxVideoSide ||
        par->height > kMaxVideoSide || int64_t(par->width) * par->height > kMaxVideoPixels) {
        m_failure = "picture size " + std::to_string(par->width) + "x" +
                    std::to_string(par->height) + " out of range";
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    m_dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    // An allocation failure or a failed parameter copy both count as no decoder. Whatever was
    // allocated is freed by the Close that Open then calls.
    if (!m_dec || !m_frame || !m_packet || avcodec_parameters_to_context(m_dec, par) < 0) {
        m_failure = "no decoder for codec " + m_codecName;
        return false;
    }
    // Makes the decoder itself refuse larger frames, even when a later frame changes size.
    m_dec->max_pixels = kMaxVideoPixels;
    m_dec->pkt_timebase = st->time_base;
    // Two threads from 720p up: smaller clips decode fast enough on one.
    m_dec->thread_count = int64_t(par->width) * par->height >= 1280 * 720 ? 2 : 1;
    m_dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    AVDictionary* opts = nullptr;
    // The codec whitelist keeps avcodec_open2 to the codecs of the media allow list.
    av_dict_set(&opts, "codec_whitelist", MediaVideoAllowList().codecs.c_str(), 0);
    const int r = avcodec_open2(m_dec, codec, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        m_failure = "no decoder for codec " + m_codecName;
        return false;
    }
    m_info.width = par->width;
    m_info.height = par->height;
    // Sizes are for 4:2:0 with odd sides rounded up. For example, 1921×1081 gives 2076601 luma
    // bytes and 961×541 = 519901 bytes per chroma plane.
    const size_t luma = size_t(par->width) * size_t(par->height);
    const size_t chroma = size_t((par->width + 1) / 2) * size_t((par->height + 1) / 2);
    // Filled with limited-range black (Y 16, U and V 128) until a frame is stored.
    m_planes[0].assign(luma, 16);
    m_planes[1].assign(chroma, 128);
    m_planes[2].assign(chroma, 128);
    m_picture.width = par->width;
    m_picture.height = par->height;
    // Strides equal the plane widths, so the planes are packed with no padding, which both copy
    // paths in StorePicture rely on.
    for (int i = 0; i < 3; ++i) {
        m_picture.rows[i] = m_planes[i].data();
        m_picture.strides[i] = i == 0 ? par->width : (par->width + 1) / 2;
    }
    return true;
}

TFrameRate PlayedFrameRate(double rate, double average, TContainerKind kind) {
    TFrameRate r;
    if (!(rate > 0)) rate = average;
    // Above 100 the rate is treated as a fine clock rather than a frame cadence, and each decoded
    // frame then covers a span of indexes.
    r.timestampMode = rate > 100;
    if (!r.timestampMode) {
        static constexpr double kVideoRates[] = {24000.0 / 1001, 25000.0 / 1001, 30000.0 / 1001};
        bool kept = false;
        for (double v : kVideoRates) kept = kept || Near(rate, v);
        if (!kept) {
            bool byAverage = false;
            for (double v : kVideoRates) {
                if (!byAverage && Near(average, v)) {
                    rate = v;
                    byAverage = true;
                }
            }
            // Program and transport streams and FLV often state a field rate or a guess.
            const bool looseContainer = kind == TContainerKind::kMpeg ||
                                        kind == TContainerKind::kFlv ||
                                        kind == TContainerKind::kMpegTs;
            if (!byAverage && looseContainer && average > 0 && average <= 130) rate = average;
        }
    }
    // The negated test also catches NaN, because every comparison with NaN is false.
    if (!(rate > 0 && rate <= 1000)) {
        rate = 25;
        r.timestampMode = false;
        r.defaulted = true;
    }
    r.rate = rate;
    return r;
}

void TFFmpegVideoSource::ReadStreamInfo() {
    AVFormatContext* ctx = m_input.Context();
    AVStream* st = ctx->streams[m_streamIndex];
    // Seconds per tick of the stream's time stamps, 0 when unset.
    m_timeBase = RateOf(st->time_base);
    m_startSeconds = 0;
    // Only a positive start is subtracted, so the first frame's time maps to index 0.
    if (st->start_time != AV_NOPTS_VALUE && st->start_time > 0)
        m_startSeconds = double(st->start_time) * m_timeBase;

    const double stated = RateOf(st->r_frame_rate);
    const TFrameRate chosen = PlayedFrameRate(stated, RateOf(st->avg_frame_rate), m_kind);
    if (chosen.defaulted)
        LogWrite("Video: frame rate " + std::to_string(stated) + " of codec " + m_codecName +
                 " taken as 25");
    const double rate = chosen.rate;
    m_timestampMode = chosen.timestampMode;
    m_info.frameRate = rate;

    double seconds = 0;
    // The stream's duration in its own ticks comes first. The container's duration, in
    // AV_TIME_BASE units, is used only when the stream gives none.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) seconds = double(st->duration) * m_timeBase;
    else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) seconds = double(ctx->duration) / AV_TIME_BASE;
    m_durationMs = 0;
    m_info.frameCount = 0;
    if (seconds > 0 && std::isfinite(seconds)) {
        // Both values are capped at kMaxVideoFrames. For example, 90 s at 25 fps gives 90000 ms
        // and 2250 frames.
        m_durationMs = std::min(seconds * 1000.0, double(kMaxVideoFrames) * 1000.0);
        m_info.frameCount =
            int32_t(std::min<int64_t>(std::llround(seconds * rate), kMaxVideoFrames));
    }

    AVRational sar = av_guess_sample_aspect_ratio(ctx, st, nullptr);
    // 1440×1080 with no stated aspect is shown at 16:9.
    if ((sar.num <= 0 || sar.den <= 0) && m_info.width == 1440 && m_info.height == 1080)
        m_info.aspectKind = 2;
    else
        m_info.aspectKind = AspectKind(sar, m_info.width, m_info.height);
}

void TFFmpegVideoSource::SetUnknownDuration(double ms) {
    // Only fills in a missing count: a count from the file wins, and a non-positive, NaN or
    // infinite length is ignored. For example, 10000 ms at 29.97 fps gives llround(299.7) = 300
    // frames.
    if (m_info.frameCount > 0 || !(ms > 0) || !std::isfinite(ms)) return;
    m_durationMs = std::min(ms, double(kMaxVideoFrames) * 1000.0);
    m_info.frameCount = int32_t(std::min<int64_t>(std::llround(ms / 1000.0 * m_info.frameRate),
                                         int64_t(kMaxVideoFrames)));
}

void TFFmpegVideoSource::DetectInterlace() {
    // AVI and Matroska clips are taken as progressive; the others tell it in their first frames.
    const bool ask = m_kind != TContainerKind::kAvi && m_kind != TContainerKind::kMatroska;
    // Starts from the beginning so that the first frame's index becomes m_firstIndex, which
    // GoToFrame uses to send early targets through a seek to 0.
    SeekBefore(0);
    // Up to three frames for containers that carry the flag, one otherwise. Either way the first
    // decode gives the picture that Open requires.
    for (int i = 0; i < (ask ? 3 : 1); ++i) {
        const int32_t idx = DecodeNext();
        if (idx < 0) break;
        if (i == 0) m_firstIndex = idx;
        // m_frame still holds the returned frame, because DecodeNext returns before unreferencing
        // it.
        if (ask && m_frame->interlaced_frame) {
            m_info.interlaced = true;
            m_info.topFieldFirst = m_frame->top_field_first != 0;
            break;
        }
    }
}

// Index is (ticks · time base − start) · rate, rounded to nearest. For example, pts 3600 in a
// 1/90000 base at 25 fps gives 0.04 s and index 1.
int32_t TFFmpegVideoSource::IndexOf(const AVFrame* frame) const {
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = frame->pts;
    if (ts == AV_NOPTS_VALUE) return -1;
    const double t = double(ts) * m_timeBase - m_startSeconds;
    const double idx = std::nearbyint(t * m_info.frameRate);
    // Times before the start and NaN both give 0. Indexes above kMaxVideoFrames are capped.
    if (!(idx >= 0)) return 0;
    return idx > double(kMaxVideoFrames) ? kMaxVideoFrames : int32_t(idx);
}

// Takes one of two paths. An exact-size, limited-range yuv420p frame is copied row by row;
// anything else goes through swscale into the same packed planes.
bool TFFmpegVideoSource::StorePicture(const AVFrame* f) {
    const int32_t w = m_info.width;
    const int32_t h = m_info.height;
    const int32_t cw = (w + 1) / 2;
    const int32_t ch = (h + 1) / 2;
    // The frame's own size is checked because it may differ from the opening size, which the
    // planes keep.
    if (f->width <= 0 || f->height <= 0 || f->width > kMaxVideoSide || f->height > kMaxVideoSide)
        return false;
    const bool full = FullRange(f);
    // The copy takes w or cw bytes per row and skips the linesize padding of the source.
    if (f->format == AV_PIX_FMT_YUV420P && !full && f->width == w && f->height == h) {
        const int32_t widths[3] = {w, cw, cw};
        const int32_t heights[3] = {h, ch, ch};
        for (int p = 0; p < 3; ++p) {
            if (!f->data[p]) return false;
            for (int32_t y = 0; y < heights[p]; ++y)
                std::memcpy(m_planes[p].data() + size_t(y) * widths[p],
                            f->data[p] + ptrdiff_t(y) * f->linesize[p], size_t(widths[p]));
        }
        return true;
    }
    // Other layouts, depths, ranges and sizes: scaled into limited-range 4:2:0 at the clip's size.
    m_sws = sws_getCachedContext(m_sws, f->width, f->height, AVPixelFormat(f->format), w, h,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    // BT.601 on both sides. Only the source range varies and the output range is always limited
    // (0). Brightness is 0, and contrast and saturation are 1.0 in 16.16 fixed point.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(m_sws, coefficients, full ? 1 : 0, coefficients, 0, 0, 1 << 16,
                             1 << 16);
    uint8_t* dst[4] = {m_planes[0].data(), m_planes[1].data(), m_planes[2].data(), nullptr};
    const int dstStrides[4] = {w, cw, cw, 0};
    return sws_scale(m_sws, f->data, f->linesize, 0, f->height, dst, dstStrides) > 0;
}

// Loops receive → read → send until a frame is stored. Each packet read and each broken or
// unstorable frame counts toward kMaxPacketsPerFrame; skipped pre-key frames do not.
int32_t TFFmpegVideoSource::DecodeNext() {
    AVFormatContext* ctx = m_input.Context();
    for (int reads = 0; reads < kMaxPacketsPerFrame;) {
        const int r = avcodec_receive_frame(m_dec, m_frame);
        if (r == 0) {
            ++m_decoded;
            // After a seek, frames before the first key frame miss their references.
            if (m_afterSeek && !m_frame->key_frame && m_skippedAfterSeek < kMaxSkippedAfterSeek) {
                ++m_skippedAfterSeek;
                continue;
            }
            m_afterSeek = false;
            m_skippedAfterSeek = 0;
            int32_t idx = IndexOf(m_frame);
            // A frame without a time stamp follows the last index, or gets 0 right after a seek,
            // since SeekBefore resets m_lastIndex.
            if (idx < 0) idx = m_lastIndex >= 0 ? m_lastIndex + 1 : 0;
            const bool stored = StorePicture(m_frame);
            int32_t next = idx + 1;
            // In timestamp mode a frame spans up to its end time. For example, at rate 1000 a
            // frame at 1.000 s lasting 0.040 s covers indexes 1000 to 1039, so next is 1040.
            if (m_timestampMode && m_frame->pkt_duration > 0) {
                const double end = double(m_frame->best_effort_timestamp + m_frame->pkt_duration) *
                                   m_timeBase - m_startSeconds;
                next = std::max(next, int32_t(std::min(std::nearbyint(end * m_info.frameRate),
                                                       double(kMaxVideoFrames))));
            }
            // An unstorable frame leaves the previous picture, span and index in place.
            if (!stored) {
                av_frame_unref(m_frame);
                ++reads;
                continue;
            }
            m_spanFirst = idx;
            m_spanNext = next;
            m_lastIndex = idx;
            m_current = idx;
            m_havePicture = true;
            // The frame's flags stay readable until the next decode (interlace detection).
            return idx;
        }
        if (r == AVERROR_EOF) {
            m_drained = true;
            return -1;
        }
        if (r != AVERROR(EAGAIN)) {
            ++reads;  // a broken frame: try the next one
            continue;
        }
        // Once the demuxer has ended, no packet can be fed, so another EAGAIN ends the request.
        if (m_demuxEnded) return -1;
        const int rr = av_read_frame(ctx, m_packet);
        ++reads;
        if (rr < 0) {
            m_demuxEnded = true;
            avcodec_send_packet(m_dec, nullptr);  // drains the frames the decoder still holds
            continue;
        }
        // Packets of other streams are released unsent.
        if (m_packet->stream_index == m_streamIndex) avcodec_send_packet(m_dec, m_packet);
        av_packet_unref(m_packet);
    }
    return -1;
}

// Aims 0.4 frame into n. For example, n = 10 at 25 fps with a 1/1000 base gives 10.4/25 = 0.416 s,
// which is 416 ticks after the start. It then seeks backward to the key frame at or before that
// time.
bool TFFmpegVideoSource::SeekBefore(int32_t n) {
    AVFormatContext* ctx = m_input.Context();
    AVStream* st = ctx->streams[m_streamIndex];
    int64_t first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // A little into frame n, so that rounded time stamps still find the key frame at n.
    const double seconds = (double(n) + 0.4) / m_info.frameRate;
    const int64_t ts = n == 0 ? first : first + int64_t(std::floor(seconds / m_timeBase));
    int r = -1;
    // Program and transport streams have no index: a time seek to their first frame may land a
    // group later, the byte position 0 never does.
    const bool byteStart = m_kind == TContainerKind::kMpeg || m_kind == TContainerKind::kMpegTs;
    if (n == 0 && byteStart) r = av_seek_frame(ctx, -1, 0, AVSEEK_FLAG_BYTE);
    if (r < 0) r = av_seek_frame(ctx, m_streamIndex, ts, AVSEEK_FLAG_BACKWARD);
    // For frame 0, byte position 0 is the last resort on any container.
    if (r < 0 && n == 0) r = av_seek_frame(ctx, -1, 0, AVSEEK_FLAG_BYTE);
    // Flushing drops frames decoded before the seek. The flags reset so that DecodeNext reads
    // packets again and waits for a key frame.
    avcodec_flush_buffers(m_dec);
    m_demuxEnded = false;
    m_drained = false;
    m_lastIndex = -1;
    m_afterSeek = true;
    m_skippedAfterSeek = 0;
    return r >= 0;
}

// Stops after `limit` decodes even if n is not reached. Returns whether any picture exists, not
// whether n was reached.
bool TFFmpegVideoSource::DecodeForwardTo(int32_t n, int32_t limit) {
    for (int32_t i = 0; i < limit && m_current < n; ++i)
        if (DecodeNext() < 0) break;
    return m_havePicture;
}

bool TFFmpegVideoSource::GoToFrameByTime(int32_t n) {
    // A target inside the shown frame's span needs no decode; the span's end is one decode away.
    if (m_havePicture && n >= m_spanFirst && n < m_spanNext) return true;
    if (m_havePicture && n == m_spanNext) return DecodeNext() >= 0;
    SeekBefore(n);
    // Otherwise seeks and decodes until a frame's span passes n, giving up after 10000 decodes.
    for (int i = 0; i < 10000; ++i) {
        if (DecodeNext() < 0) return false;
        if (m_spanNext > n) return true;
    }
    return false;
}

bool TFFmpegVideoSource::GoToFrame(int32_t n) {
    if (!m_dec) return false;
    n = std::max(n, 0);
    // With a known count the target is clamped to [0, frameCount − 1].
    if (m_info.frameCount > 0) n = std::min(n, m_info.frameCount - 1);
    if (m_timestampMode) return GoToFrameByTime(n);
    if (m_havePicture && n == m_current) return true;

    // The first frame, and frames a stream claims to start after: from the start.
    if (n == 0 || n <= m_firstIndex) {
        SeekBefore(0);
        const int32_t idx = DecodeNext();
        if (idx < 0) return false;
        m_firstIndex = idx;
        return true;
    }
    // Near ahead: decoding on is cheaper than a seek.
    if (m_havePicture && m_current >= 0 && n > m_current && n - m_current < kDecodeAheadLimit) {
        const int32_t before = m_current;
        const int64_t decodedBefore = m_decoded;
        DecodeForwardTo(n, n - before + kDecodeAheadLimit);
        return m_decoded > decodedBefore;
    }
    // Seek to a key frame not after n, stepping back when the seek lands after it.
    int32_t idx = -1;
    // Seeks to max(n − 20k, 0) for k = 0, 1, ... until a landing at or before n. For example, n =
    // 50 tries 50, 30, 10, then 0 and stops.
    for (int tryIndex = 0; tryIndex < kSeekTries; ++tryIndex) {
        const int32_t target = std::max(n - tryIndex * kSeekStride, 0);
        SeekBefore(target);
        idx = DecodeNext();
        if (idx >= 0 && idx <= n) break;
        if (target == 0) break;
    }
    if (idx < 0) return false;
    // A landing more than 400 frames from n means the stepping ran out. m_current is then set to n
    // although the picture is only near it.
    if (std::abs(int64_t(n) - idx) > kFarAway) {
        // No usable key frame near: take what a plain seek to n gives after a few frames.
        SeekBefore(n);
        for (int32_t i = 0; i < std::min(n, kDecodeAheadLimit); ++i)
            if (DecodeNext() < 0) break;
        m_current = n;
        return true;
    }
    // Decodes from the landing up to n, with 30 frames of slack.
    DecodeForwardTo(n, n - idx + kDecodeAheadLimit);
    return true;
}

}  // namespace vix
