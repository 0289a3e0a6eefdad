#include "imaging/image_export.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/exceptions.h"
#include "base/strings.h"
#include "imaging/image_store.h"

namespace vix {

OwnPtr<TSysBitmap> DecodePictureLevel(TStream& stream, const std::u16string& name, int level) {
    if (level < 0) throw Exception("Invalid level " + std::to_string(level));
    RefPtr<TBitmapStore> store = LoadImageStore(stream, name);
    if (!store) throw Exception(ToUtf8(name) + ": not a picture this program can decode");
    TBitmap* b = store->GetMipLevel(level, FormatA8R8G8B8(), &TSysBitmap::Class);
    OwnPtr<TBitmap> copy = b->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
    return OwnAs<TSysBitmap>(copy);
}

namespace {

struct TPngJob {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {};
};

void PngError(png_structp png, png_const_charp msg) {
    auto* job = static_cast<TPngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", msg);
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Only plain data in this frame: libpng longjmps back here on error.
bool WriteRows(TPngJob& job, png_bytep* rows, png_uint_32 w, png_uint_32 h) {
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
    if (!job.png) return false;
    job.info = png_create_info_struct(job.png);
    if (!job.info) return false;
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_init_io(job.png, job.file);
    png_set_IHDR(job.png, job.info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    png_write_image(job.png, rows);
    png_write_end(job.png, nullptr);
    return true;
}

}  // namespace

void WritePngRgba(const TBitmap& bitmap, const std::string& path) {
    VIX_ASSERT(bitmap.RowAddress(0) != nullptr, "Assertion failure");
    const int w = bitmap.Width(), h = bitmap.Height();
    const TPixelConverter* conv = FindConverter(FormatA8B8G8R8(), bitmap.Format());
    std::vector<uint8_t> pixels(size_t(w) * 4 * size_t(h));
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        rows[size_t(y)] = pixels.data() + size_t(y) * size_t(w) * 4;
        conv->ConvertRow(rows[size_t(y)], bitmap.RowAddress(y), w);
    }
    TPngJob job;
    job.file = std::fopen(path.c_str(), "wb");
    if (!job.file) throw EFileOpenError(errno, path);
    const bool ok = WriteRows(job, rows.data(), png_uint_32(w), png_uint_32(h));
    png_destroy_write_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr);
    const bool closed = std::fclose(job.file) == 0;
    if (!ok || !closed)
        throw EFileWriteError(errno, path + ": " + (job.message[0] ? job.message : "write failed"));
}

}  // namespace vix
