/*
 * Decodes a picture at a mip level into an owned 32-bit bitmap and writes bitmaps as PNG along two
 * paths. WritePngRgba streams converted rows through libpng into a temporary from
 * CreateTemporaryBeside and renames it over the target. WritePngRgb builds the whole file in
 * memory from DeflatedRgbRows and PutChunk and hands it to WriteFileReplacing. On both paths a
 * failed write unlinks the temporary and throws EFileWriteError.
 */
#include "imaging/image_export.h"

#include <libdeflate.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/exceptions.h"
#include "base/huge_pages.h"
#include "base/strings.h"
#include "imaging/file_replace.h"
#include "imaging/image_store.h"

namespace vix {

// The level's bitmap is kept by the store, which dies with this function, so the caller gets a
// clone of it; a negative level throws before any decoding.
OwnPtr<TSysBitmap> DecodePictureLevel(TStream& stream, const std::u16string& name, int level) {
    if (level < 0) throw Exception("Invalid level " + std::to_string(level));
    RefPtr<TBitmapStore> store = LoadImageStore(stream, name);
    if (!store) throw Exception(ToUtf8(name) + ": not a picture this program can decode");
    TBitmap* b = store->GetMipLevel(level, FormatA8R8G8B8(), &TSysBitmap::Class);
    OwnPtr<TBitmap> copy = b->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
    return OwnAs<TSysBitmap>(copy);
}

namespace {

struct TPngLayout {
    int colorType;       // PNG_COLOR_TYPE_RGB or PNG_COLOR_TYPE_RGB_ALPHA
    PixelFormat memory;  // the bytes of one PNG pixel, in order
    int zlibLevel;       // -1: libpng's default
    int filters;         // -1: libpng's default (adaptive over all filters)
};

// State shared with PngError through libpng's error pointer: the handles to clean up afterwards
// and libpng's last error text.
struct TPngJob {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {};
};

// Copies libpng's message into the job, then longjmps to the setjmp in WriteRows; it never
// returns.
void PngError(png_structp png, png_const_charp msg) {
    auto* job = static_cast<TPngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", msg);
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Only plain data in this frame: libpng longjmps back here on error. Rows are converted one at a
// time into row, so a large frame needs no second copy.
bool WriteRows(TPngJob& job, const TBitmap& bitmap, const TPixelConverter* conv,
               const TPngLayout& layout, png_bytep row) {
    // When either allocation fails the handle stays null, which WritePngFile checks before
    // destroying; message stays empty, so the generic text is used.
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
    if (!job.png) return false;
    job.info = png_create_info_struct(job.png);
    if (!job.info) return false;
    // Nonzero when PngError jumps back; every libpng failure after this line returns false here.
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_init_io(job.png, job.file);
    const int w = bitmap.Width(), h = bitmap.Height();
    png_set_IHDR(job.png, job.info, png_uint_32(w), png_uint_32(h), 8, layout.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.zlibLevel >= 0) png_set_compression_level(job.png, layout.zlibLevel);
    if (layout.filters >= 0) png_set_filter(job.png, PNG_FILTER_TYPE_BASE, layout.filters);
    png_write_info(job.png, job.info);
    for (int y = 0; y < h; ++y) {
        conv->ConvertRow(row, bitmap.RowAddress(y), w);
        png_write_row(job.png, row);
    }
    png_write_end(job.png, nullptr);
    return true;
}

// Writes under a temporary name in the target folder and renames it over path, so a reader
// never sees half a picture and a failed write leaves no file behind.
void WritePngFile(const TBitmap& bitmap, const std::string& path, const TPngLayout& layout) {
    VIX_ASSERT(bitmap.RowAddress(0) != nullptr, "Assertion failure");
    // Converts the bitmap's rows into the byte order of layout.memory; row holds one converted PNG
    // row.
    const TPixelConverter* conv = FindConverter(layout.memory, bitmap.Format());
    std::vector<uint8_t> row(size_t(bitmap.Width()) * size_t(layout.memory->BytesPerPixel()));
    std::string tempName;
    const int fd = CreateTemporaryBeside(path, tempName);
    if (fd < 0) throw EFileOpenError(errno, path);
    TPngJob job;
    // The FILE takes over fd and fclose later closes it; only when fdopen fails is fd closed by
    // hand.
    job.file = ::fdopen(fd, "wb");
    if (!job.file) {
        const int code = errno;
        ::close(fd);
        ::unlink(tempName.c_str());
        throw EFileOpenError(code, path);
    }
    const bool ok = WriteRows(job, bitmap, conv, layout, row.data());
    // errno is read before cleanup calls can change it; a later fclose or rename failure replaces
    // it.
    int code = errno;
    // Null is passed for each part that was never created.
    png_destroy_write_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr);
    // fclose also flushes buffered bytes, so a full disk can show up only here.
    bool closed = std::fclose(job.file) == 0;
    if (!closed) code = errno;
    bool renamed = false;
    if (ok && closed) {
        renamed = ::rename(tempName.c_str(), path.c_str()) == 0;
        if (!renamed) code = errno;
    }
    // Covers a libpng error, a failed close and a failed rename; libpng's own message is used when
    // it gave one.
    if (!renamed) {
        ::unlink(tempName.c_str());
        throw EFileWriteError(code, path + ": " + (job.message[0] ? job.message : "write failed"));
    }
}

void PutBigEndian(std::string& out, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// Length, type, data, then the CRC over type and data only, which is why it starts at `at`.
void PutChunk(std::string& out, const char* type, const uint8_t* data, size_t size) {
    PutBigEndian(out, uint32_t(size));
    const size_t at = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    PutBigEndian(out, libdeflate_crc32(0, out.data() + at, size + 4));
}

// The whole file in memory: rows filtered, then deflated in one call with libdeflate, which at
// its fastest level takes a third of zlib's time for the same data.
std::string EncodePngRgb(const TBitmap& bitmap, TPngRowFilter filter) {
    const int w = bitmap.Width(), h = bitmap.Height();
    const THugeVector<uint8_t> packed = DeflatedRgbRows(bitmap, filter);
    const size_t n = packed.size();
    // The fixed eight-byte PNG signature.
    std::string file("\x89PNG\r\n\x1a\n", 8);
    uint8_t header[13] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                          uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h),
                          8, 2, 0, 0, 0};  // 8-bit RGB, deflate, adaptive filter set, no interlace
    PutChunk(file, "IHDR", header, sizeof header);
    // Chunks hold at most 2^31 - 1 bytes; split well below.
    constexpr size_t kChunk = size_t(1) << 30;
    for (size_t at = 0; at < n; at += kChunk) PutChunk(file, "IDAT", packed.data() + at, std::min(kChunk, n - at));
    PutChunk(file, "IEND", nullptr, 0);
    return file;
}

}  // namespace

THugeVector<uint8_t> DeflatedRgbRows(const TBitmap& bitmap, TPngRowFilter filter) {
    const int w = bitmap.Width(), h = bitmap.Height();
    const TPixelConverter* conv = FindConverter(FormatB8G8R8(), bitmap.Format());
    const size_t stride = size_t(w) * 3;
    // Each row is one filter tag byte followed by stride bytes, e.g. w = 10 gives 31-byte rows.
    THugeVector<uint8_t> raw((stride + 1) * size_t(h));
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(stride), std::vector<uint8_t>(stride)};
    for (int y = 0; y < h; ++y) {
        // cur and prev swap by row parity, so prev always holds the previous row's unfiltered
        // bytes.
        std::vector<uint8_t>& cur = rows[y & 1];
        const std::vector<uint8_t>& prev = rows[(y & 1) ^ 1];
        conv->ConvertRow(cur.data(), bitmap.RowAddress(y), w);
        uint8_t* out = raw.data() + size_t(y) * (stride + 1);
        if (filter == TPngRowFilter::Up) {
            out[0] = 2;
            // The first row has no row above, which PNG treats as zeros, so Up leaves it
            // unchanged.
            if (y == 0)
                std::memcpy(out + 1, cur.data(), stride);
            else
                for (size_t x = 0; x < stride; ++x) out[1 + x] = uint8_t(cur[x] - prev[x]);
        } else {
            out[0] = 1;
            // Each byte minus the same channel one pixel to the left, wrapping mod 256: 10 after
            // 250 gives 16. The first pixel is left unchanged.
            for (size_t x = 0; x < stride; ++x) out[1 + x] = uint8_t(cur[x] - (x >= 3 ? cur[x - 3] : 0));
        }
    }
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    if (!c) throw Exception("compressing a picture: out of memory");
    // The bound is the largest output the compressor can give, so one call suffices; a zero result
    // means it failed.
    THugeVector<uint8_t> packed(libdeflate_zlib_compress_bound(c, raw.size()));
    const size_t n = libdeflate_zlib_compress(c, raw.data(), raw.size(), packed.data(), packed.size());
    libdeflate_free_compressor(c);
    if (n == 0) throw Exception("compressing a picture failed");
    packed.resize(n);
    return packed;
}

void WritePngRgba(const TBitmap& bitmap, const std::string& path) {
    // Layout -1 keeps libpng's default compression level and filter choice.
    WritePngFile(bitmap, path, {PNG_COLOR_TYPE_RGB_ALPHA, FormatA8B8G8R8(), -1, -1});
}

void WritePngRgb(const TBitmap& bitmap, const std::string& path, TPngRowFilter filter) {
    // Row access is checked before the whole file is built in memory.
    VIX_ASSERT(bitmap.RowAddress(0) != nullptr, "Assertion failure");
    WriteFileReplacing(path, EncodePngRgb(bitmap, filter));
}

}  // namespace vix
