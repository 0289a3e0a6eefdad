// Several observers of one window's messages: hooks that run before the window's own handler
// (and may answer the message instead of it) and hooks that run after it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/object.h"
#include "shell/event_source.h"

namespace vix {

// Main thread only (windows, hooks and their handlers all live there).
class TPrivateHookManager : public TCommonObject {
public:
    // Returns true when it handled the message; `result` is then the answer.
    using TBeforeHook = std::function<bool(const TWindowMessage& msg, intptr_t& result)>;
    using TAfterHook = std::function<void(const TWindowMessage& msg, intptr_t result)>;
    // The window's own processing.
    using TWindowProc = std::function<intptr_t(const TWindowMessage& msg)>;

    struct THookId {
        uint32_t window = 0;
        uint32_t message = 0;
        uint64_t serial = 0;
        explicit operator bool() const { return serial != 0; }
    };

    THookId AddBefore(uint32_t window, uint32_t message, TBeforeHook hook);
    THookId AddAfter(uint32_t window, uint32_t message, TAfterHook hook);
    // Removing a hook that is not there is a programming error (assertion).
    void Remove(THookId id);
    void SetWindowProc(uint32_t window, TWindowProc proc);
    // Forgets everything about a window (its hooks included), e.g. once it is destroyed.
    void RemoveWindow(uint32_t window);

    // Before hooks (newest first, the first that handles wins), then the window's own processing
    // when none handled it, then every after hook (newest first). A hook removed during the call
    // is skipped at once; one added sees the next message. Exceptions propagate to the loop.
    intptr_t Process(const TWindowMessage& msg);

private:
    struct Hook {
        uint64_t serial;
        uint32_t message;
        TBeforeHook before;
        TAfterHook after;
        bool removed = false;
    };
    using Chain = std::vector<std::shared_ptr<Hook>>;  // newest first
    struct Window {
        Chain before[256];  // by the low byte of the message number
        Chain after[256];
        TWindowProc proc;
    };

    THookId Add(uint32_t window, uint32_t message, std::shared_ptr<Hook> hook, bool before);

    std::map<uint32_t, Window> m_windows;
    uint64_t m_nextSerial = 0;
};

}  // namespace vix
