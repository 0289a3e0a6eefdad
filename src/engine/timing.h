// The show time shared by the engine and everything it produces: the current time and the
// candidate time (the time the engine is about to show), in milliseconds.
//
// Threads: written by the engine thread, read by the slide loader and by every produced slide
// without a lock. Each value is an atomic double, so a reader sees either the old or the new
// value, never a torn one; the readers only need an approximate time, so relaxed order is enough.
// Ownership: reference counted (RefPtr); the engine holds one reference, each slide another.
#pragma once

#include <atomic>

#include "base/object.h"

namespace vix {

class TTiming : public TCommonRefObject {
public:
    double CurrentTime() const { return m_current.load(std::memory_order_relaxed); }
    void SetCurrentTime(double ms) { m_current.store(ms, std::memory_order_relaxed); }
    double CandidateTime() const { return m_candidate.load(std::memory_order_relaxed); }
    void SetCandidateTime(double ms) { m_candidate.store(ms, std::memory_order_relaxed); }

private:
    std::atomic<double> m_current{0};
    std::atomic<double> m_candidate{0};
};

}  // namespace vix
