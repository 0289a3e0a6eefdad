// Texts on slides: macros expanded from the slide and its main picture's EXIF, the layout fitted
// into the box, aligned and shifted, the picture made at the size the text is drawn at, one
// name per look.
#include <gtest/gtest.h>

#include <map>

#include "base/strings.h"
#include "project/ini_file.h"
#include "render/recording_drawer.h"
#include "show/actions.h"
#include "show/input_mapping.h"
#include "show/object_kinds.h"
#include "show/text_key.h"
#include "text/text_picture.h"

namespace vix {
namespace {

// A slide host that makes text pictures from installed fonts and opens entries from memory.
class TTextHost : public TSimpleSlideHost {
public:
    TTextHost() : TSimpleSlideHost(1024, 768) {}
    int32_t SlideCount() override { return 10; }
    OwnPtr<TStream> OpenStream(const std::u16string& name) override {
        auto it = entries.find(name);
        return it == entries.end() ? nullptr : MakeOwn<TStringStream>(it->second);
    }
    bool MeasureText(const std::u16string& key, TTextMeasure& out) override {
        ++measured;
        return MeasureTextKey(key, {}, out);
    }
    OwnPtr<TImage> OpenImage(const std::u16string& name, float w, float h) override {
        if (name.rfind(kTextKeyPrefix, 0) != 0) return TSimpleSlideHost::OpenImage(name, w, h);
        asked.push_back(name);
        return render ? MakeTextPicture(name, {}, {}).image : nullptr;
    }
    std::map<std::u16string, std::string> entries;
    int measured = 0;
    bool render = true;  // false: text names are only recorded
};

struct TSlideOf {
    explicit TSlideOf(const std::string& objects, int32_t slideNumber = 0) {
        EXPECT_TRUE(ini.LoadFromMemory("[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n[Slide1]\n" + objects));
        slide = std::make_unique<TVixSlide>(&host, slideNumber);
        slide->Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, slideNumber);
        slide->Advance(0);
    }
    TVixText& Text(size_t i) { return *static_cast<TVixText*>(slide->Children()[i]); }
    TIniFile ini;
    TTextHost host;
    std::unique_ptr<TVixSlide> slide;
};

std::string Obj(const std::string& name, const std::string& cls, const std::string& body) {
    return "object " + name + ":" + cls + "\n" + body + "end\n";
}

// A JPEG start with an EXIF block holding DateTime (306) and a user comment (in the EXIF
// sub-directory), little-endian.
std::string ExifPicture(const std::string& dateTime, const std::string& comment) {
    const auto le16 = [](int v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    const auto le32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    };
    const std::string date = dateTime + '\0';
    const std::string note = std::string("ASCII\0\0\0", 8) + comment;
    // IFD0 at 8: two entries (30 bytes), the date at 38, the sub-directory after it.
    const uint32_t dateAt = 38, subAt = dateAt + uint32_t(date.size());
    std::string tiff = std::string("II*\0", 4) + le32(8) + le16(2) + le16(306) + le16(2) + le32(uint32_t(date.size())) +
                       le32(dateAt) + le16(0x8769) + le16(4) + le32(1) + le32(subAt) + le32(0) + date;
    tiff += le16(1) + le16(0x9286) + le16(7) + le32(uint32_t(note.size())) + le32(subAt + 18) + le32(0) + note;
    const size_t len = 2 + 6 + tiff.size();
    return std::string("\xFF\xD8\xFF\xE1", 4) + char(len >> 8) + char(len & 0xFF) + std::string("Exif\0\0", 6) +
           tiff + "\xFF\xD9";
}

TEST(TextObject, MacrosComeFromTheSlideAndItsMainPicture) {
    const std::string main = Obj("m", "mainimage", "ImageName=C:\\Photos\\Trip\\beach.jpg\n");
    struct Case {
        std::string text;
        std::u16string want;
    } cases[] = {
        {"Slide <%slideindex%> of <%SlidesCount%>", u"Slide 3 of 10"},
        {"<%MainImg.Exif.Date%>|<%MainImg.Exif.Time%>", u"2011:04:20|14:05:00"},
        {"<%MainImg.Exif.Comment%>", u"<%MainImg.Exif.Comment%>"},  // a value holding its own macro stays
        {"<%MainImg.FolderName%>/<%MainImg.FileNameExt%>", u"Trip/beach.jpg"},
    };
    for (const Case& c : cases) {
        TSlideOf s(main + Obj("t", "text", "Text=" + c.text + "\n"), 2);
        s.host.entries[u"C:\\Photos\\Trip\\beach.jpg"] =
            ExifPicture("2011:04:20 14:05:00", "  <%MainImg.Exif.Comment%> ");
        TVixText& t = s.Text(1);
        t.BuildText();
        ASSERT_EQ(t.Lines().size(), 1u) << c.text;
        EXPECT_EQ(ToUtf8(t.Lines()[0]), ToUtf8(c.want)) << c.text;
    }
    // No main picture, or one without EXIF: empty values; an empty text is one blank.
    TSlideOf bare(Obj("t", "text", "Text=<%MainImg.Exif.Comment%>\n"));
    bare.Text(0).BuildText();
    EXPECT_EQ(bare.Text(0).Lines(), std::vector<std::u16string>{u" "});
}

TEST(TextObject, LayoutIsFittedIntoTheBox) {
    struct Case {
        const char* align;
        const char* box;
        float shiftX, shiftY;
    } cases[] = {
        {"Left", "400,100", 0, 0},  {"Center", "400,100", 0, 0}, {"Right", "400,100", 0, 0},
        {"Right", "60,300", 0, 0},  {"Center", "400,100", 7, -3},
    };
    for (const Case& c : cases) {
        TSlideOf s(Obj("t", "text",
                       std::string("Text=\"Hello^&wide world\"\nTextAlign=") + c.align + "\nBlackBoxSize=" + c.box +
                           "\nShiftX=" + std::to_string(c.shiftX) + "\nShiftY=" + std::to_string(c.shiftY) +
                           "\nFitMode=None\n"));
        TVixText& t = s.Text(0);
        t.BuildText();
        TTextMeasure m;
        ASSERT_TRUE(MeasureTextKey(t.LookKey(0), {}, m));
        const TVec2 o = t.PlacedOrigin(), size = t.PlacedSize();
        const float bw = float(t.width), bh = float(t.height);
        // Proportions kept, one side touching the box.
        EXPECT_NEAR(size.x / size.y, m.width / m.height, 1e-3) << c.align << c.box;
        EXPECT_TRUE(std::abs(size.x - bw) < 1e-3 || std::abs(size.y - bh) < 1e-3) << c.box;
        EXPECT_LE(size.x, bw + 1e-3);
        EXPECT_LE(size.y, bh + 1e-3);
        // Vertically centred; horizontally by the alignment; then shifted.
        EXPECT_NEAR(o.y - c.shiftY, (bh - size.y) / 2, 1e-3);
        const float left = o.x - c.shiftX;
        const float wantLeft = c.align[0] == 'L' ? 0 : c.align[0] == 'R' ? bw - size.x : (bw - size.x) / 2;
        EXPECT_NEAR(left, wantLeft, 1e-3) << c.align;
        // The em in box pixels scales with the fit; text shadows blur by it.
        EXPECT_NEAR(t.FontSize(), m.emPixels * size.x / m.width, 1e-3);
        EXPECT_NEAR(t.ShadowBlurScale(), t.FontSize() / 400 * 1.1f, 1e-5);
    }
}

TEST(TextObject, PictureIsMadeAtTheDrawnSizeWithinTheCaps) {
    for (float required : {1.0f, 3.0f, 0.5f}) {  // times the box
        TSlideOf s(Obj("t", "text", "Text=Size\nBlackBoxSize=300,80\n"));
        TVixText& t = s.Text(0);
        t.requiredWidth = 300 * required;
        t.requiredHeight = 80 * required;
        t.BuildText();
        TImage* p = t.LookPicture(0);
        ASSERT_TRUE(p);
        // A whole-pixel border and rounding aside, the picture is the drawn size.
        EXPECT_NEAR(p->Params().width, t.PlacedSize().x * required, 3) << required;
        EXPECT_NEAR(p->Params().height, t.PlacedSize().y * required, 3) << required;
    }
    // Drawn far larger than the caps allow: the scale stops where the picture meets them (the
    // picture itself, a gigabyte, is not made here).
    for (const char* text : {"Size", "W", "A long line of text that is very wide"}) {
        TSlideOf s(Obj("t", "text", std::string("Text=") + text + "\nBlackBoxSize=300,80\n"));
        s.host.render = false;
        TVixText& t = s.Text(0);
        t.requiredWidth = 300 * 1000;
        t.requiredHeight = 80 * 1000;
        t.BuildText();
        TTextParams params;
        std::vector<std::u16string> lines;
        ASSERT_TRUE(ParseTextKey(t.LookKey(0), params, lines));
        TTextMeasure one;
        ASSERT_TRUE(MeasureTextKey(t.LookKey(0), {}, one));
        const double w = one.width * params.scale, h = one.height * params.scale;
        EXPECT_LE(std::max(w, h) + 8, 65535.0) << text;
        EXPECT_LE(w * h * 1.02, double(int64_t(1) << 28)) << text;
        EXPECT_GT(w * h, double(int64_t(1) << 26)) << text;  // not shrunk further than needed
    }
}

TEST(TextObject, OneNamePerLook) {
    TSlideOf s(Obj("t", "text", "Text=Look\nTextColor=255,0,0\nTextColorHover=0,255,0\nFontName=DejaVu Sans\n"));
    TVixText& t = s.Text(0);
    t.BuildText();
    TTextParams normal, hover, pressed;
    std::vector<std::u16string> lines;
    ASSERT_TRUE(ParseTextKey(t.LookKey(TVixText::kLookNormal), normal, lines));
    ASSERT_TRUE(ParseTextKey(t.LookKey(TVixText::kLookHover), hover, lines));
    ASSERT_TRUE(ParseTextKey(t.LookKey(TVixText::kLookPressed), pressed, lines));
    EXPECT_EQ(normal.Argb(), t.colour.Opaque());
    EXPECT_EQ(hover.Argb(), t.hoverColour.Opaque());
    EXPECT_NE(normal.Argb(), hover.Argb());
    EXPECT_EQ(t.LookKey(TVixText::kLookPressed), t.LookKey(TVixText::kLookNormal));  // unset: the normal colour
    EXPECT_EQ(normal.fontName, u"DejaVu Sans");
    EXPECT_EQ(lines, std::vector<std::u16string>{u"Look"});
    // The hover picture carries the hover colour.
    TImage* h = t.LookPicture(TVixText::kLookHover);
    ASSERT_TRUE(h);
    bool sawInk = false;
    TBitmap* b = h->GetBitmap();
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) {
            const uint8_t* px = b->RowAddress(y) + 4 * x;
            if (px[3] == 0) continue;
            sawInk = true;
            ASSERT_EQ((TColor3{px[0], px[1], px[2]}), t.hoverColour);
        }
    EXPECT_TRUE(sawInk);
    // Built once: a second call measures nothing.
    const int measured = s.host.measured;
    t.BuildText();
    EXPECT_EQ(s.host.measured, measured);
}

}  // namespace
}  // namespace vix

namespace vix {
namespace {

// The mouse picks a text's look: hover over a text with an action, pressed while the left
// button is held, normal again once the mouse leaves it.
TEST(TextObject, MouseSelectsTheLook) {
    TSlideOf s(Obj("t", "text", "Text=Go\nAction=nextslide\nBlackBoxSize=200,50\nFitMode=None\nTextColorHover=0,255,0\n") +
               Obj("quiet", "text", "Text=No action\nBlackBoxSize=100,20\nFitMode=None\nPosition=0,50\n"));
    TVixText& t = s.Text(0);
    TVixText& quiet = s.Text(1);
    ASSERT_NE(ParseActionText(t.action).action, action_None);
    struct Step {
        uint8_t modifiers, kind;
        int32_t x, y, button;
        uint8_t look;
    } steps[] = {
        {0, kMouseMove, 512, 384, kButtonNone, TVixText::kLookHover},
        {kModLeftButton, kMouseDown, 512, 384, kButtonLeft, TVixText::kLookPressed},
        {kModLeftButton, kMouseMove, 515, 386, kButtonNone, TVixText::kLookPressed},
        {0, kMouseUp, 515, 386, kButtonLeft, TVixText::kLookHover},
        {0, kMouseMove, 10, 10, kButtonNone, TVixText::kLookNormal},
    };
    for (const Step& step : steps) {
        HandleSlideMouse(*s.slide, step.modifiers, step.x, step.y, step.kind, step.button);
        EXPECT_EQ(t.look, step.look) << int(step.kind) << " at " << step.x;
        EXPECT_EQ(quiet.look, TVixText::kLookNormal);
    }
}

// The picture is drawn onto the placed rectangle: its corners land where the box's placed
// corners do, for every look.
TEST(TextObject, PictureCornersLandOnThePlacedRectangle) {
    struct TCapture : TRecordingDrawer {
        void DrawImage(TImage* image, TVec3 o, const ImageDrawParams& p, TVec3 ay, TVec3 ax, TVec2 a) override {
            TRecordingDrawer::DrawImage(image, o, p, ay, ax, a);
            picture = image, origin = o, axisX = ax, axisY = ay, anchor = a;
        }
        TImage* picture = nullptr;
        TVec3 origin, axisX, axisY;
        TVec2 anchor;
    };
    for (const char* extra : {"Angle=30\nShiftX=12\n", "TextAlign=Right\nScale=150,80\n"}) {
        TSlideOf s(Obj("t", "text", std::string("Text=Corners\nBlackBoxSize=300,100\nFitMode=None\n") + extra));
        TVixText& t = s.Text(0);
        TCapture drawer;
        t.PrepareResources(drawer);
        s.slide->Advance(0);
        t.Draw(drawer);
        ASSERT_TRUE(drawer.picture) << extra;
        EXPECT_EQ(drawer.picture->Params().name, t.LookKey(TVixText::kLookNormal));
        const TObjectFrame& f = t.Frame();
        const auto box = [&](TVec2 p) {
            return f.origin + f.x * (p.x + t.RectOrigin().x) + f.y * (p.y + t.RectOrigin().y);
        };
        const auto drawn = [&](float u, float v) {
            return drawer.origin + drawer.axisX * (u - drawer.anchor.x) + drawer.axisY * (v - drawer.anchor.y);
        };
        const TImageParams& p = drawer.picture->Params();
        const TVec2 a = t.PlacedOrigin(), b = t.PlacedOrigin() + t.PlacedSize();
        for (auto [want, got] : {std::pair{box(a), drawn(0, 0)}, std::pair{box(b), drawn(float(p.width), float(p.height))}}) {
            EXPECT_NEAR(want.x, got.x, 1e-2) << extra;
            EXPECT_NEAR(want.y, got.y, 1e-2) << extra;
        }
        t.ReleaseResources(drawer);
    }
}

TEST(TextObject, ButtonCaptionIsATextOverTheButton) {
    TSlideOf s(Obj("b", "button",
                   "Text=Press^&me\nTxtOpacity=40\nOpacity=50\nBlackBoxSize=120,40\nAction=nextslide\n" +
                       Obj("inner", "box", "Size=10,10\n")));
    auto& button = *static_cast<TVixButton*>(s.slide->Children()[0]);
    ASSERT_TRUE(button.caption);
    // Drawn after the button and its own children, passing clicks through to the button.
    EXPECT_EQ(button.Children().back(), button.caption);
    EXPECT_TRUE(button.caption->transparentForClick);
    EXPECT_EQ(button.caption->text, u"Press\nme");
    EXPECT_EQ(button.caption->width, 120);
    EXPECT_NEAR(button.caption->ImageOpacity(), button.caption->Opacity() * 0.4f, 1e-4);
    button.caption->BuildText();
    EXPECT_EQ(button.caption->Lines(), (std::vector<std::u16string>{u"Press", u"me"}));
    EXPECT_TRUE(button.caption->LookPicture(TVixText::kLookNormal));
    // Reading the section again keeps one caption.
    button.ReadSettings(*s.ini.FindSection(u"Slide1")->FirstObject(), true);
    size_t captions = 0;
    for (TVixObject* c : button.Children()) captions += dynamic_cast<TVixText*>(c) != nullptr;
    EXPECT_EQ(captions, 1u);
    EXPECT_EQ(button.Children().size(), 2u);
}

}  // namespace
}  // namespace vix
