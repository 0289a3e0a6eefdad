// Raw deflate (zlib, window bits -15) read as a forward-only stream.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "base/stream.h"

namespace vix {

class TMemoryStream;

// Not thread-safe. Never owns its source. The source position is restored before each refill,
// so others may move it between reads.
class TInflateStream : public TStream {
public:
    static constexpr int32_t kInputBufferSize = 65536;

    // Starts inflating at the source's current position. declaredSize is the uncompressed size
    // when known, -1 otherwise (Size() returns it as given).
    TInflateStream(TStream& source, int64_t declaredSize = -1);
    ~TInflateStream() override;

    // Fired after every refill of the input buffer.
    std::function<void()> OnProgress;

    int64_t Position() override { return m_position; }
    // 0 restarts; ahead skips by reading (EStreamReadError when the data ends first); anything
    // else raises EZDecompressionError "Invalid ZStream operation!".
    void SetPosition(int64_t pos) override;
    int64_t Size() override { return m_declaredSize; }
    void SetSize(int64_t size) override;
    void Clear() override;
    // Corrupt data raises EZDecompressionError; so does data that ends before the end of the
    // deflate stream (a truncated entry is an error, not a short file).
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

    bool Finished() const { return m_finished; }

private:
    void Restart();

    TStream& m_source;
    int64_t m_sourcePosition;
    int64_t m_sourceStart;
    z_stream m_z{};
    std::vector<uint8_t> m_input;
    int64_t m_declaredSize;
    int64_t m_position = 0;
    bool m_finished = false;
};

// Inflates the raw deflate data at source's position completely into a new memory stream
// (position 0). More than cap output bytes raise EZDecompressionError before more memory is
// taken.
OwnPtr<TMemoryStream> InflateToMemory(TStream& source, int64_t cap);

// Raw deflate of a whole buffer (level 6 unless told), for the package writer and tests.
std::string DeflateRaw(std::string_view data, int level = Z_DEFAULT_COMPRESSION);

}  // namespace vix
