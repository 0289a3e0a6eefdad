// Windows bitmap files ("BM"): 1-, 4-, 8-bit palettes, RLE8, 16-bit with or without bit fields,
// 24- and 32-bit, bottom-up and top-down. Every offset and length is checked against the bytes
// really read before it is used.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/decoders.h"

namespace vix {

namespace {

// Caps how many bytes DecodeBmp reads from the stream for one file.
constexpr int64_t kMaxBmpBytes = int64_t(1) << 30;
// The largest picture area accepted for each byte of RLE8 data, checked before the index buffer is
// allocated.
constexpr int64_t kMaxRlePixelsPerByte = 16384;

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The picture row that file row m fills.
inline int PictureRow(int m, int h, bool bottomUp) { return bottomUp ? h - 1 - m : m; }

TDecodeResult<OwnPtr<TDirectBitmap>> ParseBmp(const std::string& file) {
    using R = TDecodeResult<OwnPtr<TDirectBitmap>>;
    const auto* d = reinterpret_cast<const uint8_t*>(file.data());
    const int64_t size = int64_t(file.size());
    // Too short, or no "BM" signature, means the bytes belong to another format, so the next
    // decoder may try them.
    if (size < 14 || d[0] != 'B' || d[1] != 'M') return R::Fail(kNotThisFormat);
    const uint32_t fileSize = U32(d + 2);
    const uint32_t dataOffset = U32(d + 10);
    if (int64_t(fileSize) > size || size < 14 + 40) return R::Fail(kTruncatedData);
    const uint8_t* ih = d + 14;
    const uint32_t headerSize = U32(ih);
    // Width and height are signed 32-bit fields. A negative height marks a top-down file, and a
    // zero height or non-positive width is refused below.
    const int64_t width = int32_t(U32(ih + 4));
    const int64_t rawHeight = int32_t(U32(ih + 8));
    const uint16_t planes = U16(ih + 12);
    const uint16_t bits = U16(ih + 14);
    const uint32_t compression = U32(ih + 16);
    const uint32_t coloursUsed = U32(ih + 32);
    if (planes != 1 || width <= 0 || rawHeight == 0) return R::Fail(kBadHeader);
    if (compression >= 6) return R::Fail(kUnsupportedCompression);
    const bool bottomUp = rawHeight > 0;
    const int64_t height = bottomUp ? rawHeight : -rawHeight;
    if (!ImageSizeAllowed(width, height)) return R::Fail(kSizeOverLimit);
    const int w = int(width), h = int(height);

    // Format choice.
    PixelFormat format = nullptr;
    bool paletted = false;
    switch (bits) {
        case 1:
        case 4:
            if (compression != 0) return R::Fail(kUnsupportedCompression);  // RLE4 is not supported
            paletted = true;
            break;
        case 8:
            if (compression != 0 && compression != 1) return R::Fail(kUnsupportedCompression);
            paletted = true;
            break;
        case 16:
            if (compression == 0) {
                format = FormatX1R5G5B5();
            } else if (compression == 3) {
                if (size < 14 + 40 + 12) return R::Fail(kTruncatedData);
                // The green mask is the second of the masks that follow the 40-byte info header.
                const uint32_t green = U32(d + 14 + 40 + 4);
                // Blue sits in the low bits: the component order of the names below.
                if (green == 0x3E0) format = FormatX1R5G5B5();
                else if (green == 0x7E0) format = FormatR5G6B5();
                else return R::Fail(kUnsupportedBitFields);
            } else {
                return R::Fail(kUnsupportedCompression);
            }
            break;
        case 24:
            if (compression != 0) return R::Fail(kUnsupportedCompression);
            format = FormatR8G8B8();
            break;
        case 32:
            if (compression != 0 && compression != 3) return R::Fail(kUnsupportedCompression);
            format = FormatA8R8G8B8();
            break;
        default: return R::Fail(kUnsupportedBitDepth);
    }

    // The palette is zero-filled, so an index beyond the colours the file defines reads as black.
    uint8_t palette[256][3] = {};
    if (paletted) {
        const uint32_t full = 1u << bits;
        // A colour count of 0, or one above 2^bits, falls back to the full 2^bits entries.
        const uint32_t n = coloursUsed != 0 && coloursUsed <= full ? coloursUsed : full;
        // The palette follows the info header at the size that header declares, with 4 bytes per
        // entry of which the fourth is ignored.
        const int64_t at = 14 + int64_t(headerSize);
        if (at + int64_t(n) * 4 > size) return R::Fail(kTruncatedData);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = d + at + int64_t(i) * 4;
            palette[i][0] = e[0];
            palette[i][1] = e[1];
            palette[i][2] = e[2];
        }
        format = FormatR8G8B8();
    }

    auto out = MakeOwn<TDirectBitmap>(w, h, format, false);

    if (bits == 8 && compression == 1) {
        // Deltas and the end-of-picture code let a few bytes describe any size, but no real
        // picture is that empty: refuse sizes far beyond what the coded bytes can paint before
        // allocating for them.
        if (int64_t(w) * h > std::max<int64_t>(size - int64_t(dataOffset), 1) * kMaxRlePixelsPerByte)
            return R::Fail(kSizeOverLimit);
        // RLE8 into an index buffer of the picture's size, in file row order.
        std::vector<uint8_t> index(size_t(w) * size_t(h), 0);
        // x and row locate the write position in file row order, and pos() is that position as a
        // flat index.
        const int64_t total = int64_t(w) * h;
        int64_t p = dataOffset, x = 0, row = 0;
        auto pos = [&] { return row * w + x; };
        // Running out of data without an end-of-picture code is accepted, and the unpainted
        // indices stay 0.
        while (p + 2 <= size) {
            const uint8_t n = d[p], c = d[p + 1];
            p += 2;
            if (n > 0) {
                if (row >= h || pos() + n > total) return R::Fail(kDamagedData);
                std::memset(index.data() + pos(), c, n);
                x += n;
                continue;
            }
            if (c == 0) {
                ++row;
                x = 0;
            } else if (c == 1) {
                break;
            } else if (c == 2) {
                if (p + 2 > size) return R::Fail(kTruncatedData);
                x += d[p];
                row += d[p + 1];
                p += 2;
                // A delta may land exactly at the end but never beyond it.
                if (pos() > total) return R::Fail(kDamagedData);
            } else {
                // Literal runs are padded to an even byte count in the file, so 3 literal bytes
                // take 4.
                const int64_t padded = (c + 1) & ~1;
                if (p + padded > size) return R::Fail(kTruncatedData);
                if (row >= h || pos() + c > total) return R::Fail(kDamagedData);
                std::memcpy(index.data() + pos(), d + p, c);
                x += c;
                p += padded;
            }
        }
        // The index buffer is in file row order, so PictureRow flips it for a bottom-up file while
        // expanding palette entries to 3 bytes.
        for (int m = 0; m < h; ++m) {
            uint8_t* dst = out->RowAddress(PictureRow(m, h, bottomUp));
            const uint8_t* src = index.data() + size_t(m) * size_t(w);
            for (int i = 0; i < w; ++i, dst += 3) std::memcpy(dst, palette[src[i]], 3);
        }
        return out;
    }

    // Stored rows are padded to a multiple of 4 bytes, but the last row only needs its own bytes.
    // For 24 bits at width 5: stride = (120 + 31)/32 × 4 = 16 and rowBytes = 15.
    const int64_t stride = ((int64_t(bits) * w + 31) / 32) * 4;
    const int64_t rowBytes = (int64_t(bits) * w + 7) / 8;
    if (int64_t(dataOffset) + stride * (h - 1) + rowBytes > size) return R::Fail(kTruncatedData);
    for (int m = 0; m < h; ++m) {
        const uint8_t* src = d + dataOffset + stride * m;
        uint8_t* dst = out->RowAddress(PictureRow(m, h, bottomUp));
        switch (bits) {
            case 1:
                for (int i = 0; i < w; ++i, dst += 3)
                    std::memcpy(dst, palette[(src[i >> 3] >> (7 - (i & 7))) & 1], 3);
                break;
            case 4:
                for (int i = 0; i < w; ++i, dst += 3)
                    std::memcpy(dst, palette[(src[i >> 1] >> ((i & 1) ? 0 : 4)) & 15], 3);
                break;
            case 8:
                for (int i = 0; i < w; ++i, dst += 3) std::memcpy(dst, palette[src[i]], 3);
                break;
            // 16-, 24- and 32-bit rows are copied unchanged, so the format chosen above decides
            // how those bytes are read.
            default: std::memcpy(dst, src, size_t(rowBytes)); break;
        }
    }
    return out;
}

}  // namespace

TDecodeResult<OwnPtr<TDirectBitmap>> DecodeBmp(TStream& stream) {
    using R = TDecodeResult<OwnPtr<TDirectBitmap>>;
    const int64_t start = stream.Position();
    R result = R::Fail(kReadFailed);
    try {
        // The whole file is read into memory up to the byte cap, and parsing works on that copy.
        std::string file = stream.ReadAll(size_t(kMaxBmpBytes));
        result = ParseBmp(file);
        if (result) return result;
    } catch (const EAbort&) {
        throw;
    } catch (const std::bad_alloc&) {
        result = R::Fail(kOutOfMemory);
    } catch (const Exception&) {
        result = R::Fail(kReadFailed);
    }
    // Only failures rewind the stream, so the next decoder can start from the same position. A
    // success leaves the stream where the read stopped.
    stream.SetPosition(start);
    return result;
}

TDecodeResult<RefPtr<TBitmapStore>> DecodeBmpImage(TStream& stream, const std::u16string& name,
                                                   const TRotationLookup& lookup) {
    // Wraps a decoded bitmap in a store under the entry's name and rotation lookup. A failure
    // passes the BMP reason through unchanged.
    auto bmp = DecodeBmp(stream);
    if (!bmp) return TDecodeResult<RefPtr<TBitmapStore>>::Fail(bmp.Reason());
    return RefPtr<TBitmapStore>(MakeRef<TWrapperBitmapStore>(
        MakeOwn<TSysDirectWrapper>(bmp.Take()), name, lookup));
}

}  // namespace vix
