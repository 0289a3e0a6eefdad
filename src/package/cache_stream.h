// Random access over a forward-only source: the source is copied into memory lazily, in blocks
// of 4096 bytes, as far as reads and seeks reach.
#pragma once

#include "base/stream.h"

namespace vix {

// Not thread-safe; never owns its source and reads it from the source's current position on.
// Memory is capped by TMemoryStream::kMaxCapacity.
class TCacheStream : public TMemoryStream {
public:
    static constexpr int32_t kBlockSize = 4096;

    // Records the source size; nothing is read yet. A source of unknown size (-1) counts as
    // ending where it first returns no bytes.
    explicit TCacheStream(TStream& source);

    // The source size, not the memory size.
    int64_t Size() override;
    // Beyond the source size: silent EAbort. Fills the cache up to pos first.
    void SetPosition(int64_t pos) override;
    // Clipped to the source size.
    int32_t Read(void* buffer, int32_t count) override;
    // The cache is read-only.
    int32_t Write(const void* buffer, int32_t count) override;
    void SetSize(int64_t size) override;
    void Clear() override;
    int64_t CopyFrom(TStream& source, int64_t count) override;

    int64_t CachedBytes() const { return m_copied; }

private:
    // Makes sure at least n source bytes are in memory. A known-size source that ends early
    // raises EStreamReadError instead of waiting for bytes that never come.
    void Fill(int64_t n);

    TStream& m_source;
    int64_t m_copied = 0;
    int64_t m_sourceSize;
};

}  // namespace vix
