// Two worker threads that run a job over the 8-row cell bands of a surface. The caller waits
// until every band is done, so a job may use data owned by the caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vix {

class TBandWorkers {
public:
    explicit TBandWorkers(int threads = 2);
    ~TBandWorkers();
    TBandWorkers(const TBandWorkers&) = delete;
    TBandWorkers& operator=(const TBandWorkers&) = delete;

    // Calls job(k) once for every k in [0, count); returns when all calls returned. Small jobs
    // run on the calling thread. Not re-entrant: one Run at a time.
    void Run(int count, const std::function<void(int)>& job);

private:
    void Work();
    void Drain(const std::function<void(int)>* job, int count);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const std::function<void(int)>* m_job = nullptr;
    int m_count = 0;
    std::atomic<int> m_next{0};
    int m_busy = 0;
    uint64_t m_generation = 0;
    bool m_stop = false;
};

}  // namespace vix
