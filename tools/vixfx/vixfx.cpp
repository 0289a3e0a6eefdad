// vixfx: draws a transition between two pictures with the software drawer.
//
//   vixfx FROM TO --class C --type T [--size WxH] [--zoom] [--at p1,p2,...] -o DIR
//       one PNG per progress value (DIR/fx_<index>.png)
//   vixfx FROM TO --class C --type T [--size WxH] [--zoom] --bench N [--scalar]
//       draws N frames of the running transition and prints the median milliseconds per frame
//       and, from the same run, the median milliseconds of one frame-sized memcpy
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/image_export.h"
#include "imaging/image_store.h"
#include "imaging/pixel_format.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "render/soft/transition_rig.h"

using namespace vix;

namespace {

struct Options {
    std::string from, to, outDir;
    int cls = 2, type = 1;
    int width = 0, height = 0;
    bool zoom = false;
    bool scalar = false;
    bool still = false;
    int bench = 0;
    std::vector<double> at;
};

constexpr const char* kUsage =
    "usage: vixfx FROM TO --class C --type T [--size WxH] [--zoom] [--at p1,p2,...] -o DIR\n"
    "       vixfx FROM TO --class C --type T [--size WxH] [--zoom] [--still] [--scalar] "
    "--bench N\n"
    "Draws a transition between two pictures with the software drawer: PNG frames at the given\n"
    "progress values into DIR, or N frames timed (--bench).\n";

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "vixfx: %s\n%s", why, kUsage);
    std::exit(2);
}

int ToInt(const std::string& s, const char* what) {
    try {
        size_t used = 0;
        int v = std::stoi(s, &used);
        if (used != s.size()) throw std::invalid_argument(s);
        return v;
    } catch (const std::exception&) {
        Usage((std::string("bad number for ") + what + ": " + s).c_str());
    }
}

Options Parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--class") {
            o.cls = ToInt(value(), "--class");
        } else if (a == "--type") {
            o.type = ToInt(value(), "--type");
        } else if (a == "--size") {
            std::string v = value();
            size_t x = v.find('x');
            if (x == std::string::npos) Usage("--size wants WxH");
            o.width = ToInt(v.substr(0, x), "--size");
            o.height = ToInt(v.substr(x + 1), "--size");
            if (o.width < 1 || o.height < 1 || o.width > 16384 || o.height > 16384)
                Usage("--size out of range");
        } else if (a == "--zoom") {
            o.zoom = true;
        } else if (a == "--still") {
            o.still = true;
        } else if (a == "--scalar") {
            o.scalar = true;
        } else if (a == "--at") {
            std::string v = value();
            size_t start = 0;
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                std::string part = v.substr(start, comma == std::string::npos ? std::string::npos
                                                                               : comma - start);
                try {
                    o.at.push_back(std::stod(part));
                } catch (const std::exception&) {
                    Usage(("bad progress value: " + part).c_str());
                }
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (a == "-o") {
            o.outDir = value();
        } else if (a == "--bench") {
            o.bench = ToInt(value(), "--bench");
            if (o.bench < 1) Usage("--bench wants a positive count");
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (!a.empty() && a[0] == '-') {
            Usage(("unknown option " + a).c_str());
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) Usage("FROM and TO pictures are needed");
    o.from = positional[0];
    o.to = positional[1];
    if (!o.bench && o.outDir.empty()) Usage("-o DIR or --bench N is needed");
    if (o.at.empty()) o.at = {0, 0.25, 0.5, 0.75, 1};
    return o;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void WriteFrame(const TFrameBuffer& frame, const std::string& path) {
    std::vector<uint8_t*> rows;
    for (int y = 0; y < frame.height; ++y)
        rows.push_back(reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(frame.Row(y))));
    TSysBitmap view(frame.width, frame.height, rows, FormatA8R8G8B8());
    WritePngRgba(view, path);
}

int Run(const Options& o) {
    if (o.scalar) SetSimdLevel(TSimdLevel::Scalar);
    OwnPtr<TImage> from = LoadImageFile(o.from);
    if (!from) throw Exception(o.from + ": not a picture this program can decode");
    OwnPtr<TImage> to = LoadImageFile(o.to);
    if (!to) throw Exception(o.to + ": not a picture this program can decode");
    int w = o.width ? o.width : from->Params().width;
    int h = o.height ? o.height : from->Params().height;

    TTransitionRig rig(w, h);
    TCoverPictureItem a, b;
    a.Cover(from.get(), w, h);
    b.Cover(to.get(), w, h);
    TVixFilter& filter = rig.filter;
    filter.effectClass = o.cls;
    filter.effectType = o.type;
    filter.params.smoothLine = 0.05f;
    filter.params.broomOffset = 0.2f;
    filter.params.rollDiameter = 0.1f;
    filter.params.centreX = filter.params.centreY = 50;
    filter.params.mosaicDx = filter.params.mosaicDy = 10;
    filter.params.mosaicScale = 5;
    filter.params.randomSeed = 1;
    rig.Begin(a, b);

    if (o.bench) {
        std::vector<double> frames, copies;
        size_t bytes = size_t(w) * size_t(h) * 4;
        std::vector<uint8_t> src(bytes, 1), dst(bytes);
        for (int i = 0; i < o.bench; ++i) {
            if (o.zoom) a.zoom = b.zoom = 1.0 + 0.0004 * i;
            double progress = 0.05 + 0.9 * i / o.bench;
            auto t0 = std::chrono::steady_clock::now();
            if (o.still)
                rig.Still();
            else
                rig.At(progress);
            auto t1 = std::chrono::steady_clock::now();
            std::memcpy(dst.data(), src.data(), bytes);
            auto t2 = std::chrono::steady_clock::now();
            src[size_t(i) % bytes] ^= dst[bytes - 1];  // keeps the copy from being elided
            frames.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            copies.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
        double f = Median(frames), c = Median(copies);
        std::printf("size %dx%d class %d type %d%s%s, %s: median %.3f ms per frame, memcpy %.3f ms "
                    "(%.1fx)\n",
                    w, h, o.cls, o.type, o.zoom ? " zooming" : "", o.still ? " still" : "",
                    SimdLevelName(ActiveSimdLevel()), f, c, c > 0 ? f / c : 0.0);
        return 0;
    }
    for (size_t i = 0; i < o.at.size(); ++i) {
        double p = o.at[i];
        if (o.zoom) a.zoom = b.zoom = 1.0 + 0.05 * p;
        const TFrameBuffer& frame = rig.At(p);
        char name[32];
        std::snprintf(name, sizeof name, "/fx_%03zu.png", i);
        WriteFrame(frame, o.outDir + name);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vixfx: %s\n", e.what());
        return 1;
    }
}
