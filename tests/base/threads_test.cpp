/*
 * Tests for the thread wrapper, the manual-reset event, the timed and robust mutex, the re-entrant
 * critical section and the interlocked counter. Worker is the shared thread body: it can wait on
 * an event before it starts, raise at once, or loop until told to end. Tests in which a thread
 * ends while holding a lock are skipped under ThreadSanitizer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "base/threads.h"

using namespace vix;

namespace {
// ThreadSanitizer does not model robust mutexes (an owner that ended holding one).
#if defined(__SANITIZE_THREAD__)
constexpr bool kDeadOwnerTestable = false;
#else
// Tests that end a thread while it holds a lock check this flag first.
constexpr bool kDeadOwnerTestable = true;
#endif

// Execute loops, counting rounds, until Terminated() reports true; gate and fail change how the
// body begins.
struct Worker : TThread {
    std::atomic<int> loops{0};
    TEvent* gate = nullptr;  // when set, the body waits for it first
    bool fail = false;
    // The destructor stops and waits, so the thread never runs on after its fields are gone.
    ~Worker() override { StopAndWait(); }

protected:
    void Execute() override {
        if (gate) gate->Wait();
        // The exception ends the body; the test on exit codes expects it to turn into exit code 1.
        if (fail) throw EStreamError("worker failed");
        while (!Terminated()) {
            ++loops;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};
}  // namespace

// A thread that never started counts as finished, so WaitFor(0) is true. Start on a running thread
// gives false and leaves it running, and after a clean end the same object can start again.
TEST(Thread, NeverStartedAndRestart) {
    Worker w;
    EXPECT_FALSE(w.IsRunning());
    EXPECT_TRUE(w.WaitFor(0));
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.Start());  // already running: left running
    EXPECT_TRUE(w.IsRunning());
    w.Terminate();
    EXPECT_TRUE(w.WaitFor(TThread::kInfinite));
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.ExitCode(), 0);
    ASSERT_TRUE(w.Start());  // a thread object can run again
    w.StopAndWait();
    EXPECT_FALSE(w.IsRunning());
}

// The body blocks on the gate, so a 20 ms wait must time out even though the body would end at
// once after it. Waiting is only satisfied once the body has run.
TEST(Thread, WaitForIsFalseUntilTheBodyStarts) {
    Worker w;
    TEvent gate;
    w.gate = &gate;
    w.fail = true;  // would end at once after the gate
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.WaitFor(20));
    gate.Signal();
    EXPECT_TRUE(w.WaitFor(TThread::kInfinite));
    EXPECT_EQ(w.ExitCode(), 1);  // the exception ended the body
}

// One Signal wakes all four waiters, and the event stays signalled until Reset; afterwards even a
// 1 ms wait times out.
TEST(Event, ManualResetReleasesAllWaiters) {
    TEvent e;
    EXPECT_FALSE(e.WaitFor(0));
    std::atomic<int> woke{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) ts.emplace_back([&] {
        e.Wait();
        ++woke;
    });
    e.Signal();
    for (auto& t : ts) t.join();
    EXPECT_EQ(woke, 4);
    EXPECT_TRUE(e.WaitFor(0));  // stays signalled
    e.Reset();
    EXPECT_FALSE(e.WaitFor(1));
}

// Another thread's timed take fails after 10 ms: not acquired, and not abandoned either, since the
// owner is still alive.
TEST(Mutex, TimesOutWhileOwned) {
    TMutex n;
    ASSERT_TRUE(n.Take());
    std::thread([&] {
        auto t = n.TryTake(10);
        EXPECT_FALSE(t.acquired);
        EXPECT_FALSE(t.abandoned);
    }).join();
    EXPECT_TRUE(n.Release());
}

// The owner thread ends while holding the mutex. Every later take reports abandoned rather than
// acquired, and even an infinite wait returns at once instead of blocking.
TEST(Mutex, AbandonedOnceStaysAbandoned) {
    if (!kDeadOwnerTestable) GTEST_SKIP() << "robust mutexes are not modelled by this sanitizer";
    TMutex m;
    std::thread([&] { EXPECT_TRUE(m.Take()); }).join();  // ends while owning it
    auto r = m.TryTake(100);
    EXPECT_FALSE(r.acquired);
    EXPECT_TRUE(r.abandoned);
    r = m.TryTake(TMutex::kInfinite);  // answered at once
    EXPECT_FALSE(r.acquired);
    EXPECT_TRUE(r.abandoned);
}

// The same thread can enter twice and must leave twice. When an owner ends inside the section, the
// next caller takes it over. std::lock_guard uses the section through lock and unlock, and four
// threads of 1000 increments must give exactly 4000.
TEST(SafeCriticalSection, ReentrantAndSurvivesDeadOwner) {
    TSafeCriticalSection cs;
    cs.Enter();
    cs.Enter();
    cs.Leave();
    cs.Leave();
    if (kDeadOwnerTestable) {
        std::thread([&] { cs.Enter(); }).join();  // owner ends holding the lock
        cs.Enter();                              // the next caller takes over
        cs.Leave();
    }

    int counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) ts.emplace_back([&] {
        for (int k = 0; k < 1000; ++k) {
            std::lock_guard lock(cs);
            ++counter;
        }
    });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 4000);
}

// The counter starts at 10 and Next returns the raised value, so 2000 calls give 11 to 2010. With
// no duplicates, each value was handed out exactly once.
TEST(InterlockedCounter, NextIsUniqueAcrossThreads) {
    TInterlockedCounter c(10);
    std::vector<std::thread> ts;
    std::vector<std::vector<int>> seen(4);
    for (int i = 0; i < 4; ++i) ts.emplace_back([&, i] {
        for (int k = 0; k < 500; ++k) seen[i].push_back(c.Next());
    });
    for (auto& t : ts) t.join();
    std::vector<int> all;
    for (auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 11);
    EXPECT_EQ(all.back(), 2010);
}
