// Locks, events and threads. No thread is ever killed: a thread is asked to stop (Terminate) and
// its body polls the flag; an owner that waits too long logs the thread and keeps waiting.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "base/object.h"

namespace vix {

// Process-local re-entrant lock.
class TCriticalSection : public TCommonObject {
public:
    void Enter() { m_lock.lock(); }
    void Leave() { m_lock.unlock(); }
    bool TryEnter() { return m_lock.try_lock(); }
    // BasicLockable, for std::lock_guard / std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_lock;
};

// The common re-entrant lock. A robust mutex: when the owning thread ended while holding it, the
// next caller becomes the owner and goes on.
class TSafeCriticalSection : public TCommonObject {
public:
    TSafeCriticalSection();
    ~TSafeCriticalSection() override;
    void Enter();
    void Leave();
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    pthread_mutex_t m_mutex;
};

// Manual-reset event, created not signalled: one Signal releases every waiter until Reset.
class TEvent : public TCommonObject {
public:
    bool Signal();
    bool Reset();
    bool Wait();
    // True when signalled within the time.
    bool WaitFor(uint32_t milliseconds);
    bool IsSignalled();

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_signalled = false;
};

// Non-recursive ownership mutex that notices an owner thread that ended while holding it
// ("abandoned"); once seen abandoned it stays so.
class TMutex : public TCommonObject {
public:
    struct TakeResult {
        bool acquired;
        bool abandoned;
    };
    static constexpr uint32_t kInfinite = UINT32_MAX;

    TMutex();
    ~TMutex() override;
    TakeResult TryTake(uint32_t milliseconds);
    bool Take() { return TryTake(kInfinite).acquired; }
    bool Release();
    bool IsAbandoned() const { return m_abandoned.load(); }

private:
    pthread_mutex_t m_mutex;
    std::atomic<bool> m_abandoned{false};
};

// A worker thread with a cooperative stop. Subclasses implement Execute and poll Terminated().
// A subclass whose resources the body uses must call StopAndWait() in its own Cleanup (or
// destructor) before releasing them.
class TThread : public TCommonObject {
public:
    static constexpr uint32_t kInfinite = UINT32_MAX;
    static constexpr uint32_t kStopWaitMs = 3000;

    TThread();
    ~TThread() override;

    // False when already running.
    bool Start();
    bool IsRunning();
    // True when the thread has ended (or never started). The time applies to the start and to
    // the end wait separately; WaitFor right after Start is false when the body has not begun.
    bool WaitFor(uint32_t milliseconds);
    virtual void Terminate() { m_terminated.store(true); }
    bool Terminated() const { return m_terminated.load(); }
    // Exit code of the last run: 0, or 1 when an exception ended the body.
    int ExitCode() const { return m_exitCode.load(); }
    std::string Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // Terminate, wait 3000 ms, then log the thread and keep waiting: never killed.
    void StopAndWait();

protected:
    virtual void Execute() = 0;
    void Cleanup() override;

private:
    void ThreadProc();
    void JoinIfEnded();

    std::thread m_thread;
    std::string m_name = "thread";
    std::atomic<bool> m_terminated{false};
    std::atomic<int> m_exitCode{0};
    OwnPtr<TEvent> m_started;  // replaced at each start
    OwnPtr<TEvent> m_ended;
    std::mutex m_lock;
};

class TInterlockedCounter {
public:
    explicit TInterlockedCounter(int32_t value = 0) : m_value(value) {}
    int32_t Next() { return m_value.fetch_add(1) + 1; }
    int32_t Value() const { return m_value.load(); }

private:
    std::atomic<int32_t> m_value;
};

// The kernel thread id of the caller.
uint32_t CurrentThreadId();

}  // namespace vix
