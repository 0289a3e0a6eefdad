#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "render/soft/affinn_drawer.h"
#include "render_test_util.h"

using namespace vix;
using namespace vix::test;

namespace {

uint32_t WindowPixel(const TAffinnDrawer& d, int x, int y) {
    return d.Window().Row(y)[x];
}

// Renders the slide in a new drawer of the same size and returns its window.
decltype(TFrameBuffer::pixels) FreshWindow(int w, int h, const Slide& slide) {
    Slide copy;
    copy.shapes = slide.shapes;
    auto fresh = MakeDrawer(w, h);
    DrawFrame(*fresh, copy);
    return fresh->Window().pixels;
}

}  // namespace

TEST(AffinnDrawer, BlendRuleDividesBy256) {
    // A 50 % opaque white pixel over black is 0x7F, not 0x80; opacity 50 % is alpha 127;
    // full opacity replaces exactly.
    auto d = MakeDrawer(16, 16);
    Slide s;
    s.shapes = {Box(0, 0, 16, 16, 0xFF000000u), Box(0, 0, 8, 8, 0x80FFFFFFu),
                Box(8, 0, 8, 8, 0xFFFFFFFFu, 50), Box(8, 8, 8, 8, 0xFF123456u)};
    DrawFrame(*d, s);
    EXPECT_EQ(WindowPixel(*d, 2, 2), 0xFF7F7F7Fu);
    EXPECT_EQ(WindowPixel(*d, 12, 2), 0xFF7E7E7Eu);
    EXPECT_EQ(WindowPixel(*d, 12, 12), 0xFF123456u);
    EXPECT_EQ(WindowPixel(*d, 2, 12), 0xFF000000u);
}

TEST(AffinnDrawer, TintAndSourceRectangle) {
    // Tint: the picture's alpha is coverage of the tint colour. Source rectangle: only that part.
    auto glyph = MakePicture(8, 8, [](int x, int) { return x < 4 ? 0x80FF0000u : 0x00FF0000u; }, true);
    auto sheet = MakePicture(8, 4, [](int x, int) { return x < 4 ? 0xFF0000FFu : 0xFF00FF00u; });
    auto d = MakeDrawer(32, 16);
    Slide s;
    Shape t = Picture(glyph.get(), 0, 0);
    t.filter = 0;
    t.tint = true;
    Shape frame = Picture(sheet.get(), 16, 0);
    frame.filter = 0;
    frame.sourceRect = {4, 0, 8, 4};
    s.shapes = {Box(0, 0, 32, 16, 0xFF000000u), t, frame};
    DrawFrame(*d, s);
    EXPECT_EQ(WindowPixel(*d, 1, 1), 0xFF7F7F7Fu);  // white tint, alpha 128
    EXPECT_EQ(WindowPixel(*d, 6, 1), 0xFF000000u);  // alpha 0
    // The second half of the sheet lands at x = 16 + 4 (source column 4 is screen column 20).
    EXPECT_EQ(WindowPixel(*d, 20, 1), 0xFF00FF00u);
    EXPECT_EQ(WindowPixel(*d, 19, 1), 0xFF000000u);
}

TEST(AffinnDrawer, BoxGradients) {
    auto d = MakeDrawer(64, 8);
    Slide s;
    Shape solid = Box(0, 0, 32, 8, 0xFF102030u);
    solid.box.colour2 = 0xFFFFFFFFu;  // kind 8 ignores colour 2
    Shape ramp = Box(32, 0, 32, 8, 0xFF000000u);
    ramp.box.colour2 = 0xFFFFFFFFu;
    ramp.box.fillKind = 6;  // left to right
    s.shapes = {solid, ramp};
    DrawFrame(*d, s);
    for (int x = 0; x < 32; ++x) ASSERT_EQ(WindowPixel(*d, x, 4), 0xFF102030u) << x;
    // Independent of the fixed-point path: the gradient starts half a pixel before the box, so
    // the centre of column u has t = (u + 1) / 32 and the channel is trunc(255·t).
    for (int x = 32; x < 64; ++x) {
        double expect = 255.0 * (x - 32 + 1) / 32;
        int got = int(WindowPixel(*d, x, 4) & 0xFF);
        EXPECT_NEAR(got, expect, 1.0) << x;
        if (x > 32) { EXPECT_GE(got, int(WindowPixel(*d, x - 1, 4) & 0xFF)); }
    }
    // Kind 7 runs the other way.
    Slide back;
    Shape r2 = Box(0, 0, 64, 8, 0xFF000000u);
    r2.box.colour2 = 0xFFFFFFFFu;
    r2.box.fillKind = 7;
    back.shapes = {r2};
    auto d2 = MakeDrawer(64, 8);
    DrawFrame(*d2, back);
    EXPECT_GT(WindowPixel(*d2, 0, 0) & 0xFF, 250u);
    EXPECT_LT(WindowPixel(*d2, 63, 0) & 0xFF, 5u);
}

TEST(AffinnDrawer, NearestSamplingMapsPixelsExactly) {
    auto pic = NoisePicture(10, 7, 3);
    TBitmap* bmp = pic->GetMipLevel(0, FormatA8R8G8B8());
    auto d = MakeDrawer(40, 40);
    Slide s;
    Shape p = Picture(pic.get(), 5, 9, 2);  // every source pixel becomes 2×2
    p.filter = 0;
    s.shapes = {p};
    DrawFrame(*d, s);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 20; ++x) {
            uint32_t src = reinterpret_cast<const uint32_t*>(bmp->RowAddress(y / 2))[x / 2];
            ASSERT_EQ(WindowPixel(*d, 5 + x, 9 + y), src | 0xFF000000u) << x << "," << y;
        }
    EXPECT_EQ(WindowPixel(*d, 4, 9), 0xFF000000u);
    EXPECT_EQ(WindowPixel(*d, 25, 9), 0xFF000000u);
}

TEST(AffinnDrawer, StillSlideCostsNothing) {
    auto pic = NoisePicture(50, 40, 1);
    auto d = MakeDrawer(96, 64);
    Slide s;
    s.shapes = {Box(0, 0, 96, 64, 0xFF202020u), Picture(pic.get(), 10, 10, 1.3f, 0.3f)};
    DrawFrame(*d, s);
    EXPECT_GT(d->Stats().cellsRasterised, 0);
    for (int i = 0; i < 3; ++i) {
        DrawFrame(*d, s);
        EXPECT_EQ(d->Stats().cellsRasterised, 0);
        EXPECT_EQ(d->Stats().cellsPresented, 0);
    }
}

TEST(AffinnDrawer, MovingOneImageTouchesOnlyItsCells) {
    auto d = MakeDrawer(128, 128);
    Slide s;
    s.shapes = {Box(0, 0, 128, 128, 0xFF000040u), Box(16, 16, 8, 8, 0xFFFF0000u)};
    DrawFrame(*d, s);
    s.shapes[1].origin = {24, 16};
    DrawFrame(*d, s);
    // Old and new place: cells (2..3, 2) at most, with a one-cell margin for the spans.
    EXPECT_GT(d->Stats().cellsRasterised, 0);
    EXPECT_LE(d->Stats().cellsRasterised, 6);
    EXPECT_EQ(d->Window().pixels, FreshWindow(128, 128, s));
}

// A picture rewritten in place (a video frame) with a new content serial: only its own cells are
// rasterised again, and the window then equals a fresh drawing of the new pixels. Without a new
// serial the drawer keeps what it has (soft edges included: they once redrew every frame).
TEST(AffinnDrawer, NewContentSerialRedrawsOnlyThatPicturesCells) {
    for (bool smooth : {false, true}) {
        auto pic = MakePicture(16, 16, [](int x, int y) { return 0xFF000000u | uint32_t(x * 9 + y); }, true);
        TSysBitmap* bmp = static_cast<TSysBitmap*>(pic->GetMipLevel(0, FormatA8R8G8B8()));
        auto d = MakeDrawer(128, 128);
        Slide s;
        Shape p = Picture(pic.get(), 40, 40);
        p.edgeSmoothing = smooth;
        p.contentSerial = 1;
        s.shapes = {Box(0, 0, 128, 128, 0xFF000040u), p};
        DrawFrame(*d, s);
        bmp->Fill({0, 0, 16, 16}, 0xFF00FF00u);
        DrawFrame(*d, s);
        EXPECT_EQ(d->Stats().cellsRasterised, 0) << "same serial, smooth " << smooth;
        s.shapes[1].contentSerial = 2;
        DrawFrame(*d, s);
        // The 16 × 16 picture at (40, 40) lies in cells 5..6 on each axis; with a cell of margin
        // for the spans, or its soft edges a pixel further out: at most 9 or 16 of the 256.
        EXPECT_GT(d->Stats().cellsRasterised, 0);
        EXPECT_LE(d->Stats().cellsRasterised, smooth ? 16 : 9) << "smooth " << smooth;
        EXPECT_EQ(d->Window().pixels, FreshWindow(128, 128, s)) << "smooth " << smooth;
        EXPECT_EQ(WindowPixel(*d, 48, 48), 0xFF00FF00u);
    }
}

TEST(AffinnDrawer, OpacityToZeroRepaintsAndTwiceDrawnImageShowsTwice) {
    auto pic = MakePicture(8, 8, [](int, int) { return 0xFF00FF00u; });
    auto d = MakeDrawer(64, 32);
    Slide s;
    s.shapes = {Box(0, 0, 64, 32, 0xFF000000u), Picture(pic.get(), 4, 4), Picture(pic.get(), 40, 4)};
    DrawFrame(*d, s);
    EXPECT_EQ(WindowPixel(*d, 6, 6), 0xFF00FF00u);
    EXPECT_EQ(WindowPixel(*d, 42, 6), 0xFF00FF00u);
    s.shapes[2].opacity = 0;
    DrawFrame(*d, s);
    EXPECT_EQ(WindowPixel(*d, 42, 6), 0xFF000000u);
    EXPECT_EQ(WindowPixel(*d, 6, 6), 0xFF00FF00u);
    // Staying invisible costs nothing.
    DrawFrame(*d, s);
    EXPECT_EQ(d->Stats().cellsRasterised, 0);
}

TEST(AffinnDrawer, IncrementalFramesEqualAFreshRender) {
    auto a = NoisePicture(23, 17, 5);
    auto b = NoisePicture(12, 30, 6, true);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> pos(-20, 100), unit(0, 1);
    for (bool workers : {false, true}) {
        auto d = MakeDrawer(97, 75, workers);
        Slide s;
        s.shapes = {Box(0, 0, 97, 75, 0xFF101010u)};
        for (int frame = 0; frame < 60; ++frame) {
            int action = int(rng() % 6);
            if (action == 0 && s.shapes.size() < 8) {
                // Add: a picture (sometimes the same one twice), a translucent or opaque box.
                int kind = int(rng() % 3);
                if (kind == 0)
                    s.shapes.push_back(Picture(a.get(), pos(rng), pos(rng), 0.5f + unit(rng) * 2,
                                               unit(rng) * 3));
                else if (kind == 1)
                    s.shapes.push_back(Picture(b.get(), pos(rng), pos(rng), 1 + unit(rng)));
                else
                    s.shapes.push_back(Box(pos(rng), pos(rng), 1 + int(rng() % 40),
                                           1 + int(rng() % 40), rng() | 0xFF000000u,
                                           unit(rng) < 0.5f ? 100 : 60));
                s.shapes.back().filter = uint8_t(rng() % 2);
                s.shapes.back().edgeSmoothing = rng() % 2;
            } else if (action == 1 && s.shapes.size() > 1) {
                s.shapes.erase(s.shapes.begin() + 1 + long(rng() % (s.shapes.size() - 1)));
            } else if (action == 2 && s.shapes.size() > 1) {
                Shape& sh = s.shapes[1 + rng() % (s.shapes.size() - 1)];
                sh.origin = {pos(rng), pos(rng)};
            } else if (action == 3 && s.shapes.size() > 1) {
                Shape& sh = s.shapes[1 + rng() % (s.shapes.size() - 1)];
                float o = std::array<float, 3>{0, 40, 100}[rng() % 3];
                sh.opacity = o;
                sh.box.opacity = o;
            } else if (action == 5 && s.shapes.size() > 1) {
                Shape& sh = s.shapes[1 + rng() % (s.shapes.size() - 1)];
                sh.edgeSmoothing = !sh.edgeSmoothing;
            } else if (action == 4 && s.shapes.size() > 2) {
                std::swap(s.shapes[1], s.shapes[2]);  // order change
            }
            DrawFrame(*d, s);
            ASSERT_EQ(d->Window().pixels, FreshWindow(97, 75, s)) << "frame " << frame;
        }
    }
}

TEST(AffinnDrawer, EdgeSmoothingFadesTheOuterEdge) {
    auto pic = MakePicture(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    auto d = MakeDrawer(48, 48);
    Slide s;
    Shape p = Picture(pic.get(), 10.25f, 10.25f, 1.5f, 0.3f);
    p.edgeSmoothing = true;
    s.shapes = {Box(0, 0, 48, 48, 0xFF000000u), p};
    DrawFrame(*d, s);
    // Inside white, outside black, and a soft ramp across the edge: some grey levels appear.
    EXPECT_EQ(WindowPixel(*d, 20, 22), 0xFFFFFFFFu);
    EXPECT_EQ(WindowPixel(*d, 1, 1), 0xFF000000u);
    int greys = 0;
    for (uint32_t px : d->Window().pixels) greys += (px & 0xFF) > 20 && (px & 0xFF) < 235;
    EXPECT_GT(greys, 20);
    // Off again: the strips go and the frame equals a fresh one.
    s.shapes[1].edgeSmoothing = false;
    DrawFrame(*d, s);
    EXPECT_EQ(d->Window().pixels, FreshWindow(48, 48, s));
}

TEST(AffinnDrawer, DegenerateAndFarAwayQuadsAreHarmless) {
    auto pic = NoisePicture(9, 9, 2);
    auto d = MakeDrawer(32, 32);
    Slide s;
    Shape flat = Picture(pic.get(), 3, 3);
    flat.axisY = {1e-9f, 1e-9f};  // near-singular
    Shape far = Picture(pic.get(), 3e9f, -4e9f, 1e6f);
    Shape huge = Picture(pic.get(), -1e7f, -1e7f, 1e7f);
    Shape tiny = Picture(pic.get(), 4, 4, 1e-8f);
    s.shapes = {Box(0, 0, 32, 32, 0xFF000000u), flat, far, huge, tiny};
    DrawFrame(*d, s);
    SUCCEED();
}

TEST(AffinnDrawer, BilinearEdgesStayInsideThePicture) {
    // A one-pixel and a one-row picture drawn smooth and large: every fetch is clamped.
    auto dot = MakePicture(1, 1, [](int, int) { return 0xFFFF0000u; });
    auto row = MakePicture(5, 1, [](int x, int) { return 0xFF000000u | uint32_t(x * 50); });
    auto d = MakeDrawer(64, 64);
    Slide s;
    s.shapes = {Picture(dot.get(), 0, 0, 20), Picture(row.get(), 0, 30, 10, 0.2f)};
    DrawFrame(*d, s);
    EXPECT_EQ(WindowPixel(*d, 10, 10), 0xFFFF0000u);
}

TEST(AffinnDrawer, InvalidateReshowsExactlyThoseCellsAndBorders) {
    auto d = MakeDrawer(64, 48);
    d->SetContentRect({8, 8, 56, 40});
    d->defaultBorderColour = {1, 2, 3};
    Slide s;
    s.shapes = {Box(8, 8, 48, 32, 0xFF445566u)};
    TRootItem root;
    root.items = {&s, nullptr};
    root.borderColour = {0x10, 0x20, 0x30};
    d->DrawItem(root);
    EXPECT_EQ(WindowPixel(*d, 20, 20), 0xFF445566u);
    EXPECT_EQ(WindowPixel(*d, 2, 2), 0xFF302010u);
    std::vector<TRect> shown;
    d->onPresent = [&](const TFrameBuffer&, const std::vector<TRect>& r) { shown = r; };
    d->DrawItem(root);
    EXPECT_TRUE(shown.empty());
    d->Invalidate({0, 0, 20, 12});
    d->DrawItem(root);
    EXPECT_EQ(d->Stats().cellsRasterised, 0);
    EXPECT_EQ(d->Stats().cellsPresented, 2);  // content cells (0, 0) and (1, 0)
    ASSERT_FALSE(shown.empty());
    for (const TRect& r : shown) {
        EXPECT_LE(r.top, 12);
        EXPECT_LE(r.left, 24);
    }
}

TEST(AffinnDrawer, CaptureLeavesTheNextFrameComplete) {
    auto d = MakeDrawer(32, 32);
    Slide s1, s2;
    s1.shapes = {Box(0, 0, 32, 32, 0xFF0000FFu)};
    s2.shapes = {Box(0, 0, 32, 32, 0xFF0000FFu), Box(0, 0, 16, 16, 0xFF00FF00u)};
    DrawFrame(*d, s1);
    d->captureMode = true;
    DrawFrame(*d, s2);
    OwnPtr<TBitmap> snap = d->Snapshot();
    d->captureMode = false;
    ASSERT_TRUE(snap);
    uint32_t px = 0;
    snap->GetPixels32(&px, 1, 0, 1, 4, 4);
    EXPECT_EQ(px, 0xFF00FF00u);
    // The window never saw the captured frame; the next normal frame must bring it all.
    EXPECT_EQ(WindowPixel(*d, 4, 4), 0xFF0000FFu);
    DrawFrame(*d, s2);
    EXPECT_EQ(WindowPixel(*d, 4, 4), 0xFF00FF00u);
    EXPECT_EQ(d->Window().pixels, FreshWindow(32, 32, s2));
}

TEST(AffinnDrawer, QuadsKeepTheirPictureUntilReleased) {
    auto d = MakeDrawer(32, 32);
    auto pic = NoisePicture(8, 8, 9);
    Slide s;
    s.shapes = {Picture(pic.get(), 0, 0)};
    DrawFrame(*d, s);
    RefPtr<TBitmapStore> store(pic->Store());
    int32_t held = store->RefCount();
    d->ReleaseImage(pic.get());
    s.shapes.clear();
    DrawFrame(*d, s);  // the released quad is freed at the end of this frame
    EXPECT_LT(store->RefCount(), held);
}

TEST(AffinnDrawer, OverlayMergesOverTheSlide) {
    auto d = MakeDrawer(32, 32);
    Slide slide, overlay;
    slide.shapes = {Box(0, 0, 32, 32, 0xFF000080u)};
    overlay.shapes = {Box(0, 0, 8, 8, 0xFFFFFFFFu, 50)};
    DrawFrame(*d, slide, &overlay);
    EXPECT_EQ(WindowPixel(*d, 2, 2), 0xFF7E7EBFu);  // alpha 127 of white over 0x000080
    EXPECT_EQ(WindowPixel(*d, 20, 20), 0xFF000080u);
    overlay.shapes.clear();
    DrawFrame(*d, slide, &overlay);
    EXPECT_EQ(WindowPixel(*d, 2, 2), 0xFF000080u);
    DrawFrame(*d, slide, &overlay);  // back to the slide's own surface: shown whole once
    DrawFrame(*d, slide, &overlay);
    EXPECT_EQ(d->Stats().cellsPresented, 0);
    EXPECT_EQ(d->Window().pixels, FreshWindow(32, 32, slide));
}

TEST(AffinnDrawer, ResizeFromAnotherThreadWaitsForTheFrame) {
    auto d = MakeDrawer(64, 64);
    auto pic = NoisePicture(30, 30, 4);
    Slide s;
    s.shapes = {Picture(pic.get(), 3, 3, 1.5f, 0.4f)};
    std::atomic<bool> stop{false};
    std::thread resizer([&] {
        for (int i = 0; i < 40 && !stop; ++i)
            d->AttachWindow(nullptr, {0, 0, 40 + i % 30, 50 + i % 17}, false);
    });
    for (int i = 0; i < 40; ++i) {
        s.shapes[0].origin.x = float(i % 9);
        DrawFrame(*d, s);
    }
    stop = true;
    resizer.join();
}

TEST(AffinnDrawer, BoxFromParamsThatLiveOneFrame) {
    // A view port draws its background from params made for the frame: the drawer's cache goes
    // with them (the leak checker sees nothing left) and every frame, moving or not, looks like
    // a fresh render.
    struct OneFrameBox : TDrawItem {
        float x = 0;
        void Draw(TDeviceDrawer& d) override {
            BoxDrawParams p;
            p.width = 8;
            p.height = 8;
            p.colour1 = p.colour2 = 0xFFFF0000u;
            d.DrawBox({x, 4, 0}, {0, 0}, p, {0, 1, 0}, {1, 0, 0});
        }
    };
    auto d = MakeDrawer(40, 16);
    OneFrameBox item;
    for (float x : {0.0f, 0.0f, 5.0f, 13.5f, 13.5f, 2.0f}) {
        item.x = x;
        DrawFrame(*d, item);
        auto fresh = MakeDrawer(40, 16);
        DrawFrame(*fresh, item);
        EXPECT_EQ(d->Window().pixels, fresh->Window().pixels) << x;
        EXPECT_EQ(WindowPixel(*d, int(x) + 4, 8), 0xFFFF0000u) << x;
    }
}
