// The process-wide load yield hook: called after every piece read by the package streams and by
// long image operations, so that background loading leaves the processor to playback.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace vix {

// Modes, set by the playback engine:
//   0  nothing happens, continue
//   1  every 5 ms (program clock) the caller yields its time slice, continue
//   2  every 5 ms the caller sleeps 1 ms, continue (the Windows build raised the process
//      priority here; we never ask for a privilege, so this is the only effect)
//   3  stop: the caller should end its work early (stream pieces ignore this)
enum class TLoadYieldMode : int32_t { Off = 0, Yield = 1, Sleep = 2, Stop = 3 };

// Any thread. A value outside 0-3 is a programming error (VIX_ASSERT). Restarts the 5 ms count.
void SetLoadYieldMode(int32_t mode);
int32_t LoadYieldMode();

// Any thread, lock-free. Returns false when the caller should stop (mode 3).
bool LoadYield();

// Raised by a picture generator that the hook stopped half-way: the accessor then caches
// nothing for the name, so that a later request makes the picture whole.
class TLoadStopped : public std::runtime_error {
public:
    TLoadStopped() : std::runtime_error("stopped by the load yield hook") {}
};

// The hook in the shape of a piece callback (see TPartialStream::SetPieceCallback).
void LoadYieldPiece(void* user);

// Number of yields or sleeps performed so far (diagnostics and tests).
uint64_t LoadYieldCount();

}  // namespace vix
