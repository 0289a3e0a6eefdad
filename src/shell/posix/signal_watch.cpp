#include "shell/posix/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/exceptions.h"
#include "base/log.h"

namespace vix {

static std::atomic<int> g_signalPipe{-1};

extern "C" void VixSignalHandler(int sig) {
    int saved = errno;
    int fd = g_signalPipe.load();
    unsigned char byte = static_cast<unsigned char>(sig);
    if (fd >= 0) (void)!::write(fd, &byte, 1);  // async-signal-safe; a full pipe drops it
    errno = saved;
}

TSignalWatch::TSignalWatch(TCleanupList& cleanups, std::function<void(int)> onClose)
    : m_cleanups(cleanups), m_onClose(std::move(onClose)) {
    VIX_ASSERT(g_signalPipe.load() < 0, "A second TSignalWatch was created");
    if (::pipe2(m_pipe, O_CLOEXEC) != 0) RaiseLastOSError();
    ::fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
    g_signalPipe.store(m_pipe[1]);
    m_thread = std::thread([this] { Watch(); });
    struct sigaction sa {};
    sa.sa_handler = VixSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &m_oldInt);
    sigaction(SIGTERM, &sa, &m_oldTerm);
}

TSignalWatch::~TSignalWatch() {
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    g_signalPipe.store(-1);
    unsigned char stop = 0;  // no signal has number 0
    // The watcher keeps reading, so a full pipe frees up.
    while (::write(m_pipe[1], &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) ::usleep(1000);
    m_thread.join();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void TSignalWatch::Watch() {
    bool closing = false;
    for (;;) {
        unsigned char byte;
        ssize_t n = ::read(m_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == 0) return;
        if (closing) LeaveNow(byte);
        closing = true;
        try {
            m_onClose(byte);
        } catch (...) {
            // a failing callback must not end the watcher: a second signal must still work
        }
    }
}

void TSignalWatch::LeaveNow(int signal) {
    try {
        LogWrite("Signal " + std::to_string(signal) + " received while closing: leaving at once");
    } catch (...) {
    }
    m_cleanups.RunAll();
    // No destructors, no atexit handlers: the other threads are still running.
    ::_exit(128 + signal);
}

}  // namespace vix
