// Tells what a source stream holds from its bytes (and, for kinds without a signature, its
// name's extension). Probing reads the stream from its start and leaves its position anywhere.
#pragma once

#include <cstdint>
#include <string_view>

#include "audio/media_info.h"
#include "base/stream.h"

namespace vix {

// One MPEG audio frame header, as its 32 bits give it.
struct TMpegHeader {
    int version = 0;       // 1, 2, or 25 (MPEG 2.5)
    int layer = 0;         // 1..3
    int bitRate = 0;       // kbit/s
    int sampleRate = 0;    // Hz
    int channels = 0;      // 1 for mono, else 2
    int frameLength = 0;   // bytes, header included
    int samplesPerFrame = 0;
    int sideInfoSize = 0;  // layer III side information in bytes (0 for the other layers)
};

// False for anything that is not a usable header (reserved fields, free format, emphasis 2).
[[nodiscard]] bool ParseMpegHeader(const uint8_t bytes[4], TMpegHeader& h);

// Frames counted by a Xing/Info or VBRI header in the frame that starts at `frame` (`size`
// bytes of it are given), or -1 when it carries neither.
[[nodiscard]] int64_t MpegTaggedFrameCount(const uint8_t* frame, int size, const TMpegHeader& h);

// The MPEG probe over [start, start + size): fills info on a usable first frame.
[[nodiscard]] bool ProbeMpeg(TStream& stream, int64_t start, int64_t size, TMediaInfo& info);
// An Ogg Vorbis stream libvorbisfile accepts.
[[nodiscard]] bool ProbeOgg(TStream& stream, TMediaInfo& info);

class TMediaInfoExtractor {
public:
    // Fills `info` and returns true when the stream is a sound this program decodes.
    [[nodiscard]] static bool Probe(TStream& stream, std::u16string_view name, TMediaInfo& info);
};

}  // namespace vix
