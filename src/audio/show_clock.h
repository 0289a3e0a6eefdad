// The show clock: the clock part of the music player. While it runs the position follows Clock()
// (the audio device's clock when there is sound, the program milliseconds otherwise); while
// paused it holds the paused position.
//
// Threads: Running and Base are read as a pair by Position, so they change together under
// m_lock; each is also an atomic so that a single read needs no lock. Every reader may run on any
// thread. Units: milliseconds.
#pragma once

#include <atomic>
#include <mutex>

namespace vix {

class TShowClock {
public:
    // The stop time when none is set: the position may run on for about 24 days.
    static constexpr double kNoStopTime = 2147483647;
    // The position a Seek gives to change only the stop time.
    static constexpr double kKeepPosition = -2147483647;

    virtual ~TShowClock() = default;

    // Any thread. Clock() - Base while running, else Base; never past the stop time.
    double Position() const;
    bool Running() const { return m_running.load(); }
    double StopTime() const { return m_stopTime.load(); }

protected:
    // Any thread: the clock the position follows, in ms. Program milliseconds here.
    virtual double Clock() const;

    // Turns the paused position into the clock value of position 0 and back, so the position
    // goes on exactly where it stopped.
    void SetRunning(bool run);
    // Pauses at `position`.
    void ResetClock(double position);
    void SetStopTimeNow(double stopTime) { m_stopTime.store(stopTime); }

private:
    mutable std::mutex m_lock;  // Running and Base change together under it
    std::atomic<bool> m_running{false};
    // The paused position while not running; the clock value of position 0 while running.
    std::atomic<double> m_base{0};
    std::atomic<double> m_stopTime{kNoStopTime};
};

}  // namespace vix
