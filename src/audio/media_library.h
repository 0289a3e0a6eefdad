// The one door to FFmpeg: a demuxer reading our own stream, limited to the formats and codecs a
// show's media can be, with no protocol and no way to open a second file or URL. The sound
// converter and the video frame source use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/stream.h"

struct AVFormatContext;
struct AVIOContext;
struct AVDictionary;

namespace vix {

// What the demuxer may be; the defaults are the sound formats and codecs of the media library.
struct TMediaAllowList {
    std::string formats;
    std::string codecs;
};
const TMediaAllowList& MediaSoundAllowList();
// A video clip's soundtrack: the sound list with the clip containers and the sound codecs clips
// carry (MP3, MP2, AC-3, PCM, ADPCM).
const TMediaAllowList& MediaSoundtrackAllowList();
// The list a sound named with `extension` (".avi", any case) is opened with: a video file's name
// gets the soundtrack list, every other name the sound list.
const TMediaAllowList& MediaAllowListForSound(std::string_view extension);
// The containers and video decoders a show's clips may use (decoder names, not codec ids).
const TMediaAllowList& MediaVideoAllowList();

// The two sound slots tests may mark absent to reach the fallbacks: the media library and the
// built-in Ogg slot. Both are present unless switched off.
struct TSoundLibraries {
    bool mediaLibrary = true;
    bool ogg = true;
};
TSoundLibraries SoundLibraries();
void SetSoundLibraries(const TSoundLibraries& libs);

// A demuxer over a stream the caller keeps alive for the input's life.
class TMediaInput {
public:
    TMediaInput() = default;
    ~TMediaInput();
    TMediaInput(const TMediaInput&) = delete;
    TMediaInput& operator=(const TMediaInput&) = delete;

    // `hint` is the sound's extension (".flac") and only steers the format guess. False when the
    // stream is no media of an allowed format.
    [[nodiscard]] bool Open(TStream& stream, const std::string& hint,
                            const TMediaAllowList& allow = MediaSoundAllowList());
    AVFormatContext* Context() const { return m_ctx; }
    // The stream index of the n-th audio stream (0 = the first) whose codec is allowed and has a
    // decoder, or -1.
    int AudioStream(int n) const;
    // The stream index of the first video stream whose decoder is allowed, or -1. `codecName`
    // gets the codec's name whenever a video stream exists (allowed or not).
    int VideoStream(std::string* codecName = nullptr) const;
    // Length in ms (rounded), 0 when unknown.
    int32_t DurationMs(int streamIndex) const;
    // Other files and URLs the demuxer asked for and was refused.
    int RefusedOpens() const { return m_refused; }
    const std::string& Codecs() const { return m_codecs; }
    // Frees the demuxer; the input may be opened again.
    void Close();

private:
    static int ReadPacket(void* opaque, uint8_t* buf, int size);
    static int64_t SeekStream(void* opaque, int64_t offset, int whence);
    static int RefuseOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                          AVDictionary** options);

    TStream* m_stream = nullptr;
    AVFormatContext* m_ctx = nullptr;
    AVIOContext* m_io = nullptr;
    std::string m_codecs;
    int m_refused = 0;
};

}  // namespace vix
