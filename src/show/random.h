// The injectable random source of the show model: one seedable generator per owner, never the
// process-wide one, so that tests can replay every random choice.
#pragma once

#include <cstdint>
#include <random>

namespace vix {

class TRandom {
public:
    explicit TRandom(uint64_t seed) : m_engine(seed) {}
    // Seeded from the monotonic clock and the address space (differs run to run).
    static uint64_t FreshSeed();

    // Uniform in 0 .. n-1; 0 when n <= 0.
    int32_t Next(int32_t n) {
        if (n <= 0) return 0;
        return int32_t(std::uniform_int_distribution<int32_t>(0, n - 1)(m_engine));
    }
    void Reseed(uint64_t seed) { m_engine.seed(seed); }

private:
    std::mt19937_64 m_engine;
};

}  // namespace vix
