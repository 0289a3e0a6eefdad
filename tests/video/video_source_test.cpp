// The FFmpeg frame source against the ffmpeg tool's own decode of clips made at test time: every
// seeking branch lands on the frame ffprobe lists at that index; damaged and hostile files are
// refused or end in a frame, never a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/stream.h"
#include "video/ffmpeg_video_source.h"
#include "video/video_time.h"
#include "video_test_util.h"

namespace vix {
namespace {

using test::TScratchDir;

// Reads the whole file into memory and hands it over as a string stream, so the source is tested
// on bytes rather than on a path; a file that cannot be opened gives an empty stream.
OwnPtr<TStream> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return MakeOwn<TStringStream>(std::move(bytes));
}

// Keeps the dot, so "h264.mp4" gives ".mp4", the form the source takes as its container hint; a
// name without a dot makes substr throw std::out_of_range.
std::string Extension(const std::string& name) { return name.substr(name.rfind('.')); }

// The cases pin rounding to the nearest frame, clamping to 0 .. count - 1 without loop, wrapping
// modulo count with loop, and frame 0 when rate or time is unusable. The NTSC row: 1001 ms at
// 30000/1001 fps is exactly 30 frames.
TEST(VideoTime, FrameAtTimeTable) {
    struct Case {
        double ms, rate;
        int32_t count;
        bool loop;
        int32_t want;
    } cases[] = {
        {1019, 25, 100, false, 25},  // 25.475 rounds down
        {1021, 25, 100, false, 26},  // 25.525 rounds up
        {0, 25, 100, false, 0},
        {-500, 25, 100, false, 0},
        {3999, 25, 100, false, 99},   // the last frame's own time
        {10000, 25, 100, false, 99},  // past the end: the last frame stays
        {10000, 25, 100, true, 50},   // 250 wraps to 50
        {4000, 25, 100, true, 0},
        {10000, 25, 0, true, 250},    // unknown count: neither wrap nor clamp
        {10000, 25, 0, false, 250},
        {1000, 0, 100, false, 0},     // no rate
        {1000, NAN, 100, true, 0},
        {NAN, 25, 100, false, 0},
        {INFINITY, 25, 100, false, 99},
        {INFINITY, 25, 0, false, INT32_MAX},
        {-INFINITY, 25, 100, true, 0},
        {1001, 30000.0 / 1001, 1000, false, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameAtTime(c.ms, c.rate, c.count, c.loop), c.want)
            << c.ms << " ms at " << c.rate << " fps, " << c.count << " frames, loop " << c.loop;
}

// Each row gives the stream's own rate, its average and the container kind, and expects the rate
// played plus two flags: timestamps when frames are timed by their stamps, defaulted when neither
// value is usable and 25 is taken.
TEST(VideoTime, PlayedFrameRateTable) {
    // About 29.97 and 23.976 fps.
    constexpr double kNtsc = 30000.0 / 1001, kFilm = 24000.0 / 1001;
    using K = TContainerKind;
    struct Case {
        double rate, average;
        K kind;
        double want;
        bool timestamps, defaulted;
    } cases[] = {
        {25, 25, K::kMov, 25, false, false},
        {kNtsc + 0.0005, 30, K::kMov, kNtsc + 0.0005, false, false},  // near an NTSC rate: kept
        {30, kNtsc, K::kAvi, kNtsc, false, false},     // the average names the NTSC rate
        {24, kFilm + 0.0009, K::kMatroska, kFilm, false, false},
        {50, 25, K::kMpeg, 25, false, false},          // a loose container's field rate
        {50, 25, K::kMpegTs, 25, false, false},
        {50, 25, K::kFlv, 25, false, false},
        {50, 25, K::kMov, 50, false, false},           // others keep their own
        {50, 140, K::kMpeg, 50, false, false},         // an average above 130 is no better
        {0, 25, K::kMov, 25, false, false},            // no rate: the average
        {120, 120, K::kMov, 120, true, false},         // counted by time stamps
        {1000, 0, K::kMov, 1000, true, false},
        {1000.5, 0, K::kMov, 25, false, true},
        {0, 0, K::kMov, 25, false, true},
        {-5, -5, K::kMpeg, 25, false, true},
        {NAN, NAN, K::kMpegTs, 25, false, true},
        {INFINITY, 25, K::kMov, 25, false, true},
    };
    // All three outputs are checked per row, so a row that gets the right rate by falling back to
    // the default still fails on the flag.
    for (const Case& c : cases) {
        const TFrameRate r = PlayedFrameRate(c.rate, c.average, c.kind);
        EXPECT_DOUBLE_EQ(r.rate, c.want) << c.rate << " / " << c.average << " kind " << int(c.kind);
        EXPECT_EQ(r.timestampMode, c.timestamps) << c.rate << " / " << c.average;
        EXPECT_EQ(r.defaulted, c.defaulted) << c.rate << " / " << c.average;
    }
}

// Count 0 and no loop are passed to FrameAtTime so that no clamp or wrap can move n. Going by the
// rounding in the table above, frame 25 at 25 fps spans 980 to 1020 ms.
TEST(VideoTime, SpanHoldsItsFrameTimes) {
    for (double rate : {25.0, 30000.0 / 1001, 59.94, 7.5}) {
        for (int32_t n : {0, 1, 24, 1000}) {
            const TFrameSpan s = FrameSpan(n, rate);
            EXPECT_NEAR(s.last - s.first, 1000.0 / rate, 1e-9);
            // Every time inside the span maps back to n (the ends belong to either neighbour).
            for (double f : {0.01, 0.25, 0.5, 0.75, 0.99})
                EXPECT_EQ(FrameAtTime(s.first + f * (s.last - s.first), rate, 0, false), n);
        }
    }
    // Without a rate the span collapses to zero.
    EXPECT_EQ(FrameSpan(5, 0).last, 0);
}

// The file name's extension picks ffmpeg's container; rate is the text passed to ffmpeg, so it may
// be a fraction.
struct ClipCase {
    const char* name;
    const char* rate;
    int width, height, frames;
    const char* args;
};

class VideoSourceSeeks : public ::testing::TestWithParam<ClipCase> {
protected:
    void SetUp() override {
        if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing: no clips";
    }
};

TEST_P(VideoSourceSeeks, EveryBranchLandsOnTheFrameFfmpegShows) {
    const ClipCase& c = GetParam();
    TScratchDir dir{"video"};
    // The clip is encoded at test time, and ffprobe then lists the time stamp of every frame it
    // holds.
    const std::string path = test::MakeClip(
        dir, c.name, test::PatternSource(c.width, c.height, c.rate, c.frames), c.args);
    const test::ProbedFrames probe = test::ProbeFrames(path);
    // Allows the encoded file up to two frames fewer than asked for.
    ASSERT_GE(probe.pts.size(), size_t(c.frames) - 2);

    TFFmpegVideoSource source;
    // The source reads from the in-memory stream, so the extension is its only hint about the
    // format; Failure() carries the reason when Open refuses.
    ASSERT_TRUE(source.Open(FileBytes(path), Extension(c.name))) << source.Failure();
    const TFrameSourceInfo& info = source.Info();
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    const double rate = info.frameRate;
    // std::atof("25") gives 25, but std::atof("30000/1001") gives 30000, so a rate with a slash is
    // compared against 30000/1001 instead.
    EXPECT_NEAR(rate, std::atof(c.rate) > 0 && !std::strchr(c.rate, '/') ? std::atof(c.rate) : 30000.0 / 1001,
                0.001);
    EXPECT_NEAR(info.frameCount, double(probe.pts.size()), 1.0);
    const int32_t last = info.frameCount - 1;

    // 0, +1, a few ahead, far ahead, back, more than 400 away, the last, past the end.
    const int32_t seeks[] = {0, 1, 10, 300, 120, 550, last, last + 50, 3};
    const size_t w = size_t(c.width), h = size_t(c.height);
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    // The size of one raw 4:2:0 frame: 160x96 gives 15360 + 2 * 80 * 48 = 23040 bytes; the odd
    // 161x97 rounds chroma up to 81x49 and gives 23555.
    const size_t frameBytes = w * h + 2 * cw * ch;
    const std::string refs = test::ReferenceFrames(dir, path);
    // The reference must hold exactly one such frame per probed frame, or the offsets below would
    // read across frames.
    ASSERT_EQ(refs.size(), frameBytes * probe.pts.size());
    int32_t previous = -1;
    for (int32_t n : seeks) {
        const int64_t decodedBefore = source.DecodedFrames();
        ASSERT_TRUE(source.GoToFrame(n)) << c.name << " frame " << n;
        const int64_t decoded = source.DecodedFrames() - decodedBefore;
        // A step forward of fewer than 30 frames must decode exactly the gap, 1 to 10 decoding 9;
        // steps back or far ahead are not counted, since they may seek.
        if (previous >= 0 && n > previous && n - previous < 30) {
            EXPECT_EQ(decoded, n - previous) << c.name << ": " << previous << " to " << n
                                             << " decodes on, without a seek";
        }
        previous = n;

        // Past the end the reference is the last probed frame, which the source is expected to
        // keep showing.
        const size_t k = std::min<size_t>(size_t(n), probe.pts.size() - 1);
        const std::string ref = refs.substr(k * frameBytes, frameBytes);
        const TVideoPicture* pic = source.Picture();
        ASSERT_NE(pic, nullptr);
        const size_t widths[3] = {w, cw, cw}, heights[3] = {h, ch, ch};
        size_t offset = 0;
        // Planes are copied row by row because the picture's stride may exceed the plane width;
        // offset walks Y, then U, then V in the reference.
        for (int p = 0; p < 3; ++p) {
            std::vector<uint8_t> plane(widths[p] * heights[p]);
            for (size_t y = 0; y < heights[p]; ++y)
                std::memcpy(plane.data() + y * widths[p], pic->rows[p] + y * pic->strides[p],
                            widths[p]);
            const double psnr = test::Psnr(plane.data(),
                                           reinterpret_cast<const uint8_t*>(ref.data()) + offset,
                                           plane.size());
            // 40 dB leaves room for small scaler differences while a wrong frame of the moving
            // pattern falls far below it.
            EXPECT_GE(psnr, 40.0) << c.name << " frame " << n << " plane " << p;
            offset += plane.size();
        }
    }
}

// The clips differ in what makes seeking hard: a 250-frame key interval with three B-frames, an
// MPEG program stream, a transport stream whose stamps start at 1.4 s, ASF, VP9 in WebM, and an
// NTSC rate in Matroska.
const ClipCase kClips[] = {
    {"h264.mp4", "25", 160, 96, 600,
     "-c:v libx264 -preset veryfast -bf 3 -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p"},
    {"mpeg2.mpg", "25", 160, 96, 600, "-c:v mpeg2video -bf 2 -g 15 -q:v 3 -f mpeg"},
    {"late_start.ts", "25", 160, 96, 600,
     "-c:v libx264 -preset veryfast -bf 2 -g 50 -pix_fmt yuv420p -output_ts_offset 1.4 -f mpegts"},
    {"wmv2.asf", "25", 160, 96, 600, "-c:v wmv2 -g 50 -q:v 3 -f asf"},
    {"vp9.webm", "25", 160, 96, 600,
     "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 100 -crf 20 -b:v 0"},
    {"ntsc.mkv", "30000/1001", 160, 96, 600,
     "-c:v libx264 -preset veryfast -bf 2 -g 60 -pix_fmt yuv420p"},
    // Through the scaler: 4:2:2 into 4:2:0, and full-range JPEG frames with an odd height.
    {"yuv422.mp4", "25", 160, 96, 600,
     "-c:v libx264 -preset veryfast -g 50 -pix_fmt yuv422p"},
    {"odd.avi", "25", 161, 97, 600, "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p"},
};

// Test names may hold only letters, digits and underscores, so "h264.mp4" becomes "h264_mp4".
INSTANTIATE_TEST_SUITE_P(Clips, VideoSourceSeeks, ::testing::ValuesIn(kClips),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace vix

namespace vix {
namespace {

class VideoSourceHostile : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing: no clips";
    }
};

// Sets every 16-bit big-endian size of the JPEG frame headers, and the AVI headers' 32-bit
// little-endian sizes, to 65535.
std::string ClaimHugeSize(std::string bytes) {
    // In a JPEG SOF0 segment the two-byte marker and length, then one precision byte, are followed
    // by height and width, so bytes 5 to 8 after the marker are both sizes; at + 9 <= size keeps
    // all four inside the string.
    for (size_t at = bytes.find("\xFF\xC0", 0); at != std::string::npos && at + 9 <= bytes.size();
         at = bytes.find("\xFF\xC0", at + 2)) {
        for (size_t i = 5; i < 9; ++i) bytes[at + i] = '\xFF';
    }
    // Writes 0x0000FFFF little-endian, that is 65535, and skips offsets that run off the end.
    auto put32 = [&](size_t at) {
        if (at + 4 > bytes.size()) return;
        bytes[at] = '\xFF';
        bytes[at + 1] = '\xFF';
        bytes[at + 2] = 0;
        bytes[at + 3] = 0;
    };
    // The chunk id and its size take 8 bytes; offsets 32 and 36 of the AVI main header are its
    // width and height. Only the first avih is changed.
    if (size_t at = bytes.find("avih"); at != std::string::npos) {
        put32(at + 8 + 32);
        put32(at + 8 + 36);
    }
    // For a video stream strf holds a bitmap info header, whose width and height sit at 4 and 8.
    if (size_t at = bytes.find("strf"); at != std::string::npos) {
        put32(at + 8 + 4);
        put32(at + 8 + 8);
    }
    return bytes;
}

// Each case must fail on Open with a reason, leave no picture, and refuse a later GoToFrame
// instead of decoding anything.
TEST_F(VideoSourceHostile, RefusedWithAReason) {
    TScratchDir dir{"video"};
    // MakeClip writes into the scratch folder; the file is read back by its bare name to get the
    // bytes that the cases then feed in.
    const std::string mjpeg =
        dir.Read(std::filesystem::path(test::MakeClip(dir, "m.avi", test::PatternSource(64, 48, "25", 5),
                                                      "-c:v mjpeg"))
                     .filename());
    const std::string jpeg = dir.Read(std::filesystem::path(test::MakeClip(
        dir, "p.jpg", test::PatternSource(64, 48, "25", 1), "-c:v mjpeg -f image2")).filename());
    const std::string sound = dir.Read(std::filesystem::path(test::MakeClip(
        dir, "s.mp4", "-f lavfi -i sine=d=0.5", "-c:a aac")).filename());
    struct Case {
        const char* what;
        std::string bytes;
        const char* hint;
    } cases[] = {
        {"empty", "", ".mp4"},
        {"text named .mp4", std::string(2000, 'x'), ".mp4"},
        {"a playlist naming a system file", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                                            "/etc/passwd\n#EXT-X-ENDLIST\n", ".mp4"},
        {"the playlist by its own name", "#EXTM3U\n#EXTINF:10,\nfile:///etc/passwd\n", ".m3u8"},
        {"a JPEG named .mp4", jpeg, ".mp4"},
        {"sound only", sound, ".mp4"},
        {"a 65535x65535 header", ClaimHugeSize(mjpeg), ".avi"},
    };
    for (const Case& c : cases) {
        TFFmpegVideoSource source;
        EXPECT_FALSE(source.Open(MakeOwn<TStringStream>(c.bytes), c.hint)) << c.what;
        EXPECT_FALSE(source.Failure().empty()) << c.what;
        EXPECT_EQ(source.Picture(), nullptr) << c.what;
        EXPECT_FALSE(source.GoToFrame(3)) << c.what;
    }
}

// A cut file opens or not; when it does, every seek ends, with a frame.
TEST_F(VideoSourceHostile, TruncatedFilesEndInAFrame) {
    TScratchDir dir{"video"};
    const std::string input = test::PatternSource(96, 64, "25", 100);
    const std::string h264 = "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p";
    // With +faststart the MP4 index sits at the front, so cutting the two MP4s tests both an index
    // that survives and one that is cut off.
    const std::string paths[] = {
        test::MakeClip(dir, "a.mp4", input, h264),
        test::MakeClip(dir, "b.mp4", input, h264 + " -movflags +faststart"),
        test::MakeClip(dir, "c.ts", input, h264),
        test::MakeClip(dir, "d.webm", input, "-c:v libvpx -deadline realtime -b:v 200k"),
    };
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), {});
        for (int percent : {10, 50, 99}) {
            const std::string what = path + " cut at " + std::to_string(percent) + " %";
            TFFmpegVideoSource source;
            // The cut keeps that share of the bytes, rounded down; a cut file may open or be
            // refused, and refusal must only come with a reason.
            if (!source.Open(MakeOwn<TStringStream>(whole.substr(0, whole.size() * percent / 100)),
                             Extension(path))) {
                EXPECT_FALSE(source.Failure().empty()) << what;
                continue;
            }
            // GoToFrame's result is ignored, since frames beyond the cut cannot decode; the rule
            // is only that each call returns and a picture remains, even after asking for frame
            // 5000 of 100 and then going back to 2.
            for (int32_t n : {0, 1, 40, 99, 70, 5000, 2}) {
                source.GoToFrame(n);
                EXPECT_NE(source.Picture(), nullptr) << what << ", frame " << n;
            }
        }
    }
}

}  // namespace
}  // namespace vix
