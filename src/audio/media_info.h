// What probing a sound tells: its kind, where its audio data lies, its length and the wave
// format a converter delivers for it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vix {

// The 18-byte wave format record (units: samples per second, bytes per second, bytes per frame).
struct TWaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;

    bool operator==(const TWaveFormat&) const = default;
};

inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatMsAdpcm = 2;
inline constexpr uint16_t kFormatFloat = 3;
inline constexpr uint16_t kFormatMpeg = 0x55;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;

// PCM 16-bit with the given channels and rate.
TWaveFormat PcmFormat16(uint16_t channels, uint32_t sampleRate);

// 44100 Hz, 16-bit stereo: the format composites are mixed in.
inline constexpr TWaveFormat kMixingFormat{kFormatPcm, 2, 44100, 176400, 4, 16, 0};

enum class TMediaKind : uint8_t {
    kUnknown = 0,
    kWave = 1,
    kAdpcm = 2,
    kMpeg = 3,
    kWma = 4,
    kOgg = 5,
    kApe = 6,
    kAac = 7,
    kComposite = 8,
    kMediaLibrary = 9,
};

struct TMediaInfo {
    int64_t dataStart = 0;  // byte offset of the audio data in the stream
    int64_t dataSize = 0;   // bytes of audio data
    int32_t duration = 0;   // ms
    int64_t frameCount = 0;     // MPEG frames
    int32_t frameSize = 0;      // MPEG: bytes of the first frame
    double frameDuration = 0;   // MPEG: ms per frame
    TMediaKind kind = TMediaKind::kUnknown;
    TWaveFormat format;         // of the decoded output (the file's own for PCM)
    // The file's own format where it differs from `format` (ADPCM, 24-bit and float PCM).
    TWaveFormat sourceFormat;
    std::array<uint8_t, 32> extraFormat{};  // codec data of compressed WAVE
    bool frameIndexed = false;  // a Xing or VBRI header gave the frame count
    // Media library sounds: the audio stream number of the name's "?n" suffix and the name's
    // extension, which steers the format guess.
    int32_t audioStream = 0;
    std::string extension;
};

}  // namespace vix
