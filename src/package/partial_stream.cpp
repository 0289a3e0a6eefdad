/*
 * Implements a bounded window onto an inner stream. Reads go either straight from the inner stream
 * into the caller's buffer or through a 64 KiB read-ahead block, and each piece handed to the
 * caller fires the piece routine. Every inner transfer first sets the inner position to offset
 * plus window position, so the inner stream's own position is never relied on. Write and CopyFrom
 * drop the read-ahead block, since they may change bytes it holds.
 */
#include "package/partial_stream.h"

#include <algorithm>
#include <cstring>

namespace vix {

namespace {
// Placeholder routine; comparing m_routine with it tells whether a real callback is set.
void NoPiece(void*) {}
}  // namespace

TPartialStream::TPartialStream(OwnPtr<TStream> inner, int64_t length, int64_t offset)
    : TPartialStream(nullptr, std::move(inner), length, offset) {}

TPartialStream::TPartialStream(TStream& inner, int64_t length, int64_t offset)
    : TPartialStream(&inner, nullptr, length, offset) {}

TPartialStream::TPartialStream(TStream* borrowed, OwnPtr<TStream> owned, int64_t length,
                               int64_t offset)
    : m_inner(owned ? owned.get() : borrowed),
      m_owned(std::move(owned)),
      m_offset(offset),
      m_length(length),
      m_routine(NoPiece) {
    VIX_ASSERT(m_inner != nullptr, "TPartialStream: no inner stream");
    int64_t innerSize = m_inner->Size();
    // Written so that no sum can overflow: offset and length come from show data.
    if (offset < 0 || length < 0 || innerSize < 0 || offset > innerSize ||
        length > innerSize - offset) {
        // Example: inner size 100, offset 90, length 20 throws, since 20 > 100 - 90. When it
        // throws, an owned inner stream is freed as m_owned is destroyed during unwinding.
        m_inner = nullptr;
        throw EStreamError("Insufficient Source Size");
    }
    m_piece.resize(size_t(m_pieceSize));
}

void TPartialStream::SetPieceCallback(int32_t requestedPieceSize, TPieceRoutine routine,
                                      void* user) {
    if (!routine) {
        m_routine = NoPiece;
        m_user = nullptr;
        m_pieceSize = kDefaultPieceSize;
    } else {
        m_routine = routine;
        m_user = user;
        // A requested size above 256 is cut to 256; zero or a negative size also gives 256.
        m_pieceSize = requestedPieceSize > 0 ? std::min(requestedPieceSize, kCallbackPieceSize)
                                             : kCallbackPieceSize;
    }
    // The piece buffer is resized to match, because CopyFrom reads exactly one piece at a time
    // into it.
    m_piece.assign(size_t(m_pieceSize), 0);
}

void TPartialStream::SetPosition(int64_t pos) {
    // pos equal to the length is allowed: it is the end, where Read returns 0.
    if (pos < 0 || pos > m_length) throw EStreamError("Incorrect Position");
    m_position = pos;
}

void TPartialStream::SetSize(int64_t) {
    throw EStreamError("Stream Cannot be resized");
}

void TPartialStream::Clear() {
    throw EStreamError("Stream Cannot be resized");
}

int32_t TPartialStream::FillAhead() {
    // The position lies inside the cached block, so the rest of the block is served without
    // touching the inner stream.
    if (m_position >= m_aheadStart && m_position < m_aheadEnd)
        return int32_t(m_aheadEnd - m_position);
    // The block is clipped at the window's end, so a read never crosses into the bytes after the
    // entry.
    int32_t want = int32_t(std::min<int64_t>(kReadAhead, m_length - m_position));
    if (want <= 0) return 0;
    if (m_ahead.empty()) m_ahead.resize(kReadAhead);
    m_inner->SetPosition(m_offset + m_position);
    int32_t got = m_inner->Read(m_ahead.data(), want);
    if (got <= 0) {
        DropAhead();
        return 0;
    }
    m_aheadStart = m_position;
    m_aheadEnd = m_position + got;
    return got;
}

int32_t TPartialStream::Read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (count > 0 && m_position < m_length) {
        // Without a callback the pieces cannot be told apart, so the request is one piece.
        int32_t limit = m_routine == NoPiece ? count : m_pieceSize;
        int32_t n = int32_t(std::min<int64_t>({count, m_length - m_position, limit}));
        int32_t got = 0;
        bool ended = false;
        while (got < n) {
            bool aheadEmpty = !(m_position >= m_aheadStart && m_position < m_aheadEnd);
            // Direct reads are taken only when nothing is cached at the position and at least 32
            // KiB of this piece remain; with 256-byte callback pieces this never happens, so every
            // byte passes through the 64 KiB block.
            if (aheadEmpty && n - got >= kDirectRead) {
                // Large pieces go straight into the caller's buffer: no second copy.
                m_inner->SetPosition(m_offset + m_position);
                int32_t r = m_inner->Read(out + got, n - got);
                if (r <= 0) {
                    ended = true;
                    break;
                }
                got += r;
                m_position += r;
                continue;
            }
            int32_t avail = FillAhead();
            if (avail <= 0) {
                ended = true;
                break;
            }
            int32_t take = std::min(avail, n - got);
            std::memcpy(out + got, m_ahead.data() + (m_position - m_aheadStart), size_t(take));
            got += take;
            m_position += take;
        }
        total += got;
        out += got;
        count -= got;
        // The routine fires once for each piece that yielded bytes; a piece ended by an empty
        // inner read stops the whole call.
        if (got > 0) Piece();
        if (ended || got == 0) break;
    }
    return total;
}

int32_t TPartialStream::Write(const void* buffer, int32_t count) {
    DropAhead();
    auto* in = static_cast<const uint8_t*>(buffer);
    int32_t total = 0;
    while (count > 0 && m_position < m_length) {
        int32_t n = int32_t(std::min<int64_t>({count, m_length - m_position, m_pieceSize}));
        m_inner->SetPosition(m_offset + m_position);
        int32_t put = m_inner->Write(in, n);
        if (put <= 0) break;
        m_position += put;
        total += put;
        in += put;
        count -= put;
        Piece();
        // A short inner write ends the loop, and the count written so far is returned.
        if (put < n) break;
    }
    return total;
}

int64_t TPartialStream::CopyFrom(TStream& source, int64_t count) {
    DropAhead();
    int64_t total = 0;
    // Copies at most up to the window's end.
    count = std::min(count, m_length - m_position);
    while (total < count) {
        int32_t n = int32_t(std::min<int64_t>(count - total, m_pieceSize));
        int32_t got = source.Read(m_piece.data(), n);
        if (got <= 0) break;
        // The routine runs twice per piece: once after reading from the source and once after
        // writing to the inner stream.
        Piece();
        m_inner->SetPosition(m_offset + m_position);
        int32_t put = m_inner->Write(m_piece.data(), got);
        // The position advances by what was actually written before the check, so after a throw it
        // still matches the bytes that reached the inner stream.
        if (put > 0) m_position += put;
        if (put != got) throw EStreamWriteError("Stream write error");
        total += got;
        Piece();
    }
    return total;
}

}  // namespace vix
