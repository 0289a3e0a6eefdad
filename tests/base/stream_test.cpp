/*
 * Tests for the stream classes: typed values written and read back in little-endian order, what a
 * short or oversized read does to the position, how a memory stream's capacity grows, and copying
 * and loading between streams. The file-stream tests work on a scratch folder and close each file,
 * by leaving its scope, before reading it back. The last test swaps the file API for one whose
 * writes always fail and checks that the stream still works once that override has gone out of
 * scope.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "base/stream.h"

#include "support/scratch.h"

using namespace vix;

// The expected bytes follow from little-endian order: 0x0203 is stored as 3, 2, and 1.0f, whose
// single-precision bits are 0x3F800000, is stored as 0, 0, 0x80, 0x3F.
TEST(Stream, TypedValuesAreLittleEndian) {
    TMemoryStream m;
    m.WriteU32(1);
    m.WriteU16(0x0203);
    m.WriteU64(0x0102030405060708ull);
    m.WriteSingle(1.0f);
    // 4 + 2 + 8 + 4 = 18 bytes, with nothing written between the values.
    ASSERT_EQ(m.Size(), 4 + 2 + 8 + 4);
    const uint8_t expect[] = {1, 0, 0, 0, 3, 2, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0x80, 0x3F};
    EXPECT_EQ(0, memcmp(m.Memory(), expect, sizeof expect));
    m.SetPosition(0);
    EXPECT_EQ(m.ReadU32(), 1u);
    EXPECT_EQ(m.ReadU16(), 0x0203);
    EXPECT_EQ(m.ReadU64(), 0x0102030405060708ull);
    EXPECT_EQ(m.ReadSingle(), 1.0f);
}

// "abc" gives only 3 bytes where ReadU32 needs 4. The read raises, yet the position has already
// moved past the 3 bytes it did take.
TEST(Stream, ShortTypedReadRaisesAndLeavesPositionAfterTheBytes) {
    TMemoryStream m;
    m.WriteAnsi("abc");
    m.SetPosition(0);
    EXPECT_THROW(m.ReadU32(), EStreamReadError);
    EXPECT_EQ(m.Position(), 3);
}

// The test pins the exact capacity sequence for 700 one-byte writes. It steps by 16 twice, then by
// 64 from 48 to 304, then doubles to 608 and 1216, the first capacity that holds all 700 bytes.
TEST(Stream, MemoryCapacityGrowth) {
    TMemoryStream m;
    std::vector<int32_t> seen;
    for (int i = 0; i < 700; ++i) {
        m.WriteByte(uint8_t(i));
        // A value is recorded only when the capacity changes, so each growth shows up once.
        if (seen.empty() || seen.back() != m.Capacity()) seen.push_back(m.Capacity());
    }
    std::vector<int32_t> expect = {16, 32, 48, 112, 176, 240, 304, 608, 1216};
    EXPECT_EQ(seen, expect);
}

// Loading replaces the old, longer content entirely, so the size drops to the source's 10 bytes.
// The copy starts at the source's beginning even though its position is 4, and afterwards that
// position is back at 4 while the memory stream is rewound to 0.
TEST(Stream, LoadFromCopiesWholeSourceAndKeepsItsPosition) {
    TStringStream src("0123456789");
    src.SetPosition(4);
    TMemoryStream m;
    m.WriteAnsi("old content that is longer");
    m.LoadFrom(src);
    EXPECT_EQ(src.Position(), 4);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.View(), "0123456789");
}

// ReadWide fills dest from its second character on, so a start of 2 counts from 1. Only 2 of the 5
// requested characters fit before dest's length of 3, so 2 is returned. The position moves 4
// bytes, two UTF-16 units.
TEST(Stream, ReadWideNeverPastDestinationLength) {
    TMemoryStream m;
    m.WriteWide(u"ABCDEFG");
    m.SetPosition(0);
    std::u16string dest = u"xyz";
    EXPECT_EQ(m.ReadWide(dest, 2, 5), 2);
    EXPECT_EQ(dest, u"xAB");
    EXPECT_EQ(m.Position(), 4);
}

// The prefix claims far more characters than the 4 bytes that follow, and the read must raise
// rather than size a buffer from that count. The second half checks that a well-formed prefixed
// string with a non-ASCII character still round-trips.
TEST(Stream, HostileLengthPrefixRaisesBeforeAllocating) {
    TMemoryStream m;
    m.WriteU32(0x7FFFFFF0);  // claims two billion characters
    m.WriteWide(u"hi");
    m.SetPosition(0);
    EXPECT_THROW(m.ReadLengthPrefixedWide(), EStreamReadError);
    TMemoryStream ok;
    ok.WriteLengthPrefixedWide(u"h\u00e9llo");
    ok.SetPosition(0);
    EXPECT_EQ(ok.ReadLengthPrefixedWide(), u"h\u00e9llo");
}

// Negative and zero counts leave the source position at 0, which is why the third call can still
// copy all 6 bytes; the request for 100 is cut to those 6.
TEST(Stream, CopyFromNegativeOrZeroCopiesNothing) {
    TStringStream src("abcdef");
    TMemoryStream m;
    EXPECT_EQ(m.CopyFrom(src, -1), 0);
    EXPECT_EQ(m.CopyFrom(src, 0), 0);
    EXPECT_EQ(m.CopyFrom(src, 100), 6);  // cut to what the source has
    EXPECT_EQ(m.View(), "abcdef");
}

// The source is a little over 3 MiB, so the copy cannot finish in one small buffer. Truncating
// with SetSize(10) must reach the file on disk once the stream is closed.
TEST(Stream, FileStreamRoundTripAndLargeCopy) {
    test::TScratchDir dir;
    std::string path = dir.File("file.bin");
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // i * 31 alone would repeat every 256 bytes. Adding i >> 11 shifts the pattern every 2048
    // bytes, so a block copied to the wrong place would not go unnoticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + (i >> 11));
    {
        // The inner scope closes the file, so the read on the next lines sees what was written.
        TFileStream f(path, TFileMode::Create);
        TStringStream src(big);
        EXPECT_EQ(f.CopyFrom(src, TStream::kCopyAll), int64_t(big.size()));
        EXPECT_EQ(f.Size(), int64_t(big.size()));
        f.SetSize(10);
        EXPECT_EQ(f.Size(), 10);
    }
    EXPECT_EQ(ReadFileToString(path), big.substr(0, 10));
    unlink(path.c_str());
    // After the file is deleted, opening it for reading must raise rather than give a stream.
    EXPECT_THROW(TFileStream(path, TFileMode::OpenRead), EFileOpenError);
}

// Both streams open the same file. Moving and reading through a must not move b, which still
// starts at 0.
TEST(Stream, EachFileStreamHasItsOwnPosition) {
    test::TScratchDir dir;
    std::string path = dir.File("shared.bin");
    WriteStringToFile(path, "0123456789");
    TFileStream a(path, TFileMode::OpenRead), b(path, TFileMode::OpenRead);
    // Three zeroed bytes each, so the 2-byte reads stay terminated for EXPECT_STREQ.
    char x[3] = {}, y[3] = {};
    a.SetPosition(5);
    a.Read(x, 2);
    b.Read(y, 2);
    EXPECT_STREQ(x, "56");
    EXPECT_STREQ(y, "01");
}

namespace {
// A file API whose positional write always fails with ENOSPC set in errno.
struct FailingWrites : TFileAPI {
    int64_t PWrite(int, const void*, size_t, int64_t) override {
        errno = ENOSPC;
        return -1;
    }
};
}  // namespace

// While the override lives, the write fails and surfaces as EStreamError. Once it goes out of
// scope, the same stream writes again and the size is 4, so the failed write added nothing.
TEST(Stream, FileGateFailureBecomesStreamError) {
    test::TScratchDir dir;
    std::string path = dir.File("gate.bin");
    TFileStream f(path, TFileMode::Create);
    FailingWrites gate;
    {
        TFileAPIOverride failing(gate);
        EXPECT_THROW(f.WriteU32(7), EStreamError);
    }
    f.WriteU32(7);
    EXPECT_EQ(f.Size(), 4);
}
