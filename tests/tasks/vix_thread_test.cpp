/*
 * Tests TVixThread through a subclass. The thread calls Step over and over, the queue's handler is
 * HandleEvent, and OnStop runs when the thread ends. The tests cover start and stop, posting after
 * stop, a Step that throws, and a worker that sends to itself.
 */
#include "tasks/vix_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "tasks/payload_probe.h"

namespace vix {
namespace {

using test::TProbe;
using namespace std::chrono_literals;

// Drains, then sleeps until woken; can be told to throw from a step.
class TWorker : public TVixThread {
public:
    std::atomic<int> handled{0};
    std::atomic<bool> throwInStep{false};
    std::atomic<bool> stopped{false};

protected:
    void Step() override {
        Queue().Drain();
        // Throwing after the drain ends the thread, and the test below expects exit code 1 and a
        // closed queue.
        if (throwInStep) throw TCommonException("step failed");
        WaitForWork(50);
    }
    void HandleEvent(TThreadEventList&, int32_t, bool& h, TCommonObject*) override {
        ++handled;
        h = true;
    }
    void OnStop() override {
        stopped = true;
        // Calling the base keeps whatever stop work TVixThread does itself.
        TVixThread::OnStop();
    }
};

TEST(VixThread, HandlesPostsAndSendsThenStops) {
    TWorker w;
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.Running());
    w.Queue().Post(1, nullptr);
    EXPECT_TRUE(w.Queue().Send(2, nullptr));
    // Send returns after its handler has run, and the earlier post was queued first, so both are
    // counted.
    EXPECT_EQ(w.handled, 2);
    w.Stop();
    EXPECT_TRUE(w.stopped);
    EXPECT_FALSE(w.Running());
}

TEST(VixThread, PostingToTerminatedThreadFreesPayloadWithoutBlocking) {
    std::atomic<int> freed{0};
    TWorker w;
    ASSERT_TRUE(w.Start());
    w.Stop();
    // After Stop the queue is closed, so the payload is freed at once and Send returns false.
    w.Queue().Post(1, MakePayload<TProbe>(&freed));
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(w.Queue().Send(2, nullptr));
}

// A worker whose body died must not leave senders waiting forever.
TEST(VixThread, StepExceptionEndsThreadClosesQueueAndRunsOnStop) {
    TWorker w;
    w.throwInStep = true;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.WaitFor(5000));
    EXPECT_EQ(w.ExitCode(), 1);
    EXPECT_TRUE(w.stopped);
    EXPECT_FALSE(w.Running());
    EXPECT_TRUE(w.Queue().IsClosed());
    EXPECT_FALSE(w.Queue().Send(1, nullptr));
}

TEST(VixThread, SendFromTheWorkerToItselfIsAnAssertion) {
    class TSelfSender : public TVixThread {
    public:
        std::atomic<int> caught{0};

    protected:
        void Step() override {
            try {
                // Sending to its own queue from the worker throws EAbort, as it does on any
                // consumer thread.
                Queue().Send(1, nullptr);
            } catch (const EAbort&) {
                ++caught;
            }
            Terminate();
        }
    } w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.WaitFor(5000));  // the step terminates the thread itself
    EXPECT_EQ(w.caught, 1);
}

}  // namespace
}  // namespace vix
