// Converters: each turns one source stream into PCM in fixed-size requests and seeks by
// milliseconds. The caller owns the source stream and keeps it alive for the converter's life;
// a converter is used by one thread at a time (its channel's lock serialises Seek against reads).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/media_info.h"
#include "audio/resampler.h"
#include "base/object.h"
#include "base/stream.h"

namespace vix {

// A growable byte buffer in one wave format; bytes are appended at the end and taken from the
// front.
class TLocalBuffer {
public:
    void SetFormat(const TWaveFormat& f) { m_format = f; }
    const TWaveFormat& Format() const { return m_format; }
    size_t Size() const { return m_bytes.size() - m_start; }
    const uint8_t* Data() const { return m_bytes.data() + m_start; }
    void Append(const void* data, size_t n);
    void AppendFill(uint8_t value, size_t n);
    void Drop(size_t n);
    void Clear() { m_bytes.clear(), m_start = 0; }
    // Reads up to `chunk` bytes of the stream's next bytes, never at or past `end`; false when
    // nothing was left.
    bool ReadFrom(TStream& stream, int64_t end, size_t chunk);

private:
    TWaveFormat m_format;
    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;
};

// The base converter decodes PCM WAVE; the others override its steps. Output is 16-bit PCM
// except for 8-bit PCM sources, which stay 8-bit.
class TWavConverter : public TCommonObject {
public:
    explicit TWavConverter(TStream& stream) : m_stream(stream) {}
    ~TWavConverter() override = default;

    // Empties both buffers and positions the next output at `ms` (the nearest earlier frame).
    virtual void Seek(double ms);
    // Turns the bytes of `inBuf` into output appended to OutBuf; false ends the data.
    virtual bool Convert(TLocalBuffer& inBuf);
    // The next input step into InBuf; false at the end of the data.
    virtual bool ReadInput();
    virtual bool Init(const TMediaInfo& info);
    // Makes OutBuf hold at least n bytes, the missing part silent. False when this request found
    // no real bytes left (the caller's end of data), or a conversion failed.
    virtual bool Fill(size_t n);

    // Output in another PCM format than the decoded one goes through a resampler (made at the
    // first output, and restarted by each seek).
    void SetOutputFormat(const TWaveFormat& format);

    // Copies up to n real bytes of output to `dest` and returns how many (0 at the end).
    size_t ReadPcm(void* dest, size_t n);

    const TMediaInfo& Info() const { return m_info; }
    const TWaveFormat& OutFormat() const { return m_outFormat; }
    double Position() const { return m_position; }
    TLocalBuffer& OutBuf() { return m_outBuf; }

protected:
    // Appends decoded 16-bit (or 8-bit) PCM and advances Position.
    void Emit(const void* data, size_t n);
    // Output bytes of whole frames still to be dropped (seeks that land inside a block).
    void DropNext(int64_t bytes) { m_dropPending = bytes; }

    TStream& m_stream;
    TMediaInfo m_info;
    double m_position = 0;
    TWaveFormat m_outFormat;
    TLocalBuffer m_inBuf;
    TLocalBuffer m_outBuf;
    size_t m_chunkSize = 4096;
    bool m_ended = false;
    int64_t m_dropPending = 0;
    OwnPtr<TPcmResampler> m_resampler;
    std::vector<uint8_t> m_resampled;
};

// Microsoft ADPCM, decoded block by block by our own decoder.
class TAdpcmConverter : public TWavConverter {
public:
    using TWavConverter::TWavConverter;
    void Seek(double ms) override;
    bool Convert(TLocalBuffer& inBuf) override;
    bool Init(const TMediaInfo& info) override;

private:
    std::vector<int16_t> m_pcm;
};

// Decodes one MS-ADPCM block (`size` bytes, a partial last block included) into interleaved
// samples appended to `out`. `extra` is the format's codec data (samples per block, coefficient
// count, coefficient pairs). False for a block that cannot be decoded (bad predictor index,
// shorter than its header).
[[nodiscard]] bool DecodeAdpcmBlock(const uint8_t* block, size_t size, int channels,
                                    const std::array<uint8_t, 32>& extra,
                                    std::vector<int16_t>& out);
// Samples per channel in a block of `blockAlign` bytes.
int AdpcmSamplesPerBlock(int blockAlign, int channels);

// MPEG audio layers I–III through libmpg123 (gapless handling off: every frame gives its full
// samples). All MPEG decoding in the process runs under one lock.
class TMpegConverter : public TWavConverter {
public:
    using TWavConverter::TWavConverter;
    ~TMpegConverter() override;
    void Seek(double ms) override;
    bool Convert(TLocalBuffer& inBuf) override;
    bool Init(const TMediaInfo& info) override;

private:
    bool OpenDecoder();
    void* m_handle = nullptr;  // mpg123_handle
    std::vector<uint8_t> m_decoded;
};

// Ogg Vorbis through libvorbisfile reading our stream.
class TOggConverter : public TWavConverter {
public:
    using TWavConverter::TWavConverter;
    ~TOggConverter() override;
    void Seek(double ms) override;
    bool Convert(TLocalBuffer& inBuf) override;
    bool ReadInput() override { return !m_ended; }
    bool Init(const TMediaInfo& info) override;

private:
    void* m_file = nullptr;  // OggVorbis_File
    int m_holes = 0;
};

// Everything the media library can open (FFmpeg, limited to the show's sound formats): decoded
// to 16-bit at the source rate with 1, 2 or 6 channels (6 in the order front-left, centre,
// front-right, back-left, back-right, low-frequency; other counts are mixed down to stereo),
// then resampled to the mixing format.
class TFFMpegConverter : public TWavConverter {
public:
    explicit TFFMpegConverter(TStream& stream);
    ~TFFMpegConverter() override;
    void Seek(double ms) override;
    bool Convert(TLocalBuffer& inBuf) override;
    bool ReadInput() override { return !m_ended; }
    bool Init(const TMediaInfo& info) override;

private:
    struct TState;
    bool DecodeFrame();
    std::unique_ptr<TState> m_state;
};

// The media library's probe: Kind 9 with the mixing format when the stream holds an allowed
// audio stream `info.audioStream`; `extension` steers the format guess.
[[nodiscard]] bool ProbeMediaLibrary(TStream& stream, const std::u16string& extension, int streamNumber,
                                     TMediaInfo& info);

// The converter for a probed kind, not yet initialised; none for kinds without one.
[[nodiscard]] OwnPtr<TWavConverter> CreateConverter(const TMediaInfo& info, TStream& stream);

// Probe, create and Init in one step; none when any of them fails.
[[nodiscard]] OwnPtr<TWavConverter> OpenConverter(TStream& stream, std::u16string_view name);

}  // namespace vix
