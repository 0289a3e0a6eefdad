/*
 * Checks shadows cast by slide objects: ShadowHost records every shadow request and answers with a
 * blank picture of the reduced source size plus a fixed margin, PlacingDrawer records where each
 * image and box lands, and Fixture loads one object, advances to 0 and prepares resources, which
 * is when shadows are requested. The tests map the shadow picture's corners to the screen and
 * compare them with the object's corners shifted by the shadow's offset, check which parameters
 * share one normalised shadow, and check how a bordered picture's crop is converted using its
 * uncut source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "imaging/image_store.h"
#include "project/ini_file.h"
#include "render/recording_drawer.h"
#include "show/object_kinds.h"
#include "show/shadow.h"

using namespace vix;

namespace {

// Shadow pictures of a fixed margin round the normalised or reduced source size.
struct ShadowHost : TSimpleSlideHost {
    ShadowHost() : TSimpleSlideHost(1024, 768) {}
    static constexpr int kMargin = 5;
    // The returned picture is keyed by ShadowKey(p), so equal parameters give equal keys.
    OwnPtr<TImage> OpenShadow(const TShadowParams& p, const TShadowLook& l) override {
        requests.push_back(p);
        looks.push_back(l);
        int32_t k = 0;
        // The reduction step k is not used.
        TPoint r = ReduceShadowSize(p.width, p.height, k);
        // kMargin pixels on each side, so the source's (0, 0) sits at (5, 5) in the shadow
        // picture.
        return ImageFromBitmap(NewSysBitmap(r.x + 2 * kMargin, r.y + 2 * kMargin, FormatA8R8G8B8()),
                               ShadowKey(p));
    }
    std::vector<TShadowParams> requests;
    std::vector<TShadowLook> looks;
};

struct Placed {
    TVec3 origin, x, y;
    TVec2 anchor;
    // Maps a point (u, v) of the drawn item to the screen through its origin, axes and anchor,
    // dropping z.
    TVec2 Screen(float u, float v) const {
        TVec3 s = origin + x * (u - anchor.x) + y * (v - anchor.y);
        return {s.x, s.y};
    }
};

// Each override records the placement and then forwards, so the recorded call names keep their
// order.
struct PlacingDrawer : TRecordingDrawer {
    void DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params, TVec3 axisY,
                   TVec3 axisX, TVec2 anchor) override {
        images.push_back({origin, axisX, axisY, anchor});
        opacities.push_back(params.opacity);
        TRecordingDrawer::DrawImage(image, origin, params, axisY, axisX, anchor);
    }
    void DrawBox(TVec3 origin, TVec2 anchor, BoxDrawParams& params, TVec3 axisY,
                 TVec3 axisX) override {
        boxes.push_back({origin, axisX, axisY, anchor});
        TRecordingDrawer::DrawBox(origin, anchor, params, axisY, axisX);
    }
    std::vector<Placed> images, boxes;
    std::vector<float> opacities;
};

struct Fixture {
    // With withPicture, a 64 × 32 "p.png" is available to the slide.
    explicit Fixture(const std::string& object, bool withPicture = false) {
        if (withPicture)
            host.pictures[u"p.png"] = [] {
                return ImageFromBitmap(NewSysBitmap(64, 32, FormatA8R8G8B8()), u"p.png");
            };
        EXPECT_TRUE(ini.LoadFromMemory("[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n[Slide1]\n" +
                                       object));
        slide = std::make_unique<TVixSlide>(&host, 0);
        slide->Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, 0);
        // Advance must come first so that geometry is known when PrepareResources requests the
        // shadow.
        slide->Advance(0);
        slide->PrepareResources(drawer);
    }
    // Resources are released with the same drawer they were prepared with.
    ~Fixture() { slide->ReleaseResources(drawer); }
    TVixObject& Object() { return *slide->Children()[0]; }
    TIniFile ini;
    ShadowHost host;
    PlacingDrawer drawer;
    std::unique_ptr<TVixSlide> slide;
};

void ExpectNear(TVec2 a, TVec2 b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 0.01) << what;
    EXPECT_NEAR(a.y, b.y, 0.01) << what;
}

}  // namespace

TEST(Shadows, BoxShadowLiesUnderTheBoxMovedByItsAngle) {
    struct Case { float angle; TVec2 offset; };
    // Distance 10 % of the measure sqrt(400 × 100) = 200 at scale 1: 20 pixels.
    for (Case c : {Case{0, {20, 0}}, Case{90, {0, 20}}, Case{180, {-20, 0}}, Case{45, {14.142f, 14.142f}}}) {
        Fixture f("object b:box\nSize=400,100\nFitMode=None\nShadowEnable=1\nShadowDistance=10\n"
                  "ShadowAngle=" + std::to_string(c.angle) + "\nend\n");
        ASSERT_EQ(f.host.requests.size(), 1u);
        const TShadowParams& p = f.host.requests[0];
        EXPECT_EQ(p.width, 400);
        EXPECT_EQ(p.height, 100);
        EXPECT_EQ(p.pictureName, kNoShadowPicture);
        // 16 × 200 / 400 × 1.1 = 8.8.
        EXPECT_NEAR(f.host.looks[0].size, 16 * 200 / 400.0 * 1.1, 1e-4);
        f.Object().Draw(f.drawer);
        ASSERT_EQ(f.drawer.images.size(), 1u);
        ASSERT_EQ(f.drawer.boxes.size(), 1u);
        // The source's corners inside the shadow's margins land on the box's corners, moved.
        const Placed& s = f.drawer.images[0];
        const Placed& b = f.drawer.boxes[0];
        const float m = ShadowHost::kMargin;
        // Shadow corner (5, 5) must land on box corner (0, 0) plus the offset; the opposite
        // corners are checked the same way.
        ExpectNear(s.Screen(m, m), b.Screen(0, 0) + c.offset, "top-left, angle " + std::to_string(c.angle));
        ExpectNear(s.Screen(400 + m, 100 + m), b.Screen(400, 100) + c.offset, "bottom-right");
        // The shadow is drawn first, so the box covers it.
        EXPECT_EQ(f.drawer.calls.front(), "DrawImage");  // under the box
    }
}

TEST(Shadows, BoxesShareNormalisedShadowsAndEmptyOnesCastNone) {
    Fixture big("object b:box\nSize=800,200\nFitMode=None\nShadowEnable=1\nend\n");
    ASSERT_EQ(big.host.requests.size(), 1u);
    // The key of a 400 × 100 box: equal-looking boxes share one picture.
    EXPECT_EQ(big.host.requests[0].width, 400);
    EXPECT_EQ(big.host.requests[0].height, 100);
    TShadowParams asked = big.host.requests[0];
    asked.width = 800, asked.height = 200;
    // Built from the full size, the shadow still reports the normalised 400 × 100.
    TShadow probe(asked, true, 1);
    EXPECT_EQ(probe.Params().width, 400);
    EXPECT_EQ(probe.Params().height, 100);
    TShadowParams small = big.host.requests[0];
    small.width = 40, small.height = 10;
    // A 40 × 10 request has the same proportions and matches; a different fill kind does not.
    EXPECT_TRUE(probe.Matches(small));
    small.fillKind = 5;
    EXPECT_FALSE(probe.Matches(small));
    // Preparing again keeps the shadow.
    big.slide->PrepareResources(big.drawer);
    EXPECT_EQ(big.host.requests.size(), 1u);
    // A box of height 0 requests nothing and casts no shadow.
    Fixture flat("object b:box\nSize=800,0\nFitMode=None\nShadowEnable=1\nend\n");
    EXPECT_TRUE(flat.host.requests.empty());
    EXPECT_EQ(flat.Object().CastShadow(), nullptr);
    Fixture off("object b:box\nSize=80,20\nFitMode=None\nShadowEnable=0\nend\n");
    EXPECT_TRUE(off.host.requests.empty());
}

TEST(Shadows, PictureShadowsCarryTheirPictureAndGradientBoxesTheirFill) {
    // Picture shadows keep the picture's name and its true 64 × 32 size; 16 × sqrt(2048) / 400 ≈
    // 1.81 is the look size here.
    Fixture f("object p:image\nImageName=p.png\nFitMode=None\nShadowEnable=1\nShadowDistance=10\n"
              "ShadowAngle=90\n3DShadow=1\nend\n", true);
    ASSERT_EQ(f.host.requests.size(), 1u);
    const TShadowParams& p = f.host.requests[0];
    EXPECT_EQ(p.pictureName, u"p.png");
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 32);
    EXPECT_TRUE(p.shadow3D);
    EXPECT_NEAR(f.host.looks[0].size, 16 * std::sqrt(64.0 * 32) / 400, 1e-4);
    f.Object().Draw(f.drawer);
    ASSERT_EQ(f.drawer.images.size(), 2u);  // the shadow, then the picture
    const Placed& s = f.drawer.images[0];
    const Placed& pic = f.drawer.images[1];
    // 10 % of sqrt(64 × 32) ≈ 4.53 pixels, straight down for an angle of 90.
    const float m = ShadowHost::kMargin, d = 0.1f * std::sqrt(64.0f * 32);
    ExpectNear(s.Screen(m, m), pic.Screen(0, 0) + TVec2{0, d}, "top-left");
    ExpectNear(s.Screen(64 + m, 32 + m), pic.Screen(64, 32) + TVec2{0, d}, "bottom-right");

    Fixture g("object b:box\nSize=100,100\nFitMode=None\nShadowEnable=1\nFillMode=VGradient\n"
              "Alpha1=10\nAlpha2=200\nend\n");
    ASSERT_EQ(g.host.requests.size(), 1u);
    // A vertical gradient fill reaches the shadow as fill kind 5 with both alphas.
    EXPECT_EQ(g.host.requests[0].fillKind, 5);
    EXPECT_EQ(g.host.requests[0].firstAlpha, 10);
    EXPECT_EQ(g.host.requests[0].lastAlpha, 200);
}

// CropRect 10,0,20,0 on a 200 × 100 source gives the 170 × 100 cut made here.
TEST(PictureCrops, HeightBasedCropsBecomeWidthBasedFromTheSource) {
    TBorderParams asked;
    asked.cropEnabled = true;
    asked.cropLeft = 10, asked.cropRight = 20;
    TIniFile ini;
    ASSERT_TRUE(ini.LoadFromMemory("[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n[Slide1]\n"
                                   "object p:image\nImageName=p.png\nEnableCrop=1\nCropRect=10,0,20,0\nend\n"));
    ShadowHost host;
    // The bordered picture as the slide host makes it: the crop of a 200 × 100 source.
    host.pictures[BorderName(asked, u"p.png")] = [] {
        OwnPtr<TImage> cut = ImageFromBitmap(NewSysBitmap(170, 100, FormatA8R8G8B8()), u"cut");
        // The tag attaches the uncut 200 × 100 source, which is where the slide reads the
        // proportions used to convert the crop.
        cut->Store()->AddTag(MakeOwn<TSourcePictureTag>(
            ImageFromBitmap(NewSysBitmap(200, 100, FormatR8G8B8()), u"p.png")));
        return cut;
    };
    TVixSlide slide(&host, 0);
    slide.Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, 0);
    slide.Advance(0);
    auto* image = dynamic_cast<TVixImage*>(slide.Children()[0]);
    ASSERT_TRUE(image && image->Picture());
    // The crops are rescaled by the source's height over its width, 100 / 200.
    EXPECT_FLOAT_EQ(image->border.cropLeftOfWidth, 5);    // 100 × 10 / 200
    EXPECT_FLOAT_EQ(image->border.cropRightOfWidth, 10);  // 100 × 20 / 200
    EXPECT_EQ(host.asked.front(), BorderName(asked, u"p.png"));
}
