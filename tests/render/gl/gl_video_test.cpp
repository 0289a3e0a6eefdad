// Video frames drawn by the OpenGL drawer: Y, U, V planes converted on the GPU agree with the
// software conversion the other drawer gets its pictures from, and with a double-precision
// BT.601 reference; the field modes use one field's rows; bad frame rectangles draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "render/gl/gl_drawer.h"
#include "render/gl/gl_test_util.h"
#include "render/soft/picture_slide.h"
#include "video/video_frame.h"

using namespace vix;

namespace {

// The drawer's surface is 64 × 48, and every frame here fits inside it. Pixels that no frame
// covers keep the opaque ground colour kGrey.
constexpr int kW = 64, kH = 48;
constexpr uint32_t kGrey = 0xFF404040u;


// Returns null when no EGL context can be made, and each test then skips.
std::unique_ptr<TGLDrawer> MakeGL() { return test::MakeTestGL(kW, kH); }

// Draws through the callback onto a kGrey ground and returns kW × kH ARGB pixels, row-major, so
// pixel (x, y) is at y * kW + x.
std::vector<uint32_t> Frame(TGLDrawer& d, const std::function<void(TDeviceDrawer&)>& draw) {
    return test::DrawnFrame(d, kW, kH, kGrey, draw);
}

// Planes of a w × h picture; plane(p, x, y) gives each sample.
struct Planes {
    int w, h;
    std::vector<uint8_t> data[3];
    // Luma is w × h, and each chroma plane is rounded up to half size on each axis: 63 × 47 gives
    // 32 × 24 chroma. Planes are packed tightly, so each row's stride equals that plane's width.
    Planes(int w, int h, const std::function<uint8_t(int, int, int)>& plane) : w(w), h(h) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? cw : w, ph = p ? ch : h;
            data[p].resize(size_t(pw) * ph);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) data[p][size_t(y) * pw + x] = plane(p, x, y);
        }
    }
    // Only points at this object's buffers, so the Planes must outlive the returned picture. The
    // strides repeat the tight packing used by the constructor.
    TVideoPicture Picture() const {
        TVideoPicture pic;
        const int cw = (w + 1) / 2;
        for (int p = 0; p < 3; ++p) {
            pic.rows[p] = data[p].data();
            pic.strides[p] = p ? cw : w;
        }
        pic.width = w;
        pic.height = h;
        return pic;
    }
};

// Fills the drawer's frame as a decoder does.
void Deliver(TYUVImage& frame, const Planes& planes) {
    TYUVPlanes out;
    ASSERT_TRUE(frame.LockPlanes(out));
    // Source rows are stepped by the frame's chroma width. That width must therefore equal the
    // Planes' (w + 1) / 2 for the same size. Rows are copied one at a time because the locked
    // frame's strides can be wider than the data.
    const int cw = frame.ChromaWidth(), ch = frame.ChromaHeight();
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? cw : planes.w, ph = p ? ch : planes.h;
        for (int y = 0; y < ph; ++y)
            std::copy_n(planes.data[p].data() + size_t(y) * pw, pw, out.rows[p] + size_t(y) * out.strides[p]);
    }
    frame.UnlockPlanes();
    // Commit comes after unlocking. The last test shows that a frame never committed draws
    // nothing.
    frame.Commit();
}

void DrawWhole(TDeviceDrawer& d, TYUVImage* frame, uint8_t interlace = 0) {
    VideoDrawParams p;
    p.interlaceMode = interlace;
    // The frame rectangle spans the whole frame, so nothing is cropped. Interlace mode 0 shows
    // every row.
    p.frameRect = {0, 0, frame->Width(), frame->Height()};
    d.DrawVideoFrame(frame, {0, 0, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
}

// Channel k of an ARGB word: 0 is blue, 1 green, 2 red, 3 alpha.
int Channel(uint32_t c, int k) { return int((c >> (8 * k)) & 0xFF); }

// Largest per-channel absolute difference, alpha included. For example, 0xFF102030 against
// 0xFF112032 gives 2.
int Largest(uint32_t a, uint32_t b) {
    int d = 0;
    for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(Channel(a, k) - Channel(b, k)));
    return d;
}

// Limited-range BT.601 in doubles, each chroma sample covering its 2 × 2 luma pixels.
uint32_t Reference(const Planes& pl, int x, int y) {
    const int cw = (pl.w + 1) / 2;
    const double Y = pl.data[0][size_t(y) * pl.w + x];
    const double U = pl.data[1][size_t(y / 2) * cw + x / 2] - 128.0;
    const double V = pl.data[2][size_t(y / 2) * cw + x / 2] - 128.0;
    // Luma is stretched from 16..235 to 0..255: Y = 235 gives 255, and Y = 0 gives about -18.6,
    // which clamps to 0. With U = V = 128 the result is grey.
    const double c = (Y - 16.0) * 255.0 / 219.0;
    // Rounds to the nearest integer before clamping, so values outside the limited range saturate
    // at 0 or 255 instead of wrapping.
    auto clamp8 = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
    return 0xFF000000u | clamp8(c + 1.596027 * V) << 16 | clamp8(c - 0.391762 * U - 0.812968 * V) << 8 |
           clamp8(c + 2.017232 * U);
}

// The uint8_t casts wrap, so luma at x = 7, y = 0 is 259 mod 256 = 3. Each plane therefore crosses
// both ends of the range.
uint8_t Pattern(int p, int x, int y) {
    // Every plane sweeps its whole range, beyond the limited range's ends included.
    switch (p) {
        case 0: return uint8_t(x * 37 + y * 11);
        case 1: return uint8_t(x * 23 + y * 59 + 7);
        default: return uint8_t(x * 71 + y * 13 + 100);
    }
}

}  // namespace

TEST(GLVideo, PlanesConvertAsTheSoftwareConversionAndTheReference) {
    auto gl = MakeGL();
    if (!gl) GTEST_SKIP() << "no EGL";
    // Even and odd sizes: an odd side's last chroma sample covers one luma column or row.
    for (auto [w, h] : {std::pair{64, 48}, std::pair{63, 47}, std::pair{17, 9}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The OwnPtr drops each frame at the end of its iteration, so the sizes do not pile up.
        OwnPtr<TYUVImage> frame{gl->CreateVideoFrame(w, h)};
        ASSERT_TRUE(frame);
        const Planes planes(w, h, Pattern);
        Deliver(*frame, planes);
        std::vector<uint32_t> shown = Frame(*gl, [&](TDeviceDrawer& d) { DrawWhole(d, frame.get()); });

        std::vector<uint32_t> soft(size_t(w) * h);
        std::vector<uint8_t*> rows(static_cast<size_t>(h));
        // The software conversion writes w ARGB pixels per row straight into soft, through row
        // pointers with a stride of w.
        for (int y = 0; y < h; ++y) rows[size_t(y)] = reinterpret_cast<uint8_t*>(soft.data() + size_t(y) * w);
        ConvertToArgb(planes.Picture(), rows.data());
        int toSoft = 0, toReference = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t got = shown[size_t(y) * kW + x];
                // The frame is drawn one texel per pixel from the top-left corner. Every pixel
                // beyond w or h must therefore still be the ground colour.
                if (x >= w || y >= h) {
                    ASSERT_EQ(got, kGrey) << "outside the frame at " << x << "," << y;
                    continue;
                }
                toSoft = std::max(toSoft, Largest(got, soft[size_t(y) * w + x]));
                toReference = std::max(toReference, Largest(got, Reference(planes, x, y)));
            }
        // Two separately rounded conversions can each sit within one step of the exact value, so
        // the GPU result is allowed two steps from the software result but only one from the
        // double-precision reference.
        EXPECT_LE(toSoft, 2);
        EXPECT_LE(toReference, 1);
    }
}

TEST(GLVideo, FieldModesShowOneFieldsRowsAndOtherModesTheWholeFrame) {
    auto gl = MakeGL();
    if (!gl) GTEST_SKIP() << "no EGL";
    OwnPtr<TYUVImage> frame{gl->CreateVideoFrame(kW, kH)};
    ASSERT_TRUE(frame);
    // Even rows dark, odd rows light, grey chroma.
    const Planes planes(kW, kH, [](int p, int, int y) { return uint8_t(p ? 128 : (y % 2 ? 200 : 60)); });
    Deliver(*frame, planes);
    // Column 0 is enough because every column of a row has the same colour.
    const uint32_t even = Reference(planes, 0, 0), odd = Reference(planes, 0, 1);
    struct Case {
        uint8_t mode;
        std::function<uint32_t(int y)> want;
    };
    // Mode 1 repeats the even rows and mode 2 the odd rows over the whole height. Mode 0 and
    // unrecognised modes such as 3 and 255 show both fields.
    const Case cases[] = {
        {0, [&](int y) { return y % 2 ? odd : even; }},
        {1, [&](int) { return even; }},
        {2, [&](int) { return odd; }},
        {3, [&](int y) { return y % 2 ? odd : even; }},    // unknown: progressive
        {255, [&](int y) { return y % 2 ? odd : even; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("interlace mode " + std::to_string(c.mode));
        std::vector<uint32_t> shown = Frame(*gl, [&](TDeviceDrawer& d) { DrawWhole(d, frame.get(), c.mode); });
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) worst = std::max(worst, Largest(shown[size_t(y) * kW + x], c.want(y)));
        EXPECT_LE(worst, 1);
    }
}

TEST(GLVideo, FrameRectanglesAreClippedAndEmptyOnesDrawNothing) {
    auto gl = MakeGL();
    if (!gl) GTEST_SKIP() << "no EGL";
    // A 32 × 32 frame on the 64 × 48 ground leaves room for rectangles that fall partly or wholly
    // off the frame.
    OwnPtr<TYUVImage> frame{gl->CreateVideoFrame(32, 32)};
    ASSERT_TRUE(frame);
    const Planes planes(32, 32, Pattern);
    Deliver(*frame, planes);
    struct Case {
        const char* what;
        TRect rect;
        // An empty drawn rectangle means every pixel must stay kGrey.
        TRect drawn;  // where pixels differ from the ground
    };
    // The first case has zero width (left equals right) and the second has right before left. The
    // third starts at column 40, past the frame's 32 columns. The fourth keeps only its overlap
    // with the frame, 16..32 × 8..32.
    const Case cases[] = {
        {"empty", {5, 5, 5, 20}, {}},
        {"inverted", {20, 20, 10, 10}, {}},
        {"wholly outside", {40, 0, 60, 10}, {}},
        {"partly outside: clipped", {16, 8, 48, 64}, {16, 8, 32, 32}},
        {"inside", {4, 2, 12, 30}, {4, 2, 12, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> shown = Frame(*gl, [&](TDeviceDrawer& d) {
            VideoDrawParams p;
            p.frameRect = c.rect;
            d.DrawVideoFrame(frame.get(), {0, 0, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
        });
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t got = shown[size_t(y) * kW + x];
                // The selected part keeps its frame coordinates on screen, so each pixel is
                // compared with the reference at the same x and y.
                if (x >= c.drawn.left && x < c.drawn.right && y >= c.drawn.top && y < c.drawn.bottom)
                    ASSERT_LE(Largest(got, Reference(planes, x, y)), 1) << x << "," << y;
                else
                    ASSERT_EQ(got, kGrey) << x << "," << y;
            }
    }
}

TEST(GLVideo, FramesBeyondTheTextureLimitAreNotMadeAndNothingUncommittedIsDrawn) {
    auto gl = MakeGL();
    if (!gl) GTEST_SKIP() << "no EGL";
    const int32_t limit = gl->MaxTextureSize();
    // Zero width, negative height and one column past the device's texture limit must each give a
    // null frame.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{limit + 1, 4}}) {
        OwnPtr<TYUVImage> frame{gl->CreateVideoFrame(w, h)};
        EXPECT_FALSE(frame) << w << "x" << h;
    }
    OwnPtr<TYUVImage> fresh{gl->CreateVideoFrame(16, 16)};
    ASSERT_TRUE(fresh);
    // VideoFrameCount counts only the live frames. The refused sizes add nothing, and the reset
    // below brings it back to zero.
    EXPECT_EQ(gl->VideoFrameCount(), 1u);
    // The frame has had no data delivered or committed, so the draw must leave only the ground.
    std::vector<uint32_t> shown = Frame(*gl, [&](TDeviceDrawer& d) { DrawWhole(d, fresh.get()); });
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](uint32_t c) { return c == kGrey; }));
    fresh.reset();
    EXPECT_EQ(gl->VideoFrameCount(), 0u);
}
