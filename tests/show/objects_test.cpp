/*
 * Checks slide objects read from INI text: each test writes a [Main] section and a [Slide1]
 * section of nested "object name:class … end" blocks, loads them into a TVixSlide through
 * SlideFixture, advances to a time and inspects the resulting children. Load fills Children(), so
 * Child() may only be used after it, and Advance recomputes frames and visibility, so it must
 * follow any change to the host's camera. The checks cover fitting and placement, rotation and
 * depth, time windows, side hiding, point lookup, hit testing against a separate solver, reloading
 * by GUID, required sizes, drawing order through TRecordingDrawer, and the settings of each object
 * kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "project/ini_file.h"
#include "render/recording_drawer.h"
#include "show/object_kinds.h"

using namespace vix;

namespace {
// Holds the parsed INI, a host of w × h and the slide built on it; the constructor only parses and
// creates the slide, so tests that need other origin times or another slide index call slide->Load
// themselves instead of Load().
struct SlideFixture {
    explicit SlideFixture(const std::string& slideText, int32_t w = 1024, int32_t h = 768,
                          std::string mainText = "[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n")
        : host(w, h) {
        // The slide text is appended under a "[Slide1]" header, which is the section both Load
        // calls look up.
        EXPECT_TRUE(ini.LoadFromMemory(mainText + "[Slide1]\n" + slideText));
        // The slide keeps the host's address; host is declared before slide, so it is destroyed
        // after it.
        slide = std::make_unique<TVixSlide>(&host, 0);
    }
    void Load() {
        // Origin offsets 0 and 0 with slide index 0; Advance(0) then computes every child's frame
        // for time 0.
        slide->Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, 0);
        slide->Advance(0);
    }
    // Indexes Children() without a bounds check, so i must be below its size.
    TVixObject* Child(size_t i) { return slide->Children()[i]; }
    TIniFile ini;
    TSimpleSlideHost host;
    std::unique_ptr<TVixSlide> slide;
};

// Each line of body must end in a newline; passing another Obj result as body nests that object
// inside this one.
std::string Obj(const std::string& name, const std::string& cls, const std::string& body) {
    return "object " + name + ":" + cls + "\n" + body + "end\n";
}
}  // namespace

// Three placements on a 1024 × 768 slide: Cover takes the larger ratio, a percent position of 100
// reaches the parent's width, and "c", which sets no FitMode, is fitted with the smaller ratio.
TEST(SlideObjects, FitPositionAndCentre) {
    SlideFixture f(Obj("a", "box", "Size=800,800\nFitMode=Cover\n") +
                   Obj("b", "box", "Size=100,50\nFitMode=None\nPosMode=Percent\nPosition=100,0\n") +
                   Obj("c", "box", "Size=200,100\nCenterPos=100,100\n"));
    f.Load();
    EXPECT_FLOAT_EQ(f.Child(0)->ScaleX(), 1.28f);  // max(1024/800, 768/800)
    EXPECT_FLOAT_EQ(f.Child(1)->Frame().origin.x, 1024);  // the parent's right edge
    EXPECT_FLOAT_EQ(f.Child(1)->Frame().origin.y, 384);
    EXPECT_EQ(f.Child(2)->RectOrigin(), (TVec2{-200, -100}));  // pivot at the bottom-right corner
    // PlaceInto: min(1024/200, 768/100).
    EXPECT_FLOAT_EQ(f.Child(2)->ScaleX(), 5.12f);
}

// A z rotation of 90 maps x to (0, 1) and y to (-1, 0); the depth factor shows up as the scale
// applied to z components of the frame.
TEST(SlideObjects, RotationRowsAndDepthFactor) {
    SlideFixture f(Obj("r", "box", "Size=100,100\nFitMode=None\nAngle=90\n") +
                   Obj("y", "box", "Size=100,100\nFitMode=None\nAngleY=90\n"));
    f.Load();
    const TObjectFrame& r = f.Child(0)->Frame();
    EXPECT_NEAR(r.x.x, 0, 1e-6);  // rotated a quarter turn: x runs down the screen
    EXPECT_NEAR(r.x.y, 1, 1e-6);
    EXPECT_NEAR(r.y.x, -1, 1e-6);
    // Camera at z = -2·768: the depth factor is 2·768·0.5/768 = 1.
    EXPECT_FLOAT_EQ(f.slide->DepthFactor(), 1.0f);
    // Moving the camera to z = -384 gives 384·0.5/768 = 0.25; Advance is needed because frames are
    // only recomputed there.
    f.host.camera.z = -384;
    f.slide->Advance(0);
    EXPECT_FLOAT_EQ(f.slide->DepthFactor(), 0.25f);
    // AngleY=90 turns the x axis into depth, so its z component is the depth factor itself.
    EXPECT_NEAR(f.Child(1)->Frame().x.z, 0.25f, 1e-6);  // z components scaled
}

// With slide index 1, SlideBegin is 2000 and NextEffectBegin is 5000; the Load offsets 300 and 700
// are added to give PrevEffectEnd 2300 and SlideEnd 5700.
TEST(SlideObjects, OriginTimesAndVisibilityWindow) {
    SlideFixture f(Obj("late", "box", "DeltaTime1=500\nDeltaTime2=1000\n"), 1024, 768,
                   "[Main]\nopt_slidescount=3\nopt_synchpos1=2000\nopt_synchpos2=5000\nopt_synchpos3=9000\n");
    f.slide->Load(*f.ini.FindSection(u"Main"), *f.ini.FindSection(u"Slide1"), 300, 700, 1);
    EXPECT_EQ(f.slide->OriginTime(TKeyOrigin::SlideBegin), 2000);
    EXPECT_EQ(f.slide->OriginTime(TKeyOrigin::PrevEffectEnd), 2300);
    EXPECT_EQ(f.slide->OriginTime(TKeyOrigin::NextEffectBegin), 5000);
    EXPECT_EQ(f.slide->OriginTime(TKeyOrigin::SlideEnd), 5700);
    struct Case {
        double t;
        bool visible;
    };
    // The window is 2000 + 500 = 2500 to 5700 − 1000 = 4700, both ends included, as the cases
    // 2499, 2500, 4700 and 4701 show.
    for (Case c : {Case{2100, false}, {2499, false}, {2500, true}, {4700, true}, {4701, false}}) {
        f.slide->Advance(c.t);
        EXPECT_EQ(f.Child(0)->VisibleNow(), c.visible) << c.t;
    }
    // Outside the show: both origins are the start.
    f.slide->Load(*f.ini.FindSection(u"Main"), *f.ini.FindSection(u"Slide1"), 0, 0, 7);
    // Index 7 lies beyond opt_slidescount=3.
    EXPECT_EQ(f.slide->Start(), 0);
    EXPECT_EQ(f.slide->End(), 0);
}

// HideMode=1 hides an object turned away (AngleY=180), HideMode=2 one facing the camera; side
// hiding removes the object itself and keeps its children unless ChildInvis is set.
TEST(SlideObjects, SideHidingAndChildInvisible) {
    const std::string inner = Obj("kid", "box", "Size=10,10\n");
    SlideFixture f(Obj("back", "box", "AngleY=180\nHideMode=1\n" + inner) +
                   Obj("backinvis", "box", "AngleY=180\nHideMode=1\nChildInvis=1\n" + inner) +
                   Obj("front", "box", "HideMode=2\n" + inner));
    f.Load();
    EXPECT_TRUE(f.Child(0)->SideHidden());
    EXPECT_FALSE(f.Child(0)->Children()[0]->Hidden());  // only with ChildInvis
    EXPECT_TRUE(f.Child(1)->Hidden());
    EXPECT_TRUE(f.Child(1)->Children()[0]->Hidden());  // below a hidden object
    EXPECT_TRUE(f.Child(2)->SideHidden());             // front hidden, facing the camera
    TRecordingDrawer d;
    d.DrawItem(*f.slide);
    // The slide, "back"'s child, "front"'s child: three boxes.
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "DrawBox"), 3);
}

// Later objects win over earlier ones, children over parents, and the filter is applied to each
// object on its own.
TEST(SlideObjects, FindAtTakesTheLastDefinedAndHonoursTheFilter) {
    SlideFixture f(Obj("under", "box", "Size=200,200\nFitMode=None\n") +
                   Obj("over", "box", "Size=100,100\nFitMode=None\nTranspForClick=1\n" +
                       Obj("kid", "box", "Size=20,20\nFitMode=None\n")));
    f.Load();
    // Rejects objects marked TranspForClick, so lookup falls through to what lies beneath them.
    TFindFilter clickable = [](TVixObject& o) { return !o.transparentForClick; };
    EXPECT_EQ(f.slide->FindAt(512, 384).object->name, u"kid");
    // 540 lies inside "over" but outside its 20 × 20 child.
    EXPECT_EQ(f.slide->FindAt(540, 384).object->name, u"over");
    EXPECT_EQ(f.slide->FindAt(540, 384, clickable).object->name, u"under");
    EXPECT_EQ(f.slide->FindAt(512, 384, clickable).object->name, u"kid");  // children still can
    // 700 is outside every child, so the slide itself answers.
    EXPECT_EQ(f.slide->FindAt(700, 384, clickable).object->name, u"Slide1");
    EXPECT_EQ(f.slide->FindAt(2000, 384).object, nullptr);
}

// Random placements checked against a plain linear solve of the camera ray meeting the object's
// plane; the fixed seed makes every run repeat the same cases.
TEST(SlideObjects, HitTestAgreesWithAnIndependentSolver) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    int inside = 0, compared = 0;
    // 60 objects with random position, three angles, ScaleX and ZPos, 40 screen points each.
    for (int run = 0; run < 60; ++run) {
        char body[256];
        std::snprintf(body, sizeof body,
                      "Size=300,200\nFitMode=None\nPosition=%.3f,%.3f\nAngle=%.2f\nAngleX=%.2f\n"
                      "AngleY=%.2f\nScaleX=%.1f\nZPos=%.2f\n",
                      u(rng) * 50, u(rng) * 50, u(rng) * 180, u(rng) * 60, u(rng) * 60,
                      100 + u(rng) * 50, u(rng) * 40);
        SlideFixture f(Obj("o", "box", body));
        f.Load();
        TVixObject* o = f.Child(0);
        const TObjectFrame& fr = o->Frame();
        TVec3 C = f.host.camera;
        for (int k = 0; k < 40; ++k) {
            double x = 512 + u(rng) * 400, y = 384 + u(rng) * 300;
            // Solve P + s·d = O + a·X + b·Y for (s, a, b) by Gaussian elimination.
            double d[3] = {(x - C.x) / -C.z, (y - C.y) / -C.z, 1};
            // Columns are −d, X and Y, with the right side P − O, from P + s·d = O + a·X + b·Y
            // moved to one side.
            double A[3][4] = {{-d[0], fr.x.x, fr.y.x, x - fr.origin.x},
                              {-d[1], fr.x.y, fr.y.y, y - fr.origin.y},
                              {-d[2], fr.x.z, fr.y.z, 0 - fr.origin.z}};
            // Gauss–Jordan with partial pivoting: the largest entry of column c becomes the pivot
            // and c is cleared from every other row, leaving a diagonal system.
            for (int c = 0; c < 3; ++c) {
                int p = c;
                for (int r = c + 1; r < 3; ++r)
                    if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
                std::swap(A[c], A[p]);
                for (int r = 0; r < 3; ++r) {
                    if (r == c) continue;
                    double m = A[r][c] / A[c][c];
                    for (int j = c; j < 4; ++j) A[r][j] -= m * A[c][j];
                }
            }
            // Only a and b are read; s, the distance along the ray, is not needed.
            double a = A[1][3] / A[1][1], b = A[2][3] / A[2][2];
            TVec2 rect = o->RectOrigin();
            // Signed distance to the nearer edge in each direction, positive inside; with rect.x =
            // -150 and a = 100, mx = min(250, 50) = 50.
            double mx = std::min(a - rect.x, rect.x + 300 - a), my = std::min(b - rect.y, rect.y + 200 - b);
            // Within 0.05 of an edge, rounding in either solver may decide the other way.
            if (std::fabs(mx) < 0.05 || std::fabs(my) < 0.05) continue;  // too close to call
            bool expect = mx > 0 && my > 0;
            TVec2 local;
            EXPECT_EQ(o->HitTest(float(x), float(y), local), expect) << run << "/" << k;
            if (expect) {
                EXPECT_NEAR(local.x, a, 0.05);
                EXPECT_NEAR(local.y, b, 0.05);
            }
            inside += expect;
            ++compared;
        }
    }
    // Both counts must pass 100 so that neither outcome goes untested.
    EXPECT_GT(inside, 100);
    EXPECT_GT(compared - inside, 100);
}

// Each case must give false: a plane seen edge-on, a camera in the screen plane, and a zero-width
// object without a camera.
TEST(SlideObjects, DegenerateCasesGiveNoHit) {
    SlideFixture f(Obj("edge", "box", "Size=100,100\nFitMode=None\nAngleY=90\n") +
                   Obj("flat", "box", "Size=0,100\nFitMode=None\n"));
    f.Load();
    TVec2 local;
    EXPECT_FALSE(f.Child(0)->HitTest(512, 384, local));  // seen edge-on
    // Set without Advance, so only the hit test sees the new camera.
    f.host.camera.z = 0;
    EXPECT_FALSE(f.Child(1)->HitTest(512, 384, local));  // camera in the screen plane
    f.host.camera.z = -1000;
    f.host.hasCamera = false;
    EXPECT_FALSE(f.Child(1)->HitTest(512, 384, local));  // invalid frame, no camera
}

// Two objects share GUID {B}, "nosuchkind" is not a known class, and a keypoint is stored as a key
// point rather than a child.
TEST(SlideObjects, ReloadKeepsChildrenByIdentity) {
    SlideFixture f(Obj("a", "box", "GUID={A}\n") + Obj("b", "box", "GUID={B}\n") +
                   Obj("dup", "box", "GUID={B}\n") + Obj("x", "nosuchkind", Obj("y", "box", "")) +
                   Obj("k", "keypoint", "Time=100\nOpacity=20\n"));
    f.Load();
    ASSERT_EQ(f.slide->Children().size(), 3u);  // the unknown kind is skipped with its child
    EXPECT_EQ(f.slide->KeyPoints().Count(), 1);
    TVixObject* a = f.Child(0);
    TVixObject* b = f.Child(1);
    TVixObject* dup = f.Child(2);
    EXPECT_NE(b, dup);
    // Rereading the same section must reuse the existing child objects whose GUIDs match.
    f.slide->ReadSettings(*f.ini.FindSection(u"Slide1"), true);
    ASSERT_EQ(f.slide->Children().size(), 3u);
    EXPECT_EQ(f.Child(0), a);
    EXPECT_EQ(f.Child(1), b);
    EXPECT_EQ(f.Child(2), dup);  // each old child matched at most once
    EXPECT_EQ(f.slide->KeyPoints().Count(), 1);
}

// Required sizes are the largest over the key points: width 100 × 300 % = 300, height 50 × 200 % =
// 100.
TEST(SlideObjects, PreparationPassRequiredSizes) {
    SlideFixture f(Obj("z", "box",
                       "Size=100,50\nFitMode=None\n" + Obj("k1", "keypoint", "Time=0\nScaleX=100\n") +
                           Obj("k2", "keypoint", "Time=1000\nScaleX=300\nScaleY=200\n")) +
                   Obj("huge", "box", "Size=100,100\nFitMode=None\nScaleX=1e30\n"));
    f.Load();
    f.slide->PreparationPass();
    EXPECT_NEAR(f.Child(0)->requiredWidth, 300, 0.01);
    EXPECT_NEAR(f.Child(0)->requiredHeight, 100, 0.01);
    // ScaleX=1e30 would give a width far beyond any bitmap.
    EXPECT_LE(f.Child(1)->requiredWidth, 65535);  // capped before any allocation
    // The slide's own requirement is its width of 1024.
    EXPECT_NEAR(f.slide->requiredWidth, 1024, 0.01);

    // Without a key point anywhere the present geometry counts: never a size of 0 (which would
    // decode pictures at full resolution).
    SlideFixture still(Obj("s", "box", "Size=200,80\nFitMode=None\n"));
    still.Load();
    still.slide->PreparationPass();
    EXPECT_NEAR(still.Child(0)->requiredWidth, 200, 0.01);
    EXPECT_NEAR(still.Child(0)->requiredHeight, 80, 0.01);
}

// An outer view port holding a mask and an inner view port with a 40 × 30 picture, followed by a
// plain box; picture factories are keyed by the names the objects ask for, a mask's name carrying
// the "Mask: " prefix.
TEST(SlideObjects, CompositionWithNestedViewPorts) {
    SlideFixture f(Obj("vp", "viewport",
                       "Size=300,300\n" + Obj("m", "mask", "ImageName=shape.png\n") +
                           Obj("inner", "viewport", "Size=100,100\nBkFillMode=1\n" +
                                                        Obj("pic", "image", "ImageName=a.jpg\n"))) +
                   Obj("top", "box", ""));
    f.host.pictures[u"a.jpg"] = [] { return MakeSolidImage(40, 30, 0xFF00FF00); };
    f.host.pictures[u"Mask: shape.png"] = [] { return MakeSolidImage(300, 300, 0xFFFFFFFF); };
    f.Load();
    TRecordingDrawer d;
    d.DrawItem(*f.slide);
    std::vector<std::string> draws;
    // Keeps only draw calls and frame bounds, dropping every other recorded call.
    for (const auto& c : d.calls)
        if (c.rfind("Draw", 0) == 0 || c == "BeginFrame" || c == "Present") draws.push_back(c);
    // Parents below children, in file order; the inner view port has no background fill; the
    // outer one hands its mask to the drawer.
    EXPECT_EQ(draws, (std::vector<std::string>{"BeginFrame", "DrawBox", "DrawBox", "DrawMasked 1",
                                               "DrawImage", "DrawImage", "DrawBox", "Present"}));
    EXPECT_TRUE(f.slide->layer);  // a visible mask in a view port that fills its background
    // The picture's width comes from the 40 × 30 image, since no Size is given.
    EXPECT_EQ(f.Child(0)->Children()[1]->Children()[0]->width, 40);

    // A drawer that composes the masked content draws the children itself: the view port hands
    // it everything but its masks and then draws none of them again.
    struct Composing : TRecordingDrawer {
        std::vector<TDrawItem*> content;
        // Returning true tells the view port that the drawer composed the content, so its children
        // are not drawn again.
        bool DrawMasked(const MaskedDrawParams& p) override {
            TRecordingDrawer::DrawMasked(p);
            content = p.content;
            return true;
        }
    } c;
    c.DrawItem(*f.slide);
    draws.clear();
    for (const auto& call : c.calls)
        if (call.rfind("Draw", 0) == 0 || call == "BeginFrame" || call == "Present") draws.push_back(call);
    EXPECT_EQ(draws, (std::vector<std::string>{"BeginFrame", "DrawBox", "DrawBox", "DrawMasked 1",
                                               "DrawBox", "Present"}));
    // Only the inner view port is handed over: the mask at index 0 is not part of the content.
    EXPECT_EQ(c.content, (std::vector<TDrawItem*>{f.Child(0)->Children()[1]}));
}

// host.asked records every picture name in load order; processing, aspect, border and mask
// settings each add their own prefix.
TEST(ObjectKinds, PictureNames) {
    SlideFixture f(Obj("s", "image", "ImageName=C:\\p\\a.jpg\nProcessing=sepia\n") +
                   Obj("g", "image", "ImageName=b.jpg\nProcessing=Grayscale\nCustomAspect=16:9\n") +
                   Obj("br", "image", "ImageName=c.jpg\nEnableBorder=1\nBorderWidth=2.5\n"
                                      "BorderColor=10,20,30,40\nCropRect=1,2,3,4\n") +
                   Obj("anim", "image", "ImageName=d.png\nEnableCrop=1\nAnimColumns=4\nAnimRows=0\n") +
                   Obj("m", "mask", "ImageName=PresetedMask: 10:10:1:0:0\n"));
    f.Load();
    std::vector<std::u16string> expect = {
        u"Sepia: C:\\p\\a.jpg", u"Aspect:16:9:Gray: b.jpg",
        u"PictureWithBorder: 2.5:30:20:10:40:1:2:3:4:-1:-1:1:c.jpg", u"d.png",
        u"Mask: PresetedMask: 10:10:1:0:0"};
    EXPECT_EQ(f.host.asked, expect);
    auto* anim = static_cast<TVixImage*>(f.Child(3));
    // The tiled animation has 4 columns; a row count of 0 becomes 1.
    EXPECT_EQ(anim->animation.rows, 1);  // 0 clamped: no division by zero
    EXPECT_TRUE(anim->animation.Tiled());
}

TEST(ObjectKinds, AnimationFrames) {
    // An empty list gives 100 for each frame, the last value fills the remaining frames, one
    // unreadable entry makes the whole list default, and extra values are dropped.
    EXPECT_EQ(FrameDurations(u"", 3), (std::vector<int32_t>{100, 100, 100}));
    EXPECT_EQ(FrameDurations(u"50, \t70", 4), (std::vector<int32_t>{50, 70, 70, 70}));
    EXPECT_EQ(FrameDurations(u"50,x", 2), (std::vector<int32_t>{100, 100}));
    EXPECT_EQ(FrameDurations(u"1,2,3,4", 2), (std::vector<int32_t>{1, 2}));
    TAnimationParams a;
    a.columns = 2;
    a.durations = {100, 200};
    struct Case {
        double t;
        int32_t cell;
    };
    // The frame whose end first reaches the time: a frame's exact end is still that frame.
    for (Case c : {Case{0, 0}, {99, 0}, {100, 0}, {100.5, 1}, {299, 1}, {300, 1}, {301, 0},
                   {450, 1}, {600, 1}, {600.5, 0}})
        EXPECT_EQ(CurrentCell(a, c.t), c.cell) << c.t;
    a.repeatCount = 1;
    // With one pass, any time after 300 keeps the last cell.
    EXPECT_EQ(CurrentCell(a, 301), 1);  // stays on the last frame
    EXPECT_EQ(CurrentCell(a, 450), 1);
    a.repeatCount = 2;
    // 350 is 50 into the second pass; 650 is past both passes, which end at 600.
    EXPECT_EQ(CurrentCell(a, 350), 0);  // the second pass
    EXPECT_EQ(CurrentCell(a, 650), 1);  // stopped after two passes
    a.offset = 1000;
    // 500 lies before the offset of 1000 and gives the first cell.
    EXPECT_EQ(CurrentCell(a, 500), 0);
}

TEST(ObjectKinds, TextBoxMaskKeys) {
    // Enclosing quotes are removed and "^&" becomes a newline; a lone "^" is kept, and an empty
    // text becomes one space.
    EXPECT_EQ(TVixText::DecodeText(u"\"one^&two\""), u"one\ntwo");
    EXPECT_EQ(TVixText::DecodeText(u"a^b"), u"a^b");
    EXPECT_EQ(TVixText::DecodeText(u""), u" ");
    SlideFixture f(Obj("t", "text", "Text=\"Hi^&there\"\nFontStyle=Bold,Italic\nTextAlign=right\n"
                                    "BlackBoxSize=320,40\nTextColor=255,0,0\n") +
                   Obj("b", "box", "FillMode=hgradient\nSize=10,20\n") +
                   Obj("b2", "box", "FillMode=TLBRGradient\nColor1=1,2,3\nAlpha1=128\n") +
                   Obj("vp", "viewport", "Opacity=50\n" + Obj("m", "mask", "Opacity=50\n")));
    f.Load();
    auto* t = static_cast<TVixText*>(f.Child(0));
    EXPECT_EQ(t->text, u"Hi\nthere");
    EXPECT_EQ(t->fontStyle, kBold | kItalic);
    // "right" is read as alignment 2.
    EXPECT_EQ(t->align, 2);
    EXPECT_EQ(t->width, 320);
    EXPECT_TRUE(t->shadow.enabled);
    EXPECT_FALSE(t->antialiased);
    // The three components are stored in the reverse order of the file, 255,0,0 becoming {0, 0,
    // 255}.
    EXPECT_EQ(t->colour, (TColor3{0, 0, 255}));
    auto* b = static_cast<TVixBox*>(f.Child(1));
    EXPECT_EQ(b->fillKind, 8);  // the choice is exact: lower case keeps the default
    EXPECT_EQ(b->height, 20);
    auto* b2 = static_cast<TVixBox*>(f.Child(2));
    EXPECT_EQ(b2->fillKind, 0);
    // Alpha1 is read even though the box sets no size.
    EXPECT_EQ(b2->alpha1, 128);
    auto* m = static_cast<TVixMask*>(f.Child(3)->Children()[0]);
    // A mask's opacity of 50 % inside a view port of 50 % gives 25.
    EXPECT_FLOAT_EQ(m->Opacity(), 25);
}
