// Our own mixer: every playing sound is a ring of bytes in its own format with a play cursor;
// the mixer reads each ring through a resampler into the mixing format (44100 Hz, 16-bit
// stereo), applies the ring's gain, sums in 32 bits and clips. Mix never blocks for long,
// allocates or does I/O: rings and the ring list have short locks of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/media_info.h"
#include "audio/resampler.h"
#include "base/object.h"

namespace vix {

struct TRingCursors {
    int64_t play = 0;     // byte offset of the next byte the mixer reads
    uint64_t frames = 0;  // frames read since the cursor was last set (64 bits: never wraps)
    int64_t queued = 0;   // bytes written and not yet read
};

class TMixRing : public TCommonObject {
public:
    // A silent ring only moves its cursor (the clock's): it always has audio and adds nothing.
    TMixRing(const TWaveFormat& format, int64_t size, bool silent);

    const TWaveFormat& Format() const { return m_format; }
    int64_t Size() const { return m_size; }

    TRingCursors Cursors();
    // Copies bytes into the ring at `offset` (wrapping) as new audio after what is queued.
    void Write(int64_t offset, const uint8_t* data, int64_t n);
    // Copies out bytes at `offset` (wrapping).
    void Read(int64_t offset, uint8_t* data, int64_t n);
    // Writes back rewritten queued bytes; those the mixer has read meanwhile are left alone.
    void Rewrite(int64_t offset, const uint8_t* data, int64_t n);
    void Play();
    void Stop();
    bool Playing();
    // Moves the play cursor, restarts the frame count and forgets what was queued.
    void SetCurrentPosition(int64_t offset);
    // Hundredths of a decibel, −10000..0.
    void SetAttenuation(int32_t att);
    int32_t Attenuation();

    // Mixer side, with the ring list locked: adds `frames` frames of this ring to `acc`.
    void MixInto(int32_t* acc, size_t frames);

private:
    std::mutex m_lock;
    TWaveFormat m_format;
    int64_t m_size;
    bool m_silent;
    std::vector<uint8_t> m_data;
    int64_t m_play = 0;
    uint64_t m_frames = 0;
    int64_t m_queued = 0;
    bool m_playing = false;
    int32_t m_att = 0;
    double m_gain = 1.0;
    TPcmResampler m_resampler;
    std::vector<int16_t> m_scratch;  // one pass of resampled stereo frames
};

class TSoftMixer : public TCommonObject {
public:
    static constexpr size_t kPassFrames = 1024;

    void Add(TMixRing* ring);
    // Once it returns, the mixer no longer reads the ring.
    void Remove(TMixRing* ring);
    // Any thread: `frames` frames of 16-bit stereo into `out`.
    void Mix(int16_t* out, size_t frames);

private:
    std::mutex m_lock;
    std::vector<TMixRing*> m_rings;
    int32_t m_acc[kPassFrames * 2];
};

}  // namespace vix
