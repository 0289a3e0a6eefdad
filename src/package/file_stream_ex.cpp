/*
 * Implements a read-only stream over a descriptor it owns: the size is taken once from fstat, each
 * read uses pread at the stream's own position, so streams on one file never move each other, and
 * every call that would change the file throws.
 */
#include "package/file_stream_ex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/exceptions.h"

namespace vix {

TFileStreamEx::TFileStreamEx(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {
    struct stat st;
    // A failed fstat or an empty file leaves the size at 0, so every Read returns 0; the size is
    // never read again, so a file that grows reads only up to its first length.
    if (::fstat(m_fd, &st) == 0 && st.st_size > 0) m_size = st.st_size;
}

TFileStreamEx::~TFileStreamEx() {
    if (m_fd >= 0) ::close(m_fd);
}

void TFileStreamEx::SetPosition(int64_t pos) {
    if (pos < 0) throw EStreamError("Incorrect Position");
    m_position = pos;
}

void TFileStreamEx::SetSize(int64_t) { throw EStreamError("Stream is read only"); }

void TFileStreamEx::Clear() { throw EStreamError("Stream is read only"); }

int32_t TFileStreamEx::Read(void* buffer, int32_t count) {
    if (count <= 0 || m_position >= m_size) return 0;
    // Clamped to what is left: size 100, position 90, count 50 gives want 10.
    const int64_t want = std::min<int64_t>(count, m_size - m_position);
    int64_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(m_fd, static_cast<char*>(buffer) + got, size_t(want - got),
                                  off_t(m_position + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // errors read as the end
        got += n;
    }
    // Only the bytes actually read move the position, so a short read leaves the next Read at the
    // offset that failed.
    m_position += got;
    return int32_t(got);
}

int32_t TFileStreamEx::Write(const void*, int32_t) { throw EStreamError("Stream is read only"); }

}  // namespace vix
