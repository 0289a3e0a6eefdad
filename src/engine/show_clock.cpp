/*
 * Keeps the show position as either a held paused value or an offset from Clock(), switching
 * between them under m_lock. Each read caps the position at the stop time.
 */
#include "engine/show_clock.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"

namespace vix {

double TVixMusicPlayer::Clock() const {
    return double(ProgramMs());
}

void TVixMusicPlayer::PostRun(bool run) {
    if (run == m_lastPostedRun) return;
    m_lastPostedRun = run;
    SetRunning(run);
}

void TVixMusicPlayer::Seek(double stopTime, double position) {
    // Not-finite values are dropped: +inf would pass the ">= 0" tests below and freeze the
    // position for good.
    const bool newStop = std::isfinite(stopTime) && stopTime >= 0;
    const bool newPosition = std::isfinite(position) && position >= 0;
    // Reset pauses the clock, so the remembered request must read paused; otherwise a following
    // PostRun(true) would be dropped as a repeat.
    if (newPosition) m_lastPostedRun = false;
    if (newStop) {
        m_lastStopTime.store(stopTime);
        m_stopTime.store(stopTime);
    }
    if (newPosition) Reset(position);
}

double TVixMusicPlayer::Position() const {
    double p;
    {
        std::lock_guard lock(m_lock);
        p = m_running.load() ? Clock() - m_base.load() : m_base.load();
    }
    return std::min(p, m_stopTime.load());
}

void TVixMusicPlayer::SetRunning(bool run) {
    std::lock_guard lock(m_lock);
    if (run == m_running.load()) return;
    // Flips between the paused position and the clock value at position 0. For example, paused at
    // 3000 with the clock at 10000, base becomes 7000. Pausing again at clock 12000 stores 5000.
    m_base.store(Clock() - m_base.load());
    m_running.store(run);
}

void TVixMusicPlayer::Reset(double position) {
    std::lock_guard lock(m_lock);
    m_running.store(false);
    m_base.store(position);
}

}  // namespace vix
