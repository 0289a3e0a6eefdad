// Turns SIGINT and SIGTERM into a call on an ordinary thread (the handler only writes a byte to
// a pipe), where the program asks the main thread to close.
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

#include "base/object.h"

namespace vix {

// One instance at a time; construct and destroy on the main thread. `onSignal` runs on the
// watcher's own thread once per signal received, so it must only do thread-safe things such as
// TKyApplication::RequestClose. The previous handlers come back at destruction.
class TSignalWatch : public TCommonObject {
public:
    explicit TSignalWatch(std::function<void(int signal)> onSignal);
    ~TSignalWatch() override;

private:
    void Watch();

    std::function<void(int)> m_onSignal;
    int m_pipe[2] = {-1, -1};
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    std::thread m_thread;
};

}  // namespace vix
