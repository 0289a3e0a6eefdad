#include "package/load_yield.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <string>

#include "base/clock.h"
#include "base/exceptions.h"

namespace vix {

namespace {
constexpr uint32_t kYieldIntervalMs = 5;

// Atomics with relaxed order: a lost update only shifts one yield, but a plain variable shared
// by loader threads would be a data race.
std::atomic<int32_t> g_mode{0};
std::atomic<uint32_t> g_lastYield{0};
std::atomic<uint64_t> g_yields{0};

void SleepMs(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{0, long(ms) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

bool Due() {
    uint32_t now = ProgramMs();
    // Unsigned difference: stays right across a wrap of the 32-bit clock.
    if (now - g_lastYield.load(std::memory_order_relaxed) <= kYieldIntervalMs) return false;
    return true;
}
}  // namespace

void SetLoadYieldMode(int32_t mode) {
    VIX_ASSERT(mode >= 0 && mode <= 3, "load yield mode out of range: " + std::to_string(mode));
    g_mode.store(mode, std::memory_order_relaxed);
    g_lastYield.store(ProgramMs(), std::memory_order_relaxed);
}

int32_t LoadYieldMode() {
    return g_mode.load(std::memory_order_relaxed);
}

bool LoadYield() {
    switch (TLoadYieldMode(g_mode.load(std::memory_order_relaxed))) {
        case TLoadYieldMode::Off:
            return true;
        case TLoadYieldMode::Stop:
            return false;
        case TLoadYieldMode::Yield:
        case TLoadYieldMode::Sleep: {
            if (!Due()) return true;
            bool sleep = g_mode.load(std::memory_order_relaxed) == int32_t(TLoadYieldMode::Sleep);
            SleepMs(sleep ? 1 : 0);
            g_lastYield.store(ProgramMs(), std::memory_order_relaxed);
            g_yields.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
    }
    return true;
}

void LoadYieldPiece(void*) {
    LoadYield();
}

uint64_t LoadYieldCount() {
    return g_yields.load(std::memory_order_relaxed);
}

}  // namespace vix
