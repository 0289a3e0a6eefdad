#include "render/soft/band_workers.h"

namespace vix {

TBandWorkers::TBandWorkers(int threads) {
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
}

TBandWorkers::~TBandWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
}

void TBandWorkers::Drain(const std::function<void(int)>* job, int count) {
    if (!job) return;
    for (int k = m_next.fetch_add(1); k < count; k = m_next.fetch_add(1)) (*job)(k);
}

void TBandWorkers::Work() {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* job;
        int count;
        {
            // The job is read under the lock: Run changes it only while no worker is busy.
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop) return;
            seen = m_generation;
            job = m_job;
            count = m_count;
            ++m_busy;
        }
        Drain(job, count);
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        m_done.notify_all();
    }
}

void TBandWorkers::Run(int count, const std::function<void(int)>& job) {
    if (count <= 0) return;
    if (count < 4 || m_threads.empty()) {
        for (int k = 0; k < count; ++k) job(k);
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_busy == 0; });
        m_job = &job;
        m_count = count;
        m_next.store(0);
        ++m_generation;
    }
    m_wake.notify_all();
    Drain(&job, count);
    std::unique_lock lock(m_mutex);
    // Every band handed out is finished once no worker is inside Drain; a worker that wakes
    // late finds no band left.
    m_done.wait(lock, [&] { return m_busy == 0 && m_next.load() >= m_count; });
    m_job = nullptr;
}

}  // namespace vix
