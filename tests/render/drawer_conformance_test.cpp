// What every drawer must do with the same frames. Each drawer joins through a small adapter
// (DrawerUnderTest); the table of frames and their properties is shared. Pixel properties apply
// to drawers that present pixels; the recording drawer is checked on the calls it received.
// The OpenGL drawer runs the same suite from its own test program (label gl).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/image_store.h"
#include "imaging/pixel_format.h"
#include "render/recording_drawer.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "support/pictures.h"
#ifdef VIX_CONFORMANCE_GL
#include "render/gl/gl_drawer.h"
#endif

using namespace vix;

namespace {

// Every case places its parts inside this output; a 32-pixel part at (8, 6) ends at (40, 38),
// leaving grey on all four sides.
constexpr int kW = 72, kH = 44;  // not whole 8×8 cells on purpose
// Colours are 0xAARRGGBB, the format Pixels returns; kGrey's 0x40 channels are the background
// level the blending checks mix against.
constexpr uint32_t kGrey = 0xFF404040u, kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

// ---- the drawers under test -----------------------------------------------------------------

class DrawerUnderTest {
public:
    // Each adapter owns one drawer attached to a kW × kH window; cases read back Pixels, Calls or
    // both, and check only what the drawer offers.
    virtual ~DrawerUnderTest() = default;
    virtual TDeviceDrawer& Drawer() = 0;
    // The window after the last Present (kW × kH, 0xAARRGGBB), or empty for a drawer that
    // shows nothing.
    virtual std::vector<uint32_t> Pixels() = 0;
    // The calls received, for a drawer that records them.
    virtual std::vector<std::string>* Calls() { return nullptr; }
};

// Attached to a TSysDevice window of the output size; it gives no pixels, so only stage, call and
// call-property checks apply to it.
class RecordingUnderTest : public DrawerUnderTest {
public:
    RecordingUnderTest() { m_drawer.AttachWindow(MakeOwn<TSysDevice>(), {0, 0, kW, kH}, false); }
    TDeviceDrawer& Drawer() override { return m_drawer; }
    std::vector<uint32_t> Pixels() override { return {}; }
    // The pointer is to the live list, so clearing it through Calls resets what the drawer has
    // recorded.
    std::vector<std::string>* Calls() override { return &m_drawer.calls; }

private:
    TRecordingDrawer m_drawer;
};

// Draws into a memory window of the output size; Pixels copies that window's pixel buffer into a
// new vector.
class SoftwareUnderTest : public DrawerUnderTest {
public:
    SoftwareUnderTest() { AttachToMemory(m_drawer, kW, kH); }
    TDeviceDrawer& Drawer() override { return m_drawer; }
    std::vector<uint32_t> Pixels() override {
        const auto& p = m_drawer.Window().pixels;
        return {p.begin(), p.end()};
    }

private:
    TAffinnDrawer m_drawer;
};

#ifdef VIX_CONFORMANCE_GL
// The OpenGL drawer on a surfaceless context, even on a software rasteriser; frames are read
// back from its back buffer.
class GLUnderTest : public DrawerUnderTest {
public:
    // Probes by creating a context and dropping it at once; the reason text is discarded, since
    // SetUp only needs a yes or no.
    static bool Available() {
        std::string reason;
        return bool(TEglSurfacelessContext::Create(reason));
    }
    GLUnderTest() {
        std::string reason;
        TGLDrawer::Options options;
        options.allowSoftwareRenderer = true;
        m_drawer = TGLDrawer::Create(TEglSurfacelessContext::Create(reason), options, reason);
        // Construction throws rather than keep a null drawer, so no case ever draws through a
        // missing one.
        if (!m_drawer) throw std::runtime_error("no OpenGL drawer: " + reason);
        m_drawer->captureMode = true;
        AttachToMemory(*m_drawer, kW, kH);
    }
    TDeviceDrawer& Drawer() override { return *m_drawer; }
    std::vector<uint32_t> Pixels() override {
        OwnPtr<TBitmap> frame = m_drawer->Snapshot();
        // Copies the snapshot one row at a time: row y lands at byte offset y × kW × 4 of p, which
        // holds kW × kH four-byte pixels.
        std::vector<uint32_t> p(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            frame->GetPixels(reinterpret_cast<uint8_t*>(p.data()), p.size() * 4, kW, y, 0,
                             size_t(y) * kW * 4);
        return p;
    }

private:
    std::unique_ptr<TGLDrawer> m_drawer;
};
#endif

// One drawer family as a test parameter: make builds a fresh adapter on each call, so a case can
// hold several independent drawers, and name labels the instantiated tests.
struct DrawerKind {
    const char* name;
    std::function<std::unique_ptr<DrawerUnderTest>()> make;
    // False skips the drawer's cases (a device that is not there).
    std::function<bool()> available = [] { return true; };
};
// gtest finds this overload to print the parameter in failure messages, showing the name instead
// of raw bytes.
void PrintTo(const DrawerKind& kind, std::ostream* os) { *os << kind.name; }

// ---- frames ------------------------------------------------------------------------------------

// One thing a slide draws: a picture, a box, or a masked view port.
struct Part {
    // kind picks the branch in TestSlide::Draw: Picture uses image and picture, Box uses box, and
    // Masked uses neither, taking its slides from the owning TestSlide.
    enum Kind { Picture, Box, Masked } kind = Box;
    TImage* image = nullptr;
    TVec2 at;
    // scale multiplies both axis vectors; no case changes it, so part pixels map one to one onto
    // output pixels.
    float scale = 1;
    ImageDrawParams picture;
    TBoxFill box;
};

Part PicturePart(TImage* image, float x, float y, float opacity = 100) {
    Part p;
    p.kind = Part::Picture;
    p.image = image;
    p.at = {x, y};
    p.picture.filterMode = 0;  // nearest: exact pixels
    p.picture.opacity = opacity;
    return p;
}

Part BoxPart(float x, float y, int w, int h, uint32_t c1, uint32_t c2 = 0, uint8_t kind = 8,
             float opacity = 100) {
    Part p;
    p.at = {x, y};
    p.box.width = w;
    p.box.height = h;
    p.box.colour1 = c1;
    // Kind 8 is the solid fill; given no second colour it repeats colour 1, while gradient kinds
    // keep c2 exactly as passed.
    p.box.colour2 = kind == 8 && !c2 ? c1 : c2;
    p.box.fillKind = kind;
    p.box.opacity = opacity;
    return p;
}

struct TestSlide : TDrawItem {
    std::vector<Part> parts;
    std::vector<BoxDrawParams> boxes;  // the drawer's caches, one per part
    TestSlide* maskedContent = nullptr;
    TestSlide* maskItem = nullptr;  // set: the masked part's mask, maskedContent its content

    void Draw(TDeviceDrawer& d) override {
        // Resizing keeps existing entries, so boxes[i] survives from one frame to the next while
        // parts keeps its length.
        boxes.resize(parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            const Part& p = parts[i];
            // The same origin and axes feed both branches; ay comes before ax in both the
            // DrawImage and the DrawBox call.
            TVec3 origin{p.at.x, p.at.y, 0}, ax{p.scale, 0, 0}, ay{0, p.scale, 0};
            if (p.kind == Part::Picture) {
                d.DrawImage(p.image, origin, p.picture, ay, ax, {0, 0});
            } else if (p.kind == Part::Box) {
                // Only the TBoxFill base is overwritten, so whatever else the drawer stored in
                // this BoxDrawParams stays across frames.
                static_cast<TBoxFill&>(boxes[i]) = p.box;
                d.DrawBox(origin, {0, 0}, boxes[i], ay, ax);
            } else {
                MaskedDrawParams m;
                // With no maskItem the content slide is both view port and its own mask; with one,
                // content lists the content slide and masks the mask slide.
                m.viewPort = maskedContent;
                m.masks = {maskedContent};
                if (maskItem) {
                    m.content = {maskedContent};
                    m.masks = {maskItem};
                }
                // The masked cases expect this to be recorded as "DrawMasked 1".
                m.count = 1;
                d.DrawMasked(m);
            }
        }
    }
};

// out is drawn in every case; in appears only in transitions or as masked content, and mask only
// as a mask. progress is a fraction that MakeRoot turns into the filter position.
struct Scene {
    TestSlide out, in, mask;
    TVixFilter filter;
    bool transition = false;
    bool hold = false;
    double progress = 0;
    TRect content;  // empty: the whole output
    bool border = false;
    TColor3 borderColour;
};

using Pixels = std::vector<uint32_t>;
// Row-major: pixel (x, y) is entry y × kW + x, so callers keep x in [0, kW) and y in [0, kH).
uint32_t At(const Pixels& px, int x, int y) {
    return px[size_t(y) * kW + size_t(x)];
}

struct FrameCase {
    std::string name;
    std::function<void(Scene&)> build;
    // Pixel property, for drawers that present pixels.
    std::function<void(const Pixels&)> pixels;
    // Call property, for drawers that record calls.
    std::function<void(const std::vector<std::string>&)> calls;
};

// Four 16×16 opaque quadrants; the colour at picture pixel (x, y).
uint32_t QuadColour(int x, int y) {
    static const uint32_t c[4] = {0xFFC03010u, 0xFF20B040u, 0xFF3050E0u, 0xFFE0E020u};
    // Quadrant index: top-left 0, top-right 1, bottom-left 2, bottom-right 3; (20, 5) gives 0 × 2
    // + 1 = 1.
    return c[(y >= 16) * 2 + (x >= 16)];
}

int Channel(uint32_t c, int i) {
    // Byte i from the bottom: in 0xAARRGGBB, 0 is blue, 1 green, 2 red and 3 alpha; Channel(kGrey,
    // 1) is 0x40.
    return int(c >> (8 * i)) & 0xFF;
}

bool IsGreyLevel(uint32_t c) {
    // Alpha is ignored. Black, white, kGrey and any even mix of them pass, so a tinted pixel shows
    // that something other than the expected slides reached it.
    return Channel(c, 0) == Channel(c, 1) && Channel(c, 1) == Channel(c, 2);
}

// Every pixel outside [x0, x1) × [y0, y1) equals colour.
void ExpectOutside(const Pixels& px, int x0, int y0, int x1, int y1, uint32_t colour) {
    // An empty rectangle such as (0, 0, 0, 0) excludes nothing, making this a whole-frame check.
    // ASSERT in a void helper returns from it at the first wrong pixel, so one bad area reports
    // once.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (x < x0 || x >= x1 || y < y0 || y >= y1) {
                ASSERT_EQ(At(px, x, y), colour) << x << "," << y;
            }
}

class Pictures {
public:
    Pictures() {
        quad = test::MakePicture(32, 32, QuadColour);
        // Fully covered left half, uncovered right half.
        glyph = test::MakePicture(
            16, 16, [](int x, int) { return x < 8 ? 0xFF0000FFu : 0x000000FFu; }, true);
    }
    OwnPtr<TImage> quad, glyph;
};

Part Background() {
    // Fills the whole output with kGrey, so every pixel a part does not touch can be compared
    // against it.
    return BoxPart(0, 0, kW, kH, kGrey);
}

// The start corner of each box fill kind (where colour 1 lies), as fractions of the box.
struct GradientEnds {
    int sx, sy;  // start corner: 0 left/top, 1 right/bottom, -1 any
};
GradientEnds EndsOf(int kind) {
    // Indexed by kinds 0 to 7; the solid kind 8 has no entry, so callers return before reaching
    // it. Kind 2, for example, starts at the bottom-right corner.
    static const GradientEnds ends[8] = {{0, 0},  {1, 0},  {1, 1},  {0, 1},
                                         {-1, 1}, {-1, 0}, {0, -1}, {1, -1}};
    return ends[kind];
}

std::vector<FrameCase> Frames(Pictures& pics) {
    std::vector<FrameCase> v;
    // The cases' lambdas copy these raw pointers, so pics must outlive the returned list, as the
    // fixture member does.
    TImage* quad = pics.quad.get();

    v.push_back({"opaque picture covers",
                 [=](Scene& s) {
                     s.out.parts = {Background(), PicturePart(quad, 8, 6)};
                 },
                 [](const Pixels& px) {
                     for (int y = 0; y < 32; ++y)
                         for (int x = 0; x < 32; ++x)
                             ASSERT_EQ(At(px, 8 + x, 6 + y), QuadColour(x, y)) << x << "," << y;
                     // The picture covers columns 8 to 39 and rows 6 to 37, hence the exclusive
                     // end at (40, 38).
                     ExpectOutside(px, 8, 6, 40, 38, kGrey);
                 },
                 [](const std::vector<std::string>& c) {
                     EXPECT_EQ(std::count(c.begin(), c.end(), "DrawImage"), 1);
                     EXPECT_EQ(std::count(c.begin(), c.end(), "DrawBox"), 1);
                 }});
    v.push_back({"picture at opacity 0 leaves the background",
                 [=](Scene& s) {
                     s.out.parts = {Background(), PicturePart(quad, 8, 6, 0)};
                 },
                 [](const Pixels& px) { ExpectOutside(px, 0, 0, 0, 0, kGrey); }, nullptr});
    v.push_back({"picture at opacity 50 lies half way",
                 [=](Scene& s) {
                     s.out.parts = {Background(), PicturePart(quad, 8, 6, 50)};
                 },
                 [](const Pixels& px) {
                     for (int y = 0; y < 32; ++y)
                         for (int x = 0; x < 32; ++x)
                             for (int ch = 0; ch < 3; ++ch) {
                                 // Integer mean of picture and background per channel; the
                                 // tolerance of 2 absorbs rounding that differs between alpha
                                 // conversions.
                                 int mid = (Channel(QuadColour(x, y), ch) + Channel(kGrey, ch)) / 2;
                                 ASSERT_NEAR(Channel(At(px, 8 + x, 6 + y), ch), mid, 2)
                                     << x << "," << y;
                             }
                     ExpectOutside(px, 8, 6, 40, 38, kGrey);
                 },
                 nullptr});
    v.push_back({"mip level 1 covers the same place",
                 [=](Scene& s) {
                     Part p = PicturePart(quad, 8, 6);
                     p.picture.level = 1;
                     s.out.parts = {Background(), p};
                 },
                 [](const Pixels& px) {
                     // Away from the quadrant seams the halved picture keeps its colours.
                     for (int y = 0; y < 32; ++y)
                         for (int x = 0; x < 32; ++x)
                             if (std::abs(x - 16) > 2 && std::abs(y - 16) > 2 && x > 1 && y > 1 &&
                                 x < 30 && y < 30) {
                                 ASSERT_EQ(At(px, 8 + x, 6 + y), QuadColour(x, y)) << x << "," << y;
                             }
                     ExpectOutside(px, 8, 6, 40, 38, kGrey);
                 },
                 nullptr});
    v.push_back({"source rectangle draws only that part in place",
                 [=](Scene& s) {
                     Part p = PicturePart(quad, 8, 6);
                     p.picture.sourceRect = {16, 0, 32, 32};  // the right half
                     s.out.parts = {Background(), p};
                 },
                 [](const Pixels& px) {
                     for (int y = 0; y < 32; ++y)
                         for (int x = 16; x < 32; ++x)
                             ASSERT_EQ(At(px, 8 + x, 6 + y), QuadColour(x, y)) << x << "," << y;
                     // The right half starts at picture column 16, so it lands at output column 8
                     // + 16 = 24, and nothing may appear left of it.
                     ExpectOutside(px, 24, 6, 40, 38, kGrey);
                 },
                 nullptr});
    TImage* glyph = pics.glyph.get();
    v.push_back({"tint colours the covered part",
                 [=](Scene& s) {
                     Part p = PicturePart(glyph, 8, 6);
                     p.picture.tint = true;
                     p.picture.tintColour = {0, 0, 255};  // red
                     s.out.parts = {Background(), p};
                 },
                 [](const Pixels& px) {
                     for (int y = 0; y < 16; ++y)
                         for (int x = 0; x < 8; ++x) ASSERT_EQ(At(px, 8 + x, 6 + y), 0xFFFF0000u);
                     // Only the covered 8 × 16 left half changes; the uncovered half must stay
                     // grey.
                     ExpectOutside(px, 8, 6, 16, 22, kGrey);
                 },
                 nullptr});
    for (int kind = 0; kind <= 8; ++kind) {
        v.push_back(
            {"box fill kind " + std::to_string(kind),
             [=](Scene& s) {
                 // Colour 1 is black and colour 2 white; kind 8 ignores white and stays black.
                 s.out.parts = {Background(), BoxPart(8, 6, 32, 32, kBlack, kWhite, uint8_t(kind))};
             },
             [=](const Pixels& px) {
                 ExpectOutside(px, 8, 6, 40, 38, kGrey);
                 for (int y = 0; y < 32; ++y)
                     for (int x = 0; x < 32; ++x) {
                         uint32_t c = At(px, 8 + x, 6 + y);
                         ASSERT_TRUE(IsGreyLevel(c)) << x << "," << y;
                         if (kind == 8) {
                             ASSERT_EQ(c, kBlack);  // solid colour 1 only
                         }
                     }
                 if (kind == 8) return;
                 GradientEnds e = EndsOf(kind);
                 // Pixels one in from the start and far corners (any = the middle).
                 auto pick = [](int side, bool far) {
                     // side -1 means any, so the middle, 16. Otherwise the start corner is 1 or 30
                     // pixels in: kind 1, {1, 0}, starts at (30, 1) with far corner (1, 30).
                     if (side < 0) return 16;
                     return (side == 1) != far ? 30 : 1;
                 };
                 int start = Channel(At(px, 8 + pick(e.sx, false), 6 + pick(e.sy, false)), 0);
                 int end = Channel(At(px, 8 + pick(e.sx, true), 6 + pick(e.sy, true)), 0);
                 // The thresholds only demand the start near black and the far corner near white,
                 // not any particular curve between them.
                 EXPECT_LT(start, 40);
                 EXPECT_GT(end, 215);
             },
             nullptr});
    }
    v.push_back({"box opacity 0 and 50",
                 [=](Scene& s) {
                     // The opacity 0 box lies in the area ExpectOutside checks as grey, so it must
                     // not show at all.
                     s.out.parts = {Background(), BoxPart(8, 6, 16, 16, kWhite, 0, 8, 0),
                                    BoxPart(40, 6, 16, 16, kWhite, 0, 8, 50)};
                 },
                 [](const Pixels& px) {
                     ExpectOutside(px, 40, 6, 56, 22, kGrey);
                     for (int y = 6; y < 22; ++y)
                         for (int x = 40; x < 56; ++x)
                             ASSERT_NEAR(Channel(At(px, x, y), 1), (0x40 + 0xFF) / 2, 2);
                 },
                 nullptr});
    v.push_back({"borders fill outside the content rectangle",
                 [=](Scene& s) {
                     // Content spans (8, 4) to (64, 40) inside the 72 × 44 output.
                     s.content = {8, 4, kW - 8, kH - 4};
                     s.border = true;
                     s.borderColour = {255, 0, 0};  // blue
                     // The box overshoots the output on every side, so a grey pixel in the border
                     // area means the border did not cover it.
                     s.out.parts = {BoxPart(-100, -100, 400, 400, kGrey)};
                 },
                 [](const Pixels& px) {
                     ExpectOutside(px, 8, 4, kW - 8, kH - 4, 0xFF0000FFu);
                     for (int y = 4; y < kH - 4; ++y)
                         for (int x = 8; x < kW - 8; ++x) ASSERT_EQ(At(px, x, y), kGrey);
                 },
                 [](const std::vector<std::string>& c) {
                     // Each band reaches one pixel past the output, -1 to 73 across and -1 to 45
                     // down, matching the bands in the plain border test.
                     std::vector<std::string> bands;
                     for (const std::string& call : c)
                         if (call.rfind("FillRect", 0) == 0) bands.push_back(call);
                     // Top, left, right, bottom, between the grown output and the content.
                     EXPECT_EQ(bands, (std::vector<std::string>{"FillRect FF0000FF -1,-1,73,4",
                                                                "FillRect FF0000FF -1,4,8,40",
                                                                "FillRect FF0000FF 64,4,73,40",
                                                                "FillRect FF0000FF -1,40,73,45"}));
                 }});
    v.push_back({"a masked view port is accepted",
                 [=](Scene& s) {
                     s.in.parts = {BoxPart(20, 10, 8, 8, kWhite)};
                     s.out.maskedContent = &s.in;
                     Part masked;
                     masked.kind = Part::Masked;
                     s.out.parts = {Background(), masked};
                 },
                 [](const Pixels& px) {
                     // Whatever a drawer does with the view port, it stays inside its area.
                     ExpectOutside(px, 20, 10, 28, 18, kGrey);
                 },
                 [](const std::vector<std::string>& c) {
                     EXPECT_EQ(std::count(c.begin(), c.end(), "DrawMasked 1"), 1);
                 }});
    v.push_back({"a masked view port shows its content only under its mask",
                 [=](Scene& s) {
                     s.in.parts = {BoxPart(16, 6, 16, 16, kWhite)};
                     // Content spans 16–31 × 6–21 and the mask 24–55 × 10–41; only their overlap,
                     // 24–31 × 10–21, may differ from grey.
                     s.mask.parts = {PicturePart(quad, 24, 10)};  // opaque: alpha 255
                     s.out.maskedContent = &s.in;
                     s.out.maskItem = &s.mask;
                     Part masked;
                     masked.kind = Part::Masked;
                     s.out.parts = {Background(), masked};
                 },
                 [](const Pixels& px) {
                     // A drawer that composes shows the content where the mask covers it; one
                     // that answers false leaves the children to the view port (not drawn here).
                     ExpectOutside(px, 24, 10, 32, 22, kGrey);
                     // One sample sets the colour the whole overlap must match, so a partly drawn
                     // overlap fails.
                     uint32_t inside = At(px, 24, 10);
                     EXPECT_TRUE(inside == kWhite || inside == kGrey) << std::hex << inside;
                     for (int y = 10; y < 22; ++y)
                         for (int x = 24; x < 32; ++x) EXPECT_EQ(At(px, x, y), inside) << x << "," << y;
                 },
                 [](const std::vector<std::string>& c) {
                     EXPECT_EQ(std::count(c.begin(), c.end(), "DrawMasked 1"), 1);
                 }});
    // Transitions from a black slide to a white one, for several effect families.
    for (int cls : {1, 2, 4, 9, 12, 14}) {
        for (double p : {0.0, 0.5, 1.0}) {
            for (bool hold : {false, true}) {
                // Hold is only tried half way, where it visibly differs from a running transition.
                if (hold && p != 0.5) continue;
                std::string name = "transition class " + std::to_string(cls) + " at " +
                                   std::to_string(p) + (hold ? " held" : "");
                v.push_back({name,
                             [=](Scene& s) {
                                 s.out.parts = {BoxPart(0, 0, kW, kH, kBlack)};
                                 s.in.parts = {BoxPart(0, 0, kW, kH, kWhite)};
                                 s.transition = true;
                                 s.hold = hold;
                                 s.progress = p;
                                 s.filter.effectClass = cls;
                                 // MakeRoot sets position to progress × 1000, for example 500 at
                                 // 0.5.
                                 s.filter.duration = 1000;
                                 // Every effect parameter gets a value, so each family draws with
                                 // defined settings whichever of them it reads.
                                 s.filter.params.smoothLine = 0.1f;
                                 s.filter.params.rollDiameter = 0.15f;
                                 s.filter.params.centreX = s.filter.params.centreY = 50;
                                 s.filter.params.mosaicDx = s.filter.params.mosaicDy = 4;
                                 s.filter.params.mosaicScale = 2;
                             },
                             [=](const Pixels& px) {
                                 // A held transition must still show only the outgoing black
                                 // slide, as at progress 0; at 1 only the white one remains.
                                 if (hold || p == 0) return ExpectOutside(px, 0, 0, 0, 0, kBlack);
                                 if (p == 1) return ExpectOutside(px, 0, 0, 0, 0, kWhite);
                                 // Half way: only the two slides' levels mixed, and the incoming
                                 // slide shows somewhere.
                                 bool any = false;
                                 for (uint32_t c : px) {
                                     ASSERT_TRUE(IsGreyLevel(c)) << std::hex << c;
                                     any |= c != kBlack;
                                 }
                                 EXPECT_TRUE(any);
                             },
                             [=](const std::vector<std::string>& c) {
                                 // A held frame must be recorded with its hold marker, exactly
                                 // once.
                                 std::string want = hold ? "DrawTransition hold" : "DrawTransition";
                                 EXPECT_EQ(std::count(c.begin(), c.end(), want), 1);
                             }});
            }
        }
    }
    return v;
}

// The root of the scene's frame.
void MakeRoot(Scene& s, TRootItem& root) {
    // Copies the border settings, then lists the slides: out alone with a null end, or for a
    // transition out and in followed by the null entry.
    root.border = s.border;
    root.borderColour = s.borderColour;
    root.items = {&s.out, nullptr};
    if (!s.transition) return;
    // Converts the fraction into the filter's units: progress 0.5 with duration 1000 gives
    // position 500, which Progress reports back as 0.5.
    s.filter.position = s.progress * s.filter.duration;
    root.items = {&s.out, &s.in, nullptr};
    root.transition = &s.filter;
    root.hold = s.hold;
}

// The stage callbacks of one frame are well formed: begun first, ending last, items nested.
void ExpectStagesWellFormed(const std::vector<TDrawStage>& stages) {
    // A frame needs at least its begin and end stages.
    ASSERT_GE(stages.size(), 2u);
    EXPECT_EQ(stages.front(), TDrawStage::FrameBegun);
    EXPECT_EQ(stages.back(), TDrawStage::FrameEnding);
    int depth = 0;
    for (size_t i = 1; i + 1 < stages.size(); ++i) {
        ASSERT_NE(stages[i], TDrawStage::FrameBegun) << i;
        ASSERT_NE(stages[i], TDrawStage::FrameEnding) << i;
        // Every interior stage other than BeforeItem counts as closing an item, so depth must
        // never go negative and must end at 0.
        depth += stages[i] == TDrawStage::BeforeItem ? 1 : -1;
        ASSERT_GE(depth, 0) << i;
    }
    EXPECT_EQ(depth, 0);
}

class DrawerConformance : public ::testing::TestWithParam<DrawerKind> {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body too, so a missing device skips its cases instead
        // of failing them.
        if (!GetParam().available()) GTEST_SKIP() << GetParam().name << " is not available";
    }
    // Draws a frame, recording the stage callbacks of its last DrawItem.
    void Draw(DrawerUnderTest& dut, Scene& s, std::vector<TDrawStage>& stages) {
        TDeviceDrawer& d = dut.Drawer();
        // The drawer's existing handler is kept and chained, because the recording drawer throws
        // EAbort without one; it is put back once the frame is drawn.
        auto inner = d.onDrawStage;
        d.onDrawStage = [&, inner](TDeviceDrawer& dr, TDrawItem* item, TDrawStage stage) {
            // Clearing at each FrameBegun keeps only the last frame's stages, dropping a
            // transition's warm-up frame.
            if (stage == TDrawStage::FrameBegun) stages.clear();
            stages.push_back(stage);
            if (inner) inner(dr, item, stage);
        };
        // An empty content rectangle means the whole output, so this also replaces any content
        // rectangle left by an earlier case.
        d.SetContentRect(s.content);
        if (s.transition) {
            // The outgoing slide alone first, as a show has it on screen.
            TRootItem before;
            before.items = {&s.out, nullptr};
            d.DrawItem(before);
        }
        // Calls are cleared after the warm-up frame, so the call checks see only the measured
        // root.
        if (auto* calls = dut.Calls()) calls->clear();
        TRootItem root;
        MakeRoot(s, root);
        d.DrawItem(root);
        d.onDrawStage = inner;
    }

    Pictures pics;
};

TEST_P(DrawerConformance, EveryFrameKeepsItsProperties) {
    for (const FrameCase& f : Frames(pics)) {
        SCOPED_TRACE(f.name);
        // A fresh adapter per case keeps earlier cases from affecting this one.
        auto dut = GetParam().make();
        Scene scene;
        f.build(scene);
        std::vector<TDrawStage> stages;
        Draw(*dut, scene, stages);
        ExpectStagesWellFormed(stages);
        Pixels first = dut->Pixels();
        std::vector<std::string> firstCalls;
        if (auto* calls = dut->Calls()) {
            firstCalls = *calls;
            ASSERT_FALSE(calls->empty());
            EXPECT_EQ(calls->front(), "BeginFrame");
            EXPECT_EQ(calls->back(), "Present");
            EXPECT_EQ(std::count(calls->begin(), calls->end(), "Present"), 1);
            if (f.calls) f.calls(*calls);
        }
        // Empty pixels mean the drawer presents none, so pixel properties are skipped.
        if (!first.empty()) {
            ASSERT_EQ(first.size(), size_t(kW) * kH);
            if (f.pixels) f.pixels(first);
        }
        // The same frame again looks the same and is made of the same calls.
        Draw(*dut, scene, stages);
        ExpectStagesWellFormed(stages);
        EXPECT_EQ(dut->Pixels(), first);
        if (auto* calls = dut->Calls()) {
            EXPECT_EQ(*calls, firstCalls);
        }
    }
}

TEST_P(DrawerConformance, AFrameDependsOnlyOnItsContent) {
    // One drawer through every still frame equals a fresh drawer per frame.
    auto running = GetParam().make();
    for (const FrameCase& f : Frames(pics)) {
        SCOPED_TRACE(f.name);
        Scene scene;
        f.build(scene);
        // Transition cases are skipped, so only single-slide and masked frames are compared.
        if (scene.transition) continue;
        std::vector<TDrawStage> stages;
        Draw(*running, scene, stages);
        auto fresh = GetParam().make();
        Scene again;
        f.build(again);
        Draw(*fresh, again, stages);
        EXPECT_EQ(running->Pixels(), fresh->Pixels());
        if (running->Calls()) {
            EXPECT_EQ(*running->Calls(), *fresh->Calls());
        }
    }
}

#ifdef VIX_CONFORMANCE_GL
// The OpenGL build runs only the OpenGL drawer, skipped when no surfaceless context can be made.
const DrawerKind kDrawers[] = {
    {"OpenGL", [] { return std::unique_ptr<DrawerUnderTest>(new GLUnderTest); },
     [] { return GLUnderTest::Available(); }},
};
#else
// The default build checks the recording and software drawers.
const DrawerKind kDrawers[] = {
    {"Recording", [] { return std::unique_ptr<DrawerUnderTest>(new RecordingUnderTest); }},
    {"Software", [] { return std::unique_ptr<DrawerUnderTest>(new SoftwareUnderTest); }},
};
#endif

INSTANTIATE_TEST_SUITE_P(Drawers, DrawerConformance, ::testing::ValuesIn(kDrawers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
