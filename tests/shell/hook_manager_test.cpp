/*
 * Checks the per-window hook manager. For one window and message, before-hooks run newest first,
 * and the first that returns true supplies the result in place of the window procedure.
 * After-hooks then see whichever result was produced. Hooks for another message or on an unknown
 * window play no part.
 */
#include "shell/hook_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exceptions.h"

namespace vix {
namespace {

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
    // Once removed, the handle is stale: a second Remove throws EAbort instead of being ignored.
    EXPECT_THROW(hooks.Remove(veto), EAbort);
    EXPECT_EQ(hooks.Process({8, 0x300, nullptr}), 0) << "unknown window";
}

}  // namespace
}  // namespace vix
