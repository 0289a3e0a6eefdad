// Text readers and writers of the project format: the reader is chosen by the first bytes of a
// stream (byte-order mark), the writers put a byte-order mark and a fixed line end.
//
// Linux forms: the 8-bit "system code page" is Windows-1252 (a built-in table, undefined bytes
// map to the C1 control of the same value); a stream without a byte-order mark that is valid
// UTF-8 as a whole is read as UTF-8, because Linux editors write UTF-8 without one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "base/object.h"
#include "base/stream.h"

namespace vix {

// A byte sequence that is not a character of the stream's encoding (bad UTF-8: stray
// continuation bytes, overlong forms, encoded surrogates, 5- and 6-byte forms, values above
// U+10FFFF, a sequence cut by the end of the stream).
VIX_COMMON_EXCEPTION_CLASS(EInvalidChar, TCommonException);

// The 8-bit code page: one UTF-16 character per byte value. Windows-1252 has no lead bytes, so
// the double-byte tables of multi-byte code pages are never needed here.
class TAnsiCodePage {
public:
    static const TAnsiCodePage& Instance();
    char16_t ToChar(uint8_t b) const { return m_table[b]; }

private:
    TAnsiCodePage();
    std::array<char16_t, 256> m_table{};
};

// Decodes a byte stream into UTF-16 code units. Not thread-safe; the stream must outlive it and
// is read from its current position.
class TTextReader : public TCommonObject {
public:
    static constexpr int32_t kDefaultBufferSize = 32768;
    static constexpr int32_t kAnsiBufferSize = 4096;

    // Fills up to count units of dest; returns the units stored, 0 at the end of the text.
    // A surrogate pair that does not fit is split: the low half comes first in the next call.
    virtual int32_t Read(char16_t* dest, int32_t count) = 0;

protected:
    TTextReader(TStream& stream, int32_t bufferSize);
    // Keeps the bytes from m_pos on, moves them to the front and appends what the stream gives.
    // False when no new byte came.
    bool Refill();
    size_t Available() const { return m_end - m_pos; }
    // Byte offset in the stream of the buffer position p (for error texts).
    int64_t StreamOffset(size_t p) const { return m_bufferStart + int64_t(p); }

    TStream& m_stream;
    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;
    size_t m_end = 0;
    int64_t m_bufferStart = 0;
};

class TUtf16Reader : public TTextReader {
public:
    TUtf16Reader(TStream& stream, bool bigEndian, int32_t bufferSize = kDefaultBufferSize)
        : TTextReader(stream, bufferSize), m_bigEndian(bigEndian) {}
    // An odd byte at the end of the stream becomes U+FFFD.
    int32_t Read(char16_t* dest, int32_t count) override;

private:
    bool m_bigEndian;
};

// Strict UTF-8: anything but a well-formed sequence of 1 to 4 bytes up to U+10FFFF raises
// EInvalidChar.
class TUtf8Reader : public TTextReader {
public:
    explicit TUtf8Reader(TStream& stream, int32_t bufferSize = kDefaultBufferSize)
        : TTextReader(stream, bufferSize) {}
    int32_t Read(char16_t* dest, int32_t count) override;

private:
    char16_t m_pendingLow = 0;
};

class TAnsiReader : public TTextReader {
public:
    explicit TAnsiReader(TStream& stream, int32_t bufferSize = kAnsiBufferSize)
        : TTextReader(stream, bufferSize), m_codePage(TAnsiCodePage::Instance()) {}
    int32_t Read(char16_t* dest, int32_t count) override;

private:
    const TAnsiCodePage& m_codePage;
};

enum class TTextEncoding { Utf16LE, Utf16BE, Utf8Bom, Utf8, Ansi };

// Chooses the reader for the stream at its position and consumes the byte-order mark:
// FF FE UTF-16 LE, FE FF UTF-16 BE, EF BB BF UTF-8; otherwise UTF-8 when every remaining byte
// forms valid UTF-8 (the stream is scanned once and rewound), else the code page.
// bufferSize 0 takes each reader's default. `encoding`, when given, receives the choice.
OwnPtr<TTextReader> OpenTextReader(TStream& stream, int32_t bufferSize = 0,
                                   TTextEncoding* encoding = nullptr);

// True when all bytes from the position to the end form valid UTF-8; the position is restored.
bool StreamIsValidUtf8(TStream& stream);

enum class TLineEnd { None, LF, CR, LFCR, CRLF };

// Encodes UTF-16 text into a stream through a buffer. Call Flush() before the stream is used or
// the writer destroyed: a short write raises EStreamWriteError there or in Write. A high
// surrogate not followed by a low one (or a stray low one) is written as U+FFFD.
class TTextWriter : public TCommonObject {
public:
    static constexpr int32_t kDefaultBufferSize = 32768;

    void WriteBom();
    void Write(std::u16string_view text);
    void WriteLineEnd();
    void WriteLine(std::u16string_view text) {
        Write(text);
        WriteLineEnd();
    }
    void Flush();
    TLineEnd LineEnd() const { return m_lineEnd; }

protected:
    TTextWriter(TStream& stream, TLineEnd lineEnd, int32_t bufferSize);
    // Encodes one Unicode scalar value (never a surrogate).
    virtual void PutCodePoint(uint32_t cp) = 0;
    virtual void PutBom() = 0;
    void PutByte(uint8_t b) {
        if (m_buf.size() == m_capacity) FlushBuffer();
        m_buf.push_back(b);
    }

private:
    void FlushBuffer();
    void PutUnit(char16_t c);

    TStream& m_stream;
    TLineEnd m_lineEnd;
    size_t m_capacity;
    std::vector<uint8_t> m_buf;
    char16_t m_pendingHigh = 0;
};

class TUtf8Writer : public TTextWriter {
public:
    TUtf8Writer(TStream& stream, TLineEnd lineEnd, int32_t bufferSize = kDefaultBufferSize)
        : TTextWriter(stream, lineEnd, bufferSize) {}

protected:
    void PutCodePoint(uint32_t cp) override;
    void PutBom() override;
};

// UTF-16 little-endian.
class TUtf16Writer : public TTextWriter {
public:
    TUtf16Writer(TStream& stream, TLineEnd lineEnd, int32_t bufferSize = kDefaultBufferSize)
        : TTextWriter(stream, lineEnd, bufferSize) {}

protected:
    void PutCodePoint(uint32_t cp) override;
    void PutBom() override;
};

}  // namespace vix
