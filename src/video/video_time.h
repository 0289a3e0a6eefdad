// The mapping between video time (ms into a clip) and frame indexes, guarded against the values
// damaged clip data gives: a rate of 0 or NaN, a frame count of 0, times of NaN or infinity.
#pragma once

#include <cstdint>

namespace vix {

// round(ms × rate / 1000); past the last frame: modulo the count with loop, else the last frame.
// A count of 0 means unknown (no wrapping, no clamping at the end); NaN counts as 0 ms.
int32_t FrameAtTime(double ms, double rate, int32_t frameCount, bool loop);

struct TFrameSpan {
    double first;  // ms
    double last;
};
// [(n − 0.5) × 1000 / rate, (n + 0.5) × 1000 / rate]; an empty span at 0 without a rate.
TFrameSpan FrameSpan(int32_t n, double rate);

}  // namespace vix
