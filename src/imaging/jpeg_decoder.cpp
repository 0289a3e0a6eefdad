// JPEG pictures through libjpeg-turbo: levels 0-3 come straight from its scaled decoding (1/1,
// 1/2, 1/4, 1/8) with the fast integer transform and without fancy upsampling, decoded directly
// into the rows of the level's bitmap ("R8G8B8": memory B, G, R). Greyscale pictures keep all
// 256 levels, expanded by libjpeg to three equal bytes.
//
// libjpeg reports fatal errors through error_exit, which must not return: ours longjmps back
// into the one function that called into libjpeg (no C++ frame lies between), and that function
// turns it into a failure.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/exceptions.h"
#include "imaging/decoders.h"

namespace vix {

namespace {

constexpr int64_t kMaxJpegBytes = int64_t(1) << 30;
constexpr long kMaxJpegMemory = 1L << 30;  // libjpeg's own working memory
constexpr int kMaxJpegScans = 1000;
// Even the most compressible complete Huffman-coded picture needs a couple of bits per 8x8
// block; a header claiming far more pixels than the data can describe is refused before the
// bitmap is allocated.
constexpr int64_t kMaxPixelsPerByte = 4096;

struct TJpegSession {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr monitor;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    const TProgressCallback* progress = nullptr;
    bool aborted = false;
    bool created = false;

    TJpegSession() { std::memset(message, 0, sizeof message); }
    ~TJpegSession() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

TJpegSession* SessionOf(j_common_ptr c) { return static_cast<TJpegSession*>(c->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr c) {
    TJpegSession* s = SessionOf(c);
    c->err->format_message(c, s->message);
    std::longjmp(s->jump, 1);
}

void OutputMessage(j_common_ptr) {}  // warnings of corrupt data are not printed

void ProgressMonitor(j_common_ptr c) {
    TJpegSession* s = SessionOf(c);
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->progressive_mode && d->input_scan_number > kMaxJpegScans) {
        std::snprintf(s->message, sizeof s->message, "Too many progressive scans");
        std::longjmp(s->jump, 1);
    }
    if (s->progress && *s->progress && c->progress->pass_limit > 0) {
        const double pct = (c->progress->completed_passes +
                            double(c->progress->pass_counter) / double(c->progress->pass_limit)) /
                           std::max(1, c->progress->total_passes);
        if (!(*s->progress)(pct)) {
            s->aborted = true;
            std::longjmp(s->jump, 1);
        }
    }
}

// Everything below that touches libjpeg keeps only plain data in its frame, so the longjmp of
// ErrorExit skips no destructor.
bool OpenSession(TJpegSession& s, const uint8_t* data, size_t size, int scaleDenom) {
    s.cinfo.err = jpeg_std_error(&s.err);
    s.err.error_exit = ErrorExit;
    s.err.output_message = OutputMessage;
    s.cinfo.client_data = &s;
    if (setjmp(s.jump)) return false;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    s.cinfo.client_data = &s;
    s.cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    s.monitor.progress_monitor = ProgressMonitor;
    s.cinfo.progress = &s.monitor;
    jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    s.cinfo.scale_num = 1;
    s.cinfo.scale_denom = static_cast<unsigned>(scaleDenom);
    s.cinfo.dct_method = JDCT_IFAST;
    s.cinfo.do_fancy_upsampling = FALSE;
    s.cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&s.cinfo);
    return true;
}

// Decodes into rows (output_height of them). On abort the rows not reached are left as they are.
bool ReadRows(TJpegSession& s, uint8_t** rows) {
    if (setjmp(s.jump)) return false;
    jpeg_start_decompress(&s.cinfo);
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        const JDIMENSION at = s.cinfo.output_scanline;
        if (jpeg_read_scanlines(&s.cinfo, rows + at, s.cinfo.output_height - at) == 0) break;
    }
    jpeg_finish_decompress(&s.cinfo);
    return true;
}

// The compressed picture, kept for the store's life.
class TJpegImage : public TCommonObject {
public:
    explicit TJpegImage(std::string data) : m_data(std::move(data)) {}
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(m_data.data()); }
    size_t Size() const { return m_data.size(); }
    int width = 0, height = 0;
    bool grey = false, multiScan = false;

private:
    std::string m_data;
};

class TJpegBitmapStore final : public TSysBitmapStore {
public:
    TJpegBitmapStore(TImageParams params, const TRotationLookup& lookup, OwnPtr<TJpegImage> image)
        : TSysBitmapStore(std::move(params), lookup), m_image(std::move(image)) {}
    const char* StoreClassName() const override { return "TJpegBitmapStore"; }

protected:
    TLevelBitmap LoadLevel(int level) override {
        if (level > 3) return {};
        OwnPtr<TDirectBitmap> bmp = DecodeJpegLevel(m_image->Data(), m_image->Size(), level,
                                                     &progress);
        // The level cache takes the wrapper over (owned = true).
        return {MakeOwn<TSysDirectWrapper>(std::move(bmp)).release(), true, level};
    }

private:
    OwnPtr<TJpegImage> m_image;
};

}  // namespace

// Decodes one level; EJPEG on failure.
OwnPtr<TDirectBitmap> DecodeJpegLevel(const uint8_t* data, size_t size, int level,
                                      const TProgressCallback* progress) {
    auto s = std::make_unique<TJpegSession>();
    s->progress = progress;
    if (!OpenSession(*s, data, size, 1 << level)) throw EJPEG(s->message);
    const int w = int(s->cinfo.output_width), h = int(s->cinfo.output_height);
    if (!ImageSizeAllowed(w, h)) throw EJPEG("JPEG picture too large");
    auto bmp = MakeOwn<TDirectBitmap>(w, h, FormatR8G8B8(), false);
    std::vector<uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = bmp->RowAddress(y);
    if (!ReadRows(*s, rows.data())) {
        if (!s->aborted) throw EJPEG(s->message);
        // A user abort ends quietly; rows not reached are cleared.
        for (int y = int(s->cinfo.output_scanline); y < h; ++y)
            std::memset(rows[size_t(y)], 0, size_t(w) * 3);
    }
    if (progress && *progress) (*progress)(1.0);
    return bmp;
}

TDecodeResult<RefPtr<TBitmapStore>> DecodeJpegImage(TStream& stream, const std::u16string& name,
                                                    const TRotationLookup& lookup) {
    using R = TDecodeResult<RefPtr<TBitmapStore>>;
    const int64_t start = stream.Position();
    auto fail = [&](const char* reason) {
        stream.SetPosition(start);
        return R::Fail(reason);
    };
    const int64_t left = stream.Remaining();
    if (left > kMaxJpegBytes) return R::Fail(kSizeOverLimit);
    std::string data;
    try {
        data = stream.ReadAll(size_t(kMaxJpegBytes));
        if (left >= 0 && int64_t(data.size()) != left) throw EStreamReadError();
    } catch (const EStreamError&) {
        return fail(kReadFailed);
    }
    if (data.size() < 4 || uint8_t(data[0]) != 0xFF || uint8_t(data[1]) != 0xD8)
        return fail(kNotThisFormat);
    auto image = MakeOwn<TJpegImage>(std::move(data));
    {
        auto s = std::make_unique<TJpegSession>();
        // libjpeg's own message is more precise, but the reason must be a static text.
        if (!OpenSession(*s, image->Data(), image->Size(), 1)) return fail(kBadHeader);
        image->width = int(s->cinfo.image_width);
        image->height = int(s->cinfo.image_height);
        image->grey = s->cinfo.jpeg_color_space == JCS_GRAYSCALE;
        image->multiScan = jpeg_has_multiple_scans(&s->cinfo);
    }
    if (!ImageSizeAllowed(image->width, image->height)) return fail(kSizeOverLimit);
    // More pixels than the coded bytes can describe: a cut-off or forged picture.
    if (int64_t(image->width) * image->height > int64_t(image->Size()) * kMaxPixelsPerByte)
        return fail(kTruncatedData);
    TImageParams params{name, image->width, image->height,
                        image->grey ? FormatY8() : FormatB8G8R8()};
    return RefPtr<TBitmapStore>(
        MakeRef<TJpegBitmapStore>(std::move(params), lookup, std::move(image)));
}

}  // namespace vix
