#include "tasks/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vix {
namespace {

using namespace std::chrono_literals;

TEST(Monitor, WaitReleasesAllLevelsAndRestoresThem) {
    auto m = MakeRef<TMonitor>();
    bool ready = false;  // guarded by the monitor
    std::atomic<bool> otherGotIn{false};
    std::thread waiter([&] {
        m->Enter();
        m->Enter();
        m->Enter();
        while (!ready) m->Wait();
        EXPECT_EQ(m->Depth(), 3);
        m->Leave();
        m->Leave();
        m->Leave();
        EXPECT_EQ(m->Depth(), 0);
    });
    // The waiter holds three levels; we can only get in once it waits.
    m->Enter();
    otherGotIn = true;
    ready = true;
    m->Leave();
    waiter.join();
    EXPECT_TRUE(otherGotIn);
    m->Enter();  // fully released by the waiter
    m->Leave();
}

// A timed wait that nobody ends returns false with the lock held at its depth; one that another
// thread's entry ends returns true.
TEST(Monitor, TimedWaitEndsByTimeOrByAnEntry) {
    auto m = MakeRef<TMonitor>();
    m->Enter();
    m->Enter();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m->WaitFor(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_EQ(m->Depth(), 2);

    std::atomic<bool> waiting{false};
    bool woken = false;
    std::thread waiter([&] {
        m->Enter();
        waiting = true;
        woken = m->WaitFor(60000);
        EXPECT_EQ(m->Depth(), 1);
        m->Leave();
    });
    m->Leave();
    m->Leave();
    while (!waiting) std::this_thread::sleep_for(1ms);
    m->Enter();  // wakes the waiter, which gets the lock once we leave
    m->Leave();
    waiter.join();
    EXPECT_TRUE(woken);
}

TEST(Monitor, SeveralWaitersAllWakeWithoutDeadlock) {
    auto m = MakeRef<TMonitor>();
    int stage = 0;  // guarded by the monitor
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            m->Enter();
            while (stage == 0) m->Wait();
            ++stage;
            m->Leave();
        });
    std::this_thread::sleep_for(5ms);
    m->Enter();
    stage = 1;
    m->Leave();
    // Wake any waiter that slept past the first entry.
    for (;;) {
        m->Enter();
        int s = stage;
        m->Leave();
        if (s == 4) break;
        std::this_thread::sleep_for(1ms);
    }
    for (auto& t : waiters) t.join();
}

TEST(ActiveMonitor, BusyStartRunsTheJobBeforeAnyoneElseEnters) {
    std::vector<int> order;  // guarded by the monitor
    auto m = MakeRef<TActiveMonitor>();
    int before = TActiveMonitor::ActiveCount();
    ASSERT_TRUE(m->Start(true, [&](TActiveMonitor& self) {
        std::this_thread::sleep_for(5ms);
        order.push_back(1);
        EXPECT_EQ(self.Depth(), 1);
    }));
    EXPECT_EQ(TActiveMonitor::ActiveCount(), before + 1);
    EXPECT_FALSE(m->Start(true, [](TActiveMonitor&) {})) << "one worker per monitor";
    m->Enter();
    order.push_back(2);
    m->Leave();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    m.reset();  // the worker may hold the last reference a moment longer
    for (int i = 0; i < 5000 && TActiveMonitor::ActiveCount() != before; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(TActiveMonitor::ActiveCount(), before);
}

TEST(ActiveMonitor, StopRequestReachesTheJobAndThrowingJobIsContained) {
    auto m = MakeRef<TActiveMonitor>();
    std::atomic<bool> sawStop{false};
    ASSERT_TRUE(m->Start(false, [&](TActiveMonitor& self) {
        while (!self.StopRequested()) std::this_thread::sleep_for(1ms);
        sawStop = true;
        throw std::runtime_error("job failed");
    }));
    m->RequestStop();
    m.reset();  // the worker keeps the monitor alive until its job is done
    for (int i = 0; i < 5000 && !sawStop; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(sawStop);
}

TEST(ActiveMonitor, LastReferenceDroppedByTheWorkerDoesNotHang) {
    std::atomic<bool> ran{false};
    {
        auto m = MakeRef<TActiveMonitor>();
        ASSERT_TRUE(m->Start(false, [&](TActiveMonitor&) {
            std::this_thread::sleep_for(10ms);
            ran = true;
        }));
    }  // our reference goes first: the worker's release destroys the monitor on the worker
    for (int i = 0; i < 2000 && TActiveMonitor::ActiveCount() > 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ran);
    EXPECT_EQ(TActiveMonitor::ActiveCount(), 0);
    // The next start frees the worker that could not free itself.
    auto other = MakeRef<TActiveMonitor>();
    ASSERT_TRUE(other->Start(false, [](TActiveMonitor&) {}));
}

}  // namespace
}  // namespace vix
