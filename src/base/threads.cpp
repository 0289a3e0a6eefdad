/*
 * Implements the locks, the event and the worker thread over pthreads and the standard library.
 * TSafeCriticalSection and TMutex share InitRobustMutex, so when an owner ends while holding the
 * lock, the next locker gets EOWNERDEAD instead of blocking forever. TThread gives each run a
 * fresh pair of started and ended TEvents: ThreadProc signals started before Execute and ended
 * after it. WaitFor, IsRunning and StopAndWait read those events under m_lock before joining the
 * std::thread.
 */
#include "base/threads.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "base/exceptions.h"
#include "base/log.h"

namespace vix {

// The raw syscall gives the kernel thread id, which is not the same value as the pthread_self
// handle.
uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

static void InitRobustMutex(pthread_mutex_t& m, int type) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, type);
    // With a robust mutex, locking one whose owner ended returns EOWNERDEAD and hands the caller
    // the lock; the caller must mark it consistent or the mutex becomes unusable.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&m, &attr);
    pthread_mutexattr_destroy(&attr);
}

// ---- TSafeCriticalSection --------------------------------------------------------------------

TSafeCriticalSection::TSafeCriticalSection() { InitRobustMutex(m_mutex, PTHREAD_MUTEX_RECURSIVE); }
TSafeCriticalSection::~TSafeCriticalSection() { pthread_mutex_destroy(&m_mutex); }

void TSafeCriticalSection::Enter() {
    int r = pthread_mutex_lock(&m_mutex);
    // On EOWNERDEAD the caller already owns the lock, so it returns as the owner once the mutex is
    // marked consistent.
    if (r == EOWNERDEAD) {
        pthread_mutex_consistent(&m_mutex);  // the previous owner ended holding it: go on
        return;
    }
    VIX_ASSERT(r == 0, "Error: TSafeCriticalSection.Enter");
}

void TSafeCriticalSection::Leave() { pthread_mutex_unlock(&m_mutex); }

// ---- TEvent ----------------------------------------------------------------------------------

bool TEvent::Signal() {
    {
        std::lock_guard lock(m_lock);
        m_signalled = true;
    }
    // Notifying after the lock is released keeps woken waiters from blocking at once on m_lock;
    // the flag stays true until Reset, so later waiters pass without any notification.
    m_cond.notify_all();
    return true;
}

bool TEvent::Reset() {
    std::lock_guard lock(m_lock);
    m_signalled = false;
    return true;
}

bool TEvent::Wait() {
    std::unique_lock lock(m_lock);
    // The predicate form survives spurious wakeups and returns at once when the event is already
    // signalled.
    m_cond.wait(lock, [&] { return m_signalled; });
    return true;
}

bool TEvent::WaitFor(uint32_t ms) {
    // UINT32_MAX waits with no limit instead of about 49.7 days of milliseconds.
    if (ms == UINT32_MAX) return Wait();
    std::unique_lock lock(m_lock);
    // The predicate overload returns the flag's final value, so this is true even when the signal
    // lands just as the time runs out.
    return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_signalled; });
}

bool TEvent::IsSignalled() {
    std::lock_guard lock(m_lock);
    return m_signalled;
}

// ---- TMutex ----------------------------------------------------------------------------------

TMutex::TMutex() { InitRobustMutex(m_mutex, PTHREAD_MUTEX_NORMAL); }
TMutex::~TMutex() { pthread_mutex_destroy(&m_mutex); }

TMutex::TakeResult TMutex::TryTake(uint32_t ms) {
    // Once abandoned, every later take fails as abandoned without touching the pthread mutex.
    if (m_abandoned.load()) return {false, true};
    int r;
    if (ms == kInfinite) {
        r = pthread_mutex_lock(&m_mutex);
    } else if (ms == 0) {
        r = pthread_mutex_trylock(&m_mutex);
    } else {
        timespec ts;
        // clocklock takes an absolute monotonic deadline. Example: now 5.9 s and ms 1500 give 6 s
        // plus 1.4e9 ns, normalised to 7 s 0.4e9 ns, a deadline of 7.4 s.
        clock_gettime(CLOCK_MONOTONIC, &ts);
        ts.tv_sec += ms / 1000;
        ts.tv_nsec += long(ms % 1000) * 1000000L;
        if (ts.tv_nsec >= 1000000000L) ts.tv_sec++, ts.tv_nsec -= 1000000000L;
        r = pthread_mutex_clocklock(&m_mutex, CLOCK_MONOTONIC, &ts);
    }
    if (r == 0) return {true, false};
    // m_abandoned is set before the repair and unlock, so the lock is not handed out as acquired.
    if (r == EOWNERDEAD) {
        m_abandoned.store(true);
        pthread_mutex_consistent(&m_mutex);
        pthread_mutex_unlock(&m_mutex);
        return {false, true};
    }
    // Any other error, such as EBUSY from trylock or ETIMEDOUT from clocklock, is neither acquired
    // nor abandoned.
    return {false, false};
}

bool TMutex::Release() { return pthread_mutex_unlock(&m_mutex) == 0; }

// ---- TThread ---------------------------------------------------------------------------------

TThread::TThread() = default;

// In a base destructor the virtual Terminate resolves to TThread's own version, because the
// subclass part is already gone.
TThread::~TThread() {
    // A subclass that forgot StopAndWait still must not leave a running thread on freed memory.
    StopAndWait();
}

void TThread::Cleanup() { StopAndWait(); }

void TThread::JoinIfEnded() {
    // It joins only after the ended event is signalled, so a caller holding m_lock never blocks on
    // a running body.
    if (m_thread.joinable() && m_ended && m_ended->IsSignalled()) m_thread.join();
}

bool TThread::Start() {
    std::lock_guard lock(m_lock);
    // A finished run is joined before m_thread is assigned again; assigning to a joinable
    // std::thread calls std::terminate.
    if (m_started && !m_ended->IsSignalled()) return false;
    JoinIfEnded();
    // New events for each run keep the last run's signalled state from carrying over.
    m_started = MakeOwn<TEvent>();
    m_ended = MakeOwn<TEvent>();
    m_terminated.store(false);
    m_exitCode.store(0);
    try {
        m_thread = std::thread([this] { ThreadProc(); });
    } catch (const std::system_error&) {
        // When no thread can be made, ended is signalled so IsRunning is false and a later Start
        // may try again.
        m_ended->Signal();
        return false;
    }
    return true;
}

bool TThread::IsRunning() {
    std::lock_guard lock(m_lock);
    return m_started && !m_ended->IsSignalled();
}

bool TThread::WaitFor(uint32_t ms) {
    TEvent* started;
    TEvent* ended;
    {
        std::lock_guard lock(m_lock);
        // A thread that never started counts as ended.
        if (!m_started) return true;
        started = m_started.get();
        ended = m_ended.get();
    }
    // Each wait gets the full time, so WaitFor(100) can take up to 200 ms.
    if (!started->WaitFor(ms)) return false;
    if (!ended->WaitFor(ms)) return false;
    std::lock_guard lock(m_lock);
    JoinIfEnded();
    return true;
}

void TThread::StopAndWait() {
    // A body that already ended may still be joinable; it is joined here.
    if (!IsRunning()) {
        std::lock_guard lock(m_lock);
        if (m_thread.joinable()) m_thread.join();
        return;
    }
    Terminate();
    if (!m_ended->WaitFor(kStopWaitMs)) {
        LogWrite("Thread \"" + m_name + "\" did not end within " + std::to_string(kStopWaitMs) +
                 " ms; waiting for it");
        m_ended->Wait();
    }
    std::lock_guard lock(m_lock);
    if (m_thread.joinable()) m_thread.join();
}

void TThread::ThreadProc() {
    // Linux limits thread names to 16 bytes with the terminator, so a longer name would make the
    // call fail.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    int code = 0;
    m_started->Signal();
    try {
        Execute();
    } catch (const EAbort&) {
        code = 1;
    } catch (const std::exception& e) {
        ReportThreadException(e);
        code = 1;
    } catch (...) {
        ReportThreadException(Exception("unknown exception"));
        code = 1;
    }
    // The code is stored before ended is signalled, so a waiter that sees the end reads this run's
    // code.
    m_exitCode.store(code);
    m_ended->Signal();
}

}  // namespace vix
