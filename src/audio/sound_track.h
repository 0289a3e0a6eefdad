// The show's sound made without a sound card: the music player and the mixer that play a show
// live, over a virtual device that its owner pumps. The show clock is the count of samples mixed,
// exactly as with a device, so a caller that asks for sound up to time t before it draws the
// frame of t keeps picture and sound together. A show without music gives silence on the same
// clock.
//
// Threads: one owner thread does everything (the player's, the loader's and the refills' steps
// run inside MixUntil). Units: frames of 16-bit stereo at kRate, counted from the start time.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/music_player.h"
#include "audio/virtual_device.h"
#include "base/object.h"
#include "show/vix_source.h"

namespace vix {

class TShowSoundTrack {
public:
    static constexpr uint32_t kRate = 44100;
    // The mixer's step: 10 ms.
    static constexpr uint32_t kStepFrames = 441;

    // The source (with its accessor) is taken over; `startMs` is the show time of frame 0 and
    // `seed` the shuffled music's. Loads what plays at the start before it returns.
    TShowSoundTrack(OwnPtr<TVixSource> source, uint64_t seed, double startMs);
    ~TShowSoundTrack();
    TShowSoundTrack(const TShowSoundTrack&) = delete;
    TShowSoundTrack& operator=(const TShowSoundTrack&) = delete;

    // Mixes on up to frame `end` and returns the frames new since the last call (interleaved).
    std::vector<int16_t> MixUntil(uint64_t end);
    uint64_t FramesDone() const { return m_done; }
    // The show time of a frame (ms).
    double TimeOf(uint64_t frame) const { return m_start + double(frame) * 1000.0 / kRate; }

private:
    // One 10 ms step of device, killer, player and loader, as the live threads take turns.
    std::vector<int16_t> Step();

    OwnPtr<TVixSource> m_source;
    OwnPtr<TVixMusicPlayer> m_player;
    TVirtualDevice* m_device = nullptr;
    TMusicPlayerClass* m_sound = nullptr;
    double m_start;
    uint64_t m_done = 0;
    std::vector<int16_t> m_pending;  // mixed, not yet handed out (interleaved)
};

}  // namespace vix
