// Pictures of a slide are sized from their headers and decoded on the loader's side, at the level
// they are drawn at, before the slide reaches the drawing thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/image_store.h"
#include "imaging/pixel_format.h"
#include "project/ini_file.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "show/object_kinds.h"

using namespace vix;

namespace {

constexpr int kSlideW = 1920, kSlideH = 1080;
constexpr uint32_t kPictureColour = 0xFF3070B0u;

// Which levels were decoded, and how often.
using TDecodeLog = std::map<int, int>;

// A store that decodes levels 0..3 itself, as the JPEG store does (each a quarter of the one
// above, rounded up), and records every decode. Deeper levels are halved from level 3.
class TCountingStore final : public TSysBitmapStore {
public:
    TCountingStore(int width, int height, std::shared_ptr<TDecodeLog> log, bool damaged = false)
        : TSysBitmapStore({u"counted", width, height, FormatR8G8B8()}, {}),
          m_log(std::move(log)),
          m_damaged(damaged) {}

protected:
    TLevelBitmap LoadLevel(int level) override {
        if (level > 3) return {};
        ++(*m_log)[level];
        // A picture whose header reads well and whose data does not.
        if (m_damaged) throw std::runtime_error("damaged picture data");
        const int w = (m_params.width + (1 << level) - 1) >> level;
        const int h = (m_params.height + (1 << level) - 1) >> level;
        auto bmp = MakeOwn<TDirectBitmap>(w, h, FormatR8G8B8());
        bmp->Fill({0, 0, w, h}, kPictureColour);
        return {MakeOwn<TSysDirectWrapper>(std::move(bmp)).release(), true, level};
    }

private:
    std::shared_ptr<TDecodeLog> m_log;
    bool m_damaged;
};

struct PictureCase {
    const char* what;
    std::string mainKeys;   // added to [Main]
    std::string slideText;  // [Slide1]
    int width, height;      // the picture
    int level;              // the level drawn
    // The one level decoded: the store decodes levels up to 3 itself and halves deeper ones
    // from level 3.
    int DecodedLevel() const { return std::min(level, 3); }
    bool damaged = false;
};

// A slide of kSlideW × kSlideH built the way the loader builds it, with a software drawer.
struct LoadedSlide {
    explicit LoadedSlide(const PictureCase& c) : host(kSlideW, kSlideH) {
        host.pictures[u"big.jpg"] = [this, c] {
            return MakeOwn<TImage>(
                MakeRef<TCountingStore>(c.width, c.height, decoded, c.damaged));
        };
        std::string text = "[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n" + c.mainKeys +
                           "[Slide1]\n" + c.slideText;
        EXPECT_TRUE(ini.LoadFromMemory(text));
        slide = std::make_unique<TVixSlide>(&host, 0);
        slide->Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, 0);
        AttachToMemory(drawer, kSlideW, kSlideH);
    }
    ~LoadedSlide() { slide->ReleaseResources(drawer); }

    void DrawFrame() {
        TRootItem root;
        root.items = {slide.get(), nullptr};
        drawer.DrawItem(root);
    }
    // The store of the slide's one picture.
    TBitmapStore& Store() {
        TImage* image = slide->Children().empty()
                            ? slide->background.picture.get()
                            : static_cast<TVixImage*>(slide->Children()[0])->Picture();
        return *image->Store();
    }
    uint32_t CentrePixel() const {
        const TFrameBuffer& w = drawer.Window();
        return w.Row(w.height / 2)[w.width / 2];
    }

    std::shared_ptr<TDecodeLog> decoded = std::make_shared<TDecodeLog>();
    TIniFile ini;
    TSimpleSlideHost host;
    std::unique_ptr<TVixSlide> slide;
    TAffinnDrawer drawer;
};

// A picture object with one key point (the preparation pass measures objects at their key
// points).
const std::string kPhotoObject =
    "object pic:image\nImageName=big.jpg\nobject k:keypoint\nTime=0\nend\nend\n";

const PictureCase kCases[] = {
    // 6000×4000 placed into the slide is drawn 1620×1080: level 1 (3000×2000) is the deepest
    // still larger than that in both directions.
    {"photo object", "", kPhotoObject, 6000, 4000, 1},
    // A picture smaller than it is drawn is drawn from its full size.
    {"small photo object", "", kPhotoObject, 1200, 800, 0},
    // Covering 1920×1280, the background is halved while both sides stay at least twice that.
    {"background picture", "opt_bstyle=2\nopt_bname=big.jpg\nopt_bsize=100\n", "", 6000, 4000, 1},
    // Tiles of 480×320 and 192×128: levels 3 and 4, the latter halved from level 3.
    {"background tiles", "opt_bstyle=2\nopt_bname=big.jpg\nopt_bsize=25\n", "", 6000, 4000, 3},
    {"small background tiles", "opt_bstyle=2\nopt_bname=big.jpg\nopt_bsize=10\n", "", 6000, 4000,
     4},
};

}  // namespace

TEST(PreparedPictures, OnlyTheDrawnLevelIsDecodedAndOnlyWhilePreparing) {
    for (const PictureCase& c : kCases) {
        SCOPED_TRACE(c.what);
        LoadedSlide s(c);
        // Reading the slide learns the sizes from the headers alone.
        EXPECT_TRUE(s.decoded->empty());
        s.slide->PreparationPass();
        EXPECT_TRUE(s.decoded->empty());
        s.slide->PrepareResources(s.drawer);
        EXPECT_EQ(*s.decoded, (TDecodeLog{{c.DecodedLevel(), 1}}));
        const uint64_t made = s.Store().BitmapsMade();
        // The drawing thread finds the level ready in the drawer's format: nothing more is
        // decoded or converted, and the picture is what the frame shows.
        s.DrawFrame();
        s.DrawFrame();
        EXPECT_EQ(*s.decoded, (TDecodeLog{{c.DecodedLevel(), 1}}));
        EXPECT_EQ(s.Store().BitmapsMade(), made);
        EXPECT_EQ(s.CentrePixel(), kPictureColour);
    }
}

TEST(PreparedPictures, ObjectAndBackgroundSizesComeFromTheHeader) {
    for (const PictureCase& c : kCases) {
        SCOPED_TRACE(c.what);
        LoadedSlide s(c);
        if (s.slide->Children().empty()) {
            // The background covers the slide keeping the picture's proportions (3:2).
            const TSlideBackground& b = s.slide->background;
            EXPECT_EQ(b.drawnSize.y * 3, b.drawnSize.x * 2);
            EXPECT_EQ(b.level, c.level);
        } else {
            auto* pic = static_cast<TVixImage*>(s.slide->Children()[0]);
            EXPECT_EQ(pic->width, c.width);
            EXPECT_EQ(pic->height, c.height);
            s.slide->PreparationPass();
            EXPECT_EQ(pic->ResolutionLevel(), c.level);
        }
        EXPECT_TRUE(s.decoded->empty());
    }
}

TEST(PreparedPictures, PicturesWhoseDataCannotBeDecodedAreDroppedWhilePreparing) {
    for (PictureCase c : {kCases[0], kCases[2]}) {
        SCOPED_TRACE(c.what);
        c.damaged = true;
        LoadedSlide s(c);
        s.slide->PreparationPass();
        // The loader's side meets the failure; the slide goes on without the picture.
        EXPECT_NO_THROW(s.slide->PrepareResources(s.drawer));
        if (s.slide->Children().empty())
            EXPECT_EQ(s.slide->background.picture, nullptr);
        else
            EXPECT_EQ(static_cast<TVixImage*>(s.slide->Children()[0])->Picture(), nullptr);
        EXPECT_NO_THROW(s.DrawFrame());
        EXPECT_NE(s.CentrePixel(), kPictureColour);
    }
}
