// A window of a fixed length at a fixed offset of an inner stream: the view of one package entry.
#pragma once

#include <cstdint>
#include <vector>

#include "base/stream.h"

namespace vix {

// Called after every piece read or written (for instance the load yield hook).
using TPieceRoutine = void (*)(void* user);

// Not thread-safe: one window per reader. The window is meant to be the only user of its inner
// stream (each entry stream gets its own read handle); it positions the inner stream itself
// before every inner transfer.
//
// Reads from the inner stream are made in blocks of up to 64 KiB, while the caller still sees
// pieces of the piece size (one callback per piece): small pieces do not mean small reads.
class TPartialStream : public TStream {
public:
    static constexpr int32_t kDefaultPieceSize = 32768;
    static constexpr int32_t kCallbackPieceSize = 256;

    // The first form takes the inner stream over (null is a programming error), the second
    // borrows one that outlives the window. Raises EStreamError "Insufficient Source Size" when
    // [offset, offset + length) does not lie inside the inner stream (including negative
    // values); a taken inner stream is freed in that case too.
    TPartialStream(OwnPtr<TStream> inner, int64_t length, int64_t offset);
    TPartialStream(TStream& inner, int64_t length, int64_t offset);

    // Without a routine: no callback, pieces of 32768 bytes. With one: pieces of at most 256
    // bytes, whatever is requested.
    void SetPieceCallback(int32_t requestedPieceSize, TPieceRoutine routine, void* user);
    int32_t PieceSize() const { return m_pieceSize; }

    int64_t Offset() const { return m_offset; }
    TStream* Inner() const { return m_inner; }

    int64_t Position() override { return m_position; }
    // "Incorrect Position" outside [0, length].
    void SetPosition(int64_t pos) override;
    int64_t Size() override { return m_length; }
    // "Stream Cannot be resized".
    void SetSize(int64_t size) override;
    void Clear() override;
    int64_t CopyFrom(TStream& source, int64_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

private:
    static constexpr int32_t kReadAhead = 65536;
    static constexpr int32_t kDirectRead = 32768;

    void Piece() { m_routine(m_user); }
    // Bytes of the read-ahead block available at the position; refills when empty.
    int32_t FillAhead();
    void DropAhead() { m_aheadStart = m_aheadEnd = 0; }

    // One of borrowed and owned is set.
    TPartialStream(TStream* borrowed, OwnPtr<TStream> owned, int64_t length, int64_t offset);

    TStream* m_inner;
    OwnPtr<TStream> m_owned;  // set when the inner stream is ours
    int64_t m_offset;
    int64_t m_length;
    TPieceRoutine m_routine;
    void* m_user = nullptr;
    int32_t m_pieceSize = kDefaultPieceSize;
    std::vector<uint8_t> m_piece;
    int64_t m_position = 0;
    // Window positions [m_aheadStart, m_aheadEnd) are held in m_ahead.
    std::vector<uint8_t> m_ahead;
    int64_t m_aheadStart = 0;
    int64_t m_aheadEnd = 0;
};

}  // namespace vix
