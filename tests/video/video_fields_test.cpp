// One field of an interlaced frame on the software path: the conversion against a
// double-precision reference of the GL drawer's rule, a striped frame that shows no combing in
// either field, and a video object that shows both fields of an interlaced clip within one
// frame's time span.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/slide_producer.h"
#include "imaging/pixel_format.h"
#include "package/file_accessor.h"
#include "render/recording_drawer.h"
#include "video/video_frame.h"
#include "video/vix_video.h"
#include "video_test_util.h"

namespace vix {
namespace {

struct Planes {
    Planes(int32_t w, int32_t h) : width(w), height(h) {
        cw = (w + 1) / 2;
        ch = (h + 1) / 2;
        y.assign(size_t(w) * size_t(h), 16);
        u.assign(size_t(cw) * size_t(ch), 128);
        v.assign(size_t(cw) * size_t(ch), 128);
    }
    TVideoPicture Picture() const {
        TVideoPicture p;
        p.rows[0] = y.data();
        p.rows[1] = u.data();
        p.rows[2] = v.data();
        p.strides[0] = width;
        p.strides[1] = p.strides[2] = cw;
        p.width = width;
        p.height = height;
        return p;
    }
    std::vector<uint32_t> Convert(uint8_t field, bool plain = false) const {
        std::vector<uint32_t> out(size_t(width) * size_t(height));
        std::vector<uint8_t*> rows;
        for (int32_t r = 0; r < height; ++r)
            rows.push_back(reinterpret_cast<uint8_t*>(out.data() + size_t(r) * size_t(width)));
        if (plain) {
            scalar::ConvertToArgb(Picture(), rows.data(), field);
        } else {
            ConvertToArgb(Picture(), rows.data(), field);
        }
        return out;
    }
    std::vector<uint32_t> ConvertPlain(uint8_t field) const { return Convert(field, true); }
    int32_t width, height, cw, ch;
    std::vector<uint8_t> y, u, v;
};

// The shader's rule in doubles: the field's rows as they are, the others the mean of the nearest
// field rows above and below (kept to the field's first and last).
double ReferenceLuma(const Planes& p, int32_t x, int32_t row, uint8_t field) {
    auto at = [&](int32_t r) { return double(p.y[size_t(r) * size_t(p.width) + size_t(x)]); };
    if (field == 0 || (row % 2) == (field == 2 ? 1 : 0)) return at(row);
    const int32_t first = field == 2 ? 1 : 0;
    int32_t last = first;
    while (last + 2 < p.height) last += 2;
    return (at(std::clamp(row - 1, first, last)) + at(std::clamp(row + 1, first, last))) / 2;
}

// The vector form (where the processor has it) gives the plain form's bytes: widths around its
// eight-pixel step, odd sizes, extreme values that clamp, every field.
TEST(VideoFields, VectorConversionEqualsThePlainOne) {
    std::mt19937 random(11);
    for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{8, 2}, std::pair{9, 5},
                        std::pair{17, 4}, std::pair{33, 9}, std::pair{1280, 3}}) {
        Planes p(w, h);
        for (auto* plane : {&p.y, &p.u, &p.v})
            for (uint8_t& b : *plane) b = random() % 4 == 0 ? uint8_t(random() % 2 * 255) : uint8_t(random() % 256);
        for (uint8_t field : {0, 1, 2}) {
            EXPECT_EQ(p.Convert(field), p.ConvertPlain(field)) << w << "x" << h << " field " << int(field);
        }
    }
}

TEST(VideoFields, ConversionMatchesADoubleReference) {
    std::mt19937 random(5);
    for (auto [w, h] : {std::pair{9, 7}, std::pair{16, 8}, std::pair{5, 2}}) {
        Planes p(w, h);
        for (auto* plane : {&p.y, &p.u, &p.v})
            for (uint8_t& b : *plane) b = uint8_t(random() % 256);
        for (uint8_t field : {0, 1, 2}) {
            const std::vector<uint32_t> got = p.Convert(field);
            for (int32_t row = 0; row < h; ++row) {
                for (int32_t x = 0; x < w; ++x) {
                    const double yy = (ReferenceLuma(p, x, row, field) - 16) * TBt601::kYScale;
                    const size_t c = size_t(row / 2) * size_t(p.cw) + size_t(x / 2);
                    const double cu = double(p.u[c]) - 128, cv = double(p.v[c]) - 128;
                    const double want[3] = {yy + TBt601::kVtoR * cv,
                                            yy - TBt601::kUtoG * cu - TBt601::kVtoG * cv,
                                            yy + TBt601::kUtoB * cu};
                    const uint32_t px = got[size_t(row) * size_t(w) + size_t(x)];
                    for (int k = 0; k < 3; ++k) {
                        const int have = int(px >> (16 - 8 * k) & 0xFF);
                        EXPECT_NEAR(have, std::clamp(want[k], 0.0, 255.0), 1.0)
                            << w << "x" << h << " field " << int(field) << " at " << x << "," << row;
                    }
                }
            }
        }
    }
}

// Even rows black, odd rows white: each field is one flat colour, the whole frame stripes.
TEST(VideoFields, AFieldShowsNoCombing) {
    for (int32_t h : {6, 7}) {
        Planes p(4, h);
        for (int32_t row = 1; row < h; row += 2) std::fill_n(p.y.begin() + row * 4, 4, uint8_t(235));
        const std::vector<uint32_t> whole = p.Convert(0), even = p.Convert(1), odd = p.Convert(2);
        for (int32_t row = 0; row < h; ++row) {
            const uint32_t stripe = row % 2 ? 0xFFFFFFFFu : 0xFF000000u;
            EXPECT_EQ(whole[size_t(row) * 4], stripe) << "height " << h << " row " << row;
            EXPECT_EQ(even[size_t(row) * 4], 0xFF000000u) << "height " << h << " row " << row;
            EXPECT_EQ(odd[size_t(row) * 4], 0xFFFFFFFFu) << "height " << h << " row " << row;
        }
    }
}

// Keeps the top two rows' red level of each picture drawn.
class SamplingDrawer : public TRecordingDrawer {
public:
    void DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params, TVec3 axisY,
                   TVec3 axisX, TVec2 anchor) override {
        OwnPtr<TBitmap> argb = image->GetBitmap()->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
        auto& bitmap = static_cast<TSysBitmap&>(*argb);
        rows.push_back({bitmap.RowAddress(0)[2], bitmap.RowAddress(1)[2]});
    }
    std::vector<std::pair<int, int>> rows;
};

TEST(VideoFields, AnInterlacedClipShowsBothFieldsWithinAFramesSpan) {
    if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing: no clips";
    test::TScratchDir dir("vfields");
    // Top field first; the top field's rows black, the bottom field's white.
    test::MakeClip(dir, "il.mpg",
                   "-f lavfi -i \"nullsrc=s=64x48:r=25,geq=lum='16+219*mod(Y\\,2)':cb=128:cr=128\" "
                   "-frames:v 50",
                   "-c:v mpeg2video -flags +ilme+ildct -top 1 -q:v 2 -f mpeg");
    const int32_t workers = TActiveMonitor::ActiveCount();
    struct Case {
        const char* mode;
        double showTime;  // the slide starts at 0; frame 10 spans 380 .. 420 ms
        std::pair<int, int> want;
    } cases[] = {
        {"Auto", 385, {0, 0}},          // first half: the top field, as the clip shows it first ...
        {"Auto", 415, {255, 255}},      // ... then the bottom one
        {"Wave", 385, {0, 255}},        // the whole frame
        {"BobEven", 385, {255, 255}},   // rows counted from 1: the even ones are the bottom field
        {"BobOdd", 385, {0, 0}},
    };
    for (const Case& c : cases) {
        {
            auto files = MakeRef<TMappedFileSource>(dir.Path());
            TVixSource::Options options;
            options.seed = 1;
            auto source = MakeOwn<TVixSource>(
                test::ProjectText(std::string("[Main]\nopt_slidescount=1\nopt_synchpos1=2000\n[Slide1]\n"
                                              "object v:video\nFileName=il.mpg\nDeinterlaceType=") +
                                  c.mode + "\nend\n"),
                options, OwnPtr<TCommonObject>(MakeOwn<TFileAccessor>(files.get()).release()));
            TSlideProducer producer(*source, MakeRef<TTiming>());
            producer.SetOutputGeometry(640, 480, TOutputFit::Inside);
            producer.SetExactVideoWait(10000);
            OwnPtr<TSlideContainer> slide = producer.ProduceContainer(0);
            ASSERT_TRUE(slide);
            auto* video = dynamic_cast<TVixVideo*>(slide->Slide()->Children().at(0));
            ASSERT_TRUE(video && video->Wrapper() && video->Wrapper()->HasSource());
            ASSERT_TRUE(video->Wrapper()->Info().interlaced);
            SamplingDrawer drawer;
            slide->Slide()->Advance(c.showTime);
            slide->Slide()->Draw(drawer);
            EXPECT_EQ(video->DrawnIndex(), 10);
            slide->Slide()->AfterDraw(drawer);
            ASSERT_EQ(drawer.rows.size(), 1u);
            // Within a level or two of black and white: the encoder is lossy.
            EXPECT_NEAR(drawer.rows[0].first, c.want.first, 3) << c.mode << " at " << c.showTime;
            EXPECT_NEAR(drawer.rows[0].second, c.want.second, 3) << c.mode << " at " << c.showTime;
        }
        for (int i = 0; i < 4000 && TActiveMonitor::ActiveCount() > workers; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace
}  // namespace vix
