// The 44-byte header of a plain 16-bit PCM WAV file, written by every tool that saves sound.
#pragma once

#include <array>
#include <cstdint>

namespace vix {

// RIFF, "fmt " (PCM, 16 bits per sample) and the "data" chunk's header, little-endian whatever
// the host. `dataBytes` is the sample data's length; callers cap it so the RIFF size fits.
std::array<uint8_t, 44> WavHeader(uint16_t channels, uint32_t rate, uint32_t dataBytes);

}  // namespace vix
