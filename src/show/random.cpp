/*
 * Mixes the monotonic clock's seconds and nanoseconds with a static variable's shifted address
 * into one 64-bit seed.
 */
#include "show/random.h"

#include <time.h>

namespace vix {

uint64_t TRandom::FreshSeed() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    static int anchor;
    return uint64_t(ts.tv_sec) * 1000000007ull ^ uint64_t(ts.tv_nsec) ^
           (reinterpret_cast<uintptr_t>(&anchor) << 16);
}

}  // namespace vix
