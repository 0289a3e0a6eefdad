// The video object's pure rules as tables: the clip time at a slide time (a clip continued on a
// later slide included), the field shown of an interlaced frame, and the object's size from
// crop, pixel aspect and border.
#include <gtest/gtest.h>

#include <cmath>

#include "video/vix_video.h"

namespace vix {
namespace {

TEST(VideoObject, VideoTimeTable) {
    struct Case {
        double x, appear, start, vstart, len, shift, want;
    } cases[] = {
        {0, 0, 1000, 0, 5000, 0, 0},         // before the start: the first frame's time
        {999, 0, 1000, 200, 5000, 0, 200},
        {1000, 0, 1000, 200, 5000, 0, 200},
        {3500, 0, 1000, 200, 5000, 0, 2700},
        {6000, 0, 1000, 200, 5000, 0, 5200},  // the end
        {9000, 0, 1000, 200, 5000, 0, 5200},  // after it the last time stays
        {1500, 2000, 1000, 0, 5000, 0, 0},    // not yet visible: still the start
        {2500, 2000, 1000, 0, 5000, 0, 1500},
        // A clip that began on a slide 4 s earlier goes on where it was.
        {0, 0, 1000, 0, 10000, 4000, 3000},
        {2000, 0, 1000, 0, 10000, 4000, 5000},
        {NAN, 0, 0, 300, 5000, 0, 300},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(VideoTimeAt(c.x, c.appear, c.start, c.vstart, c.len, c.shift), c.want)
            << c.x << " shift " << c.shift;
}

// An interlaced frame's span shows one field in its first half and the other in its second:
// the one shown first is the clip's first field (1 the top field, 2 the bottom one).
TEST(VideoObject, FieldTable) {
    const TFrameSpan span = FrameSpan(10, 25);  // 380 .. 420 ms
    struct Case {
        TDeinterlace mode;
        bool interlaced, tff;
        double ms;
        uint8_t want;
    } cases[] = {
        {TDeinterlace::kAuto, false, true, 390, 0},  {TDeinterlace::kAuto, true, true, 390, 1},
        {TDeinterlace::kAuto, true, true, 410, 2},   {TDeinterlace::kAuto, true, false, 390, 2},
        {TDeinterlace::kAuto, true, false, 410, 1},  {TDeinterlace::kWave, true, true, 390, 0},
        // Named by rows counted from 1: the odd ones are the top field.
        {TDeinterlace::kBobEven, false, false, 390, 2},
        {TDeinterlace::kBobEven, false, false, 410, 1},
        {TDeinterlace::kBobOdd, true, true, 390, 1}, {TDeinterlace::kBobOdd, true, true, 410, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldToShow(c.mode, c.interlaced, c.tff, c.ms, span), c.want)
            << int(c.mode) << " " << c.interlaced << c.tff << " at " << c.ms;
    // Both fields within every frame's span, in Auto on an interlaced source.
    for (int32_t n : {0, 1, 57}) {
        const TFrameSpan s = FrameSpan(n, 25);
        const uint8_t a = FieldToShow(TDeinterlace::kAuto, true, true, s.first + 1, s);
        const uint8_t b = FieldToShow(TDeinterlace::kAuto, true, true, s.last - 1, s);
        EXPECT_NE(a, b);
        EXPECT_NE(a, 0);
        EXPECT_NE(b, 0);
    }
}

TEST(VideoObject, GeometryTable) {
    struct Case {
        int32_t w, h, kind;
        float crop[4];
        bool border;
        float borderWidth;
        TRect wantCrop;
        int32_t wantW, wantH;
    } cases[] = {
        {640, 360, 0, {0, 0, 100, 100}, false, 3.4f, {0, 0, 640, 360}, 640, 360},
        {720, 576, 1, {0, 0, 100, 100}, false, 3.4f, {0, 0, 720, 576}, 768, 576},   // 4:3 display
        {720, 576, 2, {0, 0, 100, 100}, false, 3.4f, {0, 0, 720, 576}, 1024, 576},  // 16:9
        {640, 360, 0, {10, 20, 60, 70}, false, 3.4f, {64, 72, 384, 252}, 320, 180},
        {640, 360, 0, {0, 0, 100, 100}, true, 10, {0, 0, 640, 360}, 712, 432},  // 36 px a side
        {640, 360, 0, {60, 0, 40, 100}, false, 3.4f, {0, 0, 640, 360}, 640, 360},  // empty crop
        {640, 360, 0, {0, 0, 100, 100}, true, NAN, {0, 0, 640, 360}, 640, 360},
    };
    for (const Case& c : cases) {
        const TVideoGeometry g = VideoGeometry(c.w, c.h, c.kind, c.crop, c.border, c.borderWidth);
        EXPECT_EQ(g.crop, c.wantCrop) << c.w << "x" << c.h << " kind " << c.kind;
        EXPECT_EQ(g.width, c.wantW) << c.w << "x" << c.h << " kind " << c.kind;
        EXPECT_EQ(g.height, c.wantH) << c.w << "x" << c.h << " kind " << c.kind;
    }
}

}  // namespace
}  // namespace vix
