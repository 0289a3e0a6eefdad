// The stream hierarchy every byte of the system passes through. Positions and sizes are 64-bit;
// typed values are little-endian and a short transfer of a typed value is an error, never a
// partial value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "base/object.h"

namespace vix {

class TStream : public TCommonObject {
public:
    static constexpr int64_t kCopyAll = INT64_MAX;  // copy until the source ends

    virtual int64_t Position() = 0;
    virtual void SetPosition(int64_t pos) = 0;
    // -1 when unknown.
    virtual int64_t Size() = 0;
    virtual void SetSize(int64_t size) = 0;
    // Replaces the whole content by a copy of source; source's position is kept.
    virtual void LoadFrom(TStream& source);
    // Position 0, size 0.
    virtual void Clear() = 0;
    // Copies up to count bytes from source's position; returns the bytes copied.
    virtual int64_t CopyFrom(TStream& source, int64_t count);
    // Raw transfers: may be short.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;

    // Bytes between the position and the end, or -1 when the size is unknown.
    int64_t Remaining();

    // Exact transfers: EStreamReadError / EStreamWriteError when short.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);

    uint8_t ReadByte();
    uint16_t ReadU16();
    uint32_t ReadU32();
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    uint64_t ReadU64();
    int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }
    float ReadSingle();
    double ReadDouble();

    void WriteByte(uint8_t v);
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    void WriteU64(uint64_t v);
    void WriteSingle(float v);
    void WriteDouble(double v);

    // Characters only: no length, no terminator.
    void WriteAnsi(std::string_view text);
    void WriteWide(std::u16string_view text);

    // Fills dest from character position `first` (1-based; below 1 counts as 1), at most count
    // characters and never past dest's current length. Returns the characters read.
    int32_t ReadWide(std::u16string& dest, int32_t first, int32_t count);
    int32_t ReadAnsi(std::string& dest, int32_t first, int32_t count);

    // A 32-bit character count, then the characters. A count larger than the bytes left raises
    // EStreamReadError before anything is allocated.
    std::u16string ReadLengthPrefixedWide();
    std::string ReadLengthPrefixedAnsi();
    void WriteLengthPrefixedWide(std::u16string_view text);
    void WriteLengthPrefixedAnsi(std::string_view text);

    // Reads everything from the position to the end (for small entries).
    std::string ReadAll(size_t cap = SIZE_MAX);

protected:
    // Fails with EStreamReadError when fewer than bytes remain (unknown sizes pass).
    void CheckAvailable(uint64_t bytes);
};

// Growable memory stream; size and position are 32-bit.
class TMemoryStream : public TStream {
public:
    static constexpr int64_t kMaxCapacity = 536870910;

    TMemoryStream() = default;
    ~TMemoryStream() override;

    int64_t Position() override { return m_position; }
    void SetPosition(int64_t pos) override;
    int64_t Size() override { return m_size; }
    void SetSize(int64_t size) override;
    void Clear() override;
    int64_t CopyFrom(TStream& source, int64_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

    uint8_t* Memory() { return m_data; }
    const uint8_t* Memory() const { return m_data; }
    int32_t Capacity() const { return m_capacity; }
    std::string_view View() const { return {reinterpret_cast<const char*>(m_data), size_t(m_size)}; }
    // Grows the capacity (and the size when n is larger) to hold n bytes; false on failure.
    bool EnsureSize(int64_t n);
    void SaveToFile(const std::string& path);

private:
    bool Reallocate(int64_t capacity);

    uint8_t* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_size = 0;
    int32_t m_position = 0;
};

// A memory stream whose storage is an 8-bit string.
class TStringStream : public TStream {
public:
    explicit TStringStream(std::string data = {}) : m_data(std::move(data)) {}

    int64_t Position() override { return m_position; }
    void SetPosition(int64_t pos) override;
    int64_t Size() override { return int64_t(m_data.size()); }
    void SetSize(int64_t size) override;
    void Clear() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

    const std::string& DataString() const { return m_data; }

private:
    std::string m_data;
    int32_t m_position = 0;
};

// How a file is opened. Linux has no share modes: every reader has its own position (pread).
enum class TFileMode {
    OpenRead,       // existing file, read only
    OpenReadWrite,  // existing file
    Create,         // created anew (content discarded), read and write
    OpenOrCreate,   // opened when it exists, created otherwise, read and write
};

// The file gate: every file call of the streams goes through it, so that tests can inject
// failures (TFileAPIOverride). Paths are UTF-8. Calls return -1 and set errno on failure.
class TFileAPI {
public:
    virtual ~TFileAPI() = default;
    virtual int Open(const std::string& path, TFileMode mode);
    virtual int Close(int fd);
    virtual int64_t PRead(int fd, void* buf, size_t n, int64_t offset);
    virtual int64_t PWrite(int fd, const void* buf, size_t n, int64_t offset);
    virtual int64_t FileSize(int fd);
    virtual int Truncate(int fd, int64_t size);
    virtual bool Exists(const std::string& path);
    virtual bool IsRegularFile(const std::string& path);
    virtual int Delete(const std::string& path);

    static TFileAPI& Instance();

private:
    friend class TFileAPIOverride;
    static TFileAPI* Swap(TFileAPI* api);
};

// A test seam for fault injection: while it lives, the streams' file calls go through `api`.
// Not thread-safe by design: made where no other thread touches files.
class TFileAPIOverride {
public:
    explicit TFileAPIOverride(TFileAPI& api) : m_previous(TFileAPI::Swap(&api)) {}
    ~TFileAPIOverride() { TFileAPI::Swap(m_previous); }
    TFileAPIOverride(const TFileAPIOverride&) = delete;
    TFileAPIOverride& operator=(const TFileAPIOverride&) = delete;

private:
    TFileAPI* m_previous;
};

class TFileStream : public TStream {
public:
    TFileStream() = default;
    // Opens at once: EFileOpenError (message = the file name) on failure.
    TFileStream(const std::string& path, TFileMode mode);
    ~TFileStream() override;

    void Open(const std::string& path, TFileMode mode);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& FileName() const { return m_name; }
    int Handle() const { return m_fd; }

    int64_t Position() override { return m_position; }
    void SetPosition(int64_t pos) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;
    void Clear() override;
    int64_t CopyFrom(TStream& source, int64_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

private:
    int m_fd = -1;
    TFileMode m_mode = TFileMode::OpenRead;
    std::string m_name;
    int64_t m_position = 0;
};

// Whole-file helpers for tools and tests.
std::string ReadFileToString(const std::string& path);
void WriteStringToFile(const std::string& path, std::string_view data);

}  // namespace vix
