/*
 * Checks the numbered event list: handlers added under a number run in the order they were added
 * when that number is dispatched. The tests cover handlers removed by others or by themselves
 * during a dispatch, and a handler that throws. They also check that new event numbers differ from
 * each other and sit at or above the reserved codes, and how the private hook manager orders its
 * hooks.
 */
#include "engine/event_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/exceptions.h"
#include "shell/hook_manager.h"

namespace vix {
namespace {

TEST(EventList, RunsOldestFirstAndSkipsHandlersRemovedDuringDispatch) {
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
    // Dispatch returns how many handlers actually ran. Here that is handlers 1 and 3, so 2: the
    // removed second handler and the number-21 handler are not counted.
    EXPECT_EQ(list.Dispatch(nullptr, 5, nullptr), 2);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    // Removing an id that is already gone reports false instead of failing.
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
    // Across two dispatches the throwing handler never stops the one after it, and no exception
    // leaves Dispatch. The self-removing handler runs only on the first pass, so the counts end at
    // 1 and 2.
    list.Dispatch(nullptr, 1, nullptr);
    list.Dispatch(nullptr, 1, nullptr);
    EXPECT_EQ(self, 1);
    EXPECT_EQ(after, 2);
}

TEST(EventList, NewNumbersAreUniqueAndClearOfFixedCodes) {
    TEventList list;
    int32_t a = list.NewEventNumber(), b = list.NewEventNumber();
    EXPECT_NE(a, b);
    // Only distinctness and the lower bound are required; the two numbers need not be consecutive.
    EXPECT_GE(a, TEventList::kFirstFreeNumber);
}

TEST(HookManager, BeforeHooksCanAnswerAndAfterHooksSeeTheResult) {
    TPrivateHookManager hooks;
    std::vector<std::string> trace;
    hooks.SetWindowProc(7, [&](const TWindowMessage&) {
        trace.push_back("proc");
        return intptr_t{10};
    });
    auto veto = hooks.AddBefore(7, 0x300, [&](const TWindowMessage&, intptr_t& r) {
        trace.push_back("veto");
        r = 20;
        return true;
    });
    hooks.AddBefore(7, 0x300, [&](const TWindowMessage&, intptr_t&) {
        trace.push_back("watch");  // newest first: runs before the veto
        return false;
    });
    hooks.AddAfter(7, 0x300, [&](const TWindowMessage&, intptr_t r) {
        trace.push_back("after " + std::to_string(r));
    });
    // Same low byte, other message: not called.
    hooks.AddBefore(7, 0x400, [&](const TWindowMessage&, intptr_t&) {
        trace.push_back("other");
        return true;
    });
    EXPECT_EQ(hooks.Process({7, 0x300, nullptr}), 20);
    hooks.Remove(veto);
    EXPECT_EQ(hooks.Process({7, 0x300, nullptr}), 10);
    EXPECT_EQ(trace, (std::vector<std::string>{"watch", "veto", "after 20", "watch", "proc",
                                               "after 10"}));
    EXPECT_THROW(hooks.Remove(veto), EAbort);
    EXPECT_EQ(hooks.Process({8, 0x300, nullptr}), 0) << "unknown window";
}

}  // namespace
}  // namespace vix
