/*
 * Keeps, per window and per low message byte, two newest-first chains of shared hook records plus
 * the window's procedure. Add stamps each hook with a serial that Remove searches for. Process
 * copies the chains and procedure before calling anything, so hooks may add or remove hooks during
 * dispatch; the removed flag on the shared record is what stops a removed hook that is still in
 * such a copy.
 */
#include "shell/hook_manager.h"

#include <algorithm>

#include "base/exceptions.h"

namespace vix {

TPrivateHookManager::THookId TPrivateHookManager::Add(uint32_t window, uint32_t message,
                                                       std::shared_ptr<Hook> hook, bool before) {
    // Serials start at 1, so an id with serial 0 tests false and never names a hook.
    hook->serial = ++m_nextSerial;
    hook->message = message;
    Window& w = m_windows[window];
    // Messages sharing a low byte share a chain, e.g. 0x0301 and 0x0401 both land in slot 0x01;
    // Process then filters on the full message number.
    Chain& chain = (before ? w.before : w.after)[message & 0xFF];
    chain.insert(chain.begin(), hook);
    return THookId{window, message, hook->serial};
}

TPrivateHookManager::THookId TPrivateHookManager::AddBefore(uint32_t window, uint32_t message,
                                                             TBeforeHook hook) {
    auto h = std::make_shared<Hook>();
    h->before = std::move(hook);
    return Add(window, message, std::move(h), true);
}

TPrivateHookManager::THookId TPrivateHookManager::AddAfter(uint32_t window, uint32_t message,
                                                            TAfterHook hook) {
    auto h = std::make_shared<Hook>();
    h->after = std::move(hook);
    return Add(window, message, std::move(h), false);
}

void TPrivateHookManager::Remove(THookId id) {
    auto w = m_windows.find(id.window);
    if (w != m_windows.end()) {
        for (Chain* chain : {&w->second.before[id.message & 0xFF], &w->second.after[id.message & 0xFF]}) {
            auto it = std::find_if(chain->begin(), chain->end(),
                                   [&](const auto& h) { return h->serial == id.serial; });
            if (it != chain->end()) {
                (*it)->removed = true;
                chain->erase(it);
                return;
            }
        }
    }
    VIX_ASSERT(false, "TPrivateHookManager: removing a hook that does not exist");
}

void TPrivateHookManager::SetWindowProc(uint32_t window, TWindowProc proc) {
    m_windows[window].proc = std::move(proc);
}

void TPrivateHookManager::RemoveWindow(uint32_t window) { m_windows.erase(window); }

intptr_t TPrivateHookManager::Process(const TWindowMessage& msg) {
    auto w = m_windows.find(msg.window);
    // An unknown window answers 0 without calling any hook or procedure.
    if (w == m_windows.end()) return 0;
    // Copies: a hook may change the chains (or drop the window) while we walk them.
    Chain before = w->second.before[msg.message & 0xFF];
    Chain after = w->second.after[msg.message & 0xFF];
    TWindowProc proc = w->second.proc;

    intptr_t result = 0;
    bool handled = false;
    for (const auto& h : before) {
        if (h->removed || h->message != msg.message) continue;
        if (h->before(msg, result)) {
            handled = true;
            break;
        }
    }
    if (!handled && proc) result = proc(msg);
    for (const auto& h : after)
        if (!h->removed && h->message == msg.message) h->after(msg, result);
    return result;
}

}  // namespace vix
