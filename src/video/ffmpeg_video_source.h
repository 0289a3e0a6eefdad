// A clip decoded through the media library (FFmpeg behind our own stream): opening with every
// check a show's untrusted file needs, frame indexes from presentation times, frame-accurate
// seeking, and conversion of any picture format to limited-range 4:2:0.
//
// Threads: one thread at a time (see TFrameSource); the FFmpeg contexts belong to this object
// only, so two sources never wait on each other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/media_library.h"
#include "video/frame_source.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vix {

class TFileAccessor;

// Caps checked before anything is allocated for a picture.
constexpr int32_t kMaxVideoSide = 8192;
constexpr int64_t kMaxVideoPixels = int64_t(1) << 25;
// Frame counts above this (about 4 days at 30 fps) are capped.
constexpr int32_t kMaxVideoFrames = 10000000;

// Container kinds that steer the seeking rules.
enum class TContainerKind { kOther, kAvi, kMatroska, kMov, kMpeg, kFlv, kMpegTs };

// The rate frames are counted at: the stream's own rate unless it misses one of the NTSC rates
// its average hits, or a loose container's average is more plausible. Above 100 frames are
// counted by time stamps (timestampMode); outside (0, 1000] or NaN it is 25 (defaulted).
struct TFrameRate {
    double rate = 25;  // frames per second
    bool timestampMode = false;
    bool defaulted = false;
};
TFrameRate PlayedFrameRate(double rate, double average, TContainerKind kind);

class TFFmpegVideoSource : public TFrameSource {
public:
    TFFmpegVideoSource();
    ~TFFmpegVideoSource() override;

    // A package entry by name, or with loadFromDisk the disk file beside the show (regular files
    // only). False with Failure() set when there is no clip to play.
    [[nodiscard]] bool Open(TFileAccessor& accessor, std::u16string_view name, bool loadFromDisk);
    // Takes the stream over; `hint` is the name's extension (".mp4"), used only as a guess.
    [[nodiscard]] bool Open(OwnPtr<TStream> stream, std::string_view hint);

    // Why the last Open failed, for the one log line ("no decoder for codec hevc", ...).
    const std::string& Failure() const { return m_failure; }
    // The video codec's name once a video stream was found.
    const std::string& CodecName() const { return m_codecName; }
    TContainerKind ContainerKind() const { return m_kind; }
    // The file's length (ms), 0 when unknown.
    double DurationMs() const { return m_durationMs; }
    // Sets the frame count from a length (ms) when the file did not tell it.
    void SetUnknownDuration(double ms);

    bool GoToFrame(int32_t n) override;
    int32_t CurrentFrame() const override { return m_current; }
    const TVideoPicture* Picture() const override { return m_havePicture ? &m_picture : nullptr; }

    // Frames decoded since opening (tests and benchmarks read how much work a seek took).
    int64_t DecodedFrames() const { return m_decoded; }

private:
    bool OpenInput(std::string_view hint);
    bool OpenDecoder();
    void ReadStreamInfo();
    void DetectInterlace();
    void Close();
    // Decodes the next frame into the picture; its index, or -1 when none came.
    int32_t DecodeNext();
    // Index of a decoded frame from its time stamp, -1 when it has none.
    int32_t IndexOf(const AVFrame* frame) const;
    bool StorePicture(const AVFrame* frame);
    // Seeks so that the next frame decoded is the key frame at or before frame n.
    bool SeekBefore(int32_t n);
    // Decodes until the current index reaches n (or the file ends, or `limit` frames).
    bool DecodeForwardTo(int32_t n, int32_t limit);
    bool GoToFrameByTime(int32_t n);

    OwnPtr<TStream> m_stream;
    TMediaInput m_input;
    AVCodecContext* m_dec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    int m_streamIndex = -1;
    std::string m_failure;
    std::string m_codecName;
    TContainerKind m_kind = TContainerKind::kOther;
    double m_durationMs = 0;
    // Time stamps: the stream's time base and its first time stamp, in seconds.
    double m_timeBase = 0;
    double m_startSeconds = 0;
    // Variable-rate files count frames by a fine clock; each decoded frame covers [first, next).
    bool m_timestampMode = false;
    int32_t m_spanFirst = -1;
    int32_t m_spanNext = -1;
    int32_t m_firstIndex = 0;  // index of the frame decoded after seeking to 0
    bool m_demuxEnded = false;  // the demuxer has no more packets; the decoder is being drained
    bool m_drained = false;     // the decoder gave its last frame
    bool m_afterSeek = false;   // no key frame decoded since the last seek
    int32_t m_skippedAfterSeek = 0;
    int32_t m_current = -1;
    int32_t m_lastIndex = -1;   // index of the last decoded frame, for frames without time stamps
    int64_t m_decoded = 0;

    std::vector<uint8_t> m_planes[3];
    TVideoPicture m_picture;
    bool m_havePicture = false;
};

}  // namespace vix
