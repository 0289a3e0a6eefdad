/*
 * Tests the multi-interval timer against an injected clock, so time moves only when the test sets
 * FakeClock::now. Tick fires each event whose due time has come, moves it on by whole intervals
 * and counts skipped periods. NextWaitMs reports the wait until the nearest event. Events can be
 * removed inside callbacks, and a use count makes Remove drop an event only at zero. A zero
 * interval throws EAbort.
 */
#include "shell/multi_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/exceptions.h"

namespace vix {
namespace {

struct FakeClock {
    uint32_t now = 0;
    ClockSource Source() {
        // The lambda captures this, so the FakeClock must outlive any timer built from its Source.
        return [this] { return now; };
    }
};

TEST(MultiTimer, AdvancesByWholeIntervalsAndCountsMissedPeriods) {
    struct Case {
        uint32_t start, interval, at, missed, nextDue;
    };
    const Case cases[] = {
        {0, 20, 20, 0, 40},             // exactly due
        {0, 20, 25, 0, 40},             // late within the period
        {0, 20, 79, 2, 80},             // periods at 40 and 60 skipped
        {0, 20, 80, 3, 100},            // a boundary counts as due
        {0xFFFFFFF0u, 20, 65, 2, 80},   // across the 32-bit wrap
    };
    for (const Case& c : cases) {
        FakeClock clock{c.start};
        TMultiTimer timer(clock.Source());
        int calls = 0;
        TMultiTimerEvent* ev = timer.Add(c.interval, [&](TMultiTimerEvent&) { ++calls; });
        // One tick before due, nothing runs and the remaining wait is exactly 1.
        clock.now = c.start + c.interval - 1;
        timer.Tick();
        EXPECT_EQ(calls, 0) << "not due yet";
        EXPECT_EQ(timer.NextWaitMs(), 1u);
        clock.now = c.start + c.at;
        timer.Tick();
        EXPECT_EQ(calls, 1) << c.at;
        EXPECT_EQ(ev->Missed(), c.missed) << c.at;
        // Worked case: start 0, interval 20, tick at 79. The event fires once for 20, counts 40
        // and 60 as missed (2), and is next due at 80.
        EXPECT_EQ(ev->NextDue(), c.start + c.nextDue) << c.at;
        EXPECT_EQ(ev->Total(), 1u);
        EXPECT_GT(timer.NextWaitMs(), 0u) << "due time lies in the future";
    }
}

TEST(MultiTimer, RemovalInsideCallbacksIsSafe) {
    FakeClock clock;
    TMultiTimer timer(clock.Source());
    std::vector<int> ran;
    TMultiTimerEvent* b = nullptr;
    TMultiTimerEvent* a = timer.Add(10, [&](TMultiTimerEvent& self) {
        ran.push_back(1);
        timer.Remove(&self);
        timer.Remove(b);  // a later event of the same tick
    });
    b = timer.Add(10, [&](TMultiTimerEvent&) { ran.push_back(2); });
    timer.Add(10, [&](TMultiTimerEvent&) { ran.push_back(3); });
    clock.now = 10;
    timer.Tick();
    clock.now = 20;
    timer.Tick();
    // At 10, event 1 removes itself and event 2 before event 2 runs, so only event 3 follows; at
    // 20 only event 3 remains.
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 3}));
    EXPECT_EQ(timer.Count(), 1u);
    (void)a;
}

TEST(MultiTimer, UsesAreCountedAndWaitFollowsTheNearestEvent) {
    FakeClock clock;
    TMultiTimer timer(clock.Source());
    EXPECT_EQ(timer.NextWaitMs(), TMultiTimer::kInfinite);
    TMultiTimerEvent* slow = timer.Add(100, [](TMultiTimerEvent&) {});
    TMultiTimerEvent* fast = timer.Add(20, [](TMultiTimerEvent&) {});
    EXPECT_EQ(timer.NextWaitMs(), 20u);
    timer.AddUse(fast);
    timer.Remove(fast);
    // AddUse raised the count to two, so the first Remove only lowers it and the 20 ms event still
    // sets the wait.
    EXPECT_EQ(timer.NextWaitMs(), 20u) << "one use left";
    timer.Remove(fast);
    EXPECT_EQ(timer.NextWaitMs(), 100u);
    clock.now = 150;
    EXPECT_EQ(timer.NextWaitMs(), 0u) << "overdue";
    timer.Remove(slow);
    EXPECT_EQ(timer.Count(), 0u);
    EXPECT_THROW(timer.Add(0, [](TMultiTimerEvent&) {}), EAbort);
}

}  // namespace
}  // namespace vix
