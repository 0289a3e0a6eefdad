// The read-only file stream that the disk-name resolver hands out.
#pragma once

#include <cstdint>
#include <string>

#include "base/stream.h"

namespace vix {

// A read-only disk file stream over a descriptor it owns. Read errors read as 0 bytes (a file
// that shrinks or fails mid-way gives a short picture, not an exception). Positioned reads: one
// reader per stream, streams on the same file are independent.
class TFileStreamEx : public TStream {
public:
    // Takes over fd (closed with the stream).
    TFileStreamEx(int fd, std::string name);
    ~TFileStreamEx() override;

    const std::string& FileName() const { return m_name; }
    int Handle() const { return m_fd; }

    int64_t Position() override { return m_position; }
    void SetPosition(int64_t pos) override;
    int64_t Size() override { return m_size; }
    // Read only: "Stream is read only".
    void SetSize(int64_t size) override;
    void Clear() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

private:
    int m_fd;
    std::string m_name;
    int64_t m_size = 0;
    int64_t m_position = 0;
};

}  // namespace vix
