/*
 * Tests TThreadEventList, a queue of coded events that a consumer empties with Drain, giving each
 * to one handler that may mark it handled. Post hands over a payload that the queue frees after
 * delivery. Send leaves the payload with the sender and waits until the consumer has run it. Close
 * frees whatever is queued, makes later posts free their payload at once and makes sends return
 * false.
 */
#include "tasks/thread_event_list.h"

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

TEST(ThreadEventList, PostAndSendAfterCloseFreeOrReturnAtOnce) {
    std::atomic<int> freed{0};
    int handled = 0;
    // The handler gets the queue, the event code, a handled flag it may set, and the payload.
    TThreadEventList q([&](TThreadEventList&, int32_t, bool&, TCommonObject*) { ++handled; });
    q.Post(1, MakePayload<TProbe>(&freed));
    EXPECT_EQ(q.Count(), 1u);
    q.Close();
    EXPECT_EQ(freed, 1) << "close frees queued payloads";
    q.Post(2, MakePayload<TProbe>(&freed));
    EXPECT_EQ(freed, 2) << "a post to a closed queue frees its payload at once";

    TProbe mine(&freed);
    // On a closed queue Send returns false and the handler never runs.
    EXPECT_FALSE(q.Send(3, &mine));
    q.Drain();
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(freed, 2) << "a sent payload stays the sender's";
}

TEST(ThreadEventList, DrainDeliversInOrderAndFreesPostedPayloads) {
    std::atomic<int> freed{0};
    std::vector<int> seen;
    TThreadEventList q([&](TThreadEventList&, int32_t code, bool& handled, TCommonObject* p) {
        // Code and payload value share one number, so both order and pairing are checked: code 3
        // with value 3 gives 303.
        seen.push_back(code * 100 + static_cast<TProbe*>(p)->value);
        handled = true;
    });
    for (int i = 0; i < 5; ++i) q.Post(i, MakePayload<TProbe>(&freed, i));
    q.Drain();
    EXPECT_EQ(seen, (std::vector<int>{0, 101, 202, 303, 404}));
    EXPECT_EQ(freed, 5);
    EXPECT_EQ(q.Count(), 0u);
}

TEST(ThreadEventList, ThrowingHandlerSkipsOnlyThatEvent) {
    std::vector<int32_t> seen;
    TThreadEventList q([&](TThreadEventList&, int32_t code, bool& handled, TCommonObject*) {
        handled = true;
        // Drain does not pass the exception on: event 2 is dropped and event 3 still arrives.
        if (code == 2) throw TCommonException("boom");
        seen.push_back(code);
    });
    for (int32_t c : {1, 2, 3}) q.Post(c, nullptr);
    q.Drain();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 3}));
}

TEST(ThreadEventList, ListenersRunOnlyWhenHandlerLeavesEventUnhandled) {
    std::vector<int32_t> listened;
    TThreadEventList q([](TThreadEventList&, int32_t code, bool& handled, TCommonObject*) {
        // Only code 7 is marked handled, so the listeners added with AddHandler run for 8 alone.
        handled = code == 7;
    });
    for (int32_t c : {7, 8})
        q.AddHandler(c, [&](TCommonObject*, int32_t n, TCommonObject*) { listened.push_back(n); });
    q.Post(7, nullptr);
    q.Post(8, nullptr);
    q.Drain();
    EXPECT_EQ(listened, (std::vector<int32_t>{8}));
}

TEST(ThreadEventList, HandlerMayPostToItsOwnQueue) {
    int runs = 0;
    TThreadEventList q([&](TThreadEventList& self, int32_t code, bool&, TCommonObject*) {
        ++runs;
        if (code < 3) self.Post(code + 1, nullptr);
    });
    q.Post(0, nullptr);
    q.Drain();
    // Codes 0 to 3 all run within one Drain, so events posted during a drain are delivered before
    // it returns.
    EXPECT_EQ(runs, 4);
}

TEST(ThreadEventList, SendOnConsumerThreadIsAnAssertion) {
    TThreadEventList q;
    q.SetConsumerThread(std::this_thread::get_id());
    // A Send from the consumer thread would wait on itself, so it throws EAbort instead.
    EXPECT_THROW(q.Send(1, nullptr), EAbort);
}

TEST(ThreadEventList, SendWaitsForTheConsumerAndKeepsThePayload) {
    std::atomic<int> freed{0};
    std::atomic<int> got{0};
    TThreadEventList q([&](TThreadEventList&, int32_t, bool&, TCommonObject* p) {
        got = static_cast<TProbe*>(p)->value;
    });
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
        q.SetConsumerThread(std::this_thread::get_id());
        while (!stop) {
            q.Drain();
            std::this_thread::sleep_for(1ms);
        }
    });
    TProbe payload(&freed, 42);
    // Send blocks until the consumer's Drain has run the handler. The payload lives on this stack
    // and is not freed.
    EXPECT_TRUE(q.Send(5, &payload));
    EXPECT_EQ(got, 42) << "Send returns after the handler ran";
    EXPECT_EQ(freed, 0);
    stop = true;
    consumer.join();
}

TEST(ThreadEventList, BlockedSendReturnsOnClose) {
    TThreadEventList q;  // nobody drains
    std::atomic<int> result{-1};
    std::thread sender([&] { result = q.Send(9, nullptr) ? 1 : 0; });
    while (q.Count() == 0) std::this_thread::sleep_for(1ms);
    // The pending send counts as a queued event, which is what the loop above waited for, and it
    // has not returned yet.
    EXPECT_EQ(result, -1) << "still waiting";
    q.Close();
    sender.join();
    EXPECT_EQ(result, 0) << "returned without being handled";
}

TEST(ThreadEventList, KeepsEachPostersOrderUnderSeveralThreads) {
    constexpr int kThreads = 4, kEach = 500;
    std::vector<int> lastSeen(kThreads, -1);
    std::atomic<int> outOfOrder{0}, count{0};
    std::atomic<int> freed{0};
    TThreadEventList q([&](TThreadEventList&, int32_t code, bool&, TCommonObject* p) {
        int v = static_cast<TProbe*>(p)->value;
        // The code names the poster and the values rise for each poster, so a value that is not
        // above that poster's last one means reordering.
        if (v <= lastSeen[code]) ++outOfOrder;
        lastSeen[code] = v;
        ++count;
    });
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        while (!done || q.Count() > 0) q.Drain();
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) q.Post(t, MakePayload<TProbe>(&freed, i));
        });
    for (auto& p : posters) p.join();
    // Set only after every poster has joined, so the consumer's loop ends only once the queue is
    // empty and every post has been delivered.
    done = true;
    consumer.join();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(count, kThreads * kEach);
    EXPECT_EQ(freed, kThreads * kEach);
}

TEST(ThreadEventList, CloseRacingWithPostersLosesNoPayload) {
    std::atomic<int> freed{0}, handled{0};
    auto* q = new TThreadEventList([&](TThreadEventList&, int32_t, bool&, TCommonObject*) {
        ++handled;
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 300; ++i) q->Post(1, MakePayload<TProbe>(&freed));
        });
    std::this_thread::sleep_for(1ms);
    q->Drain();
    // Posters keep running across the Close. Each payload is freed after delivery, by Close while
    // it is queued, or at once when posted after it, so the total is 3 × 300 = 900.
    q->Close();
    for (auto& p : posters) p.join();
    EXPECT_EQ(freed, 900) << "every payload freed exactly once, handled or not";
    TCommonObject::Free(q);
}

}  // namespace
}  // namespace vix
