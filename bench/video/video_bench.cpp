// Video clips, timed against the ffmpeg tool and against the show clock. Clips are made here with
// ffmpeg (kept in the work folder for the next run):
//
//   av     A 60 s 1280x720 25 fps clip with its frame number in 16 blocks along the top, played
//          in real time by the engine on the software drawer: per drawn frame, |shown frame's
//          time - show clock| (median, p95, max; goal p95 <= 40 ms).
//   full   The same for a 1920x1080 25 fps clip covering the output: the share of frames never
//          shown and of draws more than one frame behind (goal < 1 %).
//   decode A 20 s 1080p H.264 clip decoded through the extractor (every frame taken in order)
//          against `ffmpeg -threads 2 -i clip -f null -` (goal <= 1.15x).
//   seek   Opening the clip and going to a random frame against `ffmpeg -ss T -i clip
//          -frames:v 1 -f null -` (goal <= 1.2x; median over the seeks).
//   object A video object's per-frame work on the drawing thread (take, hold, release the frame)
//          at 60 draws per second on the 720p clip in real time (goal <= 0.5 ms per frame).
//
//   bench_video [--work DIR] [--only av,full,decode,seek,object]
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/stream.h"
#include "engine/vix_engine.h"
#include "package/file_accessor.h"
#include "project/ini_file.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "video/extractor_wrapper.h"
#include "video/ffmpeg_video_source.h"
#include "video/video_frame.h"

using namespace vix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::clamp(p * double(v.size() - 1) + 0.5, 0.0, double(v.size() - 1)));
    return v[i];
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wall time of a shell command, best of `runs`.
double TimeCommand(const std::string& cmd, int runs) {
    double best = INFINITY;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "bench_video: failed: %s\n", cmd.c_str());
            std::exit(1);
        }
        best = std::min(best, Seconds(a, Clock::now()));
    }
    return best;
}

// ---- clips ---------------------------------------------------------------------------------------

constexpr int kBits = 16;

// The band of frame-number blocks is this tall (pixels).
int BandHeight(int height) { return height / 12; }

// Writes a clip whose frame n carries n in binary, most significant block first, 235 for 1 and
// 16 for 0, over a moving diagonal pattern.
void MakeNumberedClip(const std::string& path, int w, int h, int frames) {
    if (fs::exists(path)) return;
    std::printf("making %s (%dx%d, %d frames)\n", path.c_str(), w, h, frames);
    std::fflush(stdout);
    const std::string tmp = path + ".part.mp4";
    const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" +
                            std::to_string(h) + " -r 25 -i - -c:v libx264 -preset veryfast -g 250 -bf 2 "
                            "-pix_fmt yuv420p '" + tmp + "'";
    FILE* p = ::popen(cmd.c_str(), "w");
    if (!p) std::exit(1);
    std::vector<uint8_t> y(size_t(w) * size_t(h)), c(size_t((w + 1) / 2) * size_t((h + 1) / 2), 128);
    const int band = BandHeight(h);
    for (int n = 0; n < frames; ++n) {
        for (int row = 0; row < h; ++row) {
            uint8_t* out = y.data() + size_t(row) * size_t(w);
            if (row < band) {
                for (int x = 0; x < w; ++x) {
                    const int bit = kBits - 1 - x * kBits / w;
                    out[x] = (n >> bit) & 1 ? 235 : 16;
                }
            } else {
                for (int x = 0; x < w; ++x) out[x] = uint8_t(40 + (x + row + 6 * n) % 160);
            }
        }
        std::fwrite(y.data(), 1, y.size(), p);
        std::fwrite(c.data(), 1, c.size(), p);
        std::fwrite(c.data(), 1, c.size(), p);
    }
    if (::pclose(p) != 0) std::exit(1);
    fs::rename(tmp, path);
}

void MakeTestClip(const std::string& path) {
    if (fs::exists(path)) return;
    std::printf("making %s (1920x1080 H.264, 20 s)\n", path.c_str());
    std::fflush(stdout);
    const std::string tmp = path + ".part.mp4";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=20 -c:v libx264 "
                            "-preset veryfast -g 250 -bf 2 -pix_fmt yuv420p '" + tmp + "'";
    if (std::system(cmd.c_str()) != 0) std::exit(1);
    fs::rename(tmp, path);
}

OwnPtr<TFFmpegVideoSource> OpenSource(const std::string& bytes) {
    auto source = MakeOwn<TFFmpegVideoSource>();
    if (!source->Open(MakeOwn<TStringStream>(bytes), ".mp4")) {
        std::fprintf(stderr, "bench_video: the clip does not open: %s\n", source->Failure().c_str());
        std::exit(1);
    }
    return source;
}

// A frame object keeping the planes in memory (what a drawer's YUV frame does before upload).
class TMemoryYUV : public TYUVImage {
public:
    TMemoryYUV(int32_t w, int32_t h) : TYUVImage(w, h) {
        m_planes[0].resize(size_t(w) * size_t(h));
        m_planes[1].resize(size_t(ChromaWidth()) * size_t(ChromaHeight()));
        m_planes[2].resize(m_planes[1].size());
    }
    bool LockPlanes(TYUVPlanes& p) override {
        for (int i = 0; i < 3; ++i) {
            p.rows[i] = m_planes[i].data();
            p.strides[i] = i == 0 ? Width() : ChromaWidth();
        }
        return true;
    }
    void UnlockPlanes() override {}
    void Commit() override {}
    bool Lost() const override { return false; }

private:
    std::vector<uint8_t> m_planes[3];
};

// ---- decode and seek against ffmpeg --------------------------------------------------------------

// Every frame of the clip in order through the extractor, two frame objects of the given kind.
double DecodeThroughExtractor(const std::string& bytes, bool pictures, int32_t& frames) {
    auto source = OpenSource(bytes);
    const TFrameSourceInfo info = source->Info();
    frames = info.frameCount;
    auto x = MakeRef<TVixVideoExtractor>(OwnPtr<TFrameSource>(source.release()), u"bench");
    if (!x->StartWorker()) std::exit(1);
    for (int i = 0; i < 2; ++i) {
        OwnPtr<TVideoFrame> f;
        if (pictures)
            f = MakeOwn<TPictureVideoFrame>(info.width, info.height);
        else
            f = MakeOwn<TYUVVideoFrame>(MakeOwn<TMemoryYUV>(info.width, info.height));
        x->Give(TFrameSlot{std::move(f), -1});
    }
    const auto a = Clock::now();
    int32_t taken = 0;
    for (int32_t n = 0; n < frames; ++n) {
        const double ms = (double(n) + 0.25) * 1000.0 / info.frameRate;
        if (!x->Request(ms, 5000)) break;
        auto t = x->Take(info.frameRate, ms);
        if (!t) break;
        if (t->exact) ++taken;
        x->Give(std::move(t->slot));
    }
    const double s = Seconds(a, Clock::now());
    if (taken != frames) std::printf("  (only %d of %d frames were exact)\n", taken, frames);
    return s;
}

void DecodeFigure(const std::string& clip) {
    const std::string bytes = ReadFile(clip);
    const double ff = TimeCommand("ffmpeg -v error -threads 2 -i '" + clip + "' -f null -", 3);
    double planes = INFINITY, pictures = INFINITY;
    int32_t frames = 0;
    for (int i = 0; i < 3; ++i) {
        planes = std::min(planes, DecodeThroughExtractor(bytes, false, frames));
        pictures = std::min(pictures, DecodeThroughExtractor(bytes, true, frames));
    }
    std::printf("decode: %d frames 1920x1080 H.264; ffmpeg -threads 2 -f null: %.2f s; extractor into "
                "planes: %.2f s (%.2fx); into 32-bit pictures: %.2f s (%.2fx)\n",
                frames, ff, planes, planes / ff, pictures, pictures / ff);
}

void SeekFigure(const std::string& clip) {
    const std::string bytes = ReadFile(clip);
    auto probe = OpenSource(bytes);
    const int32_t count = probe->Info().frameCount;
    const double rate = probe->Info().frameRate;
    probe = nullptr;
    std::mt19937 random(25);
    std::vector<double> ratios, ours, theirs, goOnly;
    for (int i = 0; i < 12; ++i) {
        const int32_t n = int32_t(random() % uint32_t(count));
        // The time of frame n's middle: -ss lands on frame n.
        char t[32];
        std::snprintf(t, sizeof t, "%.4f", (double(n) + 0.5) / rate);
        const double ff = TimeCommand("ffmpeg -v error -threads 2 -ss " + std::string(t) + " -i '" + clip +
                                      "' -frames:v 1 -f null -", 1);
        const auto a = Clock::now();
        auto source = OpenSource(bytes);
        const auto b = Clock::now();
        if (!source->GoToFrame(n) || source->CurrentFrame() != n)
            std::printf("  seek to %d landed on %d\n", n, source->CurrentFrame());
        const auto c = Clock::now();
        ours.push_back(Seconds(a, c));
        goOnly.push_back(Seconds(b, c));
        theirs.push_back(ff);
        ratios.push_back(Seconds(a, c) / ff);
    }
    std::printf("seek: 12 random frames of %d; ffmpeg -ss median %.1f ms; open + go to frame median "
                "%.1f ms (go alone %.1f ms); ratio median %.2fx, worst %.2fx\n",
                count, Percentile(theirs, 0.5) * 1000, Percentile(ours, 0.5) * 1000,
                Percentile(goOnly, 0.5) * 1000, Percentile(ratios, 0.5), Percentile(ratios, 1.0));
}

// ---- the per-frame work of a video object ----------------------------------------------------------

void ObjectFigure(const std::string& clip) {
    auto w = MakeRef<TExtractorWrapper>(u"bench", false);
    if (!w->Open(OwnPtr<TFrameSource>(OpenSource(ReadFile(clip)).release()))) std::exit(1);
    w->EnsureFrames([](int32_t fw, int32_t fh) -> OwnPtr<TVideoFrame> {
        return MakeOwn<TPictureVideoFrame>(fw, fh);
    });
    std::vector<double> costs;
    int exact = 0;
    const auto start = Clock::now();
    for (int i = 0; i < 60 * 20; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / 60));
        const double ms = Seconds(start, Clock::now()) * 1000.0;
        const auto a = Clock::now();
        const int32_t want = w->Extractor()->FrameAt(ms);
        TVideoFrame* f = w->TakeFrame(60, ms, 200);
        if (f && w->HeldIndex() == want) ++exact;
        w->ReleaseFrame();
        costs.push_back(Seconds(a, Clock::now()) * 1000.0);
    }
    double sum = 0;
    for (double c : costs) sum += c;
    std::printf("object: %zu draws at 60/s over 20 s of the 1280x720 clip; per draw mean %.3f ms, p99 "
                "%.3f ms, max %.3f ms; exact frame in %.1f %% of draws\n",
                costs.size(), sum / double(costs.size()), Percentile(costs, 0.99), Percentile(costs, 1.0),
                100.0 * exact / double(costs.size()));
}

// ---- real-time play through the engine -----------------------------------------------------------

class TQuietApplication : public TPostingEventList {
public:
    void Post(int32_t, PayloadPtr) override {}
    bool Send(int32_t, TCommonObject*) override { return true; }
};

struct TDrawRecord {
    double clock;  // the engine's show time when the frame was drawn (ms)
    int32_t shown; // the frame number read from the picture, -1 when unreadable
};

// Draws into memory, reads the frame number from the drawn picture and notes the show clock.
class TCheckingController : public TDrawController {
public:
    TCheckingController(TAffinnDrawer& drawer, TPixelSize size, std::atomic<TVixEngine*>& engine,
                        std::vector<TDrawRecord>& records, std::mutex& lock)
        : m_drawer(drawer), m_size(size), m_engine(engine), m_records(records), m_lock(lock) {}
    uint32_t Status() override { return kDrawReady | kDrawActive; }
    TPixelSize ClientSize() override { return m_size; }
    void Draw(TRootItem& root) override {
        m_drawer.DrawItem(root);
        TVixEngine* e = m_engine.load();
        const double clock = e ? e->CurrentTime() : 0;
        OwnPtr<TBitmap> shot = m_drawer.Snapshot();
        int32_t n = -1;
        if (shot && shot->Width() == m_size.width) {
            n = 0;
            std::vector<uint32_t> row(size_t(m_size.width));
            shot->GetPixels32(row.data(), row.size(), 0, m_size.width, BandHeight(m_size.height) / 2, 0);
            for (int b = 0; b < kBits; ++b) {
                const int x = (2 * b + 1) * m_size.width / (2 * kBits);
                n = n * 2 + (((row[size_t(x)] >> 8) & 0xFF) > 128 ? 1 : 0);  // green
            }
        }
        std::lock_guard guard(m_lock);
        m_records.push_back({clock, n});
    }

private:
    TAffinnDrawer& m_drawer;
    TPixelSize m_size;
    std::atomic<TVixEngine*>& m_engine;
    std::vector<TDrawRecord>& m_records;
    std::mutex& m_lock;
};

void PlayFigure(const char* tag, const std::string& clip, int w, int h, int seconds) {
    auto source = MakeRef<TMemoryFileSource>();
    source->entries[u"clip.mp4"] = ReadFile(clip);
    const int length = seconds * 1000 + 1000;
    const std::string text =
        "[Main]\nopt_slidescount=1\nopt_synchpos1=" + std::to_string(length) +
        "\nopt_manualshow=0\nopt_repeat=stop\nopt_scr_full=0\nopt_scr_width=" + std::to_string(w) +
        "\nopt_scr_height=" + std::to_string(h) + "\n[Slide1]\nobject v:video\nFileName=clip.mp4\nSize=" +
        std::to_string(w) + "," + std::to_string(h) + "\nDuration=" + std::to_string(length) + "\nAntialiasedBorder=0\nend\n";
    auto ini = MakeOwn<TIniFile>();
    if (!ini->LoadFromMemory(text)) std::exit(1);

    std::atomic<TVixEngine*> current{nullptr};
    std::vector<TDrawRecord> records;
    std::mutex lock;
    TQuietApplication app;
    TEngineSetup setup;
    const TPixelSize size{w, h};
    setup.allocator = [&](TAllocation& a) {
        auto drawer = MakeOwn<TAffinnDrawer>();
        AttachToMemory(*drawer, w, h);
        drawer->captureMode = true;
        a.drawController = MakeOwn<TCheckingController>(*drawer, size, current, records, lock);
        a.drawer = std::move(drawer);
        return true;
    };
    setup.display = [size] { return size; };
    setup.requestedSize = size;
    auto engine = MakeOwn<TVixEngine>(app, std::move(setup));
    current = engine.get();
    engine->OpenShow(MakeOwn<TFileAccessor>(source.get()), OwnPtr<TIniStorage>(ini.release()), 0);
    engine->RequestPause(false);
    if (!engine->Start()) std::exit(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(length));
    engine->Stop();
    current = nullptr;
    engine = nullptr;

    // From the first second on (the first frames wait for the slide and the decoder to start).
    const double rate = 25;
    std::vector<double> diffs;
    std::set<int32_t> shown;
    int unreadable = 0, behind = 0;
    double last = 0;
    for (const TDrawRecord& r : records) {
        last = std::max(last, r.clock);
        if (r.clock < 1000 || r.clock > seconds * 1000.0) continue;
        if (r.shown < 0 || r.shown > seconds * 25 + 25) {
            ++unreadable;
            continue;
        }
        const double d = double(r.shown) * 1000.0 / rate - r.clock;
        diffs.push_back(std::fabs(d));
        if (d < -1000.0 / rate) ++behind;
        shown.insert(r.shown);
    }
    int missed = 0, due = 0;
    for (int32_t n = int32_t(1 * rate) + 1; n < int32_t(std::min(last, seconds * 1000.0) * rate / 1000) - 1; ++n) {
        ++due;
        if (!shown.count(n)) ++missed;
    }
    std::printf("%s: %dx%d played %d s in real time, %zu draws (%d unreadable); |shown - clock| median "
                "%.1f ms, p95 %.1f ms, max %.1f ms; frames never shown %d of %d (%.2f %%); draws more "
                "than a frame behind %d (%.2f %%)\n",
                tag, w, h, seconds, records.size(), unreadable, Percentile(diffs, 0.5), Percentile(diffs, 0.95),
                Percentile(diffs, 1.0), missed, due, due ? 100.0 * missed / due : 0.0, behind,
                diffs.empty() ? 0.0 : 100.0 * behind / double(diffs.size()));
}

}  // namespace

int main(int argc, char** argv) {
    std::string work = (fs::temp_directory_path() / "vix-video-bench").string();
    std::string only = "av,full,decode,seek,object";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::printf("usage: bench_video [--work DIR] [--only av,full,decode,seek,object]\n");
            return a == "--help" ? 0 : 2;
        }
    }
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "bench_video: ffmpeg is missing\n");
        return 1;
    }
    fs::create_directories(work);
    auto wants = [&](const char* what) { return ("," + only + ",").find("," + std::string(what) + ",") != std::string::npos; };
    const std::string hd720 = work + "/numbered720.mp4", hd1080 = work + "/numbered1080.mp4",
                      test1080 = work + "/testsrc1080.mp4";
    if (wants("av") || wants("object")) MakeNumberedClip(hd720, 1280, 720, 25 * 62);
    if (wants("full")) MakeNumberedClip(hd1080, 1920, 1080, 25 * 22);
    if (wants("decode") || wants("seek")) MakeTestClip(test1080);
    std::fflush(stdout);
    if (wants("decode")) DecodeFigure(test1080);
    if (wants("seek")) SeekFigure(test1080);
    if (wants("object")) ObjectFigure(hd720);
    if (wants("av")) PlayFigure("av", hd720, 1280, 720, 60);
    if (wants("full")) PlayFigure("full", hd1080, 1920, 1080, 20);
    return 0;
}
