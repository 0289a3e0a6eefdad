/*
 * Builds the 44-byte header in order by writing each field with byte shifts, so the output is
 * little-endian on any host.
 */
#include "audio/wav_header.h"

#include <cstring>

#include "audio/media_info.h"

namespace vix {

std::array<uint8_t, 44> WavHeader(uint16_t channels, uint32_t rate, uint32_t dataBytes) {
    std::array<uint8_t, 44> h{};
    uint8_t* p = h.data();
    auto tag = [&](const char* t) { std::memcpy(p, t, 4), p += 4; };
    auto u16 = [&](uint32_t v) { *p++ = uint8_t(v), *p++ = uint8_t(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // With stereo, block = 4 and the byte rate is 44100 × 4 = 176400.
    const uint32_t block = uint32_t(channels) * 2;
    // The RIFF size counts everything after its own 8-byte chunk header: 36 header bytes plus the
    // data.
    tag("RIFF"), u32(36 + dataBytes), tag("WAVE");
    tag("fmt "), u32(16), u16(kFormatPcm), u16(channels), u32(rate), u32(rate * block), u16(block), u16(16);
    tag("data"), u32(dataBytes);
    return h;
}

}  // namespace vix
