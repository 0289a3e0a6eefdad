// Writing a video file with FFmpeg's libraries: pictures of the software drawer (32-bit, blue in
// the low byte) through libswscale into 4:2:0, the mixer's 16-bit stereo through libswresample,
// each encoded and interleaved into the container the file name asks for.
//
// Threads: one producer calls PushFrame, PushSound, Failed and Finish; encoding and writing run
// on the encoder's own thread, in the order pushed. Memory: at most kMaxFrames pictures wait
// (the one being encoded included); PushFrame waits for room beyond that.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/object.h"
#include "imaging/bitmap.h"

namespace vix {

struct TEncoderSettings {
    std::string path;
    std::string container;   // "mp4", "mkv" or "webm"
    std::string videoCodec;  // an FFmpeg encoder name; empty: the container's own
    int32_t quality = -1;    // the constant-quality value (lower is better); -1: the codec's own
    int32_t width = 0;       // even
    int32_t height = 0;      // even
    int32_t fpsNum = 30;     // frames per second as a fraction
    int32_t fpsDen = 1;
    int32_t sampleRate = 44100;  // of the pushed sound
};

// The container of a file name's extension ("mp4", "mkv", "webm"); empty when unknown.
std::string ContainerOfPath(const std::string& path);
// The default video and audio encoders of a container.
std::string DefaultVideoCodec(const std::string& container);
std::string DefaultAudioCodec(const std::string& container);
// The encoders of `names` this FFmpeg has, comma-separated (for error messages).
std::string AvailableEncoders(const std::vector<std::string>& names);

class TVideoEncoder : public TCommonObject {
public:
    static constexpr size_t kMaxFrames = 8;

    // Why Open failed: a missing encoder (a usage error) or anything else.
    enum class TOpenError : uint8_t { kNone, kNoEncoder, kOther };

    // Creates the file and starts the thread; none with `error` set when it cannot.
    static OwnPtr<TVideoEncoder> Open(const TEncoderSettings& settings, std::string& error,
                                      TOpenError& kind);
    ~TVideoEncoder() override;

    // Producer. The next picture (settings' size); dropped once the encoder failed.
    void PushFrame(OwnPtr<TBitmap> frame);
    // Producer. Interleaved stereo frames that follow the sound pushed before.
    void PushSound(std::vector<int16_t> frames);
    bool Failed() const;
    // Producer. Encodes what waits, flushes the encoders, writes the trailer and closes the
    // file (also after a failure: what was written stays playable as far as it goes). Returns
    // the first failure, empty when none.
    std::string Finish();

    int64_t FramesEncoded() const;
    const std::string& VideoCodecName() const;
    const std::string& AudioCodecName() const;

    struct TState;  // FFmpeg's side

private:
    TVideoEncoder();
    struct TJob {
        OwnPtr<TBitmap> frame;
        std::vector<int16_t> sound;
    };
    void Loop();

    std::unique_ptr<TState> m_state;
    mutable std::mutex m_lock;
    std::condition_variable m_work, m_room;
    std::deque<TJob> m_jobs;
    size_t m_framesHeld = 0;  // pictures queued or being encoded
    int64_t m_encoded = 0;
    bool m_finishing = false;
    bool m_finished = false;
    std::string m_failure;
    std::thread m_thread;
};

}  // namespace vix
