/*
 * Turns drawn pictures and mixed sound into one encoded file through FFmpeg. Open picks the video
 * and audio encoders, then sets up the muxer, both codec contexts, the converters and the file,
 * writes the header and only then starts a thread running Loop. The producer's PushFrame and
 * PushSound queue jobs under m_lock. Loop takes them in push order and passes pictures to
 * TState::Picture (libswscale to 4:2:0) and sound to TState::Sound (libswresample into a FIFO cut
 * into encoder-sized frames); both end in Send, which writes every packet out. Finish sets
 * m_finishing, Loop empties the queue and calls TState::Close, and the first failure is kept in
 * m_failure and returned.
 */
#include "video/encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/strings.h"

namespace vix {

namespace {

// Turns an FFmpeg error code into its text for the messages in this file.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// HasEncoder is used only to list alternatives in error messages; it does not choose an encoder.
bool HasEncoder(const std::string& name) { return avcodec_find_encoder_by_name(name.c_str()) != nullptr; }

// The encoders a container may hold instead, first the usual ones.
std::vector<std::string> VideoChoices(const std::string& container) {
    // webm gets VP9, VP8 and AV1 encoders; any other container gets H.264, H.265, VP9 and MPEG-4,
    // with the usual one first.
    if (container == "webm") return {"libvpx-vp9", "libvpx", "libaom-av1"};
    return {"libx264", "libx265", "libvpx-vp9", "mpeg4"};
}
std::vector<std::string> AudioChoices(const std::string& container) {
    if (container == "webm") return {"libopus", "libvorbis"};
    if (container == "mkv") return {"flac", "aac", "libopus"};
    return {"aac", "libmp3lame"};
}

// "mp4" and "webm" are libavformat muxer names as they stand, while Matroska's muxer is called
// "matroska". The returned pointer points into container's buffer, so it is valid only while that
// string lives; in Open it is a local that outlives the call.
const char* MuxerName(const std::string& container) {
    return container == "mkv" ? "matroska" : container.c_str();
}

}  // namespace

// The extension counts only when the last dot comes after the last slash: "out/clip.MKV" gives
// "mkv", "out.d/clip" gives empty because its dot lies before the slash, and "a.avi" gives empty
// because only three containers are known.
std::string ContainerOfPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    const std::string ext = AsciiLower(path.substr(dot + 1));
    if (ext == "mp4" || ext == "mkv" || ext == "webm") return ext;
    return {};
}

// Each default is the first entry of the container's VideoChoices list, so an error message lists
// it first when this FFmpeg has it.
std::string DefaultVideoCodec(const std::string& container) {
    return container == "webm" ? "libvpx-vp9" : "libx264";
}

// Likewise the first entry of AudioChoices for each container.
std::string DefaultAudioCodec(const std::string& container) {
    if (container == "webm") return "libopus";
    if (container == "mkv") return "flac";
    return "aac";
}

// Keeps the order of names: {"libx264", "libx265", "mpeg4"} with only libx264 and mpeg4 built in
// gives "libx264, mpeg4"; when none is found the text is "none".
std::string AvailableEncoders(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& n : names)
        if (HasEncoder(n)) list += (list.empty() ? "" : ", ") + n;
    return list.empty() ? "none" : list;
}

// ---------------------------------------------------------------------------------------------

struct TVideoEncoder::TState {
    // Runs after Close and also after an Open that stopped partway, so members may still be null.
    // pb is closed before the context holding it is freed; after Close, avio_closep has already
    // set it to null, so the file is closed only once.
    ~TState() {
        if (fmt && fmt->pb) avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
    }

    // Sends a frame (none: the end) and writes every packet that comes out.
    std::string Send(AVCodecContext* c, AVStream* st, AVFrame* f) {
        // A null frame starts draining. AVERROR_EOF from the send means the encoder was already
        // drained, which is not a failure here.
        int r = avcodec_send_frame(c, f);
        if (r < 0 && r != AVERROR_EOF) return std::string("the ") + c->codec->name + " encoder failed: " + AvError(r);
        for (;;) {
            // Each pass takes one packet. EAGAIN means the encoder wants more input and EOF means
            // a drain is complete; both end the call without error.
            r = avcodec_receive_packet(c, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
            if (r < 0) return std::string("the ") + c->codec->name + " encoder failed: " + AvError(r);
            // Packets carry times in the codec's time base (1/fps or 1/rate). They are rescaled to
            // the stream's time base, which avformat_write_header may have changed.
            av_packet_rescale_ts(packet, c->time_base, st->time_base);
            packet->stream_index = st->index;
            r = av_interleaved_write_frame(fmt, packet);
            // The interleaved write can succeed while the buffered I/O has already hit an error,
            // so the I/O context's error is also checked. A write error then stops encoding here
            // instead of showing up only at Close.
            if (r >= 0 && fmt->pb && fmt->pb->error < 0) r = fmt->pb->error;
            if (r < 0) return "cannot write " + path + ": " + AvError(r);
        }
    }

    std::string Picture(const TBitmap& frame) {
        // sws was set up for BGRA at exactly width × height, so any other size or pixel depth is
        // refused instead of being scaled.
        if (frame.Width() != width || frame.Height() != height || frame.BytesPerPixel() != 4 ||
            !frame.RowAddress(0))
            return "a drawn frame does not fit the encoder";
        // The encoder may still hold a reference to the previous picture's buffers; this copies
        // them out first so the new picture is not written over data still in use.
        int r = av_frame_make_writable(picture);
        if (r < 0) return "no memory for a frame: " + AvError(r);
        const uint8_t* rows[1] = {frame.RowAddress(0)};
        // The stride is measured between the first two rows, so padded rows work. A one-row bitmap
        // has no second row, so width × 4 is used.
        int strides[1] = {height > 1 ? int(frame.RowAddress(1) - frame.RowAddress(0)) : width * 4};
        sws_scale(sws, rows, strides, 0, height, picture->data, picture->linesize);
        // Pictures are numbered 0, 1, 2… in time base fpsDen/fpsNum, so at 30000/1001 fps frame n
        // shows at n × 1001/30000 s.
        picture->pts = nextPicture++;
        return Send(video, videoStream, picture);
    }

    // Encodes whole frames from the FIFO; `last` also the rest (padded when the codec needs it).
    std::string DrainSound(bool last) {
        // Encoders with either capability accept a short last frame. Any other encoder needs
        // exactly soundFrame samples, so its remainder is padded with silence.
        const bool variable = audio->codec->capabilities &
                              (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
        // Without `last`, only full frames leave the FIFO and the remainder waits for more sound.
        // With `last`, a final partial frame follows.
        while (av_audio_fifo_size(fifo) >= soundFrame || (last && av_audio_fifo_size(fifo) > 0)) {
            // Reset on every pass because a short final frame may have lowered it; make_writable
            // sizes any new buffer from nb_samples.
            sound->nb_samples = soundFrame;
            int r = av_frame_make_writable(sound);
            if (r < 0) return "no memory for sound: " + AvError(r);
            const int take = std::min(av_audio_fifo_size(fifo), soundFrame);
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), take);
            // With soundFrame 1024 and 300 samples left at the end, a variable-size encoder gets a
            // 300-sample frame. Any other encoder gets those 300 samples followed by 724 of
            // silence on both channels.
            if (take < soundFrame) {
                if (variable)
                    sound->nb_samples = take;
                else
                    av_samples_set_silence(sound->data, take, soundFrame - take, 2, audio->sample_fmt);
            }
            // pts counts samples in time base 1/sample_rate. It advances by nb_samples, so the
            // padding of a fixed-size last frame is included.
            sound->pts = nextSample;
            nextSample += sound->nb_samples;
            if (std::string e = Send(audio, audioStream, sound); !e.empty()) return e;
        }
        return {};
    }

    // Interleaved 16-bit stereo at the input rate; none: the resampler's tail.
    std::string Sound(const int16_t* frames, int count) {
        // The output room is the resampler's own bound for count input samples plus 32 spare, so
        // one convert has space for all it produces.
        const int room = swr_get_out_samples(swr, count) + 32;
        uint8_t** out = nullptr;
        int r = av_samples_alloc_array_and_samples(&out, nullptr, 2, room, audio->sample_fmt, 0);
        if (r < 0) return "no memory for sound: " + AvError(r);
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(frames)};
        // A null input with count 0 makes swr_convert flush the samples it held back. Close uses
        // this for the tail.
        const int got = swr_convert(swr, out, room, frames ? in : nullptr, frames ? count : 0);
        // The FIFO takes whatever count the resampler gave, in a.sample_fmt. DrainSound then cuts
        // it into encoder-sized frames.
        if (got > 0) av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), got);
        // The array form allocates one block for all channels in out[0] plus the pointer array
        // itself, so both are freed, and this happens before the error check so a failure does not
        // leak them.
        av_freep(&out[0]);
        av_freep(&out);
        if (got < 0) return "the resampler failed: " + AvError(got);
        return DrainSound(false);
    }

    // Flushes both encoders, writes the trailer, closes the file.
    std::string Close() {
        // Every step runs even after an earlier one failed, so the file is finished as far as
        // possible; only the first message is kept.
        std::string first;
        auto keep = [&](std::string e) {
            if (first.empty()) first = std::move(e);
        };
        if (headerWritten) {
            // Order matters: the resampler's tail goes into the FIFO, the FIFO's partial frame is
            // then encoded, and only then is the audio encoder drained. Reversing this would lose
            // the last samples.
            keep(Sound(nullptr, 0));
            keep(DrainSound(true));
            keep(Send(video, videoStream, nullptr));
            keep(Send(audio, audioStream, nullptr));
            const int r = av_write_trailer(fmt);
            if (r < 0) keep("cannot finish " + path + ": " + AvError(r));
        }
        // The flush brings out any buffered write error before closing. avio_closep also sets pb
        // to null, so the destructor does not close it again.
        if (fmt && fmt->pb) {
            avio_flush(fmt->pb);
            if (fmt->pb->error < 0) keep("cannot write " + path + ": " + AvError(fmt->pb->error));
            const int r = avio_closep(&fmt->pb);
            if (r < 0) keep("cannot close " + path + ": " + AvError(r));
        }
        return first;
    }

    // Used only in messages and the log.
    std::string path;
    int width = 0, height = 0;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // Samples per audio frame sent to the encoder. It is 1024 unless Open takes a fixed-size
    // encoder's frame_size.
    int soundFrame = 1024;
    // Next presentation times: in frames for video, in samples for audio.
    int64_t nextPicture = 0;
    int64_t nextSample = 0;
    // Set by Open once the header is out; Close flushes the encoders and writes a trailer only
    // then.
    bool headerWritten = false;
    std::string videoName, audioName;
};

TVideoEncoder::TVideoEncoder() = default;

OwnPtr<TVideoEncoder> TVideoEncoder::Open(const TEncoderSettings& settings, std::string& error,
                                          TOpenError& kind) {
    // kind stays kOther for every failure except a missing or unfit encoder, and becomes kNone
    // only on success.
    kind = TOpenError::kOther;
    // The encoders' chatter (settings, statistics) is not for the user's terminal.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    // Each early return drops self, and the TState destructor frees whatever had been made up to
    // that point. The thread is started only at the very end.
    OwnPtr<TVideoEncoder> self(new TVideoEncoder);
    self->m_state = std::make_unique<TState>();
    TState& s = *self->m_state;
    s.path = settings.path;
    s.width = settings.width;
    s.height = settings.height;

    const std::string container = settings.container;
    // Only the video encoder can be chosen; audio always uses the container's default.
    const std::string videoName = settings.videoCodec.empty() ? DefaultVideoCodec(container) : settings.videoCodec;
    const std::string audioName = DefaultAudioCodec(container);
    const AVCodec* vc = avcodec_find_encoder_by_name(videoName.c_str());
    // An audio or other encoder can carry the given name, so its media type is checked too.
    if (!vc || vc->type != AVMEDIA_TYPE_VIDEO) {
        error = "this FFmpeg has no video encoder \"" + videoName + "\"; encoders for ." + container +
                " here: " + AvailableEncoders(VideoChoices(container)) + " (give one with -codec)";
        kind = TOpenError::kNoEncoder;
        return nullptr;
    }
    const AVCodec* ac = avcodec_find_encoder_by_name(audioName.c_str());
    if (!ac) {
        error = "this FFmpeg has no audio encoder \"" + audioName + "\" for ." + container +
                "; audio encoders it has for it: " + AvailableEncoders(AudioChoices(container)) +
                " (write .mkv or .mp4 instead)";
        kind = TOpenError::kNoEncoder;
        return nullptr;
    }
    int r = avformat_alloc_output_context2(&s.fmt, nullptr, MuxerName(container), s.path.c_str());
    if (r < 0 || !s.fmt) {
        error = "cannot make a ." + container + " file: " + AvError(r);
        return nullptr;
    }
    // Only an answer of 1 counts as fit, so "unknown" is refused too. For example, libx264 for
    // .webm fails here before any encoder starts.
    if (avformat_query_codec(s.fmt->oformat, vc->id, FF_COMPLIANCE_NORMAL) != 1) {
        error = "a ." + container + " file cannot hold " + videoName + " video; encoders for it here: " +
                AvailableEncoders(VideoChoices(container));
        kind = TOpenError::kNoEncoder;
        return nullptr;
    }
    // When the muxer asks for global headers, both encoders get the flag so their codec headers go
    // into extradata.
    const bool globalHeader = s.fmt->oformat->flags & AVFMT_GLOBALHEADER;

    // The picture.
    s.video = avcodec_alloc_context3(vc);
    AVCodecContext& v = *s.video;
    v.width = settings.width;
    v.height = settings.height;
    // The time base is one frame: at 30000/1001 fps it is 1001/30000, and each pts step is one
    // picture.
    v.time_base = AVRational{settings.fpsDen, settings.fpsNum};
    v.framerate = AVRational{settings.fpsNum, settings.fpsDen};
    v.sample_aspect_ratio = AVRational{1, 1};
    v.pix_fmt = AV_PIX_FMT_YUV420P;
    // The drawer's RGB becomes limited-range BT.601, and the file says so.
    v.color_range = AVCOL_RANGE_MPEG;
    v.colorspace = AVCOL_SPC_SMPTE170M;
    v.color_primaries = AVCOL_PRI_SMPTE170M;
    v.color_trc = AVCOL_TRC_SMPTE170M;
    if (globalHeader) v.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    const std::string name = vc->name;
    // crf defaults to 20 for x264/x265 and to 31 for the VPx/AV1 encoders. Other encoders get a
    // fixed quantizer only when a quality is given, as lambda = FF_QP2LAMBDA × quality.
    if (name == "libx264" || name == "libx265") {
        av_dict_set(&options, "preset", "medium", 0);
        av_dict_set_int(&options, "crf", settings.quality >= 0 ? settings.quality : 20, 0);
    } else if (name == "libvpx-vp9" || name == "libvpx" || name == "libaom-av1") {
        // Constant quality needs the bit rate off; the default deadline is far too slow.
        v.bit_rate = 0;
        av_dict_set_int(&options, "crf", settings.quality >= 0 ? settings.quality : 31, 0);
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used", "4", 0);
        av_dict_set(&options, "row-mt", "1", 0);
    } else if (settings.quality >= 0) {
        v.flags |= AV_CODEC_FLAG_QSCALE;
        v.global_quality = FF_QP2LAMBDA * settings.quality;
    }
    // avcodec_open2 leaves the options it did not use in the dictionary; the dictionary is freed
    // either way.
    r = avcodec_open2(s.video, vc, &options);
    av_dict_free(&options);
    if (r < 0) {
        error = "cannot start the " + name + " encoder: " + AvError(r);
        return nullptr;
    }

    // The sound.
    s.audio = avcodec_alloc_context3(ac);
    AVCodecContext& a = *s.audio;
    // The encoder's first listed sample format is taken, planar or packed. The resampler, FIFO and
    // sound frame below follow it.
    a.sample_fmt = ac->sample_fmts ? ac->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    a.sample_rate = settings.sampleRate;
    // Rate choice: the pushed rate if the encoder lists it, else 48000 if listed, else the first
    // listed rate. A list {48000, 24000} with 44100 pushed gives 48000; a list {32000, 22050}
    // gives 32000.
    if (ac->supported_samplerates) {
        int pick = ac->supported_samplerates[0];
        for (const int* p = ac->supported_samplerates; *p; ++p)
            if (*p == settings.sampleRate) pick = *p;
        if (pick != settings.sampleRate)
            for (const int* p = ac->supported_samplerates; *p; ++p)
                if (*p == 48000) pick = *p;
        a.sample_rate = pick;
    }
    av_channel_layout_default(&a.ch_layout, 2);
    // One tick per sample, which DrainSound's pts counting relies on.
    a.time_base = AVRational{1, a.sample_rate};
    if (audioName == "aac") a.bit_rate = 192000;
    if (audioName == "libopus") a.bit_rate = 128000;
    if (globalHeader) a.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(s.audio, ac, nullptr);
    if (r < 0) {
        error = "cannot start the " + audioName + " encoder: " + AvError(r);
        return nullptr;
    }
    // frame_size is known only after opening; variable-size encoders keep 1024.
    if (a.frame_size > 0 && !(ac->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) s.soundFrame = a.frame_size;

    // Video is made first, so it is stream 0 and audio is stream 1.
    s.videoStream = avformat_new_stream(s.fmt, nullptr);
    s.audioStream = avformat_new_stream(s.fmt, nullptr);
    if (!s.videoStream || !s.audioStream ||
        avcodec_parameters_from_context(s.videoStream->codecpar, s.video) < 0 ||
        avcodec_parameters_from_context(s.audioStream->codecpar, s.audio) < 0) {
        error = "cannot describe the streams";
        return nullptr;
    }
    // Only a request: avformat_write_header may replace these time bases, and Send rescales every
    // packet to whatever they end up as.
    s.videoStream->time_base = v.time_base;
    s.videoStream->avg_frame_rate = v.framerate;
    s.audioStream->time_base = a.time_base;

    // Converters and frames.
    s.sws = sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height, v.pix_fmt,
                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    // Converts the pushed 16-bit stereo at settings.sampleRate to the encoder's format, layout and
    // chosen rate. From 44100 to 48000 Hz, 1000 input samples become about 1088.
    r = swr_alloc_set_opts2(&s.swr, &a.ch_layout, a.sample_fmt, a.sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                            settings.sampleRate, 0, nullptr);
    if (r >= 0) r = swr_init(s.swr);
    // Starts at four encoder frames or 8192 samples, whichever is more; av_audio_fifo_write
    // enlarges it when more arrives.
    s.fifo = av_audio_fifo_alloc(a.sample_fmt, 2, std::max(s.soundFrame * 4, 8192));
    s.picture = av_frame_alloc();
    s.sound = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.sws || r < 0 || !s.fifo || !s.picture || !s.sound || !s.packet) {
        error = "cannot set up the converters";
        return nullptr;
    }
    // The source range 1 is full-range RGB and the destination range 0 is limited-range YUV, both
    // using BT.601 coefficients. Brightness 0 and contrast and saturation 1 << 16 (1.0 in 16.16)
    // otherwise leave the picture unchanged.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(s.sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    s.picture->format = v.pix_fmt;
    s.picture->width = s.width;
    s.picture->height = s.height;
    s.sound->format = a.sample_fmt;
    av_channel_layout_copy(&s.sound->ch_layout, &a.ch_layout);
    s.sound->sample_rate = a.sample_rate;
    s.sound->nb_samples = s.soundFrame;
    // The buffers are sized from the format, size and nb_samples set just above, which is why
    // those come first.
    if (av_frame_get_buffer(s.picture, 0) < 0 || av_frame_get_buffer(s.sound, 0) < 0) {
        error = "no memory for the frames";
        return nullptr;
    }

    // The file.
    r = avio_open(&s.fmt->pb, s.path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        error = "cannot write " + s.path + ": " + AvError(r);
        return nullptr;
    }
    r = avformat_write_header(s.fmt, nullptr);
    if (r < 0) {
        error = "cannot write " + s.path + ": " + AvError(r);
        return nullptr;
    }
    s.headerWritten = true;
    s.videoName = name;
    s.audioName = audioName;
    kind = TOpenError::kNone;
    LogWrite("Export: " + s.path + " " + std::to_string(s.width) + "x" + std::to_string(s.height) + " " +
             name + " + " + audioName + " at " + std::to_string(a.sample_rate) + " Hz");
    // The thread gets a raw pointer. The destructor joins it through Finish before m_state is
    // destroyed, so the pointer stays valid for the thread's whole life.
    self->m_thread = std::thread([p = self.get()] { p->Loop(); });
    return self;
}

// A joinable thread means Finish has not run. An encoder dropped without Finish still gets a
// finished file, and any failure only goes to the log.
TVideoEncoder::~TVideoEncoder() {
    if (m_thread.joinable()) {
        const std::string failure = Finish();
        if (!failure.empty()) LogWrite("Export: " + failure);
    }
}

void TVideoEncoder::PushFrame(OwnPtr<TBitmap> frame) {
    std::unique_lock lock(m_lock);
    // A failure also ends the wait, so the producer is not stuck behind a loop that no longer
    // frees room.
    m_room.wait(lock, [this] { return !m_failure.empty() || m_framesHeld < kMaxFrames; });
    if (!m_failure.empty() || m_finishing) return;
    ++m_framesHeld;
    m_jobs.push_back(TJob{std::move(frame), {}});
    m_work.notify_one();
}

void TVideoEncoder::PushSound(std::vector<int16_t> frames) {
    // An empty vector's data() may be null, which Sound takes as the end of the sound and flushes
    // the resampler. Such a push is dropped instead.
    if (frames.empty()) return;
    // Sound never waits for room: only pictures count toward m_framesHeld.
    std::lock_guard lock(m_lock);
    if (!m_failure.empty() || m_finishing) return;
    m_jobs.push_back(TJob{nullptr, std::move(frames)});
    m_work.notify_one();
}

bool TVideoEncoder::Failed() const {
    std::lock_guard lock(m_lock);
    return !m_failure.empty();
}

int64_t TVideoEncoder::FramesEncoded() const {
    std::lock_guard lock(m_lock);
    return m_encoded;
}

const std::string& TVideoEncoder::VideoCodecName() const { return m_state->videoName; }
const std::string& TVideoEncoder::AudioCodecName() const { return m_state->audioName; }

// Jobs run outside the lock so the producer can keep pushing. After a failure, jobs are still
// taken but not encoded, so m_framesHeld drops and waiting producers wake.
void TVideoEncoder::Loop() {
    for (;;) {
        TJob job;
        bool failed;
        {
            std::unique_lock lock(m_lock);
            m_work.wait(lock, [this] { return !m_jobs.empty() || m_finishing; });
            // The loop ends only when finishing with an empty queue, so every job pushed before
            // Finish is handled first.
            if (m_jobs.empty()) break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            failed = !m_failure.empty();
        }
        std::string error;
        const bool picture = job.frame != nullptr;
        if (!failed) {
            if (picture)
                error = m_state->Picture(*job.frame);
            else
                error = m_state->Sound(job.sound.data(), int(job.sound.size() / 2));
        }
        // The bitmap is freed before m_framesHeld drops, so no more than kMaxFrames pictures are
        // in memory at once.
        job.frame = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (picture) --m_framesHeld;
            if (picture && !failed && error.empty()) ++m_encoded;
            if (!error.empty() && m_failure.empty()) m_failure = error;
        }
        m_room.notify_all();
    }
    // Close runs on this thread, after the last job, on the same contexts the jobs used.
    std::string error = m_state->Close();
    std::lock_guard lock(m_lock);
    if (!error.empty() && m_failure.empty()) m_failure = error;
    m_finished = true;
}

// A second call finds the thread already joined and only returns the kept failure.
std::string TVideoEncoder::Finish() {
    {
        std::lock_guard lock(m_lock);
        m_finishing = true;
    }
    m_work.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard lock(m_lock);
    return m_failure;
}

}  // namespace vix
