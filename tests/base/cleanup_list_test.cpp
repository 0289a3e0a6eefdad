#include "base/cleanup_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vix {
namespace {

TEST(CleanupList, RunsEachOnceNewestFirstAndSurvivesAThrowingOne) {
    TCleanupList list;
    std::vector<std::string> ran;
    list.Add("a", [&] { ran.push_back("a"); });
    const auto b = list.Add("b", [&] { ran.push_back("b"); });
    list.Add("throws", [&] {
        ran.push_back("throws");
        throw std::runtime_error("cannot");
    });
    list.Add("c", [&] { ran.push_back("c"); });
    EXPECT_TRUE(list.Remove(b));
    EXPECT_FALSE(list.Remove(b));
    EXPECT_FALSE(list.Remove(0));
    EXPECT_EQ(list.Count(), 3u);
    list.RunAll();
    list.RunAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"c", "throws", "a"}));
    EXPECT_EQ(list.Count(), 0u);
}

// A clean-up may register or remove others; one it adds still runs in the same call, one it
// removes does not run.
TEST(CleanupList, CleanupsMayChangeTheList) {
    TCleanupList list;
    std::vector<int> ran;
    TCleanupList::TId victim = list.Add("victim", [&] { ran.push_back(0); });
    list.Add("adds", [&] {
        ran.push_back(1);
        list.Add("added", [&] { ran.push_back(2); });
    });
    list.Add("removes", [&] {
        ran.push_back(3);
        list.Remove(victim);
    });
    list.RunAll();
    EXPECT_EQ(ran, (std::vector<int>{3, 1, 2}));
}

// Two threads running the list (the main thread at exit, the signal watch on a second signal):
// every clean-up runs exactly once, and neither call returns before the clean-up that was running
// has finished.
TEST(CleanupList, ConcurrentRunsRunEachOnceAndReturnOnlyWhenDone) {
    for (int round = 0; round < 20; ++round) {
        TCleanupList list;
        std::atomic<int> runs[8] = {};
        std::atomic<bool> slowDone{false};
        list.Add("slow", [&] {
            ++runs[0];
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            slowDone = true;
        });
        for (int i = 1; i < 8; ++i) list.Add(std::to_string(i), [&runs, i] { ++runs[i]; });
        std::atomic<int> returnedEarly{0};
        auto run = [&] {
            list.RunAll();
            if (!slowDone) ++returnedEarly;
        };
        std::thread t(run);
        run();
        t.join();
        for (auto& r : runs) EXPECT_EQ(r.load(), 1);
        EXPECT_EQ(returnedEarly, 0);
    }
}

}  // namespace
}  // namespace vix
