// Smooths the show clock into frame times. The clock follows the audio device and so advances in
// steps of its buffers; frames drawn between two steps would otherwise stand still and then jump.
// The smoother advances each frame by the average raw step of the last 32 frames and corrects one
// sixth of its remaining distance to the raw clock.
//
// Threads: engine thread only (no locks). Units: milliseconds.
#pragma once

#include <array>
#include <cstdint>

#include "base/object.h"

namespace vix {

class TFrameInterpolator : public TCommonObject {
public:
    static constexpr int32_t kWarmUpSamples = 16;  // passed through once, after construction
    static constexpr int32_t kRingSize = 32;       // steps averaged
    static constexpr double kErrorShare = 6;       // one sixth of the error is taken per frame

    // The smoothed time for the raw clock value x. Passes x through in reset mode, during the
    // warm-up and until the ring holds more than kRingSize steps.
    double Next(double x);

    // on: pass values through from now on. off: leave reset mode after the next sample, so the
    // first frame after a start or seek shows the raw clock. The ring is kept across resets: the
    // average step of the previous run carries over.
    void SetReset(bool on);
    bool InReset() const { return m_resetMode; }

private:
    double m_output = 0;
    int32_t m_warmUp = kWarmUpSamples;
    double m_lastInput = 0;
    std::array<double, kRingSize> m_steps{};
    int32_t m_sampleCount = 0;
    int32_t m_ringIndex = 0;
    double m_stepSum = 0;
    bool m_resetMode = false;
    bool m_leaveReset = false;
};

}  // namespace vix
