/*
 * Decodes byte streams into UTF-16 code units and encodes UTF-16 text back into bytes.
 * OpenTextReader checks the first bytes for a byte-order mark; without one it scans the rest of
 * the stream with the incremental UTF-8 checker and rewinds, then builds a UTF-16, UTF-8 or
 * code-page reader. All readers share the base-class buffer: Read consumes from m_pos, and Refill
 * moves the unread tail to the front and appends stream bytes, keeping m_bufferStart so error
 * texts can give absolute offsets. On the writing side each code unit goes through PutUnit, which
 * pairs surrogates, and the subclasses turn code points into bytes through PutByte, which flushes
 * when the buffer is full.
 */
#include "project/text_codec.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/strings.h"

namespace vix {

namespace {

// Length of a UTF-8 sequence from its lead byte and the allowed range of its second byte; the
// narrowed ranges exclude overlong forms, surrogates and values above U+10FFFF. 0: not a lead.
int Utf8Lead(uint8_t b, uint8_t& lo, uint8_t& hi) {
    // Continuation bytes default to 80..BF; only the leads E0, ED, F0 and F4 narrow the range of
    // the byte right after them.
    lo = 0x80;
    hi = 0xBF;
    if (b < 0x80) return 1;
    // C0 and C1 are excluded because they could only start overlong two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) {
        // E0 needs A0..BF next, since E0 80..9F would be overlong; ED stops at 9F, since ED A0..BF
        // would encode the surrogates D800..DFFF.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // F0 needs 90..BF, since lower values are overlong; F4 stops at 8F, so nothing exceeds
        // U+10FFFF.
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
        return 4;
    }
    // Bare continuation bytes 80..BF, C0, C1 and F5..FF end up here.
    return 0;
}

// Incremental validator: bytes may arrive in any pieces.
class TUtf8Check {
public:
    // State persists between calls, so a sequence split across two Feed calls is checked as one.
    // After the first bad byte m_ok stays false and further input is ignored.
    void Feed(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n && m_ok; ++i) {
            uint8_t b = p[i];
            if (m_need > 0) {
                if (b < m_lo || b > m_hi) {
                    m_ok = false;
                    break;
                }
                // Only the first continuation byte has a narrowed range; the later ones go back to
                // 80..BF.
                m_lo = 0x80;
                m_hi = 0xBF;
                --m_need;
                continue;
            }
            int len = Utf8Lead(b, m_lo, m_hi);
            // An invalid lead ends the loop through m_ok; otherwise m_need counts the continuation
            // bytes still expected.
            if (len == 0) m_ok = false;
            m_need = len - 1;
        }
    }
    bool Ok() const { return m_ok; }
    // Ok can be true in the middle of a sequence; Valid also requires that none is left open, so
    // input ending in E2 82 is invalid.
    bool Valid() const { return m_ok && m_need <= 0; }

private:
    int m_need = 0;
    uint8_t m_lo = 0x80, m_hi = 0xBF;
    bool m_ok = true;
};

std::string OffsetText(int64_t offset) { return std::to_string(offset); }

}  // namespace

// ---- code page ----

TAnsiCodePage::TAnsiCodePage() {
    // Built once; each of the 256 byte values goes through Cp1252ToUnicode, so ToChar is a plain
    // table lookup.
    for (int b = 0; b < 256; ++b) m_table[size_t(b)] = Cp1252ToUnicode(uint8_t(b));
}

const TAnsiCodePage& TAnsiCodePage::Instance() {
    // The function-local static is constructed on first use, and the language makes that
    // initialisation thread-safe.
    static const TAnsiCodePage page;
    return page;
}

// ---- readers ----

TTextReader::TTextReader(TStream& stream, int32_t bufferSize)
    : m_stream(stream), m_buf(size_t(std::max<int32_t>(bufferSize, 8))) {
    // Records the stream position that buffer byte 0 stands for. The buffer size is floored at 8,
    // so a whole UTF-8 sequence or UTF-16 unit always fits after Refill compacts.
    m_bufferStart = stream.Position();
}

bool TTextReader::Refill() {
    size_t keep = m_end - m_pos;
    // Consumed bytes are dropped, and m_bufferStart advances by their count so StreamOffset stays
    // absolute.
    if (m_pos > 0) {
        std::memmove(m_buf.data(), m_buf.data() + m_pos, keep);
        m_bufferStart += int64_t(m_pos);
        m_pos = 0;
        m_end = keep;
    }
    // Reached only when m_pos is 0 and the buffer is full, so nothing can be appended.
    if (m_end == m_buf.size()) return false;
    int32_t got = m_stream.Read(m_buf.data() + m_end, int32_t(m_buf.size() - m_end));
    // A zero or negative Read counts as end of stream; the bytes already compacted stay readable.
    if (got <= 0) return false;
    m_end += size_t(got);
    return true;
}

int32_t TUtf16Reader::Read(char16_t* dest, int32_t count) {
    int32_t n = 0;
    while (n < count) {
        // One Refill may bring a single byte, so this loops until a whole unit is buffered or the
        // stream ends.
        while (Available() < 2 && Refill()) {
        }
        if (Available() < 2) {
            if (Available() == 1) {  // odd final byte
                ++m_pos;
                dest[n++] = 0xFFFD;
            }
            break;
        }
        const uint8_t* p = m_buf.data() + m_pos;
        // Converts as many whole units as both the buffer and dest allow in one pass.
        size_t units = std::min<size_t>(Available() / 2, size_t(count - n));
        // Big-endian takes p[0] as the high byte: the bytes 00 41 give U+0041 in BE but U+4100 in
        // LE.
        for (size_t k = 0; k < units; ++k, p += 2)
            dest[n++] = m_bigEndian ? char16_t((p[0] << 8) | p[1]) : char16_t(p[0] | (p[1] << 8));
        m_pos += units * 2;
    }
    return n;
}

int32_t TUtf8Reader::Read(char16_t* dest, int32_t count) {
    int32_t n = 0;
    while (n < count) {
        // A low surrogate held back when dest filled on the previous call goes out first.
        if (m_pendingLow) {
            dest[n++] = std::exchange(m_pendingLow, char16_t(0));
            continue;
        }
        if (Available() == 0 && !Refill()) break;
        uint8_t b = m_buf[m_pos];
        // The ASCII fast path needs no lookahead.
        if (b < 0x80) {
            dest[n++] = b;
            ++m_pos;
            continue;
        }
        uint8_t lo, hi;
        int len = Utf8Lead(b, lo, hi);
        if (len == 0)
            throw EInvalidChar("Invalid UTF-8 byte at offset " + OffsetText(StreamOffset(m_pos)));
        // A sequence cut by the buffer end is completed from the next buffer.
        while (Available() < size_t(len) && Refill()) {
        }
        // Refill gave nothing more while the sequence is still short, so the stream ends inside
        // it.
        if (Available() < size_t(len))
            throw EInvalidChar("Truncated UTF-8 sequence at offset " +
                               OffsetText(StreamOffset(m_pos)));
        const uint8_t* p = m_buf.data() + m_pos;
        // The lead keeps 5 bits for len 2, 4 for len 3 and 3 for len 4. Example E2 82 AC: cp is
        // 0x2, then 0x82, then 0x20AC.
        uint32_t cp = b & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            uint8_t c = p[k];
            if (c < lo || c > hi)
                throw EInvalidChar("Invalid UTF-8 sequence at offset " +
                                   OffsetText(StreamOffset(m_pos)));
            // Only the first continuation byte uses the narrowed range from Utf8Lead.
            lo = 0x80;
            hi = 0xBF;
            cp = (cp << 6) | (c & 0x3F);
        }
        // m_pos advances only after the whole sequence has been checked, so any exception above
        // leaves it at the lead byte.
        m_pos += size_t(len);
        if (cp < 0x10000) {
            dest[n++] = char16_t(cp);
        } else {
            // Example U+1F600: after the subtraction cp is 0xF600, the high unit is 0xD800+0x3D =
            // 0xD83D and the low unit is 0xDC00+0x200 = 0xDE00.
            cp -= 0x10000;
            dest[n++] = char16_t(0xD800 + (cp >> 10));
            char16_t low = char16_t(0xDC00 + (cp & 0x3FF));
            // When dest has room only for the high half, the low half waits in m_pendingLow, so n
            // never exceeds count.
            if (n < count)
                dest[n++] = low;
            else
                m_pendingLow = low;
        }
    }
    return n;
}

int32_t TAnsiReader::Read(char16_t* dest, int32_t count) {
    int32_t n = 0;
    while (n < count) {
        if (Available() == 0 && !Refill()) break;
        // One byte gives one unit, so a batch is limited by both the buffered bytes and the room
        // left in dest.
        size_t k = std::min<size_t>(Available(), size_t(count - n));
        const uint8_t* p = m_buf.data() + m_pos;
        for (size_t i = 0; i < k; ++i) dest[n++] = m_codePage.ToChar(p[i]);
        m_pos += k;
    }
    return n;
}

bool StreamIsValidUtf8(TStream& stream) {
    // Reads to the end in 64 KiB chunks and stops early at the first invalid byte; in both cases
    // the start position is restored.
    int64_t start = stream.Position();
    TUtf8Check check;
    std::vector<uint8_t> buf(65536);
    for (;;) {
        int32_t got = stream.Read(buf.data(), int32_t(buf.size()));
        if (got <= 0) break;
        check.Feed(buf.data(), size_t(got));
        if (!check.Ok()) break;
    }
    stream.SetPosition(start);
    // An empty stream feeds nothing, so Valid is true and it counts as UTF-8.
    return check.Valid();
}

OwnPtr<TTextReader> OpenTextReader(TStream& stream, int32_t bufferSize, TTextEncoding* encoding) {
    int64_t start = stream.Position();
    uint8_t bom[3] = {};
    // A short stream may give fewer than 3 bytes, so each test below checks got first.
    int32_t got = stream.Read(bom, 3);
    // pick sets the stream just past the mark, or back to start, before the reader is built,
    // because the reader's constructor records Position as its buffer start.
    auto pick = [&](TTextEncoding e, int32_t bomSize) {
        stream.SetPosition(start + bomSize);
        if (encoding) *encoding = e;
    };
    // A bufferSize of 0 or less selects the default: 32768 for the UTF readers, 4096 for the code
    // page.
    auto size = [&](int32_t def) { return bufferSize > 0 ? bufferSize : def; };
    if (got >= 2 && bom[0] == 0xFF && bom[1] == 0xFE) {
        pick(TTextEncoding::Utf16LE, 2);
        return MakeOwn<TUtf16Reader>(stream, false, size(TTextReader::kDefaultBufferSize));
    }
    if (got >= 2 && bom[0] == 0xFE && bom[1] == 0xFF) {
        pick(TTextEncoding::Utf16BE, 2);
        return MakeOwn<TUtf16Reader>(stream, true, size(TTextReader::kDefaultBufferSize));
    }
    if (got >= 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
        pick(TTextEncoding::Utf8Bom, 3);
        return MakeOwn<TUtf8Reader>(stream, size(TTextReader::kDefaultBufferSize));
    }
    // With no mark, rewind so that both the scan and the chosen reader see the first bytes.
    stream.SetPosition(start);
    if (StreamIsValidUtf8(stream)) {
        pick(TTextEncoding::Utf8, 0);
        return MakeOwn<TUtf8Reader>(stream, size(TTextReader::kDefaultBufferSize));
    }
    // A single invalid UTF-8 byte anywhere falls back to the code page, which decodes every byte
    // value.
    pick(TTextEncoding::Ansi, 0);
    return MakeOwn<TAnsiReader>(stream, size(TTextReader::kAnsiBufferSize));
}

// ---- writers ----

TTextWriter::TTextWriter(TStream& stream, TLineEnd lineEnd, int32_t bufferSize)
    : m_stream(stream), m_lineEnd(lineEnd), m_capacity(size_t(std::max<int32_t>(bufferSize, 8))) {
    // Capacity is floored at 8; reserving it keeps push_back from reallocating before the first
    // flush.
    m_buf.reserve(m_capacity);
}

void TTextWriter::FlushBuffer() {
    if (m_buf.empty()) return;
    // The buffer is cleared only after WriteBuffer returns, so if it throws the bytes stay
    // buffered.
    m_stream.WriteBuffer(m_buf.data(), m_buf.size());
    m_buf.clear();
}

// Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high surrogate
// followed by anything else emits U+FFFD, and then c is handled normally below, so it is not lost.
void TTextWriter::PutUnit(char16_t c) {
    if (m_pendingHigh) {
        char16_t high = std::exchange(m_pendingHigh, char16_t(0));
        if (c >= 0xDC00 && c <= 0xDFFF) {
            PutCodePoint(0x10000 + ((uint32_t(high) - 0xD800) << 10) + (c - 0xDC00));
            return;
        }
        PutCodePoint(0xFFFD);
    }
    // A high surrogate is held until the next unit decides its fate; nothing is written for it
    // yet.
    if (c >= 0xD800 && c <= 0xDBFF)
        m_pendingHigh = c;
    else if (c >= 0xDC00 && c <= 0xDFFF)
        PutCodePoint(0xFFFD);
    else
        PutCodePoint(c);
}

void TTextWriter::WriteBom() { PutBom(); }

void TTextWriter::Write(std::u16string_view text) {
    // The surrogate state carries across calls, so a pair split between two Write calls still
    // joins.
    for (char16_t c : text) PutUnit(c);
}

void TTextWriter::WriteLineEnd() {
    // A pending high surrogate cannot pair across a line end, so it becomes U+FFFD before the
    // line-end bytes.
    if (m_pendingHigh) {
        m_pendingHigh = 0;
        PutCodePoint(0xFFFD);
    }
    // None writes nothing; LFCR writes LF then CR, the reverse of CRLF.
    switch (m_lineEnd) {
        case TLineEnd::None: break;
        case TLineEnd::LF: PutCodePoint('\n'); break;
        case TLineEnd::CR: PutCodePoint('\r'); break;
        case TLineEnd::LFCR:
            PutCodePoint('\n');
            PutCodePoint('\r');
            break;
        case TLineEnd::CRLF:
            PutCodePoint('\r');
            PutCodePoint('\n');
            break;
    }
}

void TTextWriter::Flush() {
    // The unpaired half is turned into U+FFFD before the flush so the replacement also reaches the
    // stream.
    if (m_pendingHigh) {
        m_pendingHigh = 0;
        PutCodePoint(0xFFFD);
    }
    FlushBuffer();
}

void TUtf8Writer::PutBom() {
    PutByte(0xEF);
    PutByte(0xBB);
    PutByte(0xBF);
}

void TUtf8Writer::PutCodePoint(uint32_t cp) {
    // Example U+20AC: 0xE0|0x2, 0x80|0x02, 0x80|0x2C gives E2 82 AC. PutUnit supplies only scalar
    // values up to U+10FFFF.
    if (cp < 0x80) {
        PutByte(uint8_t(cp));
    } else if (cp < 0x800) {
        PutByte(uint8_t(0xC0 | (cp >> 6)));
        PutByte(uint8_t(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        PutByte(uint8_t(0xE0 | (cp >> 12)));
        PutByte(uint8_t(0x80 | ((cp >> 6) & 0x3F)));
        PutByte(uint8_t(0x80 | (cp & 0x3F)));
    } else {
        PutByte(uint8_t(0xF0 | (cp >> 18)));
        PutByte(uint8_t(0x80 | ((cp >> 12) & 0x3F)));
        PutByte(uint8_t(0x80 | ((cp >> 6) & 0x3F)));
        PutByte(uint8_t(0x80 | (cp & 0x3F)));
    }
}

void TUtf16Writer::PutBom() {
    // FF FE marks little-endian, the byte order the unit lambda writes.
    PutByte(0xFF);
    PutByte(0xFE);
}

void TUtf16Writer::PutCodePoint(uint32_t cp) {
    auto unit = [this](uint32_t u) {
        // Low byte first.
        PutByte(uint8_t(u & 0xFF));
        PutByte(uint8_t(u >> 8));
    };
    if (cp < 0x10000) {
        unit(cp);
    } else {
        // Same split as the reader: U+1F600 becomes D83D DE00, each unit written low byte first.
        cp -= 0x10000;
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace vix
