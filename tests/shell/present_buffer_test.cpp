#include "shell/present_buffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vix {
namespace {

// A frame whose every pixel tells where it lies, so a copy from the wrong place shows.
std::vector<uint32_t> NumberedFrame(int w, int h, uint32_t tag) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * size_t(w) + size_t(x)] = tag | uint32_t(y << 8 | x);
    return p;
}

// What the main thread would see after a flush of everything.
std::vector<uint32_t> Shown(TPresentBuffer& b) {
    std::vector<uint32_t> out;
    const int32_t w = b.Width(), h = b.Height();
    b.Flush(true, [&](const uint32_t* px, size_t stride, std::span<const TRect>) {
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), px + size_t(y) * stride, px + size_t(y) * stride + size_t(w));
    });
    return out;
}

// Each stored rectangle lands where it belongs, clipped to the frame and the buffer, and nothing
// else changes: checked against an independently painted expectation.
TEST(PresentBuffer, StoredRectanglesLandInPlaceClippedToFrameAndBuffer) {
    struct Case {
        const char* what;
        TPoint origin;  // the frame's pixel (0, 0) in the window
        int frameW, frameH;
        std::vector<TRect> rects;
    };
    const Case cases[] = {
        {"one inside", {0, 0}, 16, 12, {{2, 3, 7, 9}}},
        {"two, overlapping", {0, 0}, 16, 12, {{0, 0, 4, 4}, {2, 2, 10, 6}}},
        {"past the buffer", {0, 0}, 24, 20, {{12, 8, 24, 20}}},
        {"frame offset in the window", {3, 2}, 8, 6, {{0, 0, 16, 12}}},
        {"empty and inverted", {0, 0}, 16, 12, {{5, 5, 5, 9}, {8, 8, 4, 4}}},
        {"negative coordinates", {0, 0}, 16, 12, {{-5, -5, 3, 2}}},
    };
    constexpr int W = 16, H = 12;
    for (const Case& c : cases) {
        TPresentBuffer b;
        b.Resize(W, H);
        Shown(b);
        const auto frame = NumberedFrame(c.frameW, c.frameH, 0x55000000u);
        b.Store(frame.data(), c.frameW, c.frameH, size_t(c.frameW), c.origin, c.rects);

        std::vector<uint32_t> expected(size_t(W) * H, 0xFF000000u);
        for (const TRect& r : c.rects)
            for (int y = std::max(r.top, 0); y < std::min(r.bottom, H); ++y)
                for (int x = std::max(r.left, 0); x < std::min(r.right, W); ++x) {
                    int fx = x - c.origin.x, fy = y - c.origin.y;
                    if (fx < 0 || fy < 0 || fx >= c.frameW || fy >= c.frameH) continue;
                    expected[size_t(y) * W + size_t(x)] =
                        frame[size_t(fy) * size_t(c.frameW) + size_t(fx)];
                }
        for (const TRect& w : b.Waiting()) {
            EXPECT_FALSE(w.IsEmpty()) << c.what;
            EXPECT_EQ(w.Intersect({0, 0, W, H}), w) << c.what;
        }
        EXPECT_EQ(Shown(b), expected) << c.what;
    }
}

// The main thread is woken once per batch: only the store that finds nothing waiting says so,
// and a flush starts a new batch. A store that changes nothing wakes nobody.
TEST(PresentBuffer, OneWakeUpPerBatch) {
    TPresentBuffer b;
    b.Resize(8, 8);
    Shown(b);
    const auto f = NumberedFrame(8, 8, 0);
    const TRect r[] = {{0, 0, 2, 2}};
    const TRect outside[] = {{20, 20, 30, 30}};
    EXPECT_FALSE(b.Store(f.data(), 8, 8, 8, {}, outside));
    EXPECT_TRUE(b.Store(f.data(), 8, 8, 8, {}, r));
    EXPECT_FALSE(b.Store(f.data(), 8, 8, 8, {}, r));
    int copies = 0;
    b.Flush(false, [&](const uint32_t*, size_t, std::span<const TRect> rects) {
        ++copies;
        EXPECT_EQ(rects.size(), 2u);
    });
    EXPECT_EQ(copies, 1);
    b.Flush(false, [&](const uint32_t*, size_t, std::span<const TRect>) { ++copies; });
    EXPECT_EQ(copies, 1) << "nothing waited, nothing copied";
    EXPECT_TRUE(b.Store(f.data(), 8, 8, 8, {}, r));
}

// Many small changes collapse into their bounding rectangle instead of growing without bound.
TEST(PresentBuffer, ManyRectanglesMergeIntoTheirBounds) {
    TPresentBuffer b;
    b.Resize(200, 10);
    Shown(b);
    const auto f = NumberedFrame(200, 10, 0);
    std::vector<TRect> rects;
    for (int i = 0; i < 100; ++i) rects.push_back({i * 2, 1, i * 2 + 1, 2});
    b.Store(f.data(), 200, 10, 200, {}, rects);
    auto waiting = b.Waiting();
    ASSERT_LE(waiting.size(), TPresentBuffer::kMaxRects);
    TRect all;
    for (const TRect& w : waiting) all = all.Union(w);
    EXPECT_EQ(all, (TRect{0, 1, 199, 2}));
}

// A resize makes every pixel wait, black; sides below zero make an empty buffer.
TEST(PresentBuffer, ResizeShowsBlackEverywhere) {
    TPresentBuffer b;
    b.Resize(4, 3);
    EXPECT_EQ(b.Waiting(), (std::vector<TRect>{{0, 0, 4, 3}}));
    EXPECT_EQ(Shown(b), std::vector<uint32_t>(12, 0xFF000000u));
    b.Resize(-1, 5);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_TRUE(b.Waiting().empty());
}

// A window that changes size keeps what it shows until the next frame: the pixels that still fit
// stay in place, the rest is black, and only what waited before (clipped) waits.
TEST(PresentBuffer, ReshapeKeepsWhatFitsAndAddsNothingWaiting) {
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{6, 3}, Case{3, 6}, Case{2, 2}, Case{0, 4}}) {
        TPresentBuffer b;
        b.Resize(4, 4);
        const auto frame = NumberedFrame(4, 4, 0x11000000u);
        const TRect all{0, 0, 4, 4};
        Shown(b);
        b.Store(frame.data(), 4, 4, 4, {0, 0}, std::span(&all, 1));
        Shown(b);
        const TRect corner{3, 3, 4, 4};
        b.Store(frame.data(), 4, 4, 4, {0, 0}, std::span(&corner, 1));
        b.Reshape(c.w, c.h);
        const TRect bounds{0, 0, c.w, c.h};
        const TRect stillWaiting = corner.Intersect(bounds);
        EXPECT_EQ(b.Waiting(), stillWaiting.IsEmpty() ? std::vector<TRect>{}
                                                      : std::vector<TRect>{stillWaiting})
            << c.w << "x" << c.h;
        const auto shown = Shown(b);
        ASSERT_EQ(shown.size(), size_t(c.w * c.h));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                EXPECT_EQ(shown[size_t(y * c.w + x)],
                          x < 4 && y < 4 ? frame[size_t(y * 4 + x)] : 0xFF000000u)
                    << c.w << "x" << c.h << " at " << x << "," << y;
    }
}

// The drawing thread stores while the main thread flushes: every flush sees whole frames of one
// value per row band (no torn rectangle), and the last frame arrives.
TEST(PresentBuffer, StoresAndFlushesFromTwoThreads) {
    constexpr int W = 32, H = 32, kFrames = 300;
    TPresentBuffer b;
    b.Resize(W, H);
    std::thread drawer([&] {
        std::vector<uint32_t> f(W * H);
        const TRect whole[] = {{0, 0, W, H}};
        for (int k = 1; k <= kFrames; ++k) {
            std::fill(f.begin(), f.end(), uint32_t(k));
            b.Store(f.data(), W, H, W, {}, whole);
        }
    });
    uint32_t last = 0;
    auto check = [&](const uint32_t* px, size_t stride, std::span<const TRect>) {
        const uint32_t first = px[0];
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(px[size_t(y) * stride + size_t(x)], first);
        EXPECT_GE(first == 0xFF000000u ? 0 : first, last);
        if (first != 0xFF000000u) last = first;
    };
    while (last < uint32_t(kFrames)) {
        b.Flush(true, check);
        std::this_thread::yield();
    }
    drawer.join();
    EXPECT_EQ(last, uint32_t(kFrames));
}

}  // namespace
}  // namespace vix
