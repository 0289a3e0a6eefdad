// Pictures prepared and released on a loader thread while the drawing thread draws them, as the
// slide loader and the engine do. Under ThreadSanitizer this is where a race between the two
// would show; afterwards the drawer's textures must still be whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "render/gl/gl_drawer.h"
#include "render/gl/gl_test_util.h"
#include "support/pictures.h"

using namespace vix;

namespace {

constexpr int kW = 96, kH = 64;
constexpr int kPictures = 6;

ImageDrawParams ParamsOf(int i) {
    ImageDrawParams p;
    p.filterMode = 1;
    p.edgeSmoothing = i % 2 == 1;
    return p;
}

}  // namespace

TEST(GLThreads, PicturesPreparedAndReleasedOnAnotherThreadWhileDrawingFor10Seconds) {
    // A small texture limit, so that the larger pictures are cut into tiles.
    TGLDrawer::Options options;
    options.maxTexture = 64;
    auto gl = test::MakeTestGL(kW, kH, options);
    if (!gl) GTEST_SKIP() << "no EGL";
    std::vector<OwnPtr<TImage>> pictures;
    for (int i = 0; i < kPictures; ++i)
        pictures.push_back(test::MakePicture(20 + 30 * i, 16 + 20 * i, [i](int x, int y) {
            return 0xFF000000u | uint32_t((x * 7 + i * 40) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | uint32_t(i * 30);
        }));
    auto scene = [&](TDeviceDrawer& d) {
        for (int i = 0; i < kPictures; ++i) {
            const float s = 0.3f + 0.1f * float(i);
            d.DrawImage(pictures[size_t(i)].get(), {float(4 + 14 * i), float(3 + 5 * i), 0}, ParamsOf(i),
                        {0, s, 0}, {s, 0, 0}, {0, 0});
        }
    };

    std::atomic<bool> stop{false};
    std::atomic<int> prepared{0}, released{0};
    std::thread loader([&] {
        std::mt19937 rng(11);
        while (!stop.load()) {
            const int i = int(rng() % kPictures);
            if (rng() % 3 == 0) {
                gl->ReleaseImage(pictures[size_t(i)].get());
                ++released;
            } else {
                // Now and then with the other edge setting: a texture the frame does not use.
                gl->PrepareImage(pictures[size_t(i)].get(), ParamsOf(i + int(rng() % 4 == 0)));
                ++prepared;
            }
        }
    });
    int frames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        test::DrawnFrame(*gl, kW, kH, 0xFF204060u, scene);
        ++frames;
    }
    stop = true;
    loader.join();
    EXPECT_GT(frames, 1);
    EXPECT_GT(prepared.load(), 0);
    EXPECT_GT(released.load(), 0);
    // Whatever the loader left behind draws as a fresh drawer draws.
    auto fresh = test::MakeTestGL(kW, kH, options);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(test::DrawnFrame(*gl, kW, kH, 0xFF204060u, scene),
              test::DrawnFrame(*fresh, kW, kH, 0xFF204060u, scene));
}
