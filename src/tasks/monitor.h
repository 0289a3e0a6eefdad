// A re-entrant lock with waiting (TMonitor) and a monitor that runs one job on a worker thread of
// its own (TActiveMonitor), for producers such as the video frame extractor.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "base/object.h"
#include "base/threads.h"

namespace vix {

// Thread rules: any thread may Enter; Leave and Wait only by the owner. Enter is re-entrant:
// the owner may enter again and leaves as often as it entered.
class TMonitor : public TCommonRefObject {
public:
    TMonitor() = default;

    virtual void Enter();
    void Leave();
    // Owner only: gives the lock up completely (whatever the recursion depth), sleeps until
    // another thread has entered since, then takes the lock back at the same depth. The caller
    // re-checks its condition in a loop.
    void Wait();
    // As Wait, for at most `milliseconds`; false when the time ran out with nobody entering.
    bool WaitFor(uint32_t milliseconds);
    // The calling thread's recursion depth (0 when it is not the owner).
    int32_t Depth() const;

protected:
    void EnterLock();
    bool WaitUntil(const std::chrono::steady_clock::time_point* deadline);

private:
    TSafeCriticalSection m_lock;
    std::atomic<std::thread::id> m_owner{};
    int32_t m_count = 0;  // owner only
    // Counts entries; a waiter sleeps until it moves.
    std::mutex m_stateLock;
    std::condition_variable m_entered;
    uint64_t m_generation = 0;
};

class TActiveMonitor : public TMonitor {
public:
    // Runs on the worker thread, holding the monitor when the worker was started busy.
    using TJob = std::function<void(TActiveMonitor& monitor)>;

    TActiveMonitor() = default;

    // False when a worker exists already. `busy`: entering waits until the worker holds the
    // monitor (so the job runs before anybody else gets in).
    bool Start(bool busy, TJob job);
    // Waits while the worker has not taken the monitor yet.
    void Enter() override;
    void RequestStop();
    bool StopRequested() const { return m_stopRequested.load(); }
    bool Busy() const { return m_busy.load(); }

    // Monitors with a worker in this process.
    static int32_t ActiveCount();

protected:
    // Waits for the worker to end.
    void Cleanup() override;

private:
    friend class TActiveThread;
    TThread* m_worker = nullptr;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stopRequested{false};
};

}  // namespace vix
