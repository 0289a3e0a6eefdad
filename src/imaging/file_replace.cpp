/*
 * Writes a file by way of a temporary beside it: CreateTemporaryBeside finds an unused name and
 * opens it exclusively, and WriteFileReplacing fills it, closes it and renames it over the target
 * only when every step succeeded, unlinking it otherwise.
 */
#include "imaging/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/exceptions.h"

namespace vix {

int CreateTemporaryBeside(const std::string& path, std::string& tempName) {
    // Shared by every call in the process; fetch_add gives each call its own number even across
    // threads.
    static std::atomic<uint32_t> counter{0};
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leftover of an earlier run may hold a name: try the next one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For path "out/a.png", process 1234 and counter 7 this gives "out/.a.png.1234-7.tmp".
        tempName = folder + "." + name + "." + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)) + ".tmp";
        // 0666 before the umask, as a plain fopen would give the file.
        const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes open fail with EEXIST on a taken name; any other error is returned at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
    std::string tempName;
    const int fd = CreateTemporaryBeside(path, tempName);
    if (fd < 0) throw EFileOpenError(errno, path);
    size_t done = 0;
    int code = 0;
    while (done < bytes.size()) {
        const ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            // A write of zero bytes counts as EIO, so the loop cannot spin.
            code = k < 0 ? errno : EIO;
            break;
        }
        done += size_t(k);
    }
    // A close error is kept only when no write error came first.
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && ::rename(tempName.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(tempName.c_str());
        throw EFileWriteError(code, path + ": write failed");
    }
}

}  // namespace vix
