// libjpeg reports fatal errors through error_exit, which must not return: ours longjmps back to
// CompressRows, which holds only plain data, and the failure becomes an exception there.
#include "imaging/jpeg_export.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "base/exceptions.h"
#include "imaging/file_replace.h"
#include "imaging/pixel_format.h"

namespace vix {

namespace {

// Passed to jpeg_set_quality with baseline forced (TRUE), so the quantisation tables stay within
// baseline limits.
constexpr int kQuality = 92;

// ErrorExit reaches this through client_data and writes the message into it; jpeg_mem_dest fills
// out and outSize.
struct TJpegWriteJob {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
};

// This must not return to libjpeg, so it jumps back to the setjmp in CompressRows.
void ErrorExit(j_common_ptr cinfo) {
    auto* job = reinterpret_cast<TJpegWriteJob*>(cinfo->client_data);
    cinfo->err->format_message(cinfo, job->message);
    std::longjmp(job->jump, 1);
}

bool CompressRows(TJpegWriteJob& job, const TBitmap& bitmap, const TPixelConverter* conv,
                  JSAMPROW row) {
    // A nonzero return means ErrorExit jumped here, and libjpeg's message is already in
    // job.message.
    if (setjmp(job.jump)) return false;
    jpeg_create_compress(&job.cinfo);
    jpeg_mem_dest(&job.cinfo, &job.out, &job.outSize);
    job.cinfo.image_width = JDIMENSION(bitmap.Width());
    job.cinfo.image_height = JDIMENSION(bitmap.Height());
    job.cinfo.input_components = 3;
    job.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&job.cinfo);
    jpeg_set_quality(&job.cinfo, kQuality, TRUE);
    // jpeg_set_defaults gives the first component 2x2 sampling; setting every factor to 1 keeps
    // full colour resolution (4:4:4).
    for (int c = 0; c < job.cinfo.num_components; ++c) {
        job.cinfo.comp_info[c].h_samp_factor = 1;
        job.cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&job.cinfo, TRUE);
    for (int y = 0; y < bitmap.Height(); ++y) {
        // One row buffer is reused for every line: each bitmap row is converted into it and handed
        // to libjpeg at once.
        conv->ConvertRow(row, bitmap.RowAddress(y), bitmap.Width());
        jpeg_write_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_compress(&job.cinfo);
    return true;
}

}  // namespace

std::string EncodeJpeg(const TBitmap& bitmap) {
    VIX_ASSERT(bitmap.RowAddress(0) != nullptr, "Assertion failure");
    if (bitmap.Width() > JPEG_MAX_DIMENSION || bitmap.Height() > JPEG_MAX_DIMENSION)
        throw Exception("JPEG: the picture is too large");
    // The converter produces the three-byte layout that CompressRows hands to libjpeg as its
    // input.
    const TPixelConverter* conv = FindConverter(FormatB8G8R8(), bitmap.Format());
    std::vector<JSAMPLE> row(size_t(bitmap.Width()) * 3);
    TJpegWriteJob job;
    job.cinfo.err = jpeg_std_error(&job.err);
    job.err.error_exit = ErrorExit;
    job.cinfo.client_data = &job;
    const bool ok = CompressRows(job, bitmap, conv, row.data());
    // This runs after success and after failure alike; the output buffer from jpeg_mem_dest is
    // separate and is released with free below.
    jpeg_destroy_compress(&job.cinfo);
    std::string file;
    // The bytes are copied before the buffer is freed; on failure nothing is copied and the
    // exception carries libjpeg's message.
    if (ok) file.assign(reinterpret_cast<const char*>(job.out), job.outSize);
    std::free(job.out);
    if (!ok) throw Exception(std::string("JPEG: ") + job.message);
    return file;
}

void WriteJpeg(const TBitmap& bitmap, const std::string& path) {
    WriteFileReplacing(path, EncodeJpeg(bitmap));
}

}  // namespace vix
