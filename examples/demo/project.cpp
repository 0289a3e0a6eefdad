/*
 * Turns a TProjectPlan into the project's indented key-and-object text and writes it to disk. Num
 * formats every number, and TText collects the lines and indents them by the depth of open blocks.
 * KeyPoint, Box and Slide write the objects of one slide. ProjectText writes the [Main] section,
 * the music and then one [SlideN] section per slide. WriteProject parses that text with
 * vix::TIniFile and saves the parsed result, so text that fails to parse never reaches the file.
 */
#include "project.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "nav_skin.h"
#include "project/ini_file.h"

namespace demo {

namespace {

// Numbers as the project text writes them: no locale, no trailing zeros.
std::string Num(double v) {
    // Whole values under 1e9 print as integers, so 6000.0 gives "6000". Other values get three
    // decimals and their trailing zeros are cut, so 0.25 goes from "0.250" to "0.25".
    if (v == std::floor(v) && std::fabs(v) < 1e9) return std::to_string(int64_t(v));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    return s;
}

// Builds nested "object NAME:CLASS" ... "end" blocks with two blanks per level.
class TText {
public:
    // The indent is two spaces for each block open at the moment of writing.
    void Line(const std::string& s) { m_text += std::string(size_t(m_depth) * 2, ' ') + s + "\n"; }
    void Key(const std::string& k, const std::string& v) { Line(k + "=" + v); }
    void Key(const std::string& k, double v) { Key(k, Num(v)); }
    // Depth resets to zero, so a section header starts at column zero; every block should be
    // closed before the next section.
    void Section(const std::string& name) {
        m_depth = 0;
        Line("[" + name + "]");
    }
    // The header is written before the depth rises, and Close lowers the depth before writing
    // "end". This keeps "end" aligned with its own header.
    void Open(const std::string& name, const std::string& cls) {
        Line("object " + name + ":" + cls);
        ++m_depth;
    }
    void Close() {
        --m_depth;
        Line("end");
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    int m_depth = 0;
};

// Eased motion: accelerate over the first 30 %, brake over the last 30 %.
constexpr const char* kEased = "2;0;1;1;0;1;0.3;0.7;0.3;0.7;";

// Writes one complete KeyPoint block. The single scale goes to both ScaleX and ScaleY, and the
// position is written as "x,y".
void KeyPoint(TText& t, const std::string& name, const char* origin, double timeMs, double scale,
              double x, double y, double angle, double opacity) {
    t.Open(name, "KeyPoint");
    t.Key("Origin", origin);
    t.Key("Time", timeMs);
    t.Key("Opacity", opacity);
    t.Key("Angle", angle);
    t.Key("ScaleX", scale);
    t.Key("ScaleY", scale);
    t.Key("Position", Num(x) + "," + Num(y));
    t.Close();
}

// Leaves the block open, so the caller adds its own keys and must call Close. The alpha ints go
// through Key(double), and Num prints them as plain integers.
void Box(TText& t, const std::string& name, const std::string& cls, int w, int h, double x, double y,
         const std::string& fill, const std::string& c1, const std::string& c2, int a1, int a2) {
    t.Open(name, cls);
    t.Key("FitMode", "None");
    t.Key("PosMode", "Percent");
    t.Key("Size", std::to_string(w) + "," + std::to_string(h));
    t.Key("Position", Num(x) + "," + Num(y));
    t.Key("FillMode", fill);
    t.Key("Color1", c1);
    t.Key("Color2", c2);
    t.Key("Alpha1", a1);
    t.Key("Alpha2", a2);
}

// These first keys land at depth zero, directly in the slide's section; the objects come after
// them.
void Slide(TText& t, const TProjectPlan& plan, const TSlidePlan& s) {
    t.Key("UsePersonal", "1");
    t.Key("Pers_Effect", "1");
    t.Key("Effect_Class", s.effectClass);
    // The effect type is a single character, written as a one-letter string.
    t.Key("Effect_Type", std::string(1, s.effectType));
    t.Key("EffectTime", plan.effectMs);
    t.Key("Pers_Fon", "1");
    t.Key("bstyle", "1");
    t.Key("bname", "0");

    // The picture: covers the slide and drifts, zooms and turns, eased at both ends.
    t.Open("Picture", "MainImage");
    t.Key("ImageName", s.picture);
    t.Key("FitMode", "Cover");
    t.Key("PosMode", "Percent");
    t.Key("Size", "2400,1600");
    t.Key("PanSpeed", kEased);
    t.Key("ZoomSpeed", kEased);
    t.Key("RotateSpeed", kEased);
    // Both key points use time 0 but different origins, so the motion runs from the slide's
    // beginning to its end.
    KeyPoint(t, "Start", "SlideBegin", 0, s.scale0, s.x0, s.y0, s.angle0, 100);
    KeyPoint(t, "Finish", "SlideEnd", 0, s.scale1, s.x1, s.y1, s.angle1, 100);
    t.Close();

    if (s.viewPort) {
        // A round window onto a turning emblem: the mask shapes the view port.
        t.Open("Porthole", "ViewPort");
        t.Key("FitMode", "None");
        t.Key("PosMode", "Percent");
        t.Key("Size", "480,480");
        t.Key("Position", "-50,-10");
        // The mask comes first: where masks are not drawn it lies under the emblem.
        t.Open("Shape", "Mask");
        t.Key("ImageName", plan.mask);
        t.Key("FitMode", "None");
        t.Key("Size", "512,512");
        t.Key("ScaleX", 94);
        t.Key("ScaleY", 94);
        t.Close();
        // Children of a view port measure themselves against the slide: sizes are explicit.
        t.Open("Inside", "Image");
        t.Key("ImageName", plan.emblem);
        t.Key("FitMode", "None");
        t.Key("Size", "800,800");
        t.Key("RotateSpeed", kEased);
        // Over the slide the emblem turns half a turn, 0 to 180 degrees, while its scale grows
        // from 55 to 70.
        KeyPoint(t, "Turn0", "SlideBegin", 0, 55, 0, 0, 0, 100);
        KeyPoint(t, "Turn1", "SlideEnd", 0, 70, 0, 0, 180, 100);
        t.Close();
        t.Close();
    }
    if (s.emblem) {
        t.Open("Emblem", "Image");
        t.Key("ImageName", plan.emblem);
        t.Key("FitMode", "None");
        t.Key("PosMode", "Percent");
        t.Key("Size", "800,800");
        t.Key("RotateSpeed", kEased);
        t.Key("ZoomSpeed", kEased);
        // Opacity goes 0, 100, 0: the emblem fades in over 1500 ms after the previous effect ends,
        // turning from -30 to 0 degrees. It fades out by the start of the next effect, reaching 30
        // degrees.
        KeyPoint(t, "In", "PrevEffectEnd", 0, 20, 55, -45, -30, 0);
        KeyPoint(t, "Shown", "PrevEffectEnd", 1500, 35, 55, -45, 0, 100);
        KeyPoint(t, "Out", "NextEffectBegin", 0, 20, 55, -45, 30, 0);
        t.Close();
    }

    // A band that darkens the caption's edge, a thin frame, and the button to the next slide.
    Box(t, "Band", "Box", 1280, 110, 0, 85, "VGradient", "0,0,0", "0,0,0", 0, 170);
    t.Key("TranspForClick", "1");
    t.Close();
    Box(t, "Border", "Frame", 1200, 4, 0, -92, "HGradient", "255,255,255", "255,200,120", 200, 0);
    t.Key("TranspForClick", "1");
    t.Close();
    Box(t, "Next", "Box", 72, 72, 90, 82, "TLBRGradient", "255,170,40", "230,80,20", 230, 230);
    t.Key("Action", "nextslide");
    t.Key("ShadowEnable", "1");
    t.Close();

    // The sound block sits inside its own Music object, and both blocks are closed here.
    if (s.chime) {
        t.Open("Music", "TMusic");
        t.Open("SoundComment", "TSoundComment");
        t.Key("FileName", plan.chime);
        t.Key("Duration", plan.chimeMs);
        t.Key("Volume", 80);
        t.Close();
        t.Close();
    }
}

}  // namespace

std::string ProjectText(const TProjectPlan& plan) {
    TText t;
    t.Line("; The vixplay demo show, generated by examples/demo: edit the generator, not this file.");
    t.Section("Main");
    // The slide count is cast to double so it goes through Num.
    t.Key("opt_slidescount", double(plan.slides.size()));
    // Sync positions add up, one per slide: with slideMs 6000 and three slides they are 6000,
    // 12000 and 18000.
    for (size_t i = 0; i < plan.slides.size(); ++i)
        t.Key("opt_synchpos" + std::to_string(i + 1), double(plan.slideMs) * double(i + 1));
    t.Key("opt_scr_full", "0");
    t.Key("opt_withoutborder", "0");
    t.Key("opt_scr_width", "1280");
    t.Key("opt_scr_height", "720");
    t.Key("opt_repeat", "close");
    t.Key("opt_bstyle", "1");
    t.Key("opt_bname", "0");
    t.Key("opt_syncmode", "1");
    t.Key("opt_fullyplaysound", "0");
    // The navigation bar of the generated skin, hidden while the mouse rests.
    for (const auto& [key, value] : NavBarKeys()) t.Key(key, value);

    // Two pieces, the second fading in over the first one's last seconds.
    t.Open("Music", "TMusic");
    t.Open("Track", "TMusicTrack");
    t.Key("IsRandom", "0");
    t.Close();
    t.Open("First", "TMusicItem");
    t.Key("FileName", plan.music1);
    t.Key("Duration", plan.music1Ms);
    t.Key("FadeIn", 500);
    t.Close();
    t.Open("Second", "TMusicItem");
    t.Key("FileName", plan.music2);
    t.Key("Duration", plan.music2Ms);
    t.Key("CrossMode", "0");
    // crossMs is the length of the overlap in which the second piece fades in over the first.
    t.Key("Cross", plan.crossMs);
    t.Key("FadeOut", 2500);
    t.Close();
    t.Open("Options", "TMusicOptions");
    t.Key("IsRepeat", "0");
    t.Close();
    t.Close();

    // Section numbers start at 1, matching opt_synchpos.
    for (size_t i = 0; i < plan.slides.size(); ++i) {
        t.Section("Slide" + std::to_string(i + 1));
        Slide(t, plan, plan.slides[i]);
    }
    return t.Text();
}

void WriteProject(const TProjectPlan& plan, const std::string& path) {
    vix::TIniFile ini;
    std::string why;
    // Only the first reported error is kept, and its zero-based line number is shown one-based.
    ini.SetErrorCallback([&](vix::TIniFile&, int32_t code, int32_t, int32_t line) {
        if (why.empty()) why = std::string(vix::IniErrorText(code)) + " at line " + std::to_string(line + 1);
    });
    // A reported error fails the write even when LoadFromMemory returns true.
    if (!ini.LoadFromMemory(ProjectText(plan)) || !why.empty())
        throw std::runtime_error("the project text does not parse: " + why);
    if (!ini.SaveToFile(path)) throw std::runtime_error("cannot write " + path);
}

}  // namespace demo
