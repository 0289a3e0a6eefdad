// Starting programs with an argument vector (never through a shell) and waiting for them
// without blocking the main thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/object.h"

namespace vix {

class TProcessBackend {
public:
    virtual ~TProcessBackend() = default;
    // Starts argv[0] with the arguments. searchPath: look argv[0] up in PATH (it must then hold
    // no '/'). workDir empty: the current one. Returns the process id, or -errno on failure.
    virtual pid_t Spawn(const std::vector<std::string>& argv, const std::string& workDir,
                        bool searchPath) = 0;
    // Never blocks: true once the process ended; exitCode is its exit status, or 128 + the
    // signal that ended it. The process is reaped by the call that returns true.
    virtual bool TryWait(pid_t pid, int& exitCode) = 0;
};

class TPosixProcessBackend : public TProcessBackend {
public:
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& workDir,
                bool searchPath) override;
    bool TryWait(pid_t pid, int& exitCode) override;
};

// Records what would have run. Spawn fails with -ENOENT for programs named in `missing`; every
// recorded process has ended with `ExitCodeOfAll`. Thread-safe.
class THeadlessProcessBackend : public TProcessBackend {
public:
    struct Spawned {
        std::vector<std::string> argv;
        std::string workDir;
        bool searchPath;
    };
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& workDir,
                bool searchPath) override;
    bool TryWait(pid_t pid, int& exitCode) override;
    std::vector<Spawned> History();

    std::vector<std::string> missing;
    int ExitCodeOfAll = 0;

private:
    std::mutex m_lock;
    std::vector<Spawned> m_spawned;
};

// One child process. Main thread (or any single thread).
class TChildProcess : public TCommonObject {
public:
    static constexpr int kNotRun = -1;

    explicit TChildProcess(TProcessBackend& backend) : m_backend(backend) {}
    // Reaps the child if it has ended; a child still running is left running (and logged).
    ~TChildProcess() override;

    // False when it could not start (Error() tells why) or one is still running.
    bool Start(const std::vector<std::string>& argv, const std::string& workDir = {},
               bool searchPath = false);
    // True when there is no running child any more (never blocks).
    bool Poll();
    // Polls every 10 ms for at most `milliseconds`; true when the child ended.
    bool WaitFor(uint32_t milliseconds);
    bool Running() { return !Poll(); }
    // The exit code once ended; kNotRun before, and when it never started.
    int ExitCode() const { return m_exitCode; }
    int Error() const { return m_error; }
    pid_t Pid() const { return m_pid; }

private:
    TProcessBackend& m_backend;
    pid_t m_pid = 0;
    int m_exitCode = kNotRun;
    int m_error = 0;
};

}  // namespace vix
