/*
 * Tests the worker-thread base and the engine's notification path. A worker drains its queue in
 * each step, then waits for work. The tests check that posts and sends both reach HandleEvent,
 * that a stopped or failed thread closes its queue and frees payloads posted to it, and that a
 * worker sending to itself gets EAbort. An idle engine then posts notifications into a fake
 * application, which holds them until Deliver. This shows that position reports for an outdated
 * request number are dropped and that freeing the engine unregisters its channel.
 */
#include "engine/vix_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "engine/custom_vix_engine.h"
#include "engine/payload_probe.h"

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
    // Draining comes before the throw check, so events queued before the failure are still
    // handled; the wait then ends the step until new work arrives.
    void Step() override {
        Queue().Drain();
        if (throwInStep) throw TCommonException("step failed");
        WaitForWork(50);
    }
    // Every event is counted and marked handled, whatever its number or payload.
    void HandleEvent(TThreadEventList&, int32_t, bool& h, TCommonObject*) override {
        ++handled;
        h = true;
    }
    // The flag is set first, then the base's stop work still runs.
    void OnStop() override {
        stopped = true;
        TVixThread::OnStop();
    }
};

TEST(VixThread, HandlesPostsAndSendsThenStops) {
    TWorker w;
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.Running());
    w.Queue().Post(1, nullptr);
    // The check just below depends on Send returning only once the worker has handled event 2,
    // with the earlier post drained by then.
    EXPECT_TRUE(w.Queue().Send(2, nullptr));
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
    // After Stop the queue no longer accepts work: the probe's payload is freed during the Post
    // call itself, so freed is already 1.
    w.Queue().Post(1, MakePayload<TProbe>(&freed));
    EXPECT_EQ(freed, 1);
    // On a terminated queue Send reports false at once instead of waiting for a handler.
    EXPECT_FALSE(w.Queue().Send(2, nullptr));
}

// A worker whose body died must not leave senders waiting forever.
TEST(VixThread, StepExceptionEndsThreadClosesQueueAndRunsOnStop) {
    TWorker w;
    w.throwInStep = true;
    ASSERT_TRUE(w.Start());
    // The worker exits after its first failing step; exit code 1 marks a body that ended by an
    // exception.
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
                // Sending from the worker's own thread would wait on itself; the queue throws
                // EAbort instead, which is counted here.
                Queue().Send(1, nullptr);
            } catch (const EAbort&) {
                ++caught;
            }
            // Ending after one step lets WaitFor in the test return.
            Terminate();
        }
    } w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.WaitFor(5000));  // the step terminates the thread itself
    EXPECT_EQ(w.caught, 1);
}

// Stands in for the application: delivers posts when the test says so, on the test's thread.
class TFakeApplication : public TPostingEventList {
public:
    // Posts are only stored, under the lock, with their payloads; nothing runs until Deliver.
    void Post(int32_t number, PayloadPtr payload) override {
        std::lock_guard lock(m_lock);
        m_posted.emplace_back(number, std::move(payload));
    }
    // Sends are dispatched at once on the caller's thread, so they always report success.
    bool Send(int32_t number, TCommonObject* payload) override {
        Dispatch(this, number, payload);
        return true;
    }
    void Deliver() {
        // The list is swapped out under the lock and dispatched outside it, so a handler that
        // posts again does not block on the mutex.
        std::vector<std::pair<int32_t, PayloadPtr>> posted;
        {
            std::lock_guard lock(m_lock);
            posted.swap(m_posted);
        }
        for (auto& [n, p] : posted) Dispatch(this, n, p.get());
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<int32_t, PayloadPtr>> m_posted;
};

class TIdleEngine : public TCustomVixEngine {
public:
    using TCustomVixEngine::TCustomVixEngine;

protected:
    // The step only waits, so the test alone decides which notifications are posted.
    void Step() override { WaitForWork(50); }
};

TEST(CustomVixEngine, NotificationsReachCallbacksAndStalePositionsAreDropped) {
    TFakeApplication app;
    std::atomic<int> freed{0};
    // Created with new and released through TCommonObject::Free at the end, so the test can check
    // channel unregistration afterwards.
    auto* engine = new TIdleEngine(app);
    std::vector<std::vector<int32_t>> positions;
    int firstFrames = 0, events = 0;
    engine->OnFirstFrame = [&](TCustomVixEngine&) { ++firstFrames; };
    engine->OnPosition = [&](TCustomVixEngine&, int32_t pos, bool end, int32_t total) {
        positions.push_back({pos, end ? 1 : 0, total});
    };
    engine->OnEvent = [&](TCustomVixEngine&, TVixEventData& d) {
        events += d.Kind == notify_Action && d.Integer(1) == 77;
    };
    int32_t request = engine->NextRequestNumber();
    // The first number is the request the report answers; the trailing 0 becomes the end flag
    // false.
    const int32_t fresh[] = {request, 1500, 9000, 0};
    engine->PostNotification(notify_Position, fresh);
    // Advancing the counter makes the report above name an older request, so Deliver drops it.
    engine->NextRequestNumber();  // a newer seek is under way: the report above is stale now
    app.Deliver();
    EXPECT_TRUE(positions.empty());

    const int32_t current[] = {engine->RequestCounter(), 9000, 9000, 1};
    engine->PostNotification(notify_Position, current);
    engine->PostNotification(notify_FirstFrame, {});
    const int32_t action[] = {8, 77};
    // OnEvent counts this action by its second integer, 77; the probe payload must be freed once
    // the notification has been dispatched.
    engine->PostNotification(notify_Action, action, MakePayload<TProbe>(&freed));
    app.Deliver();
    EXPECT_EQ(positions, (std::vector<std::vector<int32_t>>{{9000, 1, 9000}}));
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(freed, 1) << "an owned object goes with its notification";

    // The channel is read before the engine is freed, because it cannot be asked afterwards.
    int32_t channel = engine->Channel();
    TCommonObject::Free(engine);
    EXPECT_FALSE(app.HasHandlers(channel)) << "the engine unregisters its channel";
}

}  // namespace
}  // namespace vix
