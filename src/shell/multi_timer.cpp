/*
 * Keeps the events in a vector of shared pointers. Add sets the first due time, Tick calls what is
 * due and advances it, NextWaitMs reports the smallest distance to a due time, and Remove counts
 * down uses before dropping an event from the vector.
 */
#include "shell/multi_timer.h"

#include <algorithm>

#include "base/exceptions.h"

namespace vix {

// Signed distance from `from` to `to`, right across the 32-bit wrap-around.
static int32_t Ahead(uint32_t to, uint32_t from) { return static_cast<int32_t>(to - from); }

TMultiTimer::TMultiTimer(ClockSource clock) : m_clock(std::move(clock)) {}
TMultiTimer::~TMultiTimer() = default;

TMultiTimer& TMultiTimer::Instance() {
    static TNeverDestroyed<TMultiTimer> timer;  // lives to the end of the process
    return timer.Get();
}

TMultiTimerEvent* TMultiTimer::Add(uint32_t intervalMs, TCallback callback) {
    VIX_ASSERT(intervalMs >= 1, "TMultiTimer.Add: interval below 1 ms");
    auto ev = std::make_shared<TMultiTimerEvent>();
    ev->m_interval = intervalMs;
    ev->m_callback = std::move(callback);
    ev->m_due = Now() + intervalMs;
    m_events.push_back(ev);
    return ev.get();
}

void TMultiTimer::AddUse(TMultiTimerEvent* event) {
    if (event && !event->m_removed) ++event->m_uses;
}

void TMultiTimer::Remove(TMultiTimerEvent* event) {
    // Counted uses: after one AddUse, the first Remove only decrements and the second stops the
    // event.
    if (!event || event->m_removed || --event->m_uses > 0) return;
    event->m_removed = true;
    auto it = std::find_if(m_events.begin(), m_events.end(),
                           [&](const auto& e) { return e.get() == event; });
    if (it != m_events.end()) m_events.erase(it);  // a running Tick still holds it
}

void TMultiTimer::Tick() {
    uint32_t now = Now();
    // The copy is each event's extra use while the callbacks run.
    auto events = m_events;
    for (const auto& ev : events) {
        if (ev->m_removed || Ahead(now, ev->m_due) < 0) continue;
        // Example: interval 10, due 100, now 125: Ahead is 25 and periods is 3, so the new due
        // time is 130 and Missed reports 2.
        uint32_t periods = static_cast<uint32_t>(Ahead(now, ev->m_due)) / ev->m_interval + 1;
        ev->m_due += periods * ev->m_interval;
        ev->m_missed = periods - 1;
        ++ev->m_total;
        ev->m_callback(*ev);
    }
}

uint32_t TMultiTimer::NextWaitMs() const {
    uint32_t now = Now();
    uint32_t wait = kInfinite;
    for (const auto& ev : m_events) {
        // An overdue event gives 0, so the loop does not wait at all.
        int32_t d = Ahead(ev->m_due, now);
        wait = std::min(wait, d <= 0 ? 0u : static_cast<uint32_t>(d));
    }
    return wait;
}

}  // namespace vix
