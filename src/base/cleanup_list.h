// Work that must be done before the process ends, however it ends: removing temporary folders and
// the like. The program owns one list; whoever makes something to undo registers the undoing.
//
// Who runs it: the player, once its main loop and workers have stopped, or at once on a second
// SIGINT/SIGTERM while it is still closing (the signal watch); programs without a signal watch
// (tools, tests) at their normal exit.
//
// Threads: every member may be called from any thread. The list's lock is never held while a
// clean-up runs, so a clean-up may Add or Remove (but must not call RunAll itself).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vix {

class TCleanupList {
public:
    using TId = uint64_t;  // 0 is never handed out

    TCleanupList() = default;
    TCleanupList(const TCleanupList&) = delete;
    TCleanupList& operator=(const TCleanupList&) = delete;

    // `name` identifies the clean-up in the log when it fails.
    TId Add(std::string name, std::function<void()> fn);
    // False when the id is unknown, or its clean-up ran or is running.
    bool Remove(TId id);
    size_t Count() const;

    // Runs every registered clean-up once, the newest first, and empties the list. An exception
    // is logged with the clean-up's name and the others still run; nothing leaves RunAll. A call
    // made while another thread runs the list returns only once that run is over, so "RunAll
    // returned" always means "everything registered before is undone".
    void RunAll() noexcept;

private:
    struct Entry {
        TId id;
        std::string name;
        std::function<void()> fn;
    };

    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;  // registration order
    TId m_nextId = 1;
    std::mutex m_runLock;  // one RunAll at a time
};

}  // namespace vix
