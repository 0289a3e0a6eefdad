/*
 * Gives random access over a forward-only source by copying it into the inherited memory stream as
 * needed. SetPosition and Read call Fill for the bytes they need, and Fill appends blocks from the
 * source without moving the caller's position. m_copied counts the bytes in memory. m_sourceSize
 * holds the source size, or kUnknown until a short read sets it to m_copied. Write, SetSize, Clear
 * and CopyFrom throw, so callers cannot change the cached bytes through them.
 */
#include "package/cache_stream.h"

#include <algorithm>

namespace vix {

namespace {
// The size a source reports when it cannot tell its length; it also marks a source whose end has
// not been found yet.
constexpr int64_t kUnknown = -1;
}

TCacheStream::TCacheStream(TStream& source) : m_source(source), m_sourceSize(source.Size()) {}

int64_t TCacheStream::Size() {
    // For a source of unknown size the size grows as bytes arrive: after 8192 bytes have been
    // copied it reports 8192.
    return m_sourceSize == kUnknown ? m_copied : m_sourceSize;
}

void TCacheStream::Fill(int64_t n) {
    if (m_sourceSize != kUnknown) n = std::min(n, m_sourceSize);
    while (m_copied < n) {
        int64_t block = kBlockSize;
        // The last block of a known source is cut to what is left, so a 10000-byte source is read
        // as 4096, 4096 and 1808 bytes.
        if (m_sourceSize != kUnknown) block = std::min<int64_t>(block, m_sourceSize - m_copied);
        // Restored below so that filling never moves the caller's read position.
        int64_t keep = TMemoryStream::Position();
        if (!EnsureSize(m_copied + block)) throw EStreamReadError("Out of memory in cache stream");
        int64_t got = 0;
        // The source may return fewer bytes than asked, so reading goes on until the block is full
        // or the source gives nothing.
        while (got < block) {
            int32_t r = m_source.Read(Memory() + m_copied + got, int32_t(block - got));
            if (r <= 0) break;
            got += r;
        }
        m_copied += got;
        // Not SetSize(0): that goes through the virtual Clear, which is refused here.
        if (m_copied == 0)
            TMemoryStream::Clear();
        else
            TMemoryStream::SetSize(m_copied);
        TMemoryStream::SetPosition(keep);
        if (got < block) {
            if (m_sourceSize != kUnknown)
                throw EStreamReadError("Stream read error: source ended at " +
                                       std::to_string(m_copied) + " of " +
                                       std::to_string(m_sourceSize) + " bytes");
            // The end of an unknown-size source is found here; its size becomes the bytes copied,
            // and later fills and reads stop there.
            m_sourceSize = m_copied;
            return;
        }
    }
}

void TCacheStream::SetPosition(int64_t pos) {
    if (pos < 0) throw EAbort();
    Fill(pos);
    // Fill stops at the source end, so pos 5000 in a 4000-byte source lands here.
    if (pos > Size()) throw EAbort();
    TMemoryStream::SetPosition(pos);
}

int32_t TCacheStream::Read(void* buffer, int32_t count) {
    int64_t p = TMemoryStream::Position();
    if (count <= 0) return 0;
    if (m_sourceSize != kUnknown) {
        int64_t left = m_sourceSize - p;
        if (left <= 0) return 0;
        // At p = 9000 of a 10000-byte source, a request for 4096 bytes is cut to 1000.
        count = int32_t(std::min<int64_t>(count, left));
    }
    Fill(p + count);
    return TMemoryStream::Read(buffer, count);
}

int32_t TCacheStream::Write(const void*, int32_t) {
    throw EStreamWriteError("Cache stream is read-only");
}
void TCacheStream::SetSize(int64_t) {
    throw EStreamError("Cache stream is read-only");
}
void TCacheStream::Clear() {
    throw EStreamError("Cache stream is read-only");
}
int64_t TCacheStream::CopyFrom(TStream&, int64_t) {
    throw EStreamWriteError("Cache stream is read-only");
}

}  // namespace vix
