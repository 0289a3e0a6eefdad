// The entry stream layers, checked against zlib and against plain byte arithmetic.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/exceptions.h"
#include "package/cache_stream.h"
#include "package/crypt_stream.h"
#include "package/inflate_stream.h"
#include "package/load_yield.h"
#include "package/packed_stream.h"
#include "package/partial_stream.h"

namespace vix {
namespace {

// Deterministic bytes from a linear congruential step, one byte per step taken from the state
// shifted right by 16. The same n and seed always give the same string.
std::string Pattern(size_t n, uint32_t seed = 1) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

// Reads in chunk-sized calls until a call returns zero or a negative count. Exceptions thrown by
// the stream pass straight through to the test.
std::string ReadEverything(TStream& s, int32_t chunk) {
    std::string out;
    std::string buf(size_t(chunk), '\0');
    for (;;) {
        int32_t got = s.Read(buf.data(), chunk);
        if (got <= 0) break;
        out.append(buf.data(), size_t(got));
    }
    return out;
}

// Deflate with zlib's own one-shot API and raw window bits: the reference for our inflater.
std::string ZlibRawDeflate(const std::string& in) {
    z_stream z{};
    // Negative window bits (-15) select raw deflate with no zlib header or checksum. Level 9 and
    // memory level 9 are used.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the output for a single Z_FINISH call, so that one call must end with
    // Z_STREAM_END.
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Trims the buffer to the bytes actually produced.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Piece counter bumped by CountPiece. It is a global because SetPieceCallback takes a plain
// function and a void pointer, and each test resets it before reading.
int g_pieces = 0;
void CountPiece(void*) {
    ++g_pieces;
}

// A source that hands out fewer bytes per call than asked and then stops before its declared
// size: the behaviour of a file cut short under a reader.
class TStingySource : public TStream {
public:
    // claimed may exceed the data's length, and Size reports claimed, so readers believe more
    // bytes exist than can be read.
    TStingySource(std::string data, int64_t claimed)
        : m_data(std::move(data)), m_claimed(claimed) {}
    int64_t Position() override { return m_pos; }
    void SetPosition(int64_t p) override { m_pos = p; }
    int64_t Size() override { return m_claimed; }
    void SetSize(int64_t) override {}
    void Clear() override {}
    // Returns at most 1000 bytes per call and counts every call. Past the end of the data, left is
    // zero or negative and the clamp gives 0. Example: with 10000 bytes at position 9500, asking
    // for 4096 yields 500.
    int32_t Read(void* b, int32_t n) override {
        ++reads;
        int64_t left = int64_t(m_data.size()) - m_pos;
        int32_t k = int32_t(std::max<int64_t>(0, std::min<int64_t>({n, left, 1000})));
        std::memcpy(b, m_data.data() + m_pos, size_t(k));
        m_pos += k;
        return k;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    // Lets tests bound how many inner reads a layer above issues.
    int reads = 0;

private:
    std::string m_data;
    int64_t m_claimed;
    int64_t m_pos = 0;
};

// Each case is a (length, offset) window into a 1000-byte source. The cases expect acceptance when
// both values are non-negative and their sum is at most 1000, and refusal otherwise. (0, 1000) is
// the empty window at the end, (1, 1000) overruns by one, and the INT64_MAX pairs check that an
// overflowing sum is refused as well.
TEST(PartialStream, WindowBoundsAndPositions) {
    TStringStream inner(Pattern(1000));
    struct Case {
        int64_t length, offset;
        bool ok;
    } cases[] = {{0, 0, true},     {1000, 0, true},       {0, 1000, true},
                 {1, 1000, false}, {1001, 0, false},      {10, -1, false},
                 {-1, 10, false},  {INT64_MAX, 2, false}, {2, INT64_MAX, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + "@" + std::to_string(c.offset));
        if (c.ok) {
            TPartialStream w(inner, c.length, c.offset);
            EXPECT_EQ(w.Size(), c.length);
        } else {
            try {
                TPartialStream w(inner, c.length, c.offset);
                ADD_FAILURE() << "window accepted";
            } catch (const EStreamError& e) {
                EXPECT_STREQ(e.what(), "Insufficient Source Size");
            }
        }
    }
    TPartialStream w(inner, 100, 50);
    char b[8];
    // The position may equal the window length of 100 but not exceed it, and resizing a window is
    // always refused.
    EXPECT_THROW(w.SetPosition(101), EStreamError);
    EXPECT_THROW(w.SetPosition(-1), EStreamError);
    EXPECT_THROW(w.SetSize(10), EStreamError);
    w.SetPosition(100);
    // At the window's end, a read returns 0 bytes.
    EXPECT_EQ(w.Read(b, 8), 0);
    TPartialStream empty(inner, 0, 10);
    EXPECT_EQ(empty.Read(b, 8), 0);
}

// The same 200000-byte window at offset 77777 must give identical bytes for chunk sizes around 256
// and far beyond, with and without a piece callback.
TEST(PartialStream, PiecesAndReadAheadGiveTheSameBytes) {
    const std::string data = Pattern(300000);
    TStringStream inner(data);
    for (bool callback : {false, true}) {
        for (int32_t chunk : {1, 255, 256, 257, 4096, 70000, 300000}) {
            SCOPED_TRACE(std::to_string(chunk) + (callback ? " with callback" : ""));
            TPartialStream w(inner, 200000, 77777);
            g_pieces = 0;
            if (callback) w.SetPieceCallback(100000, CountPiece, nullptr);
            // The piece size is 32768 without a callback and 256 once one is set, not the 100000
            // passed in.
            EXPECT_EQ(w.PieceSize(), callback ? 256 : 32768);
            EXPECT_EQ(ReadEverything(w, chunk), data.substr(77777, 200000));
            if (callback) {
                // One callback per piece of at most 256 bytes, never one for 257.
                EXPECT_GE(g_pieces, 200000 / 256);
            }
        }
    }
    // Seeking back and forth inside and outside the read-ahead block.
    TPartialStream w(inner, 200000, 100);
    // Positions jump both ways across the 32768-byte piece boundary. At 199999 only 1 of the 3
    // bytes exists, so got is 1 and the position ends at the window's end.
    for (int64_t pos : {5, 150000, 4, 199999, 65536, 0}) {
        w.SetPosition(pos);
        char b[3] = {};
        int32_t got = w.Read(b, 3);
        EXPECT_EQ(std::string(b, size_t(got)), data.substr(size_t(100 + pos), size_t(got)));
        EXPECT_EQ(w.Position(), pos + got);
    }
}

TEST(PartialStream, SmallPiecesDoNotMeanSmallInnerReads) {
    TStingySource inner(Pattern(200000), 200000);
    // The window covers the whole 200000 claimed bytes, which here match the real data.
    TPartialStream w(inner, 200000, 0);
    w.SetPieceCallback(256, CountPiece, nullptr);
    g_pieces = 0;
    EXPECT_EQ(ReadEverything(w, 1 << 20).size(), 200000u);
    EXPECT_GE(g_pieces, 200000 / 256);
    // The inner source gives at most 1000 bytes a call; 256-byte inner reads would make 782.
    EXPECT_LE(inner.reads, 200000 / 1000 + 10);
}

// Writes are clipped to the window: 8 bytes asked, 5 written at inner offsets 10 to 14, the rest
// untouched. After a rewind, CopyFrom is clipped the same way.
TEST(PartialStream, WritesStayInsideTheWindow) {
    TStringStream inner(std::string(20, '.'));
    TPartialStream w(inner, 5, 10);
    EXPECT_EQ(w.Write("abcdefgh", 8), 5);
    EXPECT_EQ(inner.DataString(), "..........abcde.....");
    w.SetPosition(0);
    TStringStream src("XYZXYZ");
    EXPECT_EQ(w.CopyFrom(src, 100), 5);
    EXPECT_EQ(inner.DataString(), "..........XYZXY.....");
}

TEST(CryptStream, AnySplitEqualsOneReadAndWriteRoundTrips) {
    const std::string plain = Pattern(1000, 7);
    const std::string key = "0123456789ABCDEF0123456789ABCDEF";
    std::string scrambled = plain;
    // Scramble XORs each byte with the key byte at its absolute position modulo the key length.
    // The third argument is that starting position.
    TCryptStream::Scramble(scrambled.data(), scrambled.size(), 0, key);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(uint8_t(scrambled[i]), uint8_t(plain[i]) ^ uint8_t(key[i % key.size()]));

    // The splits around 32 check that the key index carries over from one read to the next, as the
    // key is 32 bytes long.
    for (int32_t split : {0, 1, 31, 32, 33, 500, 999}) {
        TStringStream inner(scrambled);
        TCryptStream c(inner, key);
        std::string a(size_t(split), '\0'), b(plain.size() - size_t(split), '\0');
        EXPECT_EQ(c.Read(a.data(), split), split);
        EXPECT_EQ(c.Read(b.data(), int32_t(b.size())), int32_t(b.size()));
        EXPECT_EQ(a + b, plain) << split;
    }
    TStringStream out;
    TCryptStream w(out, key);
    // Two writes split at 400 must equal one scramble of the whole text, so writing tracks the key
    // position across calls too.
    w.WriteBuffer(plain.data(), 400);
    w.WriteBuffer(plain.data() + 400, plain.size() - 400);
    EXPECT_EQ(out.DataString(), scrambled);
    TStringStream none;
    // An empty key is refused with EAbort at construction.
    EXPECT_THROW(TCryptStream(none, ""), EAbort);
}

// Each text is deflated and wrapped between 4 junk bytes and trailing bytes. The source is
// positioned past the junk before the inflater takes it over.
TEST(InflateStream, MatchesZlibAndRestarts) {
    for (size_t n : {size_t(0), size_t(1), size_t(70000), size_t(300000)}) {
        const std::string plain = Pattern(n, 3) + std::string(n, 'a');
        // Data after the deflate stream must not leak into the output.
        TStringStream src("junk" + ZlibRawDeflate(plain) + "trailing");
        src.SetPosition(4);
        TInflateStream inf(src);
        // The inflated length is unknown in advance, so Size reports -1.
        EXPECT_EQ(inf.Size(), -1);
        EXPECT_EQ(ReadEverything(inf, 5000), plain);
        // Seeking to 0 restarts decoding from the start of the deflate data.
        inf.SetPosition(0);
        EXPECT_EQ(ReadEverything(inf, 65536), plain);
        if (n > 10) {
            // After a restart, a forward seek to n works. A backward seek to 3 then throws even
            // though seeking to 0 is allowed, and seeking past the plain text's end raises
            // EStreamReadError.
            inf.SetPosition(0);
            inf.SetPosition(n);
            char c;
            ASSERT_EQ(inf.Read(&c, 1), 1);
            EXPECT_EQ(c, plain[n]);
            EXPECT_THROW(inf.SetPosition(3), EZDecompressionError);
            EXPECT_THROW(inf.SetPosition(int64_t(plain.size()) + 5), EStreamReadError);
        }
        // The inflater is read-only: any write throws.
        EXPECT_THROW(inf.Write("x", 1), EZDecompressionError);
    }
}

// Half the packed data, a bad first byte, and a memory cap below the plain size each raise
// EZDecompressionError.
TEST(InflateStream, CorruptTruncatedAndOversizedDataRaise) {
    const std::string plain = Pattern(100000, 9);
    const std::string packed = ZlibRawDeflate(plain);
    {
        TStringStream src(packed.substr(0, packed.size() / 2));
        TInflateStream inf(src);
        EXPECT_THROW(ReadEverything(inf, 4096), EZDecompressionError);
    }
    {
        std::string bad = packed;
        bad[0] = char(0xFF);  // reserved block type
        TStringStream src(bad);
        TInflateStream inf(src);
        EXPECT_THROW(ReadEverything(inf, 4096), EZDecompressionError);
    }
    {
        TStringStream src(packed);
        // The plain text is exactly 100000 bytes. A cap of 99999 throws and a cap of 100000
        // succeeds, so the cap is inclusive.
        EXPECT_THROW(InflateToMemory(src, 99999), EZDecompressionError);
        src.SetPosition(0);
        EXPECT_EQ(InflateToMemory(src, 100000)->View(), plain);
    }
    {
        // A tiny input that inflates far past the cap stops at the cap.
        TStringStream src(ZlibRawDeflate(std::string(8 << 20, '\0')));
        // 8 MiB of zero bytes packs small but would inflate far past the 1 MiB cap.
        EXPECT_THROW(InflateToMemory(src, 1 << 20), EZDecompressionError);
    }
}

TEST(CacheStream, ClipsReadsRaisesPastTheEndAndStopsOnEarlySourceEnd) {
    TStringStream ten("0123456789");
    TCacheStream c(ten);
    EXPECT_EQ(c.Size(), 10);
    EXPECT_EQ(c.CachedBytes(), 0);
    c.SetPosition(5);
    char b[20];
    // A read is clipped at the size: 20 bytes asked at position 5 gives 5.
    EXPECT_EQ(c.Read(b, 20), 5);
    EXPECT_EQ(std::string(b, 5), "56789");
    c.SetPosition(10);
    // Seeking to exactly the size is allowed; one byte further raises EAbort.
    EXPECT_THROW(c.SetPosition(11), EAbort);
    c.SetPosition(2);
    EXPECT_EQ(c.Read(b, 3), 3);
    EXPECT_EQ(std::string(b, 3), "234");

    const std::string big = Pattern(10000);
    TStringStream src(big);
    TCacheStream lazy(src);
    lazy.SetPosition(100);
    // Seeking to 100 alone fills exactly one 4096-byte block of cache.
    EXPECT_EQ(lazy.CachedBytes(), 4096);  // whole blocks, no more
    EXPECT_EQ(ReadEverything(lazy, 333), big.substr(100));

    // Declares 50000 bytes but ends at 10000: raise, never spin.
    TStingySource shortSrc(big, 50000);
    TCacheStream broken(shortSrc);
    // The first 20 bytes exist in the real data, so this read succeeds.
    EXPECT_EQ(broken.Read(b, 20), 20);
    broken.SetPosition(0);
    // Seeking to 40000 needs bytes past the real 10000. The source then returns 0, and the cache
    // raises EStreamReadError rather than retrying forever.
    EXPECT_THROW(broken.SetPosition(40000), EStreamReadError);
}

TEST(PackedStream, MethodsSelectTheLayers) {
    const std::string plain = Pattern(5000, 5);
    const std::string key = ScrambleKey();
    std::string scrambled = plain;
    TCryptStream::Scramble(scrambled.data(), scrambled.size(), 0, key);
    const std::string deflated = DeflateRaw(plain);
    struct Case {
        int32_t method;
        std::string stored;
    } cases[] = {{0, plain}, {1, deflated}, {2, scrambled}, {7, plain}, {-3, plain}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The entry sits after the 4-byte "head", which matches the offset 4 passed below, and
        // "tail" follows it.
        auto file = MakeOwn<TStringStream>("head" + c.stored + "tail");
        OwnPtr<TStream> s =
            OpenPackedStream(std::move(file), c.method, key, int64_t(c.stored.size()), 4);
        ASSERT_TRUE(s);
        // Size reports the plain length of 5000 even for the deflated entry.
        EXPECT_EQ(s->Size(), int64_t(plain.size()));
        EXPECT_EQ(ReadEverything(*s, 777), plain);
    }
    // A null file handle yields a null stream instead of throwing.
    EXPECT_FALSE(OpenPackedStream(OwnPtr<TStream>(), 0, key, 0, 0));
    // An owned handle is freed when the window refuses its bounds (ASan would see a leak).
    EXPECT_THROW(OpenPackedStream(MakeOwn<TStringStream>("abc"), 0, key, 4, 0), EStreamError);
    // Three stored bytes that are not valid deflate data fail as soon as the stream is opened.
    EXPECT_THROW(OpenPackedStream(MakeOwn<TStringStream>("abc"), 1, key, 3, 0),
                 EZDecompressionError);
    // The default scramble key is 32 characters long.
    EXPECT_EQ(std::string(kDefaultScrambleKey).size(), 32u);
}

TEST(LoadYield, ModesAndClock) {
    uint32_t now = 1000;
    // Replaces the clock with a counter that the test advances by hand.
    SetClockSource([&now] { return now; });
    // In modes 1 and 2, LoadYield returns true, and the count rises only once more than 5 ms have
    // passed. In mode 1, the calls at 1000 and 1005 leave the count unchanged, 1006 adds one, and
    // an immediate repeat adds none.
    for (int32_t mode : {1, 2}) {
        SetLoadYieldMode(mode);
        uint64_t before = LoadYieldCount();
        EXPECT_TRUE(LoadYield());
        now += 5;
        EXPECT_TRUE(LoadYield());
        EXPECT_EQ(LoadYieldCount(), before);  // not more than 5 ms yet
        now += 1;
        EXPECT_TRUE(LoadYield());
        EXPECT_EQ(LoadYieldCount(), before + 1);
        EXPECT_TRUE(LoadYield());
        EXPECT_EQ(LoadYieldCount(), before + 1);
    }
    // Mode 0 returns true, while mode 3 makes LoadYield return false.
    SetLoadYieldMode(0);
    EXPECT_TRUE(LoadYield());
    SetLoadYieldMode(3);
    EXPECT_FALSE(LoadYield());
    // Modes outside 0 to 3 throw EAbort and leave mode 3 in place.
    EXPECT_THROW(SetLoadYieldMode(4), EAbort);
    EXPECT_THROW(SetLoadYieldMode(-1), EAbort);
    EXPECT_EQ(LoadYieldMode(), 3);
    // Mode and clock are process-wide, so both are restored for later tests.
    SetLoadYieldMode(0);
    SetClockSource(nullptr);
}

}  // namespace
}  // namespace vix
