// Tiny stored frames guard the exact look of each effect family. Regenerate them (after a
// deliberate change of look) with VIX_UPDATE_GOLDEN=1.
#include <algorithm>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>

#include "imaging/image_export.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/transition_rig.h"
#include "vix_test_paths.h"
#include "render_test_util.h"

using namespace vix;
using namespace vix::test;

namespace {

// Every case renders at this size, and its stored image must have exactly these dimensions.
constexpr int kW = 40, kH = 24;

// From the build's own source path: __FILE__ may be relative to the build folder (ccache).
std::string GoldenPath(const std::string& name) {
    // VIX_SOURCE_DIR anchors the path in the source tree, so regenerated frames are written where
    // the comparison run later reads them.
    return std::string(VIX_SOURCE_DIR) + "/tests/render/soft/golden/" + name + ".png";
}

// Reads a PNG as 0xAARRGGBB pixels with libpng's simplified interface.
bool ReadPng(const std::string& path, std::vector<uint32_t>& pixels, int& w, int& h) {
    // PNG_FORMAT_BGRA stores bytes B, G, R, A per pixel, which a little-endian host reads as the
    // same 32-bit words the frame buffer holds.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Only the header is read here; the format must be set after this call and before finish_read,
    // and the buffer is sized from the header's width and height.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    w = int(image.width);
    h = int(image.height);
    pixels.assign(size_t(w) * size_t(h), 0);
    // A row stride of 0 means rows are packed at width times 4 bytes; the image is freed on both
    // success and failure before the result is returned.
    bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// One stored frame: its file name and the effect class and type numbers given to the filter.
struct GoldenCase {
    const char* name;
    int cls, type;
};

}  // namespace

TEST(TransitionGolden, EffectFamiliesLookAsStored) {
    // Channels stay below 256 without wrapping: at x = 39 red is 234, and at y = 23 green is 230.
    auto from = MakePicture(kW, kH, [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 10) << 8 | 0x30u;
    });
    // A checker of 4-pixel squares gives the target sharp edges, so any shift in a wipe or mosaic
    // changes many pixels.
    auto to = MakePicture(kW, kH, [](int x, int y) {
        return ((x / 4 + y / 4) % 2) ? 0xFFF0E0C0u : 0xFF203040u;
    });
    const GoldenCase cases[] = {
        {"mosaic", 1, 1},       {"fade", 2, 1},          {"clock", 3, 1},
        {"circle", 4, 2},       {"diamond", 5, 2},       {"rectangle", 6, 1},
        {"split", 7, 4},        {"diagonal_split", 8, 2}, {"wipe", 9, 1},
        {"diagonal_wipe", 10, 2}, {"broom", 11, 5},      {"push", 12, 4},
        {"slide_over", 13, 2},  {"roll", 14, 1},         {"diagonal_roll", 15, 1},
    };
    // Any value, even an empty one, switches the run from comparing frames to writing them.
    bool update = std::getenv("VIX_UPDATE_GOLDEN") != nullptr;
    for (const GoldenCase& c : cases) {
        Slide a, b;
        a.shapes = {Picture(from.get(), 0, 0)};
        b.shapes = {Picture(to.get(), 0, 0)};
        // Each case gets a fresh rig, so no state carries over from one effect to the next.
        TTransitionRig rig(kW, kH);
        TVixFilter& f = rig.filter;
        f.effectClass = c.cls;
        f.effectType = c.type;
        // Every parameter is set for every case, including those only some families read, so each
        // frame depends only on class and type.
        f.params.smoothLine = 0.15f;
        f.params.broomOffset = 0.3f;
        f.params.rollDiameter = 0.2f;
        f.params.centreX = f.params.centreY = 50;
        f.params.mosaicDx = 4;
        f.params.mosaicDy = 3;
        f.params.mosaicScale = 2;
        f.params.randomSeed = 7;
        rig.Begin(a, b);
        // At progress 0.4 the transition is partway through, so both pictures contribute to the
        // frame.
        const TFrameBuffer& frame = rig.At(0.4);
        if (update) {
            // The frame's row pointers are handed to a bitmap in A8R8G8B8 so the PNG exporter can
            // write it; the const_cast exists only because the bitmap takes mutable rows.
            std::vector<uint8_t*> rows;
            for (int y = 0; y < kH; ++y)
                rows.push_back(reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(frame.Row(y))));
            TSysBitmap view(kW, kH, rows, FormatA8R8G8B8());
            WritePngRgba(view, GoldenPath(c.name));
            // In update mode nothing is compared, so such a run always passes.
            continue;
        }
        std::vector<uint32_t> stored;
        int w = 0, h = 0;
        // A missing or unreadable stored frame ends the test, reporting the case name.
        ASSERT_TRUE(ReadPng(GoldenPath(c.name), stored, w, h)) << c.name;
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        // Any single differing pixel fails the case, and the two-range form of std::equal also
        // fails on a length mismatch.
        EXPECT_TRUE(std::equal(frame.pixels.begin(), frame.pixels.end(), stored.begin(), stored.end()))
            << c.name;
    }
}
