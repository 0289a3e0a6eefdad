// Sharpening on the OpenGL drawer against a plain unsharp mask computed here in double
// precision: blur = (corners + 2 edges + 4 centre) / 16, a channel moves by amount × (centre −
// blur) where |centre − blur| reaches threshold / 256 of full scale; the frame's edges repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/gl/gl_drawer.h"
#include "render/soft/picture_slide.h"
#include "support/pictures.h"

using namespace vix;

namespace {

// The picture is made the same size as the frame, so drawn 1-to-1 it fills the frame.
constexpr int kW = 48, kH = 40;

// Red changes on 3 × 4 checks, green follows a product of waves, and blue steps by 37 per column
// mod 256. Every channel therefore has edges for sharpening to act on.
uint32_t Detail(int x, int y) {
    uint32_t r = (x / 3 + y / 4) % 2 ? 220u : 40u;
    uint32_t g = uint32_t(128 + 100 * std::sin(x * 0.7) * std::cos(y * 0.4));
    uint32_t b = uint32_t((x * 37 + y * 91) % 256);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

struct Slide : TDrawItem {
    TImage* picture = nullptr;
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.filterMode = 0;
        d.DrawImage(picture, {0, 0, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
    }
};

// Returns the expected value of one channel, unrounded. The blur weights (2 − |i|)(2 − |j|) are 1
// at corners, 2 at edges and 4 at the centre, summing to 16. Clamped coordinates repeat the
// frame's edges. With threshold 255, a change needs |d| ≥ 254, but the largest possible d is 255 −
// 255 · 4 / 16 = 191.25, so nothing changes.
double Reference(int x, int y, int shift, double amount, int threshold) {
    auto at = [&](int u, int v) {
        u = std::clamp(u, 0, kW - 1);
        v = std::clamp(v, 0, kH - 1);
        return double(Detail(u, v) >> shift & 0xFF);
    };
    double blur = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) blur += (2 - std::abs(i)) * (2 - std::abs(j)) * at(x + i, y + j);
    blur /= 16;
    double c = at(x, y), d = c - blur;
    // Threshold 10 needs |d| of at least 255 · 10 / 256 ≈ 9.96.
    if (std::fabs(d) / 255.0 < threshold / 256.0) return c;
    return std::clamp(c + amount / 100.0 * d, 0.0, 255.0);
}

}  // namespace

TEST(GLSharpen, MatchesAPlainUnsharpMask) {
    std::string reason;
    TGLDrawer::Options options;
    options.allowSoftwareRenderer = true;
    auto gl = CreateSurfacelessGLDrawer(options, reason);
    if (!gl) GTEST_SKIP() << "no EGL: " << reason;
    gl->captureMode = true;
    AttachToMemory(*gl, kW, kH);
    OwnPtr<TImage> picture = test::MakePicture(kW, kH, Detail);
    struct Case {
        float amount;
        uint8_t threshold;
    } const cases[] = {{100, 0}, {100, 10}, {250, 30}, {40, 3}, {0, 0}, {100, 255}};
    for (const Case& c : cases) {
        Slide slide;
        slide.picture = picture.get();
        TRootItem root;
        root.items = {&slide, nullptr};
        root.sharpenAmount = c.amount;
        root.sharpenThreshold = c.threshold;
        // The same drawer draws every case; only the root's sharpen settings differ.
        gl->DrawItem(root);
        OwnPtr<TBitmap> snap = gl->Snapshot();
        ASSERT_TRUE(snap);
        std::vector<uint32_t> row(kW);
        int worst = 0, changed = 0;
        for (int y = 0; y < kH; ++y) {
            snap->GetPixels(reinterpret_cast<uint8_t*>(row.data()), row.size() * 4, kW, y, 0, 0);
            for (int x = 0; x < kW; ++x)
                for (int s = 0; s < 24; s += 8) {
                    int got = int(row[size_t(x)] >> s & 0xFF);
                    double want = Reference(x, y, s, c.amount, c.threshold);
                    // Subtracting 1e-9 before ceil makes a difference of exactly 1, blurred by
                    // floating point, count as 1 rather than 2.
                    worst = std::max(worst, int(std::ceil(std::fabs(got - want) - 1e-9)));
                    // Counts changed channels against the unsharpened source, not against the
                    // reference.
                    changed += got != int(Detail(x, y) >> s & 0xFF);
                }
        }
        std::string what = "amount " + std::to_string(c.amount) + ", threshold " +
                           std::to_string(int(c.threshold));
        EXPECT_LE(worst, 1) << what;
        // Amount 0 and threshold 255 leave every pixel as it was; the others really sharpen.
        if (c.amount == 0 || c.threshold == 255)
            EXPECT_EQ(changed, 0) << what;
        else
            EXPECT_GT(changed, 100) << what;
    }
}
