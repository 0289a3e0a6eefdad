/*
 * Tests TEventList, which keeps handlers per event number in buckets and calls those of one number
 * in the order they were added. The tests cover removal during a dispatch, a handler that throws,
 * and fresh event numbers.
 */
#include "tasks/event_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/exceptions.h"

namespace vix {
namespace {

TEST(EventList, RunsOldestFirstAndSkipsHandlersRemovedDuringDispatch) {
    // Sixteen buckets, so numbers 5 and 21 share a bucket and dispatch must still compare the
    // number itself.
    TEventList list(16);
    std::vector<int> ran;
    THandlerId second;
    list.AddHandler(5, [&](TCommonObject*, int32_t, TCommonObject*) {
        ran.push_back(1);
        list.RemoveHandler(second);  // not run any more in this very dispatch
    });
    second = list.AddHandler(5, [&](TCommonObject*, int32_t, TCommonObject*) { ran.push_back(2); });
    list.AddHandler(5, [&](TCommonObject*, int32_t, TCommonObject*) { ran.push_back(3); });
    // Same bucket (21 % 16 == 5), other number: never called.
    list.AddHandler(21, [&](TCommonObject*, int32_t, TCommonObject*) { ran.push_back(99); });
    // Dispatch returns how many handlers ran. Three were added for 5 and the first removed the
    // second, so the count is 2.
    EXPECT_EQ(list.Dispatch(nullptr, 5, nullptr), 2);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    // The id is already gone, so removing it again reports false.
    EXPECT_FALSE(list.RemoveHandler(second));
}

TEST(EventList, HandlerRemovingItselfAndThrowingHandlerLeaveOthersRunning) {
    TEventList list;
    int self = 0, after = 0;
    THandlerId selfId;
    selfId = list.AddHandler(1, [&](TCommonObject*, int32_t, TCommonObject*) {
        ++self;
        list.RemoveHandler(selfId);
    });
    list.AddHandler(1, [](TCommonObject*, int32_t, TCommonObject*) {
        throw TCommonException("handler failed");
    });
    list.AddHandler(1, [&](TCommonObject*, int32_t, TCommonObject*) { ++after; });
    // On the second dispatch the self-removing handler is gone and the throwing one fails again,
    // yet the last handler runs both times, so after reaches 2.
    list.Dispatch(nullptr, 1, nullptr);
    list.Dispatch(nullptr, 1, nullptr);
    EXPECT_EQ(self, 1);
    EXPECT_EQ(after, 2);
}

TEST(EventList, NewNumbersAreUniqueAndClearOfFixedCodes) {
    TEventList list;
    int32_t a = list.NewEventNumber(), b = list.NewEventNumber();
    EXPECT_NE(a, b);
    EXPECT_GE(a, TEventList::kFirstFreeNumber);
}

}  // namespace
}  // namespace vix
