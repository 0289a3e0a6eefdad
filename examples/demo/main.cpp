// vixdemo_make OUTDIR: writes the demo show as a bare project into OUTDIR: "Project.vix" and
// the pictures and sounds it names, all computed here. The same program gives the same bytes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "nav_skin.h"
#include "pictures.h"
#include "project.h"
#include "sound.h"

namespace fs = std::filesystem;

namespace {

// The size every slide picture is painted at; the caption position in Generate is worked out from
// kHeight.
constexpr int kWidth = 2400, kHeight = 1600;
// Each piece is generated this long and also handed to the plan in milliseconds, so both agree: 32
// s becomes 32000 ms.
constexpr double kPieceSeconds = 32, kCrossSeconds = 4, kChimeSeconds = 1.5;

// One slide picture: where it is written, the painter called on a fresh canvas, and the caption
// drawn over the painting afterwards.
struct TPicture {
    const char* file;  // below the project folder
    void (*paint)(demo::TCanvas&);
    const char* caption;
};

// The order here is the slide order; Plan pairs entry i with moves[i], so both arrays have to keep
// the same length.
const TPicture kPictures[] = {
    {"Pictures/sunset.jpg", demo::PaintSunset, "VIXPLAY"},
    {"Pictures/plasma.jpg", demo::PaintPlasma, "PLASMA"},
    {"Pictures/mandelbrot.jpg", demo::PaintMandelbrot, "MANDELBROT SET"},
    {"Pictures/tiles.jpg", demo::PaintTiles, "TRUCHET TILES"},
    {"Pictures/chart.jpg", demo::PaintChart, "SHARPNESS CHART"},
    {"Pictures/rings.jpg", demo::PaintRings, "INTERFERENCE"},
    {"Pictures/julia.jpg", demo::PaintJulia, "JULIA SET"},
    {"Pictures/waves.jpg", demo::PaintWaves, "WAVES"},
    {"Pictures/aurora.jpg", demo::PaintAurora, "AURORA"},
    {"Pictures/night.jpg", demo::PaintNight, "THE END - THANKS FOR WATCHING"},
};

// The project names files the Windows way, as the authoring tool does.
std::string ProjectName(const std::string& file) {
    // Only the separator changes: "Pictures/sunset.jpg" becomes "Pictures\sunset.jpg".
    std::string s = file;
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// Built from constants alone; it reads none of the written files, and its paths have to name, in
// Windows form, the files Generate writes.
demo::TProjectPlan Plan() {
    demo::TProjectPlan p;
    p.emblem = "Pictures\\emblem.kygfx";
    p.mask = "Pictures\\disc.bmp";
    p.chime = "Sounds\\chime.wav";
    p.music1 = "Sounds\\piece1.ogg";
    p.music2 = "Sounds\\piece2.ogg";
    p.music1Ms = int(kPieceSeconds * 1000);
    p.music2Ms = int(kPieceSeconds * 1000);
    p.crossMs = int(kCrossSeconds * 1000);
    p.chimeMs = int(kChimeSeconds * 1000);
    // Ten families of transition, one per slide; each picture moves its own way.
    struct TMove {
        int cls;
        char type;
        double s0, s1, x0, y0, x1, y1, a0, a1;
    };
    // Indexed by picture position, ten entries for ten pictures; a shorter array would be read
    // past its end.
    const TMove moves[] = {
        {16, '1', 100, 118, 0, 0, -6, 4, 0, 0},      // fade
        {4, '1', 125, 100, 8, -6, -8, 6, -4, 4},     // circle
        {12, '1', 100, 160, 0, 0, 20, 4, 0, 0},      // push
        {6, '1', 110, 130, -10, 0, 10, 0, 6, -6},    // rectangle
        {9, '1', 140, 100, -20, -10, 0, 0, 0, 0},    // line
        {13, '1', 105, 120, 6, 4, -6, -4, 0, 0},     // slide in
        {14, '1', 100, 135, 0, 8, 0, -8, -8, 8},     // roll
        {11, '1', 115, 115, -14, 0, 14, 0, 0, 0},    // broom
        {1, '1', 130, 105, 0, -10, 0, 10, 10, 0},    // mosaic
        {3, '1', 100, 112, 0, 0, 0, -6, 0, 0},       // arrow
    };
    for (size_t i = 0; i < std::size(kPictures); ++i) {
        const TMove& m = moves[i];
        demo::TSlidePlan s{ProjectName(kPictures[i].file), m.cls, m.type, m.s0, m.s1, m.x0, m.y0,
                           m.x1, m.y1, m.a0, m.a1};
        // The chime goes on the first slide only, the emblem on the third and eighth, the view
        // port on the sixth.
        s.chime = i == 0;
        s.emblem = i == 2 || i == 7;
        s.viewPort = i == 5;
        p.slides.push_back(s);
    }
    return p;
}

void Generate(const fs::path& out) {
    // Both folders exist before any job starts, since the jobs write into them concurrently and
    // create no directories.
    fs::create_directories(out / "Pictures");
    fs::create_directories(out / "Sounds");
    // Each file is made on its own: the work is spread over the cores, the bytes do not depend
    // on the order.
    std::vector<std::function<void()>> jobs;
    // Each job holds references to out and to an element of kPictures; every job runs and is
    // joined before Generate returns.
    for (const TPicture& pic : kPictures)
        jobs.push_back([&out, &pic] {
            demo::TCanvas c(kWidth, kHeight);
            pic.paint(c);
            // Above the band a wide window crops away.
            const int scale = 14;
            // With kHeight 1600 the caption's top is row 1088 and, seven rows of 14 pixels, it
            // ends at 1186; x 420 is a fixed left margin.
            demo::DrawCaption(c, 420, kHeight * 17 / 25, scale, pic.caption);
            demo::WriteJpeg(c, (out / pic.file).string(), 90);
        });
    // One job for all the small files, made one after another inside it.
    jobs.push_back([&out] {
        demo::TCanvas disc(512, 512);
        demo::PaintDisc(disc);
        demo::WriteBmp(disc, (out / "Pictures/disc.bmp").string());
        demo::TCanvas emblem(800, 800);
        demo::PaintEmblem(emblem);
        // The 540-pixel width from CaptionWidth is halved around 400, giving x = 130; 105 is half
        // the 210-pixel glyph height.
        demo::DrawCaption(emblem, 400 - demo::CaptionWidth("VIX", 30) / 2, 400 - 105, 30, "VIX");
        demo::WriteKygf(emblem, (out / "Pictures/emblem.kygfx").string(), "emblem.bmp");
        demo::WriteNavSkin(out.string());
        demo::WriteBytes((out / "Sounds/chime.wav").string(),
                         demo::EncodeMsAdpcmWav(demo::MakeChime(kChimeSeconds, 22050)));
    });
    // Pushed last, after the ten pictures and the small-file job; the rotation below moves them to
    // indices 0 and 1, so workers take them first.
    for (int piece = 0; piece < 2; ++piece)
        jobs.push_back([&out, piece] {
            demo::WriteBytes((out / ("Sounds/piece" + std::to_string(piece + 1) + ".ogg")).string(),
                             demo::EncodeVorbis(demo::MakePiece(piece, kPieceSeconds), 0.3f));
        });
    // The music first: the longest jobs start early.
    std::rotate(jobs.begin(), jobs.end() - 2, jobs.end());

    // Each increment hands out a distinct index, so every job runs exactly once, whichever thread
    // takes it.
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::string failure;
    auto worker = [&] {
        // i is assigned in the condition before any use; a thread stops once the index passes the
        // end.
        for (size_t i; (i = next++) < jobs.size();) {
            try {
                jobs[i]();
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> g(lock);
                // Only the first message is kept; later failures are dropped and the remaining
                // jobs still run.
                if (failure.empty()) failure = e.what();
            }
        }
    };
    // hardware_concurrency may return 0, which the clamp turns into 1; the count includes the
    // calling thread, so at most seven extra threads start.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < n; ++t) threads.emplace_back(worker);
    // The calling thread takes jobs too instead of idling until the join.
    worker();
    for (std::thread& t : threads) t.join();
    // The project file is written only after every job has finished and none failed.
    if (!failure.empty()) throw std::runtime_error(failure);
    demo::WriteProject(Plan(), (out / "Project.vix").string());
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument is accepted; one starting with '-' is rejected as an option rather than
    // used as a folder.
    if (argc != 2 || std::string(argv[1]).rfind("-", 0) == 0) {
        std::cerr << "usage: vixdemo_make OUTDIR\n"
                     "Writes the demo show (Project.vix, its pictures and sounds) into OUTDIR.\n";
        // Exit codes: 2 for usage, 1 for a failure, 0 on success.
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        Generate(argv[1]);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "vixdemo_make: demo show written to %s in %.1f s\n", argv[1], s);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vixdemo_make: " << e.what() << "\n";
        return 1;
    }
}
