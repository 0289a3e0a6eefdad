/*
 * Keeps a position that follows Clock() while running and holds still while paused, capped at the
 * stop time. Running and base change together under the lock.
 */
#include "audio/show_clock.h"

#include <algorithm>

#include "base/clock.h"

namespace vix {

double TShowClock::Clock() const {
    return double(ProgramMs());
}

double TShowClock::Position() const {
    double p;
    {
        std::lock_guard lock(m_lock);
        p = m_running.load() ? Clock() - m_base.load() : m_base.load();
    }
    return std::min(p, m_stopTime.load());
}

void TShowClock::SetRunning(bool run) {
    std::lock_guard lock(m_lock);
    if (run == m_running.load()) return;
    // Pausing at clock 5000 with base 1000 stores position 4000. Resuming at clock 9000 stores
    // 5000, so the position goes on from 4000.
    m_base.store(Clock() - m_base.load());
    m_running.store(run);
}

void TShowClock::ResetClock(double position) {
    std::lock_guard lock(m_lock);
    m_running.store(false);
    m_base.store(position);
}

}  // namespace vix
