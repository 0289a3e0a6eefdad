/*
 * Gives program milliseconds as the monotonic clock minus a tick taken during static
 * initialization, unless a test has installed a source; the lock keeps reads and replacement of
 * that source apart.
 */
#include "base/clock.h"

#include <time.h>

#include <mutex>

namespace vix {

namespace {
std::mutex g_clockLock;
ClockSource g_source;

uint32_t g_startTick = MonotonicMs();
}  // namespace

uint32_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

uint32_t ProgramStartTick() { return g_startTick; }
uint32_t ProgramMs() {
    {
        std::lock_guard lock(g_clockLock);
        if (g_source) return g_source();
    }
    // Unsigned subtraction stays correct across the 32-bit wrap of the raw tick.
    return MonotonicMs() - g_startTick;
}

void SetClockSource(ClockSource source) {
    std::lock_guard lock(g_clockLock);
    g_source = std::move(source);
}

}  // namespace vix
