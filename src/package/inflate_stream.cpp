/*
 * Wraps zlib raw inflate (negative window bits, so no header) as a forward-only stream over a
 * borrowed source. It keeps its own input position and seeks the source back there before each
 * refill. SetPosition can only restart at 0 or skip ahead by decoding. InflateToMemory drains an
 * inflater into a memory stream under a size cap, and DeflateRaw makes the same raw format in one
 * deflate call.
 */
#include "package/inflate_stream.h"

#include <algorithm>
#include <cstring>

namespace vix {

namespace {
const char kInvalidOp[] = "Invalid ZStream operation!";

[[noreturn]] void RaiseZ(int code, const z_stream& z) {
    std::string text = z.msg ? z.msg : zError(code);
    throw EZDecompressionError(text);
}
}  // namespace

TInflateStream::TInflateStream(TStream& source, int64_t declaredSize)
    : m_source(source), m_input(kInputBufferSize), m_declaredSize(declaredSize) {
    // The start is kept so that Restart can rewind the source to the first byte of the deflate
    // data.
    m_sourceStart = m_sourcePosition = source.Position();
    int rc = inflateInit2(&m_z, -15);
    if (rc != Z_OK) RaiseZ(rc, m_z);
}

TInflateStream::~TInflateStream() {
    inflateEnd(&m_z);
}

void TInflateStream::Restart() {
    inflateReset(&m_z);
    m_z.next_in = nullptr;
    m_z.avail_in = 0;
    m_sourcePosition = m_sourceStart;
    m_position = 0;
    m_finished = false;
}

int32_t TInflateStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || m_finished) return 0;
    m_z.next_out = static_cast<Bytef*>(buffer);
    m_z.avail_out = uInt(count);
    while (m_z.avail_out > 0 && !m_finished) {
        if (m_z.avail_in == 0) {
            // Other users may have moved the shared source since the last refill, so the saved
            // position is restored first and the new one read back after.
            m_source.SetPosition(m_sourcePosition);
            int32_t got = m_source.Read(m_input.data(), kInputBufferSize);
            m_sourcePosition = m_source.Position();
            if (OnProgress) OnProgress();
            // The source ran dry before zlib reported Z_STREAM_END, so the entry is truncated.
            if (got <= 0) throw EZDecompressionError("Unexpected end of deflate data");
            m_z.next_in = m_input.data();
            m_z.avail_in = uInt(got);
        }
        int rc = inflate(&m_z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // The rest of the input buffer belongs to whatever follows.
            m_finished = true;
            m_z.avail_in = 0;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            RaiseZ(rc, m_z);
        }
    }
    // Count 100 with 30 bytes of output space unused at the stream end gives 70.
    int32_t done = count - int32_t(m_z.avail_out);
    m_position += done;
    return done;
}

void TInflateStream::SetPosition(int64_t pos) {
    if (pos == 0) {
        Restart();
        return;
    }
    // Inflation cannot run backwards, so the only way back is a restart at 0.
    if (pos < m_position) throw EZDecompressionError(kInvalidOp);
    uint8_t skip[8192];
    while (m_position < pos) {
        int32_t n = int32_t(std::min<int64_t>(sizeof skip, pos - m_position));
        // A short read before reaching pos means the data ended first.
        if (Read(skip, n) != n) throw EStreamReadError("Stream read error");
    }
}

void TInflateStream::SetSize(int64_t) {
    throw EZDecompressionError(kInvalidOp);
}
void TInflateStream::Clear() {
    throw EZDecompressionError(kInvalidOp);
}
int32_t TInflateStream::Write(const void*, int32_t) {
    throw EZDecompressionError(kInvalidOp);
}

OwnPtr<TMemoryStream> InflateToMemory(TStream& source, int64_t cap) {
    TInflateStream inflater(source, -1);
    auto out = MakeOwn<TMemoryStream>();
    uint8_t buf[65536];
    int64_t total = 0;
    for (;;) {
        int32_t got = inflater.Read(buf, sizeof buf);
        if (got <= 0) break;
        total += got;
        // The check comes before the write: with cap 100000 and 65536-byte pieces, the second
        // piece (total 131072) throws while the stream holds only 65536 bytes.
        if (total > cap || total > TMemoryStream::kMaxCapacity)
            throw EZDecompressionError("Inflated data larger than " + std::to_string(cap) +
                                       " bytes");
        out->WriteBuffer(buf, size_t(got));
    }
    out->SetPosition(0);
    return out;
}

std::string DeflateRaw(std::string_view data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZLibError("deflateInit2 failed");
    std::string out;
    // deflateBound leaves room for the whole output, so a single Z_FINISH call must reach
    // Z_STREAM_END.
    out.resize(deflateBound(&z, uLong(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, Z_FINISH);
    // Read before deflateEnd frees the stream state.
    size_t produced = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw EZLibError("deflate failed");
    out.resize(produced);
    return out;
}

}  // namespace vix
