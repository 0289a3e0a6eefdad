// The demo's sounds: music synthesised in code (pad chords, bass, a noise percussion line),
// encoded to Ogg Vorbis, and a short chime written as an MS-ADPCM WAV by our own encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// Interleaved samples in [-1, 1].
struct TSound {
    int rate = 44100;
    int channels = 2;
    std::vector<float> samples;
    int64_t Frames() const { return int64_t(samples.size()) / channels; }
};

// Piece 0 and piece 1 differ in chords, tempo feel and melody; both are `seconds` long with a
// short fade at each end.
TSound MakePiece(int piece, double seconds);
// A bell-like chime, mono.
TSound MakeChime(double seconds, int rate);

// Ogg Vorbis at the given quality (-0.1 .. 1); the stream serial number is fixed, so the same
// samples give the same bytes.
std::string EncodeVorbis(const TSound& sound, float quality);

// MS-ADPCM in a RIFF WAVE file, mono 16-bit source, blocks of blockAlign bytes.
std::string EncodeMsAdpcmWav(const TSound& mono, int blockAlign = 512);

// The samples per block of a mono MS-ADPCM stream with blocks of blockAlign bytes.
inline int AdpcmSamplesPerBlock(int blockAlign) { return (blockAlign - 7) * 2 + 2; }

}  // namespace demo
