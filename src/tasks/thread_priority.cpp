/*
 * Reads and changes the calling thread's nice value through getpriority and setpriority, keyed by
 * its kernel thread id.
 */
#include "tasks/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vix {

namespace {

id_t ThreadId() { return id_t(::syscall(SYS_gettid)); }

}  // namespace

int32_t CurrentThreadPriority() {
    // getpriority may return -1 as a real value, so errno decides failure; a failure reads as 0.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, ThreadId());
    return errno == 0 ? nice : 0;
}

bool SetCurrentThreadPriority(int32_t nice) {
    nice = std::clamp(nice, -20, 19);
    return ::setpriority(PRIO_PROCESS, ThreadId(), nice) == 0;
}

bool LowerCurrentThreadPriority(int32_t steps) {
    return SetCurrentThreadPriority(CurrentThreadPriority() + std::max(steps, 0));
}

}  // namespace vix
