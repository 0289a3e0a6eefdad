/*
 * Keeps named clean-ups in a vector guarded by m_lock. RunAll holds m_runLock for the whole run,
 * so runs never overlap. It pops entries one at a time under m_lock and calls each with that lock
 * released.
 */
#include "base/cleanup_list.h"

#include <exception>

#include "base/log.h"

namespace vix {

TCleanupList::TId TCleanupList::Add(std::string name, std::function<void()> fn) {
    std::lock_guard g(m_lock);
    // Ids start at 1 and only increase, so none repeats while the counter does not wrap.
    const TId id = m_nextId++;
    m_entries.push_back({id, std::move(name), std::move(fn)});
    return id;
}

bool TCleanupList::Remove(TId id) {
    std::lock_guard g(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // Search is linear. An entry already popped by RunAll is no longer found, so Remove
        // returns false.
        if (it->id != id) continue;
        m_entries.erase(it);
        return true;
    }
    return false;
}

size_t TCleanupList::Count() const {
    std::lock_guard g(m_lock);
    return m_entries.size();
}

void TCleanupList::RunAll() noexcept {
    std::lock_guard run(m_runLock);
    // Taken one at a time, so a clean-up added by a running one still runs in this call.
    for (;;) {
        Entry entry;
        {
            std::lock_guard g(m_lock);
            if (m_entries.empty()) return;
            // Taken from the back: newest first.
            entry = std::move(m_entries.back());
            m_entries.pop_back();
        }
        try {
            // An empty function is skipped.
            if (entry.fn) entry.fn();
        } catch (const std::exception& e) {
            try {
                // The logging is guarded too, so a throwing LogWrite cannot escape the noexcept.
                LogWrite("Clean-up \"" + entry.name + "\" failed: " + e.what());
            } catch (...) {
            }
        } catch (...) {
            try {
                LogWrite("Clean-up \"" + entry.name + "\" failed");
            } catch (...) {
            }
        }
    }
}

}  // namespace vix
