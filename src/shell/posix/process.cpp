/*
 * Provides two process backends behind TChildProcess: the POSIX one spawns with posix_spawn or
 * posix_spawnp and reaps with non-blocking waitpid, while the headless one records each spawn and
 * reports every process as ended. TChildProcess holds one pid at a time, asks its backend through
 * Spawn and TryWait, and turns a negative Spawn result into its error code.
 */
#include "shell/posix/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/log.h"

extern char** environ;

namespace vix {

pid_t TPosixProcessBackend::Spawn(const std::vector<std::string>& argv,
                                  const std::string& workDir, bool searchPath) {
    // Failures are returned as minus the errno value, e.g. -EINVAL here; Start turns it back into
    // a positive code.
    if (argv.empty() || argv[0].empty()) return -EINVAL;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A non-portable spawn action that changes folder in the child before the program is executed.
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // The child starts with default signal handling, whatever the player installed.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int r = searchPath ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                       : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -r;
}

bool TPosixProcessBackend::TryWait(pid_t pid, int& exitCode) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    if (r < 0) {  // not our child (any more): nothing to wait for
        exitCode = TChildProcess::kNotRun;
        return true;
    }
    // A program killed by a signal reports 128 plus its number, so SIGKILL gives 137.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

pid_t THeadlessProcessBackend::Spawn(const std::vector<std::string>& argv,
                                     const std::string& workDir, bool searchPath) {
    if (argv.empty() || argv[0].empty()) return -EINVAL;
    std::lock_guard lock(m_lock);
    if (std::find(missing.begin(), missing.end(), argv[0]) != missing.end()) return -ENOENT;
    m_spawned.push_back({argv, workDir, searchPath});
    // Fake ids count up from 1001, one per recorded spawn.
    return static_cast<pid_t>(1000 + m_spawned.size());
}

bool THeadlessProcessBackend::TryWait(pid_t, int& exitCode) {
    exitCode = ExitCodeOfAll;
    return true;
}

std::vector<THeadlessProcessBackend::Spawned> THeadlessProcessBackend::History() {
    std::lock_guard lock(m_lock);
    return m_spawned;
}

TChildProcess::~TChildProcess() {
    // A finished child is reaped here; a running one is neither waited for nor killed.
    if (m_pid > 0 && !Poll())
        LogWrite("Child process " + std::to_string(m_pid) + " still runs; left running");
}

bool TChildProcess::Start(const std::vector<std::string>& argv, const std::string& workDir,
                          bool searchPath) {
    // A second Start while the first process still runs fails without spawning and leaves the
    // error code as it was.
    if (!Poll()) return false;
    m_exitCode = kNotRun;
    pid_t pid = m_backend.Spawn(argv, workDir, searchPath);
    if (pid <= 0) {
        m_error = -pid;
        m_pid = 0;
        return false;
    }
    m_error = 0;
    m_pid = pid;
    return true;
}

bool TChildProcess::Poll() {
    if (m_pid <= 0) return true;
    int code;
    // The exit code is taken once; afterwards m_pid is 0 and further calls return true without
    // asking the backend.
    if (!m_backend.TryWait(m_pid, code)) return false;
    m_exitCode = code;
    m_pid = 0;
    return true;
}

bool TChildProcess::WaitFor(uint32_t milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Polls every 10 ms until the deadline; with 0 ms it still polls once.
    while (!Poll()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vix
