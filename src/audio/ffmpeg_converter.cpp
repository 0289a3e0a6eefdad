// Sounds of the media library: FFmpeg demuxes and decodes, swresample makes 16-bit samples in
// the channel layout the converters share, our resampler makes the mixing format.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "audio/converter.h"
#include "audio/media_library.h"
#include "base/exceptions.h"
#include "base/strings.h"

namespace vix {

namespace {

// The converters take 1, 2 or 6 channels; anything else is mixed down to stereo.
int DecodedChannels(int sourceChannels) {
    return sourceChannels == 1 || sourceChannels == 6 ? sourceChannels : 2;
}

// A damaged file whose packets keep failing ends after this many in a row.
constexpr int kMaxBadPackets = 64;

enum class TNext : uint8_t { kFrame, kEnd, kError };

// Output frames beyond any real sound (about 6 years at 192 kHz): time stamps past them are junk.
constexpr int64_t kFarFrames = int64_t(1) << 45;

}  // namespace

struct TFFMpegConverter::TState {
    TMediaInput input;
    int streamIndex = -1;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The input swresample is set up for; a frame in another one rebuilds it.
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};
    AVChannelLayout outLayout{};
    int outChannels = 0;
    int outRate = 0;
    // For 6 channels: which channel of outLayout goes to each place of our order.
    std::array<int, 6> order{};
    std::vector<uint8_t> decoded;  // grows to the largest frame met
    std::vector<int16_t> ordered;
    bool fresh = true;  // nothing read since opening
    bool draining = false;
    int badPackets = 0;
    int64_t seekTarget = -1;  // output frame a seek asked for, until it is reached
    int64_t nextFrame = -1;   // output frame of the next decoded sample, -1 unknown
    // Time stamp of the first frame decoded from the start: output frame 0. Some decoders drop
    // their first frames (WMA's first two), so it can lie after the stream's start time.
    int64_t origin = 0;
    bool originKnown = false;
    // Output frames decoded and dropped before a seek's target: after a flush a decoder needs
    // a run-in (overlapped transforms, bit reservoirs) before its samples are right.
    int64_t preRoll = 0;

    ~TState() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        av_channel_layout_uninit(&swrLayout);
        av_channel_layout_uninit(&outLayout);
    }

    const AVStream* Stream() const { return input.Context()->streams[streamIndex]; }
    int64_t StartTime() const {
        const int64_t start = Stream()->start_time;
        return start != AV_NOPTS_VALUE ? start : 0;
    }

    // The next decoded frame into `frame`, reading and sending packets as the decoder asks.
    TNext Receive() {
        for (;;) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == 0) return TNext::kFrame;
            if (r == AVERROR_EOF) return TNext::kEnd;
            if (r != AVERROR(EAGAIN)) return TNext::kError;
            if (draining) return TNext::kEnd;
            if (av_read_frame(input.Context(), packet) < 0) {
                // The end of the file, or a cut in it: what the decoder holds still comes out.
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet);
                continue;
            }
            const int sent = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                if (++badPackets > kMaxBadPackets) return TNext::kEnd;
            } else {
                badPackets = 0;
            }
        }
    }

    // The first frame with samples decoded from the start sets the origin.
    void TakeOrigin() {
        originKnown = true;
        const int64_t pts = frame->best_effort_timestamp;
        origin = pts != AV_NOPTS_VALUE ? pts : StartTime();
    }

    // Decodes from the start up to the first frame with samples; `atStart` when nothing was read.
    void LearnOrigin(bool atStart) {
        originKnown = true;
        origin = StartTime();
        if (!atStart) {
            if (av_seek_frame(input.Context(), streamIndex, origin, AVSEEK_FLAG_BACKWARD) < 0) return;
            avcodec_flush_buffers(codec);
        }
        draining = false;
        badPackets = 0;
        while (Receive() == TNext::kFrame) {
            const bool samples = frame->nb_samples > 0;
            if (samples) TakeOrigin();
            av_frame_unref(frame);
            if (samples) return;
        }
    }

    // Output frame of a frame's time stamp, or `fallback` for a stamp too far off to count. A
    // time base coarser than a sample (ASF counts milliseconds) is put on the grid of whole
    // decoder frames from output frame 0.
    int64_t FrameAt(int64_t pts, int frameSamples, int64_t fallback) const {
        const AVRational tb = Stream()->time_base;
        int64_t since = 0;
        if (__builtin_sub_overflow(pts, origin, &since)) return fallback;
        const int64_t at = av_rescale_q(since, tb, AVRational{1, outRate});
        if (at < -kFarFrames || at > kFarFrames) return fallback;
        if (int64_t(tb.num) * outRate <= int64_t(tb.den) || frameSamples <= 0) return at;
        return std::llround(double(at) / frameSamples) * frameSamples;
    }
};

namespace {

// Places of our 6-channel order in `layout`; false when one is missing.
bool SixChannelOrder(const AVChannelLayout& layout, std::array<int, 6>& order) {
    auto find = [&](AVChannel a, AVChannel b) {
        const int i = av_channel_layout_index_from_channel(&layout, a);
        return i >= 0 ? i : av_channel_layout_index_from_channel(&layout, b);
    };
    order = {find(AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_LEFT),
             find(AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_CENTER),
             find(AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_RIGHT),
             find(AV_CHAN_BACK_LEFT, AV_CHAN_SIDE_LEFT),
             find(AV_CHAN_BACK_RIGHT, AV_CHAN_SIDE_RIGHT),
             find(AV_CHAN_LOW_FREQUENCY, AV_CHAN_LOW_FREQUENCY)};
    return std::all_of(order.begin(), order.end(), [](int i) { return i >= 0; });
}

// A frame or stream layout without channel names gets the usual one for its count.
void UsableLayout(const AVChannelLayout& in, AVChannelLayout& out) {
    if (in.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&in) == 0)
        av_channel_layout_default(&out, in.nb_channels);
    else
        av_channel_layout_copy(&out, &in);
}

}  // namespace

bool ProbeMediaLibrary(TStream& stream, const std::u16string& extension, int streamNumber,
                       TMediaInfo& info) {
    if (!SoundLibraries().mediaLibrary) return false;
    TMediaInput input;
    const std::string ext = ToUtf8(extension);
    if (!input.Open(stream, ext, MediaAllowListForSound(ext))) return false;
    const int index = input.AudioStream(streamNumber);
    if (index < 0) return false;
    const AVCodecParameters* par = input.Context()->streams[index]->codecpar;
    info = TMediaInfo{};
    info.kind = TMediaKind::kMediaLibrary;
    info.format = kMixingFormat;
    info.sourceFormat =
        PcmFormat16(uint16_t(DecodedChannels(par->ch_layout.nb_channels)), uint32_t(par->sample_rate));
    info.duration = input.DurationMs(index);
    info.dataSize = std::max<int64_t>(stream.Size(), 0);
    info.audioStream = streamNumber;
    info.extension = ext;
    return true;
}

TFFMpegConverter::TFFMpegConverter(TStream& stream) : TWavConverter(stream) {}

TFFMpegConverter::~TFFMpegConverter() = default;

bool TFFMpegConverter::Init(const TMediaInfo& info) {
    m_state = std::make_unique<TState>();
    TState& s = *m_state;
    if (!SoundLibraries().mediaLibrary) return false;
    if (!s.input.Open(m_stream, info.extension, MediaAllowListForSound(info.extension))) return false;
    s.streamIndex = s.input.AudioStream(info.audioStream);
    if (s.streamIndex < 0) return false;
    AVFormatContext* ctx = s.input.Context();
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (int(i) != s.streamIndex) ctx->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* st = ctx->streams[s.streamIndex];
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    s.codec = avcodec_alloc_context3(dec);
    if (!s.codec || avcodec_parameters_to_context(s.codec, st->codecpar) < 0) return false;
    s.codec->pkt_timebase = st->time_base;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "codec_whitelist", s.input.Codecs().c_str(), 0);
    const int opened = avcodec_open2(s.codec, dec, &opts);
    av_dict_free(&opts);
    if (opened < 0 || s.codec->sample_rate <= 0) return false;

    s.outRate = s.codec->sample_rate;
    s.outChannels = DecodedChannels(s.codec->ch_layout.nb_channels);
    if (s.outChannels == 6) {
        // Keep the source's own 5.1 (side or back) so swresample only converts samples.
        UsableLayout(s.codec->ch_layout, s.outLayout);
        if (!SixChannelOrder(s.outLayout, s.order)) {
            av_channel_layout_uninit(&s.outLayout);
            s.outLayout = AV_CHANNEL_LAYOUT_5POINT1;
            if (!SixChannelOrder(s.outLayout, s.order)) return false;
        }
    } else {
        av_channel_layout_default(&s.outLayout, s.outChannels);
    }
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame) return false;
    // The decoder's own run-in if it names one, else three of its frames, and never under 100 ms.
    const int frameSize = s.codec->frame_size > 0 ? s.codec->frame_size : 4096;
    s.preRoll = std::max({int64_t(st->codecpar->seek_preroll), int64_t(frameSize) * 3,
                          int64_t(s.outRate / 10)});

    TMediaInfo own = info;
    own.format = PcmFormat16(uint16_t(s.outChannels), uint32_t(s.outRate));
    own.sourceFormat = own.format;
    if (m_outFormat.channels == 0) SetOutputFormat(kMixingFormat);
    return TWavConverter::Init(own);
}

void TFFMpegConverter::Seek(double ms) {
    m_inBuf.Clear();
    m_outBuf.Clear();
    m_ended = false;
    m_dropPending = 0;
    if (m_resampler) m_resampler->Reset();
    m_position = std::max(ms, 0.0);
    TState& s = *m_state;
    s.draining = false;
    s.badPackets = 0;
    const int64_t target = ms > 0 ? int64_t(std::floor(ms * s.outRate / 1000.0)) : 0;
    if (s.fresh && target == 0) return;  // already at the start
    const bool atStart = s.fresh;
    s.fresh = false;
    if (!s.originKnown) s.LearnOrigin(atStart);
    s.draining = false;
    s.badPackets = 0;
    AVFormatContext* ctx = s.input.Context();
    const AVStream* st = s.Stream();
    // Packets come before the frames they give, so the earlier of start and origin is safe.
    const int64_t from = av_rescale_q(std::max<int64_t>(target - s.preRoll, 0),
                                      AVRational{1, s.outRate}, st->time_base);
    int64_t ts = 0;
    if (__builtin_add_overflow(std::min(s.StartTime(), s.origin), from, &ts)) ts = from;
    if (avformat_seek_file(ctx, s.streamIndex, INT64_MIN, ts, ts, 0) < 0 &&
        av_seek_frame(ctx, s.streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        m_ended = true;
        return;
    }
    avcodec_flush_buffers(s.codec);
    if (s.swr) swr_init(s.swr);  // forgets the samples it held back
    s.seekTarget = target;
    s.nextFrame = -1;
}

bool TFFMpegConverter::Convert(TLocalBuffer&) {
    TState& s = *m_state;
    s.fresh = false;
    switch (s.Receive()) {
        case TNext::kFrame: {
            if (!s.originKnown && s.frame->nb_samples > 0) s.TakeOrigin();
            const bool ok = DecodeFrame();
            av_frame_unref(s.frame);
            return ok;
        }
        case TNext::kEnd:
            m_ended = true;
            return true;
        case TNext::kError:
            break;
    }
    return false;
}

bool TFFMpegConverter::DecodeFrame() {
    TState& s = *m_state;
    AVFrame* f = s.frame;
    if (f->nb_samples <= 0 || f->sample_rate <= 0) return true;
    AVChannelLayout inLayout{};
    UsableLayout(f->ch_layout, inLayout);
    if (!s.swr || f->format != s.swrFormat || f->sample_rate != s.swrRate ||
        av_channel_layout_compare(&inLayout, &s.swrLayout) != 0) {
        swr_free(&s.swr);
        av_channel_layout_uninit(&s.swrLayout);
        av_channel_layout_copy(&s.swrLayout, &inLayout);
        s.swrFormat = f->format;
        s.swrRate = f->sample_rate;
        if (swr_alloc_set_opts2(&s.swr, &s.outLayout, AV_SAMPLE_FMT_S16, s.outRate, &inLayout,
                                AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
            swr_init(s.swr) < 0) {
            av_channel_layout_uninit(&inLayout);
            swr_free(&s.swr);
            return false;
        }
    }
    av_channel_layout_uninit(&inLayout);
    const int room = swr_get_out_samples(s.swr, f->nb_samples);
    if (room <= 0) return true;
    const size_t frameBytes = size_t(s.outChannels) * 2;
    s.decoded.resize(size_t(room) * frameBytes);
    uint8_t* out = s.decoded.data();
    const int got = swr_convert(s.swr, &out, room, const_cast<const uint8_t**>(f->extended_data),
                                f->nb_samples);
    if (got < 0) return false;
    const auto* samples = reinterpret_cast<const int16_t*>(s.decoded.data());
    if (s.outChannels == 6) {
        s.ordered.resize(size_t(got) * 6);
        for (int i = 0; i < got; ++i)
            for (int c = 0; c < 6; ++c) s.ordered[size_t(i) * 6 + c] = samples[i * 6 + s.order[c]];
        samples = s.ordered.data();
    }
    int64_t skip = 0;
    if (s.seekTarget >= 0) {
        // Seeks land a run-in before the target; the samples up to the target are dropped.
        if (s.nextFrame < 0) {
            const int64_t pts = f->best_effort_timestamp;
            s.nextFrame = pts != AV_NOPTS_VALUE ? s.FrameAt(pts, f->nb_samples, s.seekTarget)
                                                : s.seekTarget;
            if (s.nextFrame > s.seekTarget) m_position = double(s.nextFrame) * 1000.0 / s.outRate;
        }
        skip = std::clamp<int64_t>(s.seekTarget - s.nextFrame, 0, got);
        s.nextFrame += got;
        if (s.nextFrame >= s.seekTarget) s.seekTarget = -1;
    }
    if (got > skip)
        Emit(reinterpret_cast<const uint8_t*>(samples) + size_t(skip) * frameBytes,
             size_t(got - skip) * frameBytes);
    return true;
}

}  // namespace vix
