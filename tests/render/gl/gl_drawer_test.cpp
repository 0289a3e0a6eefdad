// The OpenGL drawer's own rules: bad input draws nothing, the texture budget, pictures prepared
// and released from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "render/gl/gl_drawer.h"
#include "render/gl/gl_test_util.h"
#include "render/soft/picture_slide.h"
#include "support/pictures.h"

using namespace vix;

namespace {

constexpr int kW = 64, kH = 48;
constexpr uint32_t kGrey = 0xFF404040u;


// The budget goes into Options::textureBudget; a null result means no drawer could be made, which
// each test turns into a skip.
std::unique_ptr<TGLDrawer> MakeGL(size_t budget = TTextureStore2::kDefaultBudget) {
    TGLDrawer::Options options;
    options.textureBudget = budget;
    return test::MakeTestGL(kW, kH, options);
}

// Passes kGrey as the frame's background, so a frame that AllGrey accepts had nothing drawn on it.
std::vector<uint32_t> Frame(TGLDrawer& d, const std::function<void(TDeviceDrawer&)>& draw) {
    return test::DrawnFrame(d, kW, kH, kGrey, draw);
}

bool AllGrey(const std::vector<uint32_t>& p) {
    for (uint32_t c : p)
        if (c != kGrey) return false;
    return true;
}

// Opaque white at every pixel, so any drawn pixel of the picture differs from kGrey.
uint32_t White(int, int) { return 0xFFFFFFFFu; }

}  // namespace

TEST(GLDrawer, BadSourceRectanglesAndNonFiniteGeometryDrawNothing) {
    auto gl = MakeGL();
    if (!gl) GTEST_SKIP() << "no EGL";
    OwnPtr<TImage> pic = test::MakePicture(16, 16, White);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        TRect source;
        TVec3 origin, axisX;
        float opacity;
    };
    const Case cases[] = {
        {"source beyond the picture", {20, 20, 40, 40}, {4, 4, 0}, {1, 0, 0}, 100},
        {"source left of the picture", {-30, 0, -10, 16}, {4, 4, 0}, {1, 0, 0}, 100},
        {"inverted source", {10, 10, 4, 4}, {4, 4, 0}, {1, 0, 0}, 100},
        {"NaN origin", {}, {nan, 4, 0}, {1, 0, 0}, 100},
        {"infinite axis", {}, {4, 4, 0}, {inf, 0, 0}, 100},
        {"NaN opacity", {}, {4, 4, 0}, {1, 0, 0}, nan},
    };
    // Each case must leave the frame all grey, except the inverted source with finite origin and
    // full opacity: its picture, the whole 16 × 16 at (4, 4), covers pixel (5, 5), which must be
    // white.
    for (const Case& c : cases) {
        auto px = Frame(*gl, [&](TDeviceDrawer& d) {
            ImageDrawParams p;
            p.sourceRect = c.source;
            p.opacity = c.opacity;
            d.DrawImage(pic.get(), c.origin, p, {0, 1, 0}, c.axisX, {0, 0});
            // Cases whose source rectangle is empty go on to draw a white 8 × 8 box with the same
            // origin, axis and opacity; the others test only the picture.
            if (!c.source.IsEmpty()) return;
            // Boxes follow the same geometry rules.
            BoxDrawParams box;
            box.colour1 = 0xFFFFFFFFu;
            box.opacity = c.opacity;
            box.width = box.height = 8;
            d.DrawBox(c.origin, {0, 0}, box, {0, 1, 0}, c.axisX);
        });
        // An inverted rectangle is empty: the whole picture, as the contract has it.
        if (c.source.right < c.source.left && c.opacity == 100 && std::isfinite(c.origin.x))
            EXPECT_EQ(px[size_t(5 * kW + 5)], 0xFFFFFFFFu) << c.what;
        else
            EXPECT_TRUE(AllGrey(px)) << c.what;
    }
    // A source rectangle reaching past the picture is cut to it.
    auto px = Frame(*gl, [&](TDeviceDrawer& d) {
        ImageDrawParams p;
        p.sourceRect = {8, 0, 100, 100};
        d.DrawImage(pic.get(), {0, 0, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
    });
    // The source {8, 0, 100, 100} is cut to {8, 0, 16, 16} and keeps its picture coordinates, so
    // the white lands at x 8 to 15, rows 0 to 15, not shifted to x 0.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(px[size_t(y * kW + x)], x >= 8 && x < 16 && y < 16 ? 0xFFFFFFFFu : kGrey)
                << x << "," << y;
}

TEST(GLDrawer, TexturesBeyondTheBudgetEvictTheLeastRecentlyDrawn) {
    // Room for two 30 × 30 pictures (32 × 32 texels with their borders), not three.
    auto gl = MakeGL(2 * 32 * 32 * 4);
    if (!gl) GTEST_SKIP() << "no EGL";
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    std::vector<OwnPtr<TImage>> pics;
    for (uint32_t c : colours) pics.push_back(test::MakePicture(30, 30, [c](int, int) { return c; }));
    auto draw = [&](size_t i) {
        return Frame(*gl, [&](TDeviceDrawer& d) {
            ImageDrawParams p;
            d.DrawImage(pics[i].get(), {0, 0, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
        });
    };
    // Traced with room for two: 0 and 1 load, 2 evicts 0, then in round two 0 evicts 1, 1 evicts 2
    // and 2 evicts 0, so each draw after the first two uploads again and the colour check proves
    // the reloaded texture is right.
    for (size_t round = 0; round < 2; ++round)
        for (size_t i = 0; i < 3; ++i) {
            auto px = draw(i);
            EXPECT_EQ(px[size_t(10 * kW + 10)], colours[i]) << "round " << round << " picture " << i;
            EXPECT_LE(gl->Textures().Bytes(), gl->Textures().Budget());
        }
    // Drawing the same picture again uploads nothing.
    size_t before = gl->Textures().UploadedBytes();
    // Picture 2 was drawn last, so it is still loaded.
    draw(2);
    EXPECT_EQ(gl->Textures().UploadedBytes(), before);
}

TEST(GLDrawer, PicturesPreparedAndReleasedOnAnotherThreadDrawRight) {
    auto gl = MakeGL();
    if (!gl) GTEST_SKIP() << "no EGL";
    std::vector<OwnPtr<TImage>> pics;
    for (int i = 0; i < 8; ++i)
        pics.push_back(test::MakePicture(20 + i, 20, [i](int x, int y) {
            return 0xFF000000u | uint32_t(i * 30) << 16 | uint32_t(x * 8) << 8 | uint32_t(y * 8);
        }));
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        // The loader prepares and releases the odd pictures while frames draw the even ones.
        for (int k = 0; !stop; ++k) {
            // Indices 2 × (k mod 4) + 1 give 1, 3, 5, 7, while frames use 0, 2, 4, 6, so the two
            // threads never work on the same picture.
            TImage* p = pics[size_t(2 * (k % 4) + 1)].get();
            ImageDrawParams params;
            gl->PrepareImage(p, params);
            gl->ReleaseImage(p);
        }
    });
    for (int frame = 0; frame < 40; ++frame) {
        size_t i = size_t(2 * (frame % 4));
        auto px = Frame(*gl, [&](TDeviceDrawer& d) {
            ImageDrawParams p;
            p.filterMode = 0;
            d.DrawImage(pics[i].get(), {0, 0, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
        });
        // At (5, 3) the picture's function gives red i × 30, green 5 × 8 = 40 and blue 3 × 8 = 24.
        ASSERT_EQ(px[size_t(3 * kW + 5)], 0xFF000000u | uint32_t(i * 30) << 16 | 40u << 8 | 24u);
    }
    // The loader is stopped and joined before the final releases, so none of its prepares can
    // follow them.
    stop = true;
    loader.join();
    // After every picture is released and one more frame is drawn, the store must hold no texture.
    for (auto& p : pics) gl->ReleaseImage(p.get());
    Frame(*gl, [](TDeviceDrawer&) {});
    EXPECT_EQ(gl->Textures().TextureCount(), 0u);
}

TEST(GLDrawer, ARefusedSoftwareRasteriserLeavesNoDrawerAndSaysWhich) {
    // Made and refused: the half-built drawer is freed cleanly (it once reached for its freed
    // device layer).
    std::string reason;
    TGLDrawer::Options allowed;
    allowed.allowSoftwareRenderer = true;
    auto probe = CreateSurfacelessGLDrawer(allowed, reason);
    if (!probe) GTEST_SKIP() << "no EGL";
    const std::string renderer = probe->RendererName();
    probe.reset();
    // The refusal is checked only on llvmpipe or softpipe; any other renderer skips the test.
    if (renderer.find("llvmpipe") == std::string::npos && renderer.find("softpipe") == std::string::npos)
        GTEST_SKIP() << "a graphics device: " << renderer;
    // Cleared so the check below sees only the refused creation's reason.
    reason.clear();
    // With default Options this software renderer must be refused: no drawer, and a reason naming
    // the renderer the probe reported.
    EXPECT_FALSE(CreateSurfacelessGLDrawer(TGLDrawer::Options{}, reason));
    EXPECT_NE(reason.find(renderer), std::string::npos) << reason;
}
