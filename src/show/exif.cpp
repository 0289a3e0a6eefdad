/*
 * Pulls a few EXIF fields out of a JPEG. The stream overload buffers at most kMaxLook bytes of the
 * picture's start and hands them to the byte overload. The byte overload finds the APP1 block,
 * checks its "Exif" identifier and TIFF header, then runs one directory lambda over the first
 * image directory and, when that directory names one, over the EXIF sub-directory. TTiffReader
 * keeps the byte order and checks every read against the block's bounds. Each entry is filled into
 * a TEntry and sent by its tag into the TExif fields.
 */
#include "show/exif.h"

#include <algorithm>
#include <vector>

#include "base/strings.h"
#include "package/cache_stream.h"

namespace vix {

namespace {

// The skip is not taken from the APP0 length field; an APP0 of another size leaves pos off a
// marker, and the search below finds the APP1.
constexpr size_t kApp0Skip = 20;      // where APP1 follows a standard APP0 block
// How far past its starting position the search for the APP1 marker may go.
constexpr size_t kMarkerSearch = 2000;
// The largest value a segment's 2-byte length can hold.
constexpr size_t kMaxSegment = 65535;
// Enough of the picture's start for any APP1 block the search can find.
constexpr size_t kMaxLook = kApp0Skip + kMarkerSearch + 4 + kMaxSegment;

// Reads inside the APP1 block only; offsets count from the TIFF header.
class TTiffReader {
public:
    // m_p and m_size cover only the TIFF data after the "Exif\0\0" identifier, so offset 0 is the
    // byte-order mark.
    TTiffReader(const uint8_t* tiff, size_t size) : m_p(tiff), m_size(size) {}

    // "II" selects little-endian and "MM" big-endian. Anything else fails, as does a size under 8
    // or a magic number other than 42. firstDirectory is the 4-byte offset at byte 4.
    bool Header(uint32_t& firstDirectory) {
        if (m_size < 8) return false;
        if (m_p[0] == 'I' && m_p[1] == 'I')
            m_big = false;
        else if (m_p[0] == 'M' && m_p[1] == 'M')
            m_big = true;
        else
            return false;
        uint16_t magic;
        return U16(2, magic) && magic == 42 && U32(4, firstDirectory);
    }
    // A read outside the block fails and leaves v untouched. Values are assembled in the header's
    // byte order: bytes 01 02 give 0x0102 big-endian and 0x0201 little-endian.
    bool U16(uint64_t at, uint16_t& v) const {
        if (!Inside(at, 2)) return false;
        v = m_big ? uint16_t(m_p[at] << 8 | m_p[at + 1]) : uint16_t(m_p[at + 1] << 8 | m_p[at]);
        return true;
    }
    bool U32(uint64_t at, uint32_t& v) const {
        if (!Inside(at, 4)) return false;
        const uint8_t* b = m_p + at;
        v = m_big ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                  : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
        return true;
    }
    // Compares n with the room left instead of computing at + n, so a huge offset taken from the
    // data cannot wrap around.
    bool Inside(uint64_t at, uint64_t n) const { return at <= m_size && n <= m_size - at; }
    const uint8_t* At(uint64_t at) const { return m_p + at; }
    bool BigEndian() const { return m_big; }

private:
    const uint8_t* m_p;
    size_t m_size;
    bool m_big = false;
};

// One directory entry as read: data points at its value bytes, either inline or at the entry's
// offset, and size is TypeSize(type) * count.
struct TEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    const uint8_t* data = nullptr;  // count values, inside the block
    size_t size = 0;                // bytes
};

// Bytes per value of each TIFF field type, the signed, float and double types included. An unknown
// type gives 0, and its entry is skipped.
uint64_t TypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// Copies the whole value and keeps only what comes before the first NUL; a value without a NUL is
// kept whole.
std::u16string Text8(const TEntry& e) {
    std::string s(reinterpret_cast<const char*>(e.data), e.size);
    if (size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return From8Bit(s);
}

// big starts as the block's byte order; a leading FE FF or FF FE mark replaces it and is dropped.
// Reading stops at a zero code unit, and an odd last byte is ignored.
std::u16string Utf16Comment(const uint8_t* p, size_t n, bool big) {
    std::u16string out;
    size_t i = 0;
    if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
        big = p[0] == 0xFE;
        i = 2;
    }
    for (; i + 1 < n; i += 2) {
        const char16_t c = big ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i + 1] << 8 | p[i]);
        if (c == 0) break;
        out += c;
    }
    // Lone surrogates would not survive the UTF-8 round trips texts take later.
    return FromUtf8(ToUtf8(out));
}

}  // namespace

// Any exception from the cache stream makes the read return false. A read that returns 0 or less
// stops the loop, and the bytes gathered so far are parsed.
bool TExif::Read(TStream& stream) {
    std::vector<uint8_t> bytes;
    try {
        TCacheStream cache(stream);
        bytes.resize(kMaxLook);
        size_t got = 0;
        while (got < bytes.size()) {
            const int32_t n = cache.Read(bytes.data() + got, int32_t(bytes.size() - got));
            if (n <= 0) break;
            got += size_t(n);
        }
        bytes.resize(got);
    } catch (const std::exception&) {
        return false;
    }
    return Read(bytes.data(), bytes.size());
}

bool TExif::Read(const uint8_t* data, size_t size) {
    *this = TExif();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    size_t pos = 2;
    // With an APP0 marker right after the start marker, APP1 is first looked for at kApp0Skip;
    // otherwise it is looked for at byte 2.
    if (data[2] == 0xFF && data[3] == 0xE0) pos = kApp0Skip;
    const auto isApp1 = [&](size_t at) { return at + 1 < size && data[at] == 0xFF && data[at + 1] == 0xE1; };
    // The loop stops at from + kMarkerSearch, and the check after it also tests that last
    // position. So the marker may start up to kMarkerSearch bytes past from.
    if (!isApp1(pos)) {
        const size_t from = pos;
        while (pos < from + kMarkerSearch && pos < size && !isApp1(pos)) ++pos;
        if (!isApp1(pos)) return false;
    }
    if (pos + 4 > size) return false;
    // The big-endian length counts its own two bytes but not the marker, so the block ends at pos
    // + 2 + length. A block cut short by the end of the data is read up to size.
    const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
    const size_t end = std::min(size, pos + 2 + length);
    const size_t body = pos + 4;
    static const uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
    if (body + sizeof kExifId > end || !std::equal(kExifId, kExifId + sizeof kExifId, data + body)) return false;
    TTiffReader tiff(data + body + sizeof kExifId, end - body - sizeof kExifId);
    uint32_t first = 0;
    if (!tiff.Header(first)) return false;

    bool commentFound = false;
    uint32_t subDirectory = 0;
    // One directory: entries whose values lie outside the block are skipped; a directory
    // whose entry table does not fit is not read.
    const auto directory = [&](uint32_t offset) {
        uint16_t count = 0;
        // The whole entry table, 12 bytes per entry after the 2-byte count, is checked here. That
        // is why the tag, type, count and offset reads below need no checks of their own.
        if (!tiff.U16(offset, count) || !tiff.Inside(uint64_t(offset) + 2, uint64_t(count) * 12)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = uint64_t(offset) + 2 + uint64_t(i) * 12;
            TEntry e;
            uint32_t valueOffset = 0;
            tiff.U16(at, e.tag);
            tiff.U16(at + 2, e.type);
            tiff.U32(at + 4, e.count);
            // Computed in 64 bits, so a count near 2^32 times 8 cannot overflow; such a size
            // simply fails the Inside check.
            const uint64_t bytes = TypeSize(e.type) * e.count;
            if (bytes == 0) continue;
            // A value of up to 4 bytes sits in the entry's own value field at at + 8; a longer one
            // lies at the offset stored there.
            if (bytes <= 4) {
                e.data = tiff.At(at + 8);
            } else {
                tiff.U32(at + 8, valueOffset);
                if (!tiff.Inside(valueOffset, bytes)) continue;
                e.data = tiff.At(valueOffset);
            }
            e.size = size_t(bytes);
            // The value's offset from the TIFF start, so number and rational can read it in the
            // reader's byte order.
            const uint64_t dataAt = uint64_t(e.data - tiff.At(0));
            // Types 3 and 8 read 2 bytes, types 4 and 9 read 4, and type 1 reads one byte; any
            // other type gives 0. Signed types come back as their unsigned bits.
            const auto number = [&](uint64_t index) -> uint32_t {
                uint32_t v = 0;
                if (e.type == 3 || e.type == 8) {
                    uint16_t s = 0;
                    tiff.U16(dataAt + 2 * index, s);
                    v = s;
                } else if (e.type == 4 || e.type == 9) {
                    tiff.U32(dataAt + 4 * index, v);
                } else if (e.type == 1) {
                    v = e.data[index];
                }
                return v;
            };
            // Numerator, then denominator, 4 bytes each; type 10 reads both as signed. For
            // example, 72 over 1 gives 72.0, and FFFFFFFF over 2 as type 10 gives -0.5. A zero
            // denominator or a non-rational type gives 0.
            const auto rational = [&]() -> double {
                uint32_t num = 0, den = 0;
                if ((e.type != 5 && e.type != 10) || !tiff.U32(dataAt, num) || !tiff.U32(dataAt + 4, den) || den == 0)
                    return 0;
                return e.type == 10 ? double(int32_t(num)) / double(int32_t(den)) : double(num) / double(den);
            };
            // Both directories pass through this switch. A tag found in the sub-directory
            // overwrites the same tag from the first directory, and a repeated tag keeps its last
            // value, except the user comment.
            switch (e.tag) {
                case kExifImageDescription: description = Text8(e); break;
                case kExifMake: make = Text8(e); break;
                case kExifModel: model = Text8(e); break;
                case kExifSoftware: software = Text8(e); break;
                case kExifDateTime: dateTime = Text8(e); break;
                case kExifArtist: artist = Text8(e); break;
                case kExifCopyright: copyright = Text8(e); break;
                case kExifOrientation: orientation = int32_t(number(0)); break;
                case kExifXResolution: xResolution = rational(); break;
                case kExifYResolution: yResolution = rational(); break;
                case kExifSubDirectory: subDirectory = number(0); break;
                case kExifUserComment:
                    // Only the first user comment of at least 8 bytes is kept; a shorter one is
                    // skipped and does not block a later one.
                    if (commentFound || e.size < 8) break;
                    commentFound = true;
                    // The 8-byte prefix is compared with "UNICODE" plus a NUL. With any other
                    // prefix, the rest is read as 8-bit text.
                    if (std::equal(e.data, e.data + 8, reinterpret_cast<const uint8_t*>("UNICODE\0")))
                        userComment = Utf16Comment(e.data + 8, e.size - 8, tiff.BigEndian());
                    else
                        userComment = Text8({e.tag, e.type, e.count, e.data + 8, e.size - 8});
                    break;
                default: break;
            }
        }
        return true;
    };
    // Only a first directory whose entry table does not fit fails the read; the link to a next
    // directory after the table is never read.
    if (!directory(first)) return false;
    // The sub-directory pointer belongs to the first directory; one placed in the
    // sub-directory itself is not followed.
    if (subDirectory != 0) {
        const uint32_t sub = subDirectory;
        subDirectory = 0;
        // The result is ignored: a sub-directory whose table does not fit leaves the first
        // directory's fields in place, and the read still returns true.
        directory(sub);
    }
    return true;
}

}  // namespace vix
