// The one owner of SIGINT and SIGTERM in the program. The handler only writes a byte to a pipe;
// an ordinary thread reads it and acts:
//   - the first signal asks the program to close (the player stops in order and the program runs
//     its clean-up list afterwards, at exit);
//   - a second signal while the watch still exists (the program is still closing) runs the
//     clean-up list at once and ends the process with exit status 128 + the signal number, the
//     status a shell reports for a process the signal ended.
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

#include "base/cleanup_list.h"
#include "base/object.h"

namespace vix {

// One instance at a time; construct and destroy on the main thread. `onClose` runs on the
// watcher's own thread for the first signal, so it must only do thread-safe things such as
// TKyApplication::RequestClose. `cleanups` must outlive the watch. The previous handlers come
// back at destruction.
class TSignalWatch : public TCommonObject {
public:
    TSignalWatch(TCleanupList& cleanups, std::function<void(int signal)> onClose);
    ~TSignalWatch() override;

private:
    void Watch();
    [[noreturn]] void LeaveNow(int signal);

    TCleanupList& m_cleanups;
    std::function<void(int)> m_onClose;
    int m_pipe[2] = {-1, -1};
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    std::thread m_thread;
};

}  // namespace vix
