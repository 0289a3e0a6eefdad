// Thread priorities are per thread: lowering a worker leaves its creator alone, and the value
// read back is the one the system holds (checked through /proc, an independent view).
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tasks/thread_priority.h"

namespace vix {
namespace {

// Field 19 of /proc/self/task/<tid>/stat is the nice value.
int ProcNice(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 1000;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 19 && rest >> field; ++i) {
        if (i == 19) return std::stoi(field);
    }
    return 1000;
}

TEST(ThreadPriority, LoweringAWorkerLeavesOtherThreadsAlone) {
    const int32_t mine = CurrentThreadPriority();
    int32_t before = 0, after = 0, proc = 0;
    bool lowered = false;
    std::thread worker([&] {
        before = CurrentThreadPriority();
        lowered = LowerCurrentThreadPriority(1);
        after = CurrentThreadPriority();
        proc = ProcNice(long(::syscall(SYS_gettid)));
    });
    worker.join();
    EXPECT_EQ(before, mine);  // a new thread starts with its creator's value
    if (before < 19) {
        EXPECT_TRUE(lowered);
        EXPECT_EQ(after, before + 1);
        EXPECT_EQ(proc, after);
    }
    EXPECT_EQ(CurrentThreadPriority(), mine);
    EXPECT_EQ(ProcNice(long(::syscall(SYS_gettid))), mine);
}

TEST(ThreadPriority, ValuesOutsideTheRangeAreClamped) {
    std::thread worker([] {
        EXPECT_TRUE(SetCurrentThreadPriority(1000));
        EXPECT_EQ(CurrentThreadPriority(), 19);
        EXPECT_TRUE(LowerCurrentThreadPriority(5));  // already the lowest: stays there
        EXPECT_EQ(CurrentThreadPriority(), 19);
    });
    worker.join();
}

}  // namespace
}  // namespace vix
