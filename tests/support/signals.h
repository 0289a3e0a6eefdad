// Sending the whole process a signal from a test, so that the signal watch's thread takes it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <thread>

namespace vix::test {

// Blocks a signal for the calling thread while it lives. A test blocks the signal on its main
// thread after the signal watch started: the kernel then hands the signal to the watch's
// thread, which waits in read(). (ThreadSanitizer runs a handler only when the thread that took
// the signal calls into it, which a thread waiting on a condition variable may not do for long.)
class TBlockSignalHere {
public:
    explicit TBlockSignalHere(int sig) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~TBlockSignalHere() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    TBlockSignalHere(const TBlockSignalHere&) = delete;
    TBlockSignalHere& operator=(const TBlockSignalHere&) = delete;

private:
    sigset_t m_old;
};

// Sends sig to the process from a helper thread that blocks it too, and waits for the send.
inline void SignalProcessFromAnotherThread(int sig) {
    std::thread([sig] {
        TBlockSignalHere block(sig);
        ::kill(::getpid(), sig);
    }).join();
}

}  // namespace vix::test
