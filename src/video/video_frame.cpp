/*
 * Converts decoded 4:2:0 pictures into opaque 0xAARRGGBB rows with 16.16 fixed-point BT.601
 * arithmetic, and implements the two frame objects the extractor delivers into. On x86-64 with
 * AVX2 each row is first converted eight pixels at a time, then the scalar loop finishes the rest;
 * both use the same integer steps, so they give the same bytes. The picture frame copies the
 * planes it is given, converts them into its bitmap and can reconvert one field later through
 * ShowField. The YUV frame copies rows into the drawer's locked image and commits it. Each
 * delivery or field change takes a new serial from one process-wide counter.
 */
#include "video/video_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/pixel_format.h"

namespace vix {

namespace {

// Shared by every frame; NextSerial increments it before storing, so the first serial is 1 and an
// untouched frame's 0 never matches a delivery.
std::atomic<uint64_t> g_serials{0};

// 16.16 fixed point of the BT.601 constants.
constexpr int32_t Fixed(double v) { return int32_t(v * 65536.0 + 0.5); }
// kY comes to about 76309, so even the largest luma sum (478 × kY) and each chroma product stay
// far inside int32.
constexpr int32_t kY = Fixed(TBt601::kYScale);
constexpr int32_t kVR = Fixed(TBt601::kVtoR);
constexpr int32_t kUG = Fixed(TBt601::kUtoG);
constexpr int32_t kVG = Fixed(TBt601::kVtoG);
constexpr int32_t kUB = Fixed(TBt601::kUtoB);

// Adds one half (32768) before the shift to round to the nearest level. For example, Y = 235 in
// both rows with neutral chroma gives c = kY × 219 = 16711671, which becomes 255, and Y = 16 gives
// exactly 0.
inline uint32_t Clamp8(int32_t v) {
    v = (v + 32768) >> 16;
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One output row from two luma rows (the same row twice for a whole frame) and one chroma row.
inline void ConvertRowScalar(uint32_t* out, const uint8_t* la, const uint8_t* lb, const uint8_t* lu,
                             const uint8_t* lv, int32_t from, int32_t width) {
    // Starts at `from`, so after the vector pass it only converts the last width mod 8 pixels.
    for (int32_t x = from; x < width; ++x) {
        // Twice the luma, so that the mean of two rows loses nothing before scaling.
        const int32_t c = (kY * (int32_t(la[x]) + int32_t(lb[x]) - 32)) >> 1;
        // x / 2 picks the chroma sample shared by pixels x and x + 1, so a 2 × 2 block shares one
        // U and one V.
        const int32_t u = int32_t(lu[x / 2]) - 128;
        const int32_t v = int32_t(lv[x / 2]) - 128;
        const uint32_t r = Clamp8(c + kVR * v);
        const uint32_t g = Clamp8(c - kUG * u - kVG * v);
        const uint32_t b = Clamp8(c + kUB * u);
        // Alpha is always 255; the red, green and blue bytes follow in that order.
        out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
}

#if defined(__x86_64__)
// The same arithmetic eight pixels at a time (32-bit lanes, so every product and shift is the
// scalar one and the bytes match).
__attribute__((target("avx2"))) inline __m256i Clamp8x8(__m256i v) {
    // Same rounding as Clamp8: an arithmetic shift of the value plus one half, then clamped to
    // 0..255.
    v = _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(32768)), 16);
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// Reads exactly eight bytes through memcpy, so the address needs no alignment, and widens each
// byte to a 32-bit lane.
__attribute__((target("avx2"))) inline __m256i Load8(const uint8_t* p) {
    int64_t bytes;
    std::memcpy(&bytes, p, 8);
    return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes));
}

// Four chroma samples, each repeated for its two pixels.
__attribute__((target("avx2"))) inline __m256i Load4Twice(const uint8_t* p) {
    // Reads the four chroma bytes for eight pixels; the permute below duplicates each sample into
    // two neighbouring lanes.
    int32_t bytes;
    std::memcpy(&bytes, p, 4);
    const __m256i four = _mm256_cvtepu8_epi32(_mm_cvtsi32_si128(bytes));
    return _mm256_permutevar8x32_epi32(four, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}

// Returns how many pixels it converted, a multiple of 8. Stopping at x + 8 ≤ width keeps luma
// reads within width bytes and chroma reads within width / 2 bytes.
__attribute__((target("avx2"))) int32_t ConvertRowAvx2(uint32_t* out, const uint8_t* la,
                                                       const uint8_t* lb, const uint8_t* lu,
                                                       const uint8_t* lv, int32_t width) {
    const __m256i y32 = _mm256_set1_epi32(32), c128 = _mm256_set1_epi32(128);
    const __m256i ky = _mm256_set1_epi32(kY), kvr = _mm256_set1_epi32(kVR);
    const __m256i kug = _mm256_set1_epi32(kUG), kvg = _mm256_set1_epi32(kVG);
    const __m256i kub = _mm256_set1_epi32(kUB), alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        // (la + lb) − 32 is the two luma samples each minus 16, matching the scalar step.
        const __m256i sum = _mm256_sub_epi32(_mm256_add_epi32(Load8(la + x), Load8(lb + x)), y32);
        // The low 32 bits of each product are the whole product, since it fits in int32, so this
        // equals the scalar multiplication.
        const __m256i c = _mm256_srai_epi32(_mm256_mullo_epi32(ky, sum), 1);
        const __m256i u = _mm256_sub_epi32(Load4Twice(lu + x / 2), c128);
        const __m256i v = _mm256_sub_epi32(Load4Twice(lv + x / 2), c128);
        const __m256i r = Clamp8x8(_mm256_add_epi32(c, _mm256_mullo_epi32(kvr, v)));
        const __m256i g = Clamp8x8(_mm256_sub_epi32(
            _mm256_sub_epi32(c, _mm256_mullo_epi32(kug, u)), _mm256_mullo_epi32(kvg, v)));
        const __m256i b = Clamp8x8(_mm256_add_epi32(c, _mm256_mullo_epi32(kub, u)));
        const __m256i px = _mm256_or_si256(
            _mm256_or_si256(alpha, _mm256_slli_epi32(r, 16)), _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), px);
    }
    return x;
}

// The CPU check runs once, on first use; the function-local static stores its answer.
bool UseAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

namespace {

// kFast picks the AVX2 pass at compile time, so the scalar instantiation contains no vector
// instructions.
template <bool kFast>
void ConvertRows(const TVideoPicture& p, uint8_t* const* rows, uint8_t field) {
    // The shown field's rows run from `first` to `last` in steps of two.
    const int32_t first = field == 2 ? 1 : 0;
    // The shown field's last row. With height 5, field 2 gives first = 1 and last = 3, and field 1
    // gives first = 0 and last = 4.
    const int32_t last = first + 2 * ((p.height - 1 - first) / 2);
    // Any field above 2 converts the whole frame, as field 0 does.
    if (field > 2 || first > p.height - 1) field = 0;  // a one-row picture has no odd field
    auto luma = [&](int32_t y) { return p.rows[0] + ptrdiff_t(y) * p.strides[0]; };
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* la = luma(y);
        const uint8_t* lb = la;
        // Rows of the shown field keep la == lb, as in a whole frame. Each other row averages its
        // clamped neighbours: with field 1 and height 4, row 1 uses rows 0 and 2, and row 3 uses
        // row 2 twice.
        if (field != 0 && (y & 1) != first) {
            la = luma(std::clamp(y - 1, first, last));
            lb = luma(std::clamp(y + 1, first, last));
        }
        // Chroma is never interpolated: an averaged row still takes chroma row y / 2.
        const uint8_t* lu = p.rows[1] + ptrdiff_t(y / 2) * p.strides[1];
        const uint8_t* lv = p.rows[2] + ptrdiff_t(y / 2) * p.strides[2];
        auto* out = reinterpret_cast<uint32_t*>(rows[y]);
        int32_t done = 0;
#if defined(__x86_64__)
        // Without AVX2 support `done` stays 0 and the scalar loop converts the whole row.
        if constexpr (kFast) done = ConvertRowAvx2(out, la, lb, lu, lv, p.width);
#endif
        ConvertRowScalar(out, la, lb, lu, lv, done, p.width);
    }
}

}  // namespace

// Uses the vector path only when the CPU reports AVX2.
void ConvertToArgb(const TVideoPicture& p, uint8_t* const* rows, uint8_t field) {
#if defined(__x86_64__)
    if (UseAvx2()) return ConvertRows<true>(p, rows, field);
#endif
    ConvertRows<false>(p, rows, field);
}

namespace scalar {
void ConvertToArgb(const TVideoPicture& p, uint8_t* const* rows, uint8_t field) {
    ConvertRows<false>(p, rows, field);
}
}  // namespace scalar

void TVideoFrame::NextSerial() { m_serial.store(++g_serials); }

// The bitmap starts opaque black, so it shows black before the first delivery.
TPictureVideoFrame::TPictureVideoFrame(int32_t width, int32_t height) {
    OwnPtr<TSysBitmap> bitmap = NewSysBitmap(width, height, FormatA8R8G8B8());
    bitmap->Fill({0, 0, width, height}, 0xFF000000u);
    m_bitmap = bitmap.get();  // the store owns it, so a drawer holding the store keeps it
    m_image = ImageFromBitmap(OwnPtr<TBitmap>(std::move(bitmap)), u"video frame");
}

bool TPictureVideoFrame::Deliver(const TVideoPicture& picture) {
    // A picture of another size is refused and the bitmap keeps its last contents.
    if (picture.width != m_bitmap->Width() || picture.height != m_bitmap->Height()) return false;
    // Chroma planes round up: width 5 gives 3 samples per chroma row.
    const int32_t widths[3] = {picture.width, (picture.width + 1) / 2, (picture.width + 1) / 2};
    const int32_t heights[3] = {picture.height, (picture.height + 1) / 2, (picture.height + 1) / 2};
    for (int p = 0; p < 3; ++p) {
        // Packed copies (stride = width) keep the pixels after Deliver returns, so ShowField can
        // reconvert a field later.
        m_planes[p].resize(size_t(widths[p]) * size_t(heights[p]));
        for (int32_t y = 0; y < heights[p]; ++y)
            std::memcpy(m_planes[p].data() + ptrdiff_t(y) * widths[p],
                        picture.rows[p] + ptrdiff_t(y) * picture.strides[p], size_t(widths[p]));
        m_kept.rows[p] = m_planes[p].data();
        m_kept.strides[p] = widths[p];
    }
    m_kept.width = picture.width;
    m_kept.height = picture.height;
    // Converts the whole frame, which is why m_field goes back to 0.
    ConvertToArgb(m_kept, m_bitmap->ScanLines().data());
    m_field = 0;
    NextSerial();
    return true;
}

void TPictureVideoFrame::ShowField(uint8_t field) {
    // No work when that field already shows or no planes have been kept yet.
    if (field == m_field || !m_kept.rows[0]) return;
    ConvertToArgb(m_kept, m_bitmap->ScanLines().data(), field);
    m_field = field;
    // A new serial makes a drawer that caches the picture redraw it.
    NextSerial();
}

bool TYUVVideoFrame::Deliver(const TVideoPicture& picture) {
    if (picture.width != m_image->Width() || picture.height != m_image->Height()) return false;
    TYUVPlanes planes;
    // Returns false if the planes cannot be locked; no pixels are written and the serial stays the
    // same.
    if (!m_image->LockPlanes(planes)) return false;
    // The chroma plane sizes come from the image itself, not from the picture.
    const int32_t widths[3] = {picture.width, m_image->ChromaWidth(), m_image->ChromaWidth()};
    const int32_t heights[3] = {picture.height, m_image->ChromaHeight(), m_image->ChromaHeight()};
    // Every row of every plane, the last luma row of an odd height included.
    for (int p = 0; p < 3; ++p)
        for (int32_t y = 0; y < heights[p]; ++y)
            std::memcpy(planes.rows[p] + ptrdiff_t(y) * planes.strides[p],
                        picture.rows[p] + ptrdiff_t(y) * picture.strides[p], size_t(widths[p]));
    m_image->UnlockPlanes();
    // Unlocks before Commit, so the drawer's copy is updated only after every row has been
    // written.
    m_image->Commit();
    NextSerial();
    return true;
}

}  // namespace vix
