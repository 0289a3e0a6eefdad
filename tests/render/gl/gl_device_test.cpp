// The OpenGL drawer when its device fails: a lost context raises EDeviceLost and the next frame,
// on a fresh context with every texture made again, equals the last one before the loss; a
// texture the device refuses costs one eviction and a retry, a second refusal is EDeviceError.
// Faults are injected through TGLFaults.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "render/gl/gl_drawer.h"
#include "render/gl/gl_test_util.h"
#include "render/soft/picture_slide.h"
#include "support/pictures.h"

using namespace vix;

namespace {

constexpr int kW = 64, kH = 48;


std::unique_ptr<TGLDrawer> MakeGL(TGLFaults& faults) {
    TGLDrawer::Options options;
    options.faults = &faults;
    return test::MakeTestGL(kW, kH, options);
}

std::vector<uint32_t> Frame(TDeviceDrawer& d, const std::function<void(TDeviceDrawer&)>& draw) {
    return test::DrawnFrame(d, kW, kH, 0xFF202020u, draw);
}

uint32_t Gradient(int x, int y) { return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40u; }
uint32_t Checks(int x, int y) { return ((x / 4 + y / 4) % 2) ? 0xFFFFFFFFu : 0xFF0000FFu; }

void DrawAt(TDeviceDrawer& d, TImage* image, float x, float y, float opacity = 100) {
    ImageDrawParams p;
    p.opacity = opacity;
    d.DrawImage(image, {x, y, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
}

}  // namespace

TEST(GLDevice, ALostContextIsMadeAgainAndTheNextFrameEqualsTheLastOne) {
    TGLFaults faults;
    auto gl = MakeGL(faults);
    if (!gl) GTEST_SKIP() << "no EGL";
    OwnPtr<TImage> a = test::MakePicture(24, 24, Gradient);
    OwnPtr<TImage> b = test::MakePicture(16, 16, Checks);
    OwnPtr<TYUVImage> video{gl->CreateVideoFrame(8, 8)};
    ASSERT_TRUE(video);
    TYUVPlanes planes;
    ASSERT_TRUE(video->LockPlanes(planes));
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 4 : 8); ++y)
            for (int x = 0; x < (p ? 4 : 8); ++x) planes.rows[p][y * planes.strides[p] + x] = uint8_t(40 + 20 * x + 9 * y + 50 * p);
    video->UnlockPlanes();
    video->Commit();
    auto scene = [&](TDeviceDrawer& d) {
        DrawAt(d, a.get(), 4, 4);
        DrawAt(d, b.get(), 30, 20, 60);
        VideoDrawParams vp;
        vp.frameRect = {0, 0, 8, 8};
        d.DrawVideoFrame(video.get(), {50, 36, 0}, vp, {0, 1, 0}, {1, 0, 0}, {0, 0});
        BoxDrawParams box{TBoxFill{}};
        box.width = 10;
        box.height = 6;
        box.colour1 = box.colour2 = 0xFF30C060u;
        d.DrawBox({2, 38, 0}, {0, 0}, box, {0, 1, 0}, {1, 0, 0});
    };
    std::vector<uint32_t> third;
    for (int i = 0; i < 3; ++i) third = Frame(*gl, scene);
    faults.loseAtFrame = 4;
    EXPECT_THROW(Frame(*gl, scene), EDeviceLost);
    EXPECT_TRUE(video->Lost());  // the decoder is told to write the planes again
    EXPECT_EQ(Frame(*gl, scene), third);
    // Frames after the restore go on as before.
    EXPECT_EQ(Frame(*gl, scene), third);
}

TEST(GLDevice, ARefusedTextureEvictsOnceAndRetriesThenRaisesEDeviceError) {
    OwnPtr<TImage> first = test::MakePicture(24, 24, Gradient);
    OwnPtr<TImage> second = test::MakePicture(16, 16, Checks);
    struct Case {
        const char* what;
        bool firstLoaded;  // another picture's texture is there to evict
        int refusals;
        bool drawn;
    };
    const Case cases[] = {
        {"one refusal, a texture to evict: drawn after the retry", true, 1, true},
        {"two refusals: the retry fails too", true, 2, false},
        {"one refusal, nothing to evict", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGLFaults faults;
        auto gl = MakeGL(faults);
        if (!gl) GTEST_SKIP() << "no EGL";
        TGLFaults none;
        auto reference = MakeGL(none);
        auto onlySecond = [&](TDeviceDrawer& d) { DrawAt(d, second.get(), 10, 10); };
        const std::vector<uint32_t> want = Frame(*reference, onlySecond);
        Frame(*gl, [](TDeviceDrawer&) {});  // the back buffer is made
        if (c.firstLoaded) Frame(*gl, [&](TDeviceDrawer& d) { DrawAt(d, first.get(), 0, 0); });
        faults.failTextures = c.refusals;
        if (c.drawn) {
            EXPECT_EQ(Frame(*gl, onlySecond), want);
        } else {
            EXPECT_THROW(Frame(*gl, onlySecond), EDeviceError);
        }
        // The drawer draws on once the device gives textures again.
        faults.failTextures = 0;
        EXPECT_EQ(Frame(*gl, onlySecond), want);
    }
}
