/*
 * Implements the byte streams: an abstract base whose typed, string and bulk helpers are all built
 * on each subclass's raw Read and Write, plus a growable malloc-backed memory stream, a
 * std::string-backed stream and a descriptor-backed file stream. Exact transfers loop over the raw
 * calls in pieces that fit an int32 count and throw on a short result, while the raw calls
 * themselves just report short counts. Copy overrides size their work from the source's Remaining
 * when it is known. Every file operation goes through the process-wide TFileAPI pointer, which a
 * TFileAPIOverride swaps for its lifetime; the file stream keeps its own position and uses
 * positioned reads and writes.
 */
#include "base/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vix {

// ---- TStream ---------------------------------------------------------------------------------

int64_t TStream::Remaining() {
    // A negative Size means unknown and comes back as -1; a position past the end, which file
    // streams allow, yields 0 rather than a negative count.
    int64_t size = Size();
    if (size < 0) return -1;
    return std::max<int64_t>(0, size - Position());
}

// Clears first, reads the source from its start, and restores the source's position on both the
// normal and the exception path. When the size is known the destination is pre-sized so it grows
// once, and a copy that falls short of that size throws; an unknown size copies until the source's
// Read reports its end.
void TStream::LoadFrom(TStream& source) {
    Clear();
    int64_t saved = source.Position();
    source.SetPosition(0);
    try {
        int64_t size = source.Size();
        if (size < 0) {
            CopyFrom(source, kCopyAll);
        } else {
            SetSize(size);
            // SetSize may leave the position anywhere in range; copying must start at 0 to
            // overwrite the pre-sized bytes.
            SetPosition(0);
            if (CopyFrom(source, size) != size) throw EStreamError("Stream load error");
        }
    } catch (...) {
        source.SetPosition(saved);
        throw;
    }
    source.SetPosition(saved);
    // The loaded stream is left ready to read from its start.
    SetPosition(0);
}

// Generic copy through a 32 KiB buffer: it stops early when the source's Read returns 0 or less,
// so kCopyAll copies up to the source's end, while a partial Write throws instead of returning a
// short count.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count <= 0) return 0;
    constexpr int32_t kPiece = 32768;
    std::vector<uint8_t> buf(kPiece);
    int64_t done = 0;
    while (done < count) {
        int32_t want = int32_t(std::min<int64_t>(kPiece, count - done));
        int32_t got = source.Read(buf.data(), want);
        if (got <= 0) break;
        if (Write(buf.data(), got) != got) throw EStreamWriteError("Stream write error");
        done += got;
    }
    return done;
}

// A Remaining of -1 (unknown size) skips the check; comparing as uint64 lets callers pass counts
// such as n*2 without int64 overflow. Example: 6 bytes left and bytes 8 throws.
void TStream::CheckAvailable(uint64_t bytes) {
    int64_t left = Remaining();
    if (left >= 0 && bytes > uint64_t(left)) throw EStreamReadError("Stream read error");
}

// Loops because Read may return fewer bytes than asked, with each request capped at 2^30 so it
// fits Read's int32 count. A zero or negative return before count reaches 0 means the source
// ended, which throws; count 0 reads nothing.
void TStream::ReadBuffer(void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        int32_t piece = int32_t(std::min<size_t>(count, 1u << 30));
        int32_t got = Read(p, piece);
        if (got <= 0) throw EStreamReadError("Stream read error");
        p += got;
        count -= size_t(got);
    }
}

// Unlike ReadBuffer, a short Write is not retried: any partial result counts as failure.
void TStream::WriteBuffer(const void* buffer, size_t count) {
    auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        int32_t piece = int32_t(std::min<size_t>(count, 1u << 30));
        int32_t put = Write(p, piece);
        if (put != piece) throw EStreamWriteError("Stream write error");
        p += put;
        count -= size_t(put);
    }
}

uint8_t TStream::ReadByte() {
    uint8_t b;
    ReadBuffer(&b, 1);
    return b;
}

// Little-endian: bytes 0x34 0x12 give 0x1234.
uint16_t TStream::ReadU16() {
    uint8_t b[2];
    ReadBuffer(b, 2);
    return uint16_t(b[0] | b[1] << 8);
}

uint32_t TStream::ReadU32() {
    uint8_t b[4];
    ReadBuffer(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Low 32-bit word first, matching WriteU64.
uint64_t TStream::ReadU64() {
    uint64_t lo = ReadU32();
    uint64_t hi = ReadU32();
    return lo | hi << 32;
}

// memcpy copies the four bytes into the float's bit pattern without breaking strict aliasing.
float TStream::ReadSingle() {
    uint32_t u = ReadU32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

double TStream::ReadDouble() {
    uint64_t u = ReadU64();
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

void TStream::WriteByte(uint8_t v) { WriteBuffer(&v, 1); }

void TStream::WriteU16(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    WriteBuffer(b, 2);
}

void TStream::WriteU32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBuffer(b, 4);
}

void TStream::WriteU64(uint64_t v) {
    WriteU32(uint32_t(v));
    WriteU32(uint32_t(v >> 32));
}

void TStream::WriteSingle(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    WriteU32(u);
}

void TStream::WriteDouble(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    WriteU64(u);
}

void TStream::WriteAnsi(std::string_view text) {
    // Gathered in 1024-byte pieces.
    for (size_t i = 0; i < text.size(); i += 1024)
        WriteBuffer(text.data() + i, std::min<size_t>(1024, text.size() - i));
}

// Each char16_t is stored low byte first, two bytes per unit, batched 512 units (1024 bytes) per
// WriteBuffer; the last partial batch is flushed after the loop.
void TStream::WriteWide(std::u16string_view text) {
    uint8_t buf[1024];
    size_t used = 0;
    for (char16_t c : text) {
        buf[used++] = uint8_t(c);
        buf[used++] = uint8_t(c >> 8);
        if (used == sizeof buf) {
            WriteBuffer(buf, used);
            used = 0;
        }
    }
    if (used) WriteBuffer(buf, used);
}

// n is limited by both count and the space from first to dest's end; example: dest length 10,
// first 4, count 20 gives room 7 and n 7. Reads up to 1024 units (2048 bytes) per pass, stops as
// soon as a Read comes back short, and returns the units stored so far; dest is never resized.
int32_t TStream::ReadWide(std::u16string& dest, int32_t first, int32_t count) {
    if (first < 1) first = 1;
    int64_t room = int64_t(dest.size()) - (first - 1);
    int32_t n = int32_t(std::max<int64_t>(0, std::min<int64_t>(count, room)));
    int32_t done = 0;
    uint8_t buf[2048];
    while (done < n) {
        int32_t want = std::min<int32_t>(n - done, int32_t(sizeof buf / 2));
        int32_t got = Read(buf, want * 2) / 2;
        for (int32_t i = 0; i < got; ++i)
            dest[size_t(first - 1 + done + i)] = char16_t(buf[2 * i] | buf[2 * i + 1] << 8);
        done += got;
        if (got < want) break;
    }
    return done;
}

// Same bounds as ReadWide, but reads straight into dest's own buffer 2048 bytes at a time.
int32_t TStream::ReadAnsi(std::string& dest, int32_t first, int32_t count) {
    if (first < 1) first = 1;
    int64_t room = int64_t(dest.size()) - (first - 1);
    int32_t n = int32_t(std::max<int64_t>(0, std::min<int64_t>(count, room)));
    int32_t done = 0;
    while (done < n) {
        int32_t want = std::min<int32_t>(n - done, 2048);
        int32_t got = Read(dest.data() + (first - 1 + done), want);
        if (got <= 0) break;
        done += got;
        if (got < want) break;
    }
    return done;
}

// A negative count is rejected, and CheckAvailable runs before the string is allocated, so a count
// larger than the bytes left fails without a huge allocation (unknown sizes skip that check).
// Reading fewer than n units also throws.
std::u16string TStream::ReadLengthPrefixedWide() {
    int32_t n = ReadI32();
    if (n < 0) throw EStreamReadError("Stream read error");
    CheckAvailable(uint64_t(n) * 2);
    std::u16string s(size_t(n), u'\0');
    if (ReadWide(s, 1, n) != n) throw EStreamReadError("Stream read error");
    return s;
}

// Same as the wide form with one byte per character.
std::string TStream::ReadLengthPrefixedAnsi() {
    int32_t n = ReadI32();
    if (n < 0) throw EStreamReadError("Stream read error");
    CheckAvailable(uint64_t(n));
    std::string s(size_t(n), '\0');
    if (ReadAnsi(s, 1, n) != n) throw EStreamReadError("Stream read error");
    return s;
}

// The prefix is the number of UTF-16 units, not bytes, which is what ReadLengthPrefixedWide reads
// back.
void TStream::WriteLengthPrefixedWide(std::u16string_view text) {
    WriteI32(int32_t(text.size()));
    WriteWide(text);
}

void TStream::WriteLengthPrefixedAnsi(std::string_view text) {
    WriteI32(int32_t(text.size()));
    WriteAnsi(text);
}

// The reserve is bounded by the remaining bytes, cap and 2^30, so an unknown size (-1) reserves
// nothing; the loop itself runs until Read returns 0 or cap bytes are collected.
std::string TStream::ReadAll(size_t cap) {
    std::string out;
    int64_t left = Remaining();
    if (left > 0) out.reserve(size_t(std::min<int64_t>(left, int64_t(std::min<size_t>(cap, 1u << 30)))));
    char buf[32768];
    while (out.size() < cap) {
        int32_t got = Read(buf, int32_t(std::min<size_t>(sizeof buf, cap - out.size())));
        if (got <= 0) break;
        out.append(buf, size_t(got));
    }
    return out;
}

// ---- TMemoryStream ---------------------------------------------------------------------------

TMemoryStream::~TMemoryStream() { std::free(m_data); }

// Capacity 0 frees the block; otherwise a failed realloc leaves the old block and data in place
// and returns false so callers raise their own error.
bool TMemoryStream::Reallocate(int64_t capacity) {
    if (capacity == m_capacity) return true;
    if (capacity == 0) {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        return true;
    }
    void* p = std::realloc(m_data, size_t(capacity));
    if (!p) return false;
    m_data = static_cast<uint8_t*>(p);
    m_capacity = int32_t(capacity);
    return true;
}

// Growth steps are +16 up to 32, +64 up to 256, then doubling; example from capacity 0 to n 100:
// 16, 32, 48, 112. The size only ever grows here, and n outside 0..kMaxCapacity fails with nothing
// changed.
bool TMemoryStream::EnsureSize(int64_t n) {
    if (n > kMaxCapacity || n < 0) return false;
    int64_t cap = m_capacity;
    while (cap < n) {
        if (cap <= 32)
            cap += 16;
        else if (cap <= 256)
            cap += 64;
        else
            cap *= 2;
    }
    if (cap > m_capacity && !Reallocate(std::min<int64_t>(cap, INT32_MAX))) return false;
    if (n > m_size) m_size = int32_t(n);
    return true;
}

// Clamped to 0..size, so a memory stream can never seek past its end; SetPosition(-5) gives 0.
void TMemoryStream::SetPosition(int64_t pos) { m_position = int32_t(std::clamp<int64_t>(pos, 0, m_size)); }

// Zero or negative frees the storage through Clear. Shrinking keeps the allocation and only lowers
// the size and, when needed, the position; growing leaves the new bytes uninitialized.
void TMemoryStream::SetSize(int64_t size) {
    if (size <= 0) {
        Clear();
        return;
    }
    if (size > kMaxCapacity) throw EStreamError("Out of memory while expanding memory stream");
    if (size > m_capacity && !Reallocate(size))
        throw EStreamError("Out of memory while expanding memory stream");
    m_size = int32_t(size);
    if (m_position > m_size) m_position = m_size;
}

void TMemoryStream::Clear() {
    Reallocate(0);
    m_size = 0;
    m_position = 0;
}

// When the source size is known the destination grows once and the source reads straight into
// m_data, with no intermediate buffer; unknown sizes fall back to the base copy. count is trimmed
// to the source's remaining bytes, so kCopyAll works.
int64_t TMemoryStream::CopyFrom(TStream& source, int64_t count) {
    int64_t left = source.Remaining();
    if (left < 0) return TStream::CopyFrom(source, count);
    if (count <= 0) return 0;
    count = std::min(count, left);
    if (count == 0) return 0;
    int32_t oldSize = m_size;
    if (!EnsureSize(m_position + count)) throw EStreamWriteError("Stream write error");
    int64_t done = 0;
    while (done < count) {
        int32_t piece = int32_t(std::min<int64_t>(count - done, 1 << 30));
        int32_t got = source.Read(m_data + m_position + done, piece);
        // EnsureSize already raised m_size to the full target; on a short read the size is pulled
        // back to the bytes actually filled, but not below the old size, and the position moves
        // past them before throwing.
        if (got <= 0) {
            m_size = std::max<int32_t>(oldSize, int32_t(m_position + done));
            m_position += int32_t(done);
            throw EStreamReadError("Stream read error");
        }
        done += got;
    }
    m_position += int32_t(done);
    return done;
}

// Near the end only size minus position bytes are returned, and 0 once the position reaches the
// size.
int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || m_position >= m_size) return 0;
    int32_t n = std::min(count, m_size - m_position);
    std::memcpy(buffer, m_data + m_position, size_t(n));
    m_position += n;
    return n;
}

// Writing past the size grows storage through EnsureSize; a failed growth returns 0, which
// WriteBuffer turns into EStreamWriteError.
int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    int64_t end = int64_t(m_position) + count;
    if (end > m_size && !EnsureSize(end)) return 0;
    std::memcpy(m_data + m_position, buffer, size_t(count));
    m_position = int32_t(end);
    return count;
}

// Create truncates any existing file; the TFileStream destructor closes it when the function
// returns or throws.
void TMemoryStream::SaveToFile(const std::string& path) {
    TFileStream f(path, TFileMode::Create);
    f.WriteBuffer(m_data, size_t(m_size));
}

// ---- TStringStream ---------------------------------------------------------------------------

void TStringStream::SetPosition(int64_t pos) {
    // Clamped to the current string length, like the memory stream.
    m_position = int32_t(std::clamp<int64_t>(pos, 0, int64_t(m_data.size())));
}

// Negative sizes become 0; growth fills new bytes with zero chars through std::string::resize, and
// the position is pulled back when the string shrinks below it.
void TStringStream::SetSize(int64_t size) {
    if (size < 0) size = 0;
    if (size > TMemoryStream::kMaxCapacity) throw EStreamError("Out of memory");
    m_data.resize(size_t(size));
    if (m_position > size) m_position = int32_t(size);
}

// shrink_to_fit asks the string to release its buffer, which clear alone does not do.
void TStringStream::Clear() {
    m_data.clear();
    m_data.shrink_to_fit();
    m_position = 0;
}

int32_t TStringStream::Read(void* buffer, int32_t count) {
    int64_t left = int64_t(m_data.size()) - m_position;
    if (count <= 0 || left <= 0) return 0;
    int32_t n = int32_t(std::min<int64_t>(count, left));
    std::memcpy(buffer, m_data.data() + m_position, size_t(n));
    m_position += n;
    return n;
}

// SetPosition clamps, so the position never exceeds the length; resize extends the string to the
// write's end and memcpy then overwrites those bytes.
int32_t TStringStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    int64_t end = int64_t(m_position) + count;
    if (end > TMemoryStream::kMaxCapacity) return 0;
    if (end > int64_t(m_data.size())) m_data.resize(size_t(end));
    std::memcpy(m_data.data() + m_position, buffer, size_t(count));
    m_position = int32_t(end);
    return count;
}

// ---- TFileAPI --------------------------------------------------------------------------------

namespace {
// Default instance used until a TFileAPIOverride swaps g_fileApi; Swap returns the previous
// pointer so nested overrides restore in reverse order.
TFileAPI g_defaultFileApi;
TFileAPI* g_fileApi = &g_defaultFileApi;
}  // namespace

TFileAPI& TFileAPI::Instance() { return *g_fileApi; }
TFileAPI* TFileAPI::Swap(TFileAPI* api) { return std::exchange(g_fileApi, api); }

// Retries open while a signal interrupts it (EINTR); mode 0644 only matters when O_CREAT creates
// the file, and O_CLOEXEC keeps the descriptor out of exec'd child processes.
int TFileAPI::Open(const std::string& path, TFileMode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case TFileMode::OpenRead: flags |= O_RDONLY; break;
        case TFileMode::OpenReadWrite: flags |= O_RDWR; break;
        case TFileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case TFileMode::OpenOrCreate: flags |= O_RDWR | O_CREAT; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int TFileAPI::Close(int fd) { return ::close(fd); }

// Positioned reads and writes leave the descriptor's own offset untouched, so each stream tracks
// its position independently; both retry on EINTR and return -1 with errno on other failures.
int64_t TFileAPI::PRead(int fd, void* buf, size_t n, int64_t offset) {
    ssize_t r;
    do {
        r = ::pread(fd, buf, n, offset);
    } while (r < 0 && errno == EINTR);
    return r;
}

int64_t TFileAPI::PWrite(int fd, const void* buf, size_t n, int64_t offset) {
    ssize_t r;
    do {
        r = ::pwrite(fd, buf, n, offset);
    } while (r < 0 && errno == EINTR);
    return r;
}

int64_t TFileAPI::FileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

int TFileAPI::Truncate(int fd, int64_t size) { return ::ftruncate(fd, size); }

bool TFileAPI::Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool TFileAPI::IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int TFileAPI::Delete(const std::string& path) { return ::unlink(path.c_str()); }

// ---- TFileStream -----------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& path, TFileMode mode) { Open(path, mode); }

TFileStream::~TFileStream() { Close(); }

// Any earlier file is closed first, so a failed open leaves the stream closed. errno is read right
// after the failing call, before anything else can overwrite it.
void TFileStream::Open(const std::string& path, TFileMode mode) {
    Close();
    int fd = TFileAPI::Instance().Open(path, mode);
    if (fd < 0) throw EFileOpenError(errno, path);
    m_fd = fd;
    m_mode = mode;
    m_name = path;
    m_position = 0;
}

// Closing an already closed stream does nothing; name and position are reset so a later Open
// starts fresh.
void TFileStream::Close() {
    if (m_fd < 0) return;
    TFileAPI::Instance().Close(m_fd);
    m_fd = -1;
    m_name.clear();
    m_position = 0;
}

// Positions past the end are accepted: a later pwrite there extends the file, and a pread there
// returns 0.
void TFileStream::SetPosition(int64_t pos) {
    if (m_fd < 0) throw EStreamSeekError("Stream seek error: no file");
    if (pos < 0) throw EStreamSeekError(OSErrorMessage(EINVAL));
    m_position = pos;
}

// A closed stream reports size 0 rather than unknown.
int64_t TFileStream::Size() {
    if (m_fd < 0) return 0;
    int64_t s = TFileAPI::Instance().FileSize(m_fd);
    if (s < 0) throw EStreamError(OSErrorMessage(errno));
    return s;
}

// Truncate both shrinks and extends the file; the position is left unchanged.
void TFileStream::SetSize(int64_t size) {
    if (m_fd < 0) throw EStreamError("Stream error: no file");
    if (TFileAPI::Instance().Truncate(m_fd, size) != 0) throw EStreamError(OSErrorMessage(errno));
}

void TFileStream::Clear() {
    if (m_fd < 0) return;
    SetSize(0);
    m_position = 0;
}

// Reads at m_position and advances by what was read, returning 0 at end of file; OS errors throw
// instead of returning a negative count.
int32_t TFileStream::Read(void* buffer, int32_t count) {
    if (m_fd < 0 || count <= 0) return 0;
    int64_t r = TFileAPI::Instance().PRead(m_fd, buffer, size_t(count), m_position);
    if (r < 0) throw EStreamError(OSErrorMessage(errno));
    m_position += r;
    return int32_t(r);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    if (m_fd < 0 || count <= 0) return 0;
    int64_t r = TFileAPI::Instance().PWrite(m_fd, buffer, size_t(count), m_position);
    if (r < 0) throw EStreamError(OSErrorMessage(errno));
    m_position += r;
    return int32_t(r);
}

// Counts are capped at the source's remaining bytes, or at 1048577 when that is unknown. Counts up
// to 1048576 use a 32768-byte buffer, larger ones a buffer equal to the count but at most 8388608
// bytes; count 3000000 gives a 3000000-byte buffer.
int64_t TFileStream::CopyFrom(TStream& source, int64_t count) {
    if (m_fd < 0 || count <= 0) return 0;
    int64_t left = source.Remaining();
    count = std::min(count, left < 0 ? int64_t(1048577) : left);
    size_t bufSize = count <= 1048576 ? 32768 : size_t(std::min<int64_t>(count, 8388608));
    std::vector<uint8_t> buf(bufSize);
    int64_t done = 0;
    while (done < count) {
        int32_t want = int32_t(std::min<int64_t>(int64_t(bufSize), count - done));
        int32_t got = source.Read(buf.data(), want);
        if (got <= 0) break;
        if (Write(buf.data(), got) != got) throw EStreamWriteError("Stream write error");
        done += got;
    }
    return done;
}

std::string ReadFileToString(const std::string& path) {
    TFileStream f(path, TFileMode::OpenRead);
    return f.ReadAll();
}

void WriteStringToFile(const std::string& path, std::string_view data) {
    TFileStream f(path, TFileMode::Create);
    f.WriteBuffer(data.data(), data.size());
}

}  // namespace vix
