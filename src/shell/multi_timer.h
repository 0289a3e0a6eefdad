// Periodic callbacks on the main thread, all driven by the application loop's wait time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/object.h"

namespace vix {

class TMultiTimer;

// One periodic callback. Times are program milliseconds (32-bit, compared across wrap-around).
class TMultiTimerEvent {
public:
    uint32_t Interval() const { return m_interval; }
    uint32_t NextDue() const { return m_due; }
    // Periods skipped before the latest call (0 when it came in time).
    uint32_t Missed() const { return m_missed; }
    // Calls made so far.
    uint32_t Total() const { return m_total; }

private:
    friend class TMultiTimer;
    uint32_t m_interval = 1;
    std::function<void(TMultiTimerEvent&)> m_callback;
    uint32_t m_due = 0;
    uint32_t m_missed = 0;
    uint32_t m_total = 0;
    int m_uses = 1;
    bool m_removed = false;
};

// Main thread only. The application asks NextWaitMs for its wait and calls Tick after each wait.
class TMultiTimer : public TCommonObject {
public:
    using TCallback = std::function<void(TMultiTimerEvent& event)>;
    static constexpr uint32_t kInfinite = UINT32_MAX;

    // `clock` gives program milliseconds; empty: ProgramMs.
    explicit TMultiTimer(ClockSource clock = {});
    ~TMultiTimer() override;

    // The process-wide timer the application loop drives, created on first use.
    static TMultiTimer& Instance();

    // First call at now + interval (interval >= 1 ms, else an assertion). The event stays valid
    // until its last use is removed.
    TMultiTimerEvent* Add(uint32_t intervalMs, TCallback callback);
    // Drops one use; the event stops when none is left. Safe inside any callback, its own too.
    void Remove(TMultiTimerEvent* event);
    // Another use of the event (each needs its own Remove).
    void AddUse(TMultiTimerEvent* event);

    // Calls every due event once: its due time moves on by whole intervals past now, and the
    // periods it skipped are recorded as missed.
    void Tick();
    // Milliseconds until the next event is due (0 when overdue); kInfinite with no event.
    uint32_t NextWaitMs() const;
    size_t Count() const { return m_events.size(); }

private:
    uint32_t Now() const { return m_clock ? m_clock() : ProgramMs(); }

    ClockSource m_clock;
    std::vector<std::shared_ptr<TMultiTimerEvent>> m_events;
};

}  // namespace vix
