// vixfx: draws a transition between two pictures with the software drawer, or with the OpenGL
// drawer on a surfaceless context (--gl; classes 1-17, of which the software drawer shows 16 and
// 17, flip and swap, as cross-fades).
//
//   vixfx FROM TO --class C --type T [--size WxH] [--zoom] [--at p1,p2,...] [--gl] -o DIR
//       one PNG per progress value (DIR/fx_<index>.png)
//   vixfx FROM TO ... --compare
//       draws every frame with both drawers and prints per frame the largest channel
//       difference and the share of pixels within 2; exits 1 when a frame has less than 99.5 %
//   vixfx FROM TO --class C --type T [--size WxH] [--zoom] --bench N [--scalar]
//       draws N frames of the running transition and prints the median milliseconds per frame
//       and, from the same run, the median milliseconds of one frame-sized memcpy
//   vixfx FROM TO [--size WxH] [--zoom] [--class C --type T] --bench N --gl
//       the OpenGL drawer, the software drawer and one full-frame blended bilinear quad drawn
//       with OpenGL, N frames each in one run, medians in milliseconds; with --class the
//       drawers time frames of the running transition, else the still first slide
// --max-texture N caps the OpenGL drawer's texture side (pictures beyond it are tiled).
#include <algorithm>
#include <cstdlib>
#include <memory>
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
#include "render/gl/gl_drawer.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "render/soft/transition_rig.h"

using namespace vix;

namespace {

// A width or height of 0 means the size of the FROM picture; bench 0 means no timing run. An empty
// `at` list is filled with defaults by Parse.
struct Options {
    std::string from, to, outDir;
    int cls = 2, type = 1;
    int width = 0, height = 0;
    bool zoom = false;
    bool scalar = false;
    bool still = false;
    bool gl = false;
    bool classGiven = false;
    bool compare = false;
    int maxTexture = 0;
    int bench = 0;
    std::vector<double> at;
};

// --help prints this text to stdout, and every usage error prints it to stderr after the reason.
constexpr const char* kUsage =
    "usage: vixfx FROM TO --class C --type T [--size WxH] [--zoom] [--at p1,p2,...] -o DIR\n"
    "       vixfx FROM TO --class C --type T [--size WxH] [--zoom] [--still] [--scalar] "
    "--bench N\n"
    "       vixfx FROM TO [options] --compare\n"
    "       vixfx FROM TO [--size WxH] [--zoom] [--class C --type T] --bench N --gl\n"
    "Draws a transition between two pictures with the software drawer (--gl: the OpenGL drawer,\n"
    "classes 1-17; the software drawer shows 16 and 17 as cross-fades): PNG frames at the given\n"
    "progress values into DIR, or N frames timed (--bench; with --gl and --class the running\n"
    "transition, else the still first slide). --compare draws with both and prints per frame the largest channel difference\n"
    "and the share of pixels within 2 (exit 1 below 99.5 %). --max-texture N caps OpenGL\n"
    "textures at N texels a side.\n";

// Exits with 2 and never returns, so callers such as ToInt need no return value after calling it.
[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "vixfx: %s\n%s", why, kUsage);
    std::exit(2);
}

// The whole string must be a number: "12px" stops at used == 2 and is rejected. A value that is
// not a number or is outside int range is rejected too, because stoi throws.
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

// Options may come in any order. Any other argument that starts with '-' is an unknown option, and
// everything else counts as a picture; exactly two pictures are required.
Options Parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the value and moves i past it, so the loop does not read the
        // value again as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--class") {
            o.cls = ToInt(value(), "--class");
            o.classGiven = true;
        } else if (a == "--type") {
            o.type = ToInt(value(), "--type");
        } else if (a == "--size") {
            // "640x480" splits at the first 'x' into 640 and 480; each side must be between 1 and
            // 16384.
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
        } else if (a == "--gl") {
            o.gl = true;
        } else if (a == "--compare") {
            o.compare = true;
        } else if (a == "--max-texture") {
            o.maxTexture = ToInt(value(), "--max-texture");
            if (o.maxTexture < 3) Usage("--max-texture wants at least 3");
        } else if (a == "--at") {
            // Splits at commas: "0,0.5" gives 0 and 0.5. Because the loop runs while start <=
            // size, a trailing comma leaves an empty last part, which stod rejects.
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
    // Without any of these three outputs the run would draw frames and discard them.
    if (!o.bench && !o.compare && o.outDir.empty()) Usage("-o DIR, --compare or --bench N is needed");
    // With no --at, five frames are drawn, at 0, 0.25, 0.5, 0.75 and 1.
    if (o.at.empty()) o.at = {0, 0.25, 0.5, 0.75, 1};
    return o;
}

// Takes a copy so sorting does not reorder the caller's data. For an even count the upper middle
// is taken, e.g. {1,2,3,4} gives 3; an empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

using Frame = std::vector<uint32_t>;

// Row pointers point into px without copying it, so px must hold w*h pixels and stay alive while
// the bitmap view is written out as a PNG.
void WritePixels(const Frame& px, int w, int h, const std::string& path) {
    std::vector<uint8_t*> rows;
    for (int y = 0; y < h; ++y)
        rows.push_back(reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(px.data() + size_t(y) * size_t(w))));
    TSysBitmap view(w, h, rows, FormatA8R8G8B8());
    WritePngRgba(view, path);
}

Frame FromBuffer(const TFrameBuffer& f) { return Frame(f.pixels.begin(), f.pixels.end()); }

// The software rig's counterpart for the OpenGL drawer: the same two slides and filter, frames
// read back from its back buffer.
class TGLRig {
public:
    // Creates the drawer on a surfaceless context, allowing a software renderer; it throws with
    // the creation failure's reason, then switches to capture mode and attaches a memory target of
    // the frame size.
    TGLRig(int width, int height, int maxTexture) : m_w(width), m_h(height) {
        TGLDrawer::Options options;
        options.allowSoftwareRenderer = true;
        options.maxTexture = maxTexture;
        std::string reason;
        drawer = CreateSurfacelessGLDrawer(options, reason);
        if (!drawer) throw Exception("no OpenGL drawer: " + reason);
        drawer->captureMode = true;
        AttachToMemory(*drawer, width, height);
    }
    // Copies class, type, duration and params from the software filter, but not the position,
    // which Draw sets. Both item lists end in nullptr, and the still slide is drawn once straight
    // away.
    void Begin(TDrawItem& outgoing, TDrawItem& incoming, const TVixFilter& like) {
        filter.effectClass = like.effectClass;
        filter.effectType = like.effectType;
        filter.duration = like.duration;
        filter.params = like.params;
        m_transition.items = {&outgoing, &incoming, nullptr};
        m_transition.transition = &filter;
        m_still.items = {&outgoing, nullptr};
        drawer->DrawItem(m_still);
    }
    // Draws the frame at progress (the picture drawn; Read fetches it).
    void Draw(double progress) {
        // Turns progress into a position: 0.5 of a 2000 duration gives 1000. Marking the root as
        // changed makes the drawer draw it again.
        filter.position = progress * filter.duration;
        m_transition.changed = true;
        drawer->DrawItem(m_transition);
    }
    // Wraps the item in a temporary root with a one-item list that ends in nullptr.
    void DrawItem(TDrawItem& item) {
        TRootItem root;
        root.items = {&item, nullptr};
        drawer->DrawItem(root);
    }
    // Copies the snapshot row by row into a packed frame, with row y at byte offset y*w*4, so rows
    // line up with the software frames that Compare reads.
    Frame Read() {
        OwnPtr<TBitmap> snap = drawer->Snapshot();
        if (!snap) throw Exception("the OpenGL frame could not be read");
        Frame px(size_t(m_w) * size_t(m_h));
        for (int y = 0; y < m_h; ++y)
            snap->GetPixels(reinterpret_cast<uint8_t*>(px.data()), px.size() * 4, m_w, y, 0,
                            size_t(y) * size_t(m_w) * 4);
        return px;
    }
    std::unique_ptr<TGLDrawer> drawer;
    TVixFilter filter;

private:
    int m_w, m_h;
    TRootItem m_transition, m_still;
};

// One picture stretched over the frame at half opacity, sampled smoothly: the unit the drawers'
// frame times are measured against.
class TBlendedQuad : public TDrawItem {
public:
    TImage* image = nullptr;
    int width = 0, height = 0;
    // Scales the picture to the frame size: an 800-pixel-wide picture on a 1600-pixel frame gives
    // sx = 2.
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.filterMode = 1;
        p.opacity = 50;
        float sx = float(width) / float(image->Params().width);
        float sy = float(height) / float(image->Params().height);
        d.DrawImage(image, {0, 0, 0}, p, {0, sy, 0}, {sx, 0, 0}, {0, 0});
    }
};

// largest is the largest difference found in any channel; within is the share of pixels whose
// every checked channel differs by at most 2.
struct Difference {
    int largest = 0;
    double within = 0;
};

// Only the bytes at shifts 0, 8 and 16 are compared, so the top byte is ignored. Example:
// 0xFF102030 against 0x00112233 differs by 3, 2 and 1, so d = 3 and the pixel does not count as
// good. The count is divided by a's size, and an empty a gives 1.
Difference Compare(const Frame& a, const Frame& b) {
    Difference r;
    size_t good = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int d = 0;
        for (int s = 0; s < 24; s += 8)
            d = std::max(d, std::abs(int(a[i] >> s & 0xFF) - int(b[i] >> s & 0xFF)));
        r.largest = std::max(r.largest, d);
        good += d <= 2;
    }
    r.within = a.empty() ? 1 : double(good) / double(a.size());
    return r;
}

// Times each call frame(i) with the steady clock and returns the median in milliseconds.
template <class F>
double MedianMs(int n, F&& frame) {
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        frame(i);
        auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return Median(times);
}

// Loads both pictures and sets up the software rig, plus the OpenGL rig when --gl or --compare is
// given, then runs one of three modes: the OpenGL benchmark, the software benchmark, or drawing
// frames at the --at values.
int Run(const Options& o) {
    // This comes before anything is drawn, so every software frame uses the scalar path.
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
    // The parameters are fixed, including the random seed, so repeated runs and the two drawers
    // produce the same transition.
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
    std::unique_ptr<TGLRig> gl;
    if (o.gl || o.compare) {
        gl = std::make_unique<TGLRig>(w, h, o.maxTexture);
        // The OpenGL rig copies the filter's settings here, which is why the filter is filled in
        // before this call.
        gl->Begin(a, b, filter);
    }

    if (o.bench && o.gl) {
        // Zoom grows by 0.0004 per frame, so frame 500 is at 1.2. Progress runs from 0.05 towards
        // 0.95, e.g. n = 10 and i = 9 give 0.05 + 0.81 = 0.86; 0.9 * i is a double, so the
        // division is not done in integers.
        auto zoom = [&](int i) { a.zoom = b.zoom = o.zoom ? 1.0 + 0.0004 * i : 1.0; };
        // The running transition, or the still first slide.
        auto progress = [&](int i) { return o.classGiven ? 0.05 + 0.9 * i / o.bench : 0.0; };
        double glMs = MedianMs(o.bench, [&](int i) {
            zoom(i);
            gl->Draw(progress(i));
            // Finish is called inside the timed lambda, so each measured frame includes it.
            gl->drawer->Finish();
        });
        double softMs = MedianMs(o.bench, [&](int i) {
            zoom(i);
            if (o.classGiven)
                rig.At(progress(i));
            else
                rig.Still();
        });
        TBlendedQuad quad;
        quad.image = from.get();
        quad.width = w;
        quad.height = h;
        double quadMs = MedianMs(o.bench, [&](int) {
            gl->DrawItem(quad);
            gl->drawer->Finish();
        });
        const std::string what = o.classGiven ? " class " + std::to_string(o.cls) + " type " +
                                                    std::to_string(o.type)
                                              : std::string();
        // "quads" is the OpenGL frame time divided by the time of one blended quad; it is printed
        // as 0 when the quad time is 0.
        std::printf("size %dx%d%s%s, renderer %s: OpenGL %.3f ms per frame (%.2f quads, %zu bytes "
                    "uploaded), software %.3f ms, one blended bilinear quad %.3f ms\n",
                    w, h, what.c_str(), o.zoom ? " zooming" : "",
                    gl->drawer->RendererName().c_str(), glMs,
                    quadMs > 0 ? glMs / quadMs : 0.0, gl->drawer->Textures().UploadedBytes(),
                    softMs, quadMs);
        return 0;
    }
    if (o.bench) {
        // The frame and the memcpy of a frame-sized buffer are timed in the same iteration, so the
        // printed ratio compares the two under the same conditions.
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
    // rc becomes 1 as soon as any compared frame has less than 99.5 % of its pixels within 2, but
    // the remaining frames are still drawn and written.
    int rc = 0;
    for (size_t i = 0; i < o.at.size(); ++i) {
        double p = o.at[i];
        // Here zoom follows progress: at p = 1 both slides are at 1.05.
        if (o.zoom) a.zoom = b.zoom = 1.0 + 0.05 * p;
        Frame frame;
        // The software frame is drawn only when comparing or when --gl is off. With --gl, the
        // OpenGL frame is swapped in after the comparison, so that is the one written.
        if (o.compare || !o.gl) frame = FromBuffer(rig.At(p));
        if (gl) {
            gl->Draw(p);
            Frame other = gl->Read();
            if (o.compare) {
                Difference d = Compare(frame, other);
                std::printf("frame %zu at %.3f: largest difference %d, within 2: %.2f %%\n", i, p,
                            d.largest, d.within * 100);
                if (d.within < 0.995) rc = 1;
            }
            if (o.gl) frame.swap(other);
        }
        if (o.outDir.empty()) continue;
        char name[32];
        // Indexes are padded to three digits, e.g. fx_007.png, so the files sort in frame order.
        std::snprintf(name, sizeof name, "/fx_%03zu.png", i);
        WritePixels(frame, w, h, o.outDir + name);
    }
    return rc;
}

}  // namespace

// Parse runs outside the try because its errors already exit with 2 through Usage; errors thrown
// by Run print their message and exit with 1.
int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vixfx: %s\n", e.what());
        return 1;
    }
}
