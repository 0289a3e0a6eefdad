#include "engine/frame_interpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vix {
namespace {

// A clock that moves in 10 ms jumps, read by frames every 3 ms.
double JumpyClock(int frame) {
    return std::floor(frame * 3 / 10.0) * 10;
}

constexpr int kPassThrough = TFrameInterpolator::kWarmUpSamples + TFrameInterpolator::kRingSize;

TEST(FrameInterpolator, JumpyClockAdvancesByTheAverageStepPlusASixthOfTheError) {
    TFrameInterpolator smoother;
    std::vector<double> raw, out;
    for (int k = 0; k < 400; ++k) {
        raw.push_back(JumpyClock(k));
        out.push_back(smoother.Next(raw.back()));
    }
    // Reference: the average of the last 32 steps telescopes to (x[k] - x[k-32]) / 32.
    for (int k = 0; k < int(raw.size()); ++k) {
        if (k < kPassThrough) {
            ASSERT_EQ(out[size_t(k)], raw[size_t(k)]) << "frame " << k;
            continue;
        }
        double expected = out[size_t(k - 1)] + (raw[size_t(k)] - raw[size_t(k - 32)]) / 32;
        expected += (raw[size_t(k)] - expected) / 6;
        ASSERT_NEAR(out[size_t(k)], expected, 1e-9) << "frame " << k;
    }
    // What the smoothing is for: once settled, every frame moves forward by about the frame
    // period, while the raw clock stands still or jumps by 10 ms.
    for (int k = 100; k < int(raw.size()); ++k) {
        const double step = out[size_t(k)] - out[size_t(k - 1)];
        EXPECT_GT(step, 1.0) << "frame " << k;
        EXPECT_LT(step, 5.0) << "frame " << k;
        EXPECT_LT(std::fabs(out[size_t(k)] - raw[size_t(k)]), 10.0) << "frame " << k;
    }
}

TEST(FrameInterpolator, RestartShowsTheRestartTimeThenSmoothsWithTheOldAverage) {
    TFrameInterpolator smoother;
    for (int k = 0; k < 100; ++k) smoother.Next(2.0 * k);  // a run with 2 ms steps

    smoother.SetReset(true);
    for (double stopped : {700.0, 700.0, 650.0}) EXPECT_EQ(smoother.Next(stopped), stopped);
    EXPECT_TRUE(smoother.InReset());

    smoother.SetReset(false);
    EXPECT_TRUE(smoother.InReset());  // only after the next sample
    EXPECT_EQ(smoother.Next(5000), 5000);
    EXPECT_FALSE(smoother.InReset());

    // No second warm-up and no refilling: the ring still holds 31 steps of 2 ms.
    double expected = 5000 + (31 * 2.0 + 5) / 32;
    expected += (5005 - expected) / 6;
    EXPECT_DOUBLE_EQ(smoother.Next(5005), expected);
}

// How many samples in a row pass through unchanged once the jumpy clock starts.
int PassThroughRun(TFrameInterpolator& smoother, int firstFrame) {
    int n = 0;
    for (int k = firstFrame; k < firstFrame + 200; ++k, ++n) {
        const double x = JumpyClock(k) + 100000;
        if (smoother.Next(x) != x) break;
    }
    return n;
}

TEST(FrameInterpolator, WarmUpHappensOnceAndOnlyOutsideResetMode) {
    struct Case {
        std::string name;
        std::function<void(TFrameInterpolator&)> before;
        int passThrough;
    };
    const std::vector<Case> cases = {
        {"fresh", [](TFrameInterpolator&) {}, kPassThrough},
        {"reset samples do not count as warm-up",
         [](TFrameInterpolator& s) {
             s.SetReset(true);
             for (int k = 0; k < 20; ++k) s.Next(k);
             s.SetReset(false);
         },
         1 + kPassThrough},
        {"a restart after a full run passes only its first sample",
         [](TFrameInterpolator& s) {
             for (int k = 0; k < 60; ++k) s.Next(JumpyClock(k) + 100000);
             s.SetReset(true);
             s.Next(5);
             s.SetReset(false);
         },
         1},
        {"leaving reset when not in it changes nothing",
         [](TFrameInterpolator& s) {
             for (int k = 0; k < 60; ++k) s.Next(JumpyClock(k) + 100000);
             s.SetReset(false);
         },
         0},
    };
    for (const auto& c : cases) {
        TFrameInterpolator smoother;
        c.before(smoother);
        EXPECT_EQ(PassThroughRun(smoother, 60), c.passThrough) << c.name;
    }
}

}  // namespace
}  // namespace vix
