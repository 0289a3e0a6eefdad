// The show clock: the clock part of the music player. While it runs the position follows Clock()
// (the program milliseconds here; a player with sound follows its audio device by overriding
// Clock()); while paused it holds the paused position. Without sound it is always ready.
//
// Threads: the engine thread is the only writer (PostRun, Seek, SetStopTime). Every reader
// (Position, Running, Ready, StopTime, LastStopTime) may run on any thread. Running and Base are
// read as a pair by Position, so they change together under m_lock; each is also an atomic so
// that a single read needs no lock. Units: milliseconds.
#pragma once

#include <atomic>
#include <mutex>

#include "base/object.h"

namespace vix {

class TVixMusicPlayer : public TCommonObject {
public:
    // The stop time when none is set: the position may run on for about 24 days.
    static constexpr double kNoStopTime = 2147483647;
    // The position a Seek gives to change only the stop time.
    static constexpr double kKeepPosition = -2147483647;

    // Made paused at position 0.
    TVixMusicPlayer() = default;

    // Engine thread. Runs or pauses the clock; a request equal to the last one does nothing.
    // Pausing keeps the position, running continues from it.
    void PostRun(bool run);
    // Engine thread. stopTime >= 0 becomes the stop time; position >= 0 pauses the clock at
    // that position (a later PostRun(true) runs it again). A value that is not finite, or
    // negative, leaves its part unchanged.
    void Seek(double stopTime, double position);
    // Engine thread. Changes only the stop time.
    void SetStopTime(double stopTime) { Seek(stopTime, kKeepPosition); }

    // Any thread. The show clock: Clock() - Base while running, else Base; never past the stop
    // time.
    double Position() const;
    // Any thread.
    bool Running() const { return m_running.load(); }
    bool Ready() const { return m_ready.load(); }
    double StopTime() const { return m_stopTime.load(); }
    double LastStopTime() const { return m_lastStopTime.load(); }

protected:
    // Any thread: the clock the position follows, in ms. Program milliseconds here.
    virtual double Clock() const;

private:
    // Turns the paused position into the clock value of position 0 and back, so the position
    // goes on exactly where it stopped.
    void SetRunning(bool run);
    void Reset(double position);

    mutable std::mutex m_lock;  // Running and Base change together under it
    std::atomic<bool> m_running{false};
    // The paused position while not running; the clock value of position 0 while running.
    std::atomic<double> m_base{0};
    std::atomic<double> m_stopTime{kNoStopTime};
    std::atomic<double> m_lastStopTime{kNoStopTime};
    std::atomic<bool> m_ready{true};
    bool m_lastPostedRun = false;  // engine thread only
};

}  // namespace vix
