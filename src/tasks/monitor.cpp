#include "tasks/monitor.h"

#include <chrono>
#include <vector>

#include "base/exceptions.h"

namespace vix {

// ---- TMonitor --------------------------------------------------------------------------------

void TMonitor::EnterLock() {
    auto me = std::this_thread::get_id();
    if (m_owner.load() == me) {
        ++m_count;
    } else {
        m_lock.Enter();
        m_owner.store(me);
        m_count = 1;
    }
    {
        std::lock_guard g(m_stateLock);
        ++m_generation;
    }
    m_entered.notify_all();  // waiters re-check their condition
}

void TMonitor::Enter() { EnterLock(); }

void TMonitor::Leave() {
    VIX_ASSERT(m_owner.load() == std::this_thread::get_id(), "TMonitor.Leave by a non-owner");
    if (--m_count == 0) {
        m_owner.store(std::thread::id{});
        m_lock.Leave();
    }
}

int32_t TMonitor::Depth() const {
    return m_owner.load() == std::this_thread::get_id() ? m_count : 0;
}

void TMonitor::Wait() { WaitUntil(nullptr); }

bool TMonitor::WaitFor(uint32_t milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    return WaitUntil(&deadline);
}

bool TMonitor::WaitUntil(const std::chrono::steady_clock::time_point* deadline) {
    VIX_ASSERT(m_owner.load() == std::this_thread::get_id(), "TMonitor.Wait by a non-owner");
    uint64_t seen;
    {
        std::lock_guard g(m_stateLock);
        seen = m_generation;
    }
    int32_t depth = m_count;
    m_count = 0;
    m_owner.store(std::thread::id{});
    m_lock.Leave();
    std::this_thread::yield();
    bool entered = true;
    {
        std::unique_lock g(m_stateLock);
        const auto moved = [&] { return m_generation != seen; };
        if (deadline)
            entered = m_entered.wait_until(g, *deadline, moved);
        else
            m_entered.wait(g, moved);
    }
    EnterLock();
    m_count = depth;
    return entered;
}

// ---- TActiveMonitor ---------------------------------------------------------------------------

namespace {

std::atomic<int32_t> g_activeMonitors{0};

// Workers whose monitor was destroyed on the worker itself (it dropped the last reference):
// they cannot join themselves, so another thread (or process exit) frees them.
struct Graveyard {
    std::mutex lock;
    std::vector<TThread*> workers;
    void Bury(TThread* t) {
        std::lock_guard g(lock);
        workers.push_back(t);
    }
    void FreeAll() {
        std::vector<TThread*> list;
        {
            std::lock_guard g(lock);
            list.swap(workers);
        }
        for (TThread* t : list) TCommonObject::Free(t);
    }
};
// Workers between their start and the end of their last release of the monitor.
std::atomic<int32_t> g_runningWorkers{0};

// At exit: waits a moment for workers that are finishing, then joins every buried one.
struct Reaper {
    ~Reaper();
};

// The list itself is never destroyed: a worker that outlives the reaper's wait may still bury
// itself while the exit handlers run, and must find the list intact.
Graveyard& Graves() {
    static TNeverDestroyed<Graveyard> graves;
    static Reaper reaper;
    return graves.Get();
}

Reaper::~Reaper() {
    for (int i = 0; i < 2000 && g_runningWorkers.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Graves().FreeAll();
}

}  // namespace

class TActiveThread : public TThread {
public:
    TActiveThread(TActiveMonitor* monitor, bool enterFirst, TActiveMonitor::TJob job)
        : m_monitor(monitor), m_enterFirst(enterFirst), m_job(std::move(job)) {
        SetName("active monitor");
    }
    bool IsSelf() const { return m_self.load() == std::this_thread::get_id(); }

protected:
    void Execute() override {
        m_self.store(std::this_thread::get_id());
        if (m_enterFirst) {
            m_monitor->EnterLock();
            m_monitor->m_busy.store(false);
        }
        try {
            m_job(*m_monitor);
        } catch (...) {
            // the job's failure ends the job only
        }
        if (m_enterFirst) m_monitor->Leave();
        m_monitor.reset();  // may destroy the monitor here; see Graveyard
        g_runningWorkers.fetch_sub(1);
    }

private:
    RefPtr<TActiveMonitor> m_monitor;
    bool m_enterFirst;
    TActiveMonitor::TJob m_job;
    std::atomic<std::thread::id> m_self{};
};

bool TActiveMonitor::Start(bool busy, TJob job) {
    Graves().FreeAll();
    if (m_worker) return false;
    m_busy.store(busy);
    OwnPtr<TActiveThread> worker = MakeOwn<TActiveThread>(this, busy, std::move(job));
    g_runningWorkers.fetch_add(1);
    if (!worker->Start()) {
        g_runningWorkers.fetch_sub(1);
        m_busy.store(false);
        return false;  // never ran: freeing it gives its reference back
    }
    m_worker = worker.release();
    g_activeMonitors.fetch_add(1);
    return true;
}

void TActiveMonitor::Enter() {
    TMonitor::Enter();
    while (m_busy.load()) Wait();
}

void TActiveMonitor::RequestStop() {
    TMonitor::Enter();
    m_stopRequested.store(true);
    Leave();
}

int32_t TActiveMonitor::ActiveCount() { return g_activeMonitors.load(); }

void TActiveMonitor::Cleanup() {
    if (auto* worker = static_cast<TActiveThread*>(m_worker)) {
        m_worker = nullptr;
        g_activeMonitors.fetch_sub(1);
        if (worker->IsSelf())
            Graves().Bury(worker);
        else
            TCommonObject::Free(worker);
    }
    TMonitor::Cleanup();
}

}  // namespace vix
