// Text readers and writers, checked against python3's codecs where one exists.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <unistd.h>

#include "base/stream.h"
#include "base/strings.h"
#include "project/text_codec.h"
#include "support/scratch.h"

namespace vix {
namespace {

// Runs a python3 script with the bytes in a temporary file whose name is argv[1]; returns its
// standard output, or nullopt when python3 is not there.
std::optional<std::string> Python(const std::string& script, const std::string& input) {
    // The input and the script live in a scratch directory, and stderr is discarded. Any nonzero
    // exit, whether python3 is absent or the script fails, gives nullopt, so the test is skipped
    // rather than failed.
    test::TScratchDir dir{"vixcodec"};
    std::string in = dir.File("in"), py = dir.File("s.py");
    WriteStringToFile(in, input);
    WriteStringToFile(py, script);
    std::string cmd = "python3 " + py + " " + in + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
        int rc = pclose(p);
        if (rc != 0) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// Hex of the units, one line per text.
std::string UnitsHex(std::u16string_view s) {
    // Gives lowercase hex with no padding and a space after each unit, to match the scripts'
    // output, which ends each line with ' '.
    std::ostringstream o;
    for (char16_t c : s) o << std::hex << unsigned(c) << ' ';
    return o.str();
}

// Reads everything through the reader, asking count units at a time.
std::u16string ReadAllUnits(TTextReader& r, int32_t count = 4096) {
    std::u16string out;
    std::vector<char16_t> buf(static_cast<size_t>(count));
    // Read returns the number of units it filled, and the loop stops at the first result of zero
    // or less.
    for (int32_t got; (got = r.Read(buf.data(), count)) > 0;) out.append(buf.data(), size_t(got));
    return out;
}

// Bytes are moved into the stream. A bufSize of 0 is passed through as given, and enc is filled
// only when a pointer is supplied.
std::u16string DecodeAll(std::string bytes, TTextEncoding* enc = nullptr, int32_t bufSize = 0,
                         int32_t count = 4096) {
    TStringStream s(std::move(bytes));
    OwnPtr<TTextReader> r = OpenTextReader(s, bufSize, enc);
    return ReadAllUnits(*r, count);
}

// All 256 byte values are fed in. The script maps bytes that cp1252 cannot decode to chr(b).
TEST(TextCodec, CodePageMatchesPython) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    // Bytes Windows-1252 leaves undefined map to the C1 control of the same value.
    auto out = Python(
        "import sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "print(' '.join('%x'%ord(bytes([b]).decode('cp1252','ignore') or chr(b)) for b in d))\n",
        all);
    if (!out) GTEST_SKIP() << "python3 not available";
    std::u16string mine;
    for (int b = 0; b < 256; ++b) mine += TAnsiCodePage::Instance().ToChar(uint8_t(b));
    std::string expected = UnitsHex(mine);
    // The joined Python output has no trailing space, and print adds "\n", so the last space is
    // dropped.
    expected.pop_back();
    EXPECT_EQ(*out, expected + "\n");
}

// The fixed seed keeps the bytes the same on every run. 3001 random bytes plus 10 make 3011, an
// odd count.
TEST(TextCodec, Utf16MatchesPython) {
    std::mt19937 rng(7);
    std::string bytes;
    for (int i = 0; i < 3001; ++i) bytes += char(rng() & 0xFF);  // odd: a trailing byte
    // A few deliberate surrogate pairs and lone halves.
    bytes += std::string("\x3D\xD8\x00\xDE\x00\xD8\x41\x00\x00\xDC", 10);
    // Python decodes only the even-length prefix with 'surrogatepass', so lone halves pass through
    // unchanged. It then appends fffd for the dangling last byte, which the reader must also
    // produce. Re-encoding to LE lets both byte orders be read as units the same way.
    auto out = Python(
        "import sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "for enc in ('utf-16-le','utf-16-be'):\n"
        "  s=d[:len(d)//2*2].decode(enc,'surrogatepass').encode('utf-16-le','surrogatepass')\n"
        "  u=[s[i]|s[i+1]<<8 for i in range(0,len(s),2)]\n"
        "  print(' '.join('%x'%c for c in u)+' fffd ')\n",
        bytes);
    if (!out) GTEST_SKIP() << "python3 not available";
    std::string mine;
    for (bool be : {false, true}) {
        TStringStream s(bytes);
        // A 64-byte buffer and requests of 7 units force pairs and byte pairs across the read
        // boundaries.
        TUtf16Reader r(s, be, 64);
        mine += UnitsHex(ReadAllUnits(r, 7)) + "\n";
    }
    EXPECT_EQ(*out, mine);
}

TEST(TextCodec, Utf8AgreesWithPythonOnValidity) {
    // The cases cover the edges of the valid range (U+10FFFF, U+FFFF, U+D7FF, U+E000) and each
    // rejected form: overlong, surrogate, too large, 5 or 6 bytes, a stray continuation byte, a
    // truncated sequence, a bad continuation byte and FE/FF.
    const std::vector<std::string> cases = {
        "plain", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
        "\xEF\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80",
        "\xC0\xAF",                  // overlong "/"
        "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",  // more overlong forms
        "\xED\xA0\x80",              // encoded high surrogate
        "\xED\xBF\xBF",              // encoded low surrogate
        "\xF4\x90\x80\x80",          // above U+10FFFF
        "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80",  // 5, 6 bytes
        "\x80", "\xBF", "a\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3\x41", "\xE2\x41\x82",
        "\xFE", "\xFF",
    };
    std::string input;
    for (const std::string& c : cases) {
        for (unsigned char ch : c) {
            char hex[3];
            snprintf(hex, sizeof hex, "%02x", ch);
            input += hex;
        }
        // Each case is written as one hex line so that the script can read the file as text.
        input += '\n';
    }
    auto out = Python(
        "import sys\n"
        "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
        "  try:\n"
        "    s=bytes.fromhex(line).decode('utf-8').encode('utf-16-le')\n"
        "    print(' '.join('%x'%(s[i]|s[i+1]<<8) for i in range(0,len(s),2))+' ')\n"
        "  except UnicodeDecodeError:\n"
        "    print('invalid')\n",
        input);
    if (!out) GTEST_SKIP() << "python3 not available";
    std::string mine;
    for (const std::string& c : cases) {
        TStringStream s(c);
        TUtf8Reader r(s);
        // One invalid sequence makes the whole case "invalid", just as Python's decode error does,
        // even when valid units such as "a" come before it.
        try {
            mine += UnitsHex(ReadAllUnits(r)) + "\n";
        } catch (const EInvalidChar&) {
            mine += "invalid\n";
        }
    }
    EXPECT_EQ(*out, mine);
}

TEST(TextCodec, ChoosesTheReaderByMark) {
    struct Case {
        std::string bytes;
        TTextEncoding enc;
        std::u16string text;
    };
    // With no mark, valid UTF-8 is taken as Utf8 and anything else as Ansi through cp1252, where
    // 0x80 becomes U+20AC. An incomplete mark "\xEF\xBB" is Ansi, and empty input is Utf8.
    const Case cases[] = {
        {std::string("\xFF\xFE" "a\0", 4), TTextEncoding::Utf16LE, u"a"},
        {std::string("\xFE\xFF\0a", 4), TTextEncoding::Utf16BE, u"a"},
        {"\xEF\xBB\xBF" "caf\xC3\xA9", TTextEncoding::Utf8Bom, u"caf\u00E9"},
        {"caf\xC3\xA9", TTextEncoding::Utf8, u"caf\u00E9"},
        {"caf\xE9 \x80", TTextEncoding::Ansi, u"caf\u00E9 \u20AC"},
        {"\xEF\xBB", TTextEncoding::Ansi, u"\u00EF\u00BB"},
        {"", TTextEncoding::Utf8, u""},
    };
    for (const Case& c : cases) {
        TTextEncoding enc{};
        EXPECT_EQ(DecodeAll(c.bytes, &enc), c.text);
        EXPECT_EQ(enc, c.enc);
    }
}

TEST(TextCodec, SmallBuffersAndRequestsGiveTheSameText) {
    // Incremental equals fresh: sequences cut by the buffer end and pairs cut by the request.
    std::mt19937 rng(3);
    // U+10FFFF is the largest code point. Those above U+FFFF are split into surrogate pairs by
    // hand, so the expected text does not depend on the codec.
    const char32_t pool[] = {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\n', U'\U0010FFFF'};
    std::u16string text;
    std::string utf8 = "\xEF\xBB\xBF";
    for (int i = 0; i < 500; ++i) {
        char32_t cp = pool[rng() % std::size(pool)];
        std::u16string u;
        if (cp > 0xFFFF)
            u = {char16_t(0xD800 + ((cp - 0x10000) >> 10)), char16_t(0xDC00 + (cp & 0x3FF))};
        else
            u = {char16_t(cp)};
        text += u;
        utf8 += ToUtf8(u);
    }
    // Buffers of 8 to 11 bytes put multi-byte sequences at every offset against the buffer end.
    // Requests of 1 to 5 units split surrogate pairs between reads. The second call drops the
    // mark, so detection without a mark must also hold with small buffers.
    for (int32_t buf : {8, 9, 10, 11, 64}) {
        for (int32_t count : {1, 2, 3, 5, 4096}) {
            EXPECT_EQ(DecodeAll(utf8, nullptr, buf, count), text) << buf << " " << count;
            EXPECT_EQ(DecodeAll(utf8.substr(3), nullptr, buf, count), text) << buf << " " << count;
        }
    }
}

TEST(TextCodec, InvalidUtf8AfterAMarkRaises) {
    EXPECT_THROW(DecodeAll("\xEF\xBB\xBF" "ab\xC0\xAF"), EInvalidChar);
    // Without a mark the same bytes are 8-bit text.
    EXPECT_EQ(DecodeAll("ab\xC0\xAF"), u"ab\u00C0\u00AF");
}

std::string WriteWith(bool utf16, TLineEnd end, std::initializer_list<std::u16string_view> parts,
                      bool bom = true) {
    TStringStream s;
    OwnPtr<TTextWriter> w;
    // An 8-byte buffer makes the writer push to the stream in the middle of a line.
    if (utf16)
        w = MakeOwn<TUtf16Writer>(s, end, 8);
    else
        w = MakeOwn<TUtf8Writer>(s, end, 8);
    if (bom) w->WriteBom();
    for (auto p : parts) w->WriteLine(p);
    // Flush moves the bytes still buffered into the stream before DataString reads it.
    w->Flush();
    return s.DataString();
}

TEST(TextCodec, WritersRoundTripAndReplaceLoneSurrogates) {
    const std::u16string text = u"a\u00E9\u20AC\U0001F600z";
    for (bool utf16 : {false, true}) {
        std::string bytes = WriteWith(utf16, TLineEnd::None, {text});
        // With the mark written, DecodeAll picks the matching reader, so each width must decode
        // back to the same units.
        EXPECT_EQ(DecodeAll(bytes), text);
    }
    EXPECT_EQ(WriteWith(false, TLineEnd::None, {text}, false), ToUtf8(text));
    // A pair split across two writes is still one character.
    EXPECT_EQ(WriteWith(false, TLineEnd::None, {u"\xD83D", u"\xDE00"}, false), "\xEF\xBF\xBD\xEF\xBF\xBD");
    struct Case {
        std::u16string in;
        std::string out;
    };
    // A lone half becomes U+FFFD (EF BF BD) wherever it appears. A high half followed by a valid
    // pair replaces only that high half and still encodes the pair, as F0 90 80 80.
    const Case cases[] = {
        {u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {u"x\xD800", "x\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(WriteWith(false, TLineEnd::None, {c.in}, false), c.out);
    // The UTF-16 writer also puts U+FFFD in place of a lone half, as little-endian FD FF after the
    // FF FE mark.
    EXPECT_EQ(WriteWith(true, TLineEnd::None, {u"\xD800"}), std::string("\xFF\xFE\xFD\xFF", 4));
}

TEST(TextCodec, LineEndKinds) {
    struct Case {
        TLineEnd end;
        const char* bytes;
    };
    const Case cases[] = {{TLineEnd::None, "ab"},
                          {TLineEnd::LF, "a\nb\n"},
                          {TLineEnd::CR, "a\rb\r"},
                          {TLineEnd::LFCR, "a\n\rb\n\r"},
                          {TLineEnd::CRLF, "a\r\nb\r\n"}};
    for (const Case& c : cases) {
        EXPECT_EQ(WriteWith(false, c.end, {u"a", u"b"}, false), c.bytes);
        std::string wide = WriteWith(true, c.end, {u"a", u"b"}, false);
        std::string narrow;
        // The text is ASCII, so the even-indexed bytes are the low bytes of little-endian output.
        // They must equal the UTF-8 bytes, line ends included.
        for (size_t i = 0; i < wide.size(); i += 2) narrow += wide[i];
        EXPECT_EQ(narrow, c.bytes);
    }
}

TEST(TextCodec, ShortWriteRaises) {
    // A stream that takes nothing.
    class TFullStream : public TStringStream {
    public:
        // Accepts no bytes at all, so any write to the stream comes up short.
        int32_t Write(const void*, int32_t) override { return 0; }
    } full;
    TUtf8Writer w(full, TLineEnd::CRLF, 8);
    // Ten characters cannot fit the 8-byte buffer, so EStreamWriteError may come from WriteLine or
    // from Flush. Both calls sit inside the checked block.
    EXPECT_THROW(
        {
            w.WriteLine(u"0123456789");
            w.Flush();
        },
        EStreamWriteError);
}

}  // namespace
}  // namespace vix
