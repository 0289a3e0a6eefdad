// What slide objects need from the slide producer: the camera, the slide's size and placement,
// pictures by name, and the show's default looks. The producer implements it over the file
// accessor; tests use TSimpleSlideHost.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/image_store.h"
#include "render/draw_interface.h"
#include "show/decor_keys.h"
#include "show/button_key.h"

namespace vix {

class TCommonIniSection;
class TVixObject;

// A text's picture at scale 1, as the text generator would make it.
struct TTextMeasure {
    float width = 0, height = 0;  // picture pixels
    float emPixels = 0;           // height of the font's em, pixels
};

OwnPtr<TImage> MakeSolidImage(int32_t width, int32_t height, uint32_t argb,
                              const std::u16string& name);

class TVixSlideHost {
public:
    virtual ~TVixSlideHost() = default;

    virtual bool HasCamera() { return true; }
    // z < 0: in front of the screen plane (z = 0).
    virtual TVec3 CameraPosition() = 0;
    // The slide's size in pixels.
    virtual TPoint SlideSize() = 0;
    // Where the slide's pivot lies on the screen.
    virtual TVec2 PlacementPoint() {
        TPoint s = SlideSize();
        return {s.x * 0.5f, s.y * 0.5f};
    }
    // A picture by the name the project uses (plain or generated); nullptr when it cannot be
    // had. requiredWidth/Height: the pixel size the object will be drawn at (0: unknown).
    virtual OwnPtr<TImage> OpenImage(const std::u16string& name, float requiredWidth,
                                     float requiredHeight) = 0;

    // A shadow picture: its key's picture made with the request's look (blur, colour, opacity,
    // contour) when it is not cached yet. The default asks for the key alone.
    virtual OwnPtr<TImage> OpenShadow(const TShadowParams& params, const TShadowLook& look) {
        return OpenImage(ShadowKey(params), 0, 0);
    }

    virtual TColor3 DefaultShadowColour() { return {0, 0, 0}; }
    virtual TColor3 DefaultTextColour() { return {255, 255, 255}; }
    virtual std::u16string DefaultFontName() { return u"Arial"; }
    virtual TPoint DefaultObjectSize() { return {100, 100}; }
    // Asked between the steps of long preparation work; false stops it (the load yield hook).
    virtual bool MayContinue() { return true; }

    // The number of slides of the show (0: unknown).
    virtual int32_t SlideCount() { return 0; }
    // A show file by the name the project uses; null when there is none.
    virtual OwnPtr<TStream> OpenStream(const std::u16string& name) { return nullptr; }
    // The picture a "Text: " key gives at scale 1 (the key's own scale is ignored); false when
    // no text can be made (no stored glyphs and no installed font).
    virtual bool MeasureText(const std::u16string& key, TTextMeasure& out) { return false; }
    // The button theme of that name (its "btn.ini" below the show's buttons folder), loaded on
    // first use; false when its description cannot be opened or is unusable.
    virtual bool ButtonTheme(const std::u16string& theme, TButtonTheme& out) { return false; }

    // ---- video ----
    // Objects slides share (a video file's decoder and time line): one per key while a slide of
    // this host holds it; `make` builds it the first time. Any thread that builds slides.
    // Default: a new one each call.
    virtual RefPtr<TCommonRefObject> SharedObject(
        const std::u16string& key, const std::function<RefPtr<TCommonRefObject>()>& make) {
        return make();
    }
    // A disk file beside the show (media marked to load from disk); null when there is none.
    virtual OwnPtr<TStream> OpenDiskStream(const std::u16string& name) { return nullptr; }
    // The placeholder picture shown for a medium that cannot be played; never null.
    virtual OwnPtr<TImage> PlaceholderImage(const std::u16string& name) {
        return MakeSolidImage(320, 80, 0xFF0000FFu, name);
    }
    // How long drawing may wait for a video's exact frame (ms): 0 while playing live (a late
    // frame shows the nearest one); the render mode waits so that its frames are exact.
    virtual uint32_t ExactFrameWait() { return 0; }
    // The keys of a clip definition: the "videoclip" object with that ClipGUID inside the main
    // section's "VideoBoss" object; null when there is none. Any thread that builds slides;
    // valid while the show is open.
    virtual TCommonIniSection* VideoClipKeys(const std::u16string& guid) { return nullptr; }
    // Where slide n (0-based) starts on the show's first round (ms); 0 when unknown.
    virtual double SlideStartTime(int32_t n) { return 0; }
    // A slide's main video ("mainvideo") was read; `topLevel` is the slide's child that holds
    // it (the video itself when it sits on the slide). Nothing is done with it by default.
    virtual void MainVideoFound(TVixObject& topLevel) {}
};

// A host for tests and tools: a fixed slide size and camera, pictures from a table of makers,
// and a record of every name asked for.
class TSimpleSlideHost : public TVixSlideHost {
public:
    using Maker = std::function<OwnPtr<TImage>()>;

    TSimpleSlideHost(int32_t width, int32_t height)
        : camera{width * 0.5f, height * 0.5f, -2.0f * float(height)}, m_size{width, height} {}

    TVec3 CameraPosition() override { return camera; }
    TPoint SlideSize() override { return m_size; }
    OwnPtr<TImage> OpenImage(const std::u16string& name, float w, float h) override;
    bool HasCamera() override { return hasCamera; }
    bool ButtonTheme(const std::u16string& theme, TButtonTheme& out) override;

    TVec3 camera;
    bool hasCamera = true;
    std::map<std::u16string, Maker> pictures;
    std::vector<std::u16string> asked;
    std::map<std::u16string, TButtonTheme> themes;  // by exact name

private:
    TPoint m_size;
};

// A plain picture of the given size filled with one colour (tests, placeholders).
OwnPtr<TImage> MakeSolidImage(int32_t width, int32_t height, uint32_t argb,
                              const std::u16string& name = u"");

}  // namespace vix
