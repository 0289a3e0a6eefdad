// vixpack's sound forms: a converter's output written as a 16-bit PCM WAV file.
#pragma once

#include <iosfwd>
#include <string>

#include "base/stream.h"

namespace vix {

// True when the stream probes as a sound this program decodes (the stream is left anywhere).
bool IsSound(TStream& stream, const std::u16string& name);

// Decodes the whole sound, from `fromMs` on when it is above 0, to a WAV file at `path`; with
// `mix`, resampled into the mixing format (44100 Hz 16-bit stereo) as the player mixes it.
// 8-bit output is widened to 16 bits. 0 on success, 1 with a message on `err` otherwise.
int DecodeSoundToWav(TStream& stream, const std::u16string& name, double fromMs, bool mix,
                     const std::string& path, std::ostream& err);

}  // namespace vix
