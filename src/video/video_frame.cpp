#include "video/video_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/pixel_format.h"

namespace vix {

namespace {

std::atomic<uint64_t> g_serials{0};

// 16.16 fixed point of the BT.601 constants.
constexpr int32_t Fixed(double v) { return int32_t(v * 65536.0 + 0.5); }
constexpr int32_t kY = Fixed(TBt601::kYScale);
constexpr int32_t kVR = Fixed(TBt601::kVtoR);
constexpr int32_t kUG = Fixed(TBt601::kUtoG);
constexpr int32_t kVG = Fixed(TBt601::kVtoG);
constexpr int32_t kUB = Fixed(TBt601::kUtoB);

inline uint32_t Clamp8(int32_t v) {
    v = (v + 32768) >> 16;
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

void ConvertToArgb(const TVideoPicture& p, uint8_t* const* rows, uint8_t field) {
    // The shown field's rows run from `first` to `last` in steps of two.
    const int32_t first = field == 2 ? 1 : 0;
    const int32_t last = first + 2 * ((p.height - 1 - first) / 2);
    if (field > 2 || last < first) field = 0;  // a one-row picture has no odd field
    auto luma = [&](int32_t y) { return p.rows[0] + ptrdiff_t(y) * p.strides[0]; };
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* la = luma(y);
        const uint8_t* lb = la;
        if (field != 0 && (y & 1) != first) {
            la = luma(std::clamp(y - 1, first, last));
            lb = luma(std::clamp(y + 1, first, last));
        }
        const uint8_t* lu = p.rows[1] + ptrdiff_t(y / 2) * p.strides[1];
        const uint8_t* lv = p.rows[2] + ptrdiff_t(y / 2) * p.strides[2];
        auto* out = reinterpret_cast<uint32_t*>(rows[y]);
        for (int32_t x = 0; x < p.width; ++x) {
            // Twice the luma, so that the mean of two rows loses nothing before scaling.
            const int32_t c = (kY * (int32_t(la[x]) + int32_t(lb[x]) - 32)) >> 1;
            const int32_t u = int32_t(lu[x / 2]) - 128;
            const int32_t v = int32_t(lv[x / 2]) - 128;
            const uint32_t r = Clamp8(c + kVR * v);
            const uint32_t g = Clamp8(c - kUG * u - kVG * v);
            const uint32_t b = Clamp8(c + kUB * u);
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

void TVideoFrame::NextSerial() { m_serial.store(++g_serials); }

TPictureVideoFrame::TPictureVideoFrame(int32_t width, int32_t height) {
    OwnPtr<TSysBitmap> bitmap = NewSysBitmap(width, height, FormatA8R8G8B8());
    bitmap->Fill({0, 0, width, height}, 0xFF000000u);
    m_bitmap = bitmap.get();  // the store owns it, so a drawer holding the store keeps it
    m_image = ImageFromBitmap(OwnPtr<TBitmap>(std::move(bitmap)), u"video frame");
}

bool TPictureVideoFrame::Deliver(const TVideoPicture& picture) {
    if (picture.width != m_bitmap->Width() || picture.height != m_bitmap->Height()) return false;
    const int32_t widths[3] = {picture.width, (picture.width + 1) / 2, (picture.width + 1) / 2};
    const int32_t heights[3] = {picture.height, (picture.height + 1) / 2, (picture.height + 1) / 2};
    for (int p = 0; p < 3; ++p) {
        m_planes[p].resize(size_t(widths[p]) * size_t(heights[p]));
        for (int32_t y = 0; y < heights[p]; ++y)
            std::memcpy(m_planes[p].data() + ptrdiff_t(y) * widths[p],
                        picture.rows[p] + ptrdiff_t(y) * picture.strides[p], size_t(widths[p]));
        m_kept.rows[p] = m_planes[p].data();
        m_kept.strides[p] = widths[p];
    }
    m_kept.width = picture.width;
    m_kept.height = picture.height;
    ConvertToArgb(m_kept, m_bitmap->ScanLines().data());
    m_field = 0;
    NextSerial();
    return true;
}

void TPictureVideoFrame::ShowField(uint8_t field) {
    if (field == m_field || !m_kept.rows[0]) return;
    ConvertToArgb(m_kept, m_bitmap->ScanLines().data(), field);
    m_field = field;
    NextSerial();
}

bool TYUVVideoFrame::Deliver(const TVideoPicture& picture) {
    if (picture.width != m_image->Width() || picture.height != m_image->Height()) return false;
    TYUVPlanes planes;
    if (!m_image->LockPlanes(planes)) return false;
    const int32_t widths[3] = {picture.width, m_image->ChromaWidth(), m_image->ChromaWidth()};
    const int32_t heights[3] = {picture.height, m_image->ChromaHeight(), m_image->ChromaHeight()};
    // Every row of every plane, the last luma row of an odd height included.
    for (int p = 0; p < 3; ++p)
        for (int32_t y = 0; y < heights[p]; ++y)
            std::memcpy(planes.rows[p] + ptrdiff_t(y) * planes.strides[p],
                        picture.rows[p] + ptrdiff_t(y) * picture.strides[p], size_t(widths[p]));
    m_image->UnlockPlanes();
    m_image->Commit();
    NextSerial();
    return true;
}

}  // namespace vix
