// Tiny stored frames guard the look of each transition family on the OpenGL drawer. llvmpipe
// versions round differently, so a frame matches when 99.5 % of its pixels lie within 2.
// Regenerate them (after a deliberate change of look) with VIX_UPDATE_GOLDEN=1.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/image_export.h"
#include "imaging/pixel_format.h"
#include "render/gl/gl_drawer.h"
#include "render/gl/gl_test_util.h"
#include "support/pictures.h"
#include "vix_test_paths.h"

using namespace vix;

namespace {

// Kept tiny so the stored PNG frames stay small.
constexpr int kW = 48, kH = 32;

// Golden frames sit in the source tree, one PNG per case name.
std::string GoldenPath(const std::string& name) {
    return std::string(VIX_SOURCE_DIR) + "/tests/render/gl/golden/" + name + ".png";
}

// Uses libpng's simplified API. It returns false when the file cannot be opened or decoded.
// PNG_FORMAT_BGRA is set after the header is read so the pixels arrive as blue, green, red, alpha
// bytes, and row stride 0 means tightly packed rows.
bool ReadPng(const std::string& path, std::vector<uint32_t>& pixels, int& w, int& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    w = int(image.width);
    h = int(image.height);
    pixels.assign(size_t(w) * size_t(h), 0);
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Draws its picture 1-to-1 at the origin, covering the whole 48 × 32 frame.
struct PictureSlide : TDrawItem {
    TImage* image = nullptr;
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.filterMode = 0;
        d.DrawImage(image, {0, 0, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
    }
};

TEST(GLTransitionGolden, FamiliesLookAsStored) {
    auto drawer = test::MakeTestGL(kW, kH);
    if (!drawer) GTEST_SKIP() << "no EGL";
    // The outgoing slide is ramps (red up to 47 · 5 = 235, green up to 31 · 7 = 217), and the
    // incoming slide is 4 × 4 checks, so every moving edge shows.
    auto from = test::MakePicture(kW, kH, [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 5) << 16 | uint32_t(y * 7) << 8 | 0x30u;
    });
    auto to = test::MakePicture(kW, kH, [](int x, int y) {
        return ((x / 4 + y / 4) % 2) ? 0xFFF0E0C0u : 0xFF203040u;
    });
    PictureSlide a, b;
    a.image = from.get();
    b.image = to.get();
    // Each entry is a transition class and type; the name also names its golden file.
    const struct {
        const char* name;
        int cls, type;
    } cases[] = {
        {"mosaic", 1, 1}, {"fade", 2, 1},   {"clock", 3, 1},  {"circle", 4, 2},
        {"strips", 7, 4}, {"wipe", 10, 2},  {"broom", 11, 5}, {"push", 12, 4},
        {"roll", 15, 1},  {"flip", 16, 1},  {"swap", 17, 2},
    };
    // Any value of the variable, even empty, switches to writing frames instead of comparing them.
    const bool update = std::getenv("VIX_UPDATE_GOLDEN") != nullptr;
    for (const auto& c : cases) {
        TVixFilter f;
        f.effectClass = c.cls;
        f.effectType = c.type;
        f.duration = 1000;
        // Position 400 of duration 1000 draws every family 40 % through.
        f.position = 400;
        f.params.smoothLine = 0.15f;
        f.params.broomOffset = 0.3f;
        f.params.rollDiameter = 0.2f;
        f.params.centreX = f.params.centreY = 50;
        f.params.mosaicDx = 4;
        f.params.mosaicDy = 3;
        f.params.mosaicScale = 2;
        f.params.randomSeed = 7;
        f.params.flipCurving = 0.2f;
        f.params.swapDepth = 0.5f;
        f.params.swapWidth = 0.4f;
        f.params.swapMaxAngle = 30;
        TRootItem root;
        // Outgoing slide first, incoming second, then the null end.
        root.items = {&a, &b, nullptr};
        root.transition = &f;
        drawer->DrawItem(root);
        OwnPtr<TBitmap> frame = drawer->Snapshot();
        ASSERT_TRUE(frame);
        if (update) {
            // In update mode each frame is written and its comparison skipped.
            WritePngRgba(*frame, GoldenPath(c.name));
            continue;
        }
        std::vector<uint32_t> drawn(size_t(kW) * kH), stored;
        for (int y = 0; y < kH; ++y)
            frame->GetPixels(reinterpret_cast<uint8_t*>(drawn.data()), drawn.size() * 4, kW, y, 0,
                             size_t(y) * kW * 4);
        int w = 0, h = 0;
        ASSERT_TRUE(ReadPng(GoldenPath(c.name), stored, w, h)) << c.name;
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        // Counts pixels whose largest colour-channel difference is at most 2; alpha is not
        // compared.
        size_t close = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            int d = 0;
            for (int s = 0; s < 24; s += 8)
                d = std::max(d, std::abs(int(drawn[i] >> s & 0xFF) - int(stored[i] >> s & 0xFF)));
            close += d <= 2;
        }
        // For 48 × 32 = 1536 pixels, 0.995 · 1536 = 1528.32, so at most 7 pixels may be off by
        // more than 2.
        EXPECT_GE(double(close), 0.995 * double(drawn.size())) << c.name;
    }
}

}  // namespace
