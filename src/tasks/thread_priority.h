// The calling thread's scheduling priority, as a nice value (-20 highest, 19 lowest, 0 normal).
// Linux schedules threads by their own nice value, so this touches the calling thread only.
// Lowering is always permitted; raising back needs a privilege most users lack.
#pragma once

#include <cstdint>

namespace vix {

// The calling thread's nice value.
int32_t CurrentThreadPriority();
// Sets it (clamped to -20..19); false when the system refused.
bool SetCurrentThreadPriority(int32_t nice);
// Lowers the calling thread by `steps` nice steps below what it has; false when refused.
bool LowerCurrentThreadPriority(int32_t steps = 1);

}  // namespace vix
