// Program milliseconds: a monotonic millisecond clock minus its value at program start, behind an
// injectable source so that tests can drive time.
#pragma once

#include <cstdint>
#include <functional>

namespace vix {

// Raw monotonic milliseconds (CLOCK_MONOTONIC), 32-bit and wrapping: timers compare them by
// wrap-safe differences, as show timings were made against such a tick.
uint32_t MonotonicMs();
// Milliseconds since the logging module took its start tick.
uint32_t ProgramMs();
uint32_t ProgramStartTick();

// Tests replace the program clock (the source gives program milliseconds); nullptr restores
// the monotonic one.
using ClockSource = std::function<uint32_t()>;
void SetClockSource(ClockSource source);

}  // namespace vix
