#include "video/video_time.h"

#include <cmath>
#include <cstdint>

namespace vix {

int32_t FrameAtTime(double ms, double rate, int32_t frameCount, bool loop) {
    if (!(rate > 0) || !std::isfinite(rate)) return 0;
    double idx = std::nearbyint(ms * rate / 1000.0);
    if (!(idx >= 0)) idx = 0;  // negative and NaN
    // Keeps the cast defined for ∞ and huge times; no clip has this many frames.
    constexpr double kMax = double(INT32_MAX);
    if (idx > kMax) idx = kMax;
    const int64_t n = int64_t(idx);
    if (frameCount <= 0 || n < frameCount) return int32_t(n);
    return loop ? int32_t(n % frameCount) : frameCount - 1;
}

TFrameSpan FrameSpan(int32_t n, double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) return {0, 0};
    return {(double(n) - 0.5) * 1000.0 / rate, (double(n) + 0.5) * 1000.0 / rate};
}

}  // namespace vix
