// TVixVideo: the slide object that shows a video clip ("video", and "mainvideo" for a slide's
// main video). It maps the slide time to the clip's time, holds the frame of that time from the
// shared wrapper while drawing, crops it, corrects its pixel aspect and may frame it with a
// border. On the software drawer the frame is a 32-bit picture drawn by DrawImage with a content
// serial; on a drawer with YUV frames it is drawn by DrawVideoFrame.
//
// Threads: read and prepared on the thread that builds the slide; drawn (and asked whether it
// needs a redraw) on the engine thread.
#pragma once

#include <cstdint>
#include <string>

#include "render/draw_interface.h"
#include "show/object_kinds.h"
#include "show/vix_object.h"
#include "video/extractor_wrapper.h"
#include "video/video_time.h"

namespace vix {

enum class TDeinterlace : uint8_t { kAuto = 0, kWave = 1, kBobEven = 2, kBobOdd = 3 };

// The field shown at video time ms of a frame spanning `span`: 0 the whole frame, 1 the top
// field (rows 0, 2, 4 ...), 2 the bottom one.
uint8_t FieldToShow(TDeinterlace mode, bool interlaced, bool topFieldFirst, double ms,
                    const TFrameSpan& span);

// The object's size from the clip's picture: crop (percent of the picture), pixel aspect kind,
// border width (percent of the cropped height; 0 without a border).
struct TVideoGeometry {
    TRect crop;          // picture pixels
    double aspect = 1;   // horizontal stretch of a picture pixel
    int32_t border = 0;  // pixels on each side
    int32_t width = 0, height = 0;
};
TVideoGeometry VideoGeometry(int32_t pictureWidth, int32_t pictureHeight, int32_t aspectKind,
                             const float cropPercent[4], bool borderEnabled, float borderWidth);

// The clip time (ms) at slide time x (ms since the slide's start): the start time before the
// video starts (or the object appears), then running, then the last time. `shift` moves the
// start of a clip continued from an earlier slide.
double VideoTimeAt(double x, double appear, double startVixTime, double startVideoTime,
                   double duration, double shift = 0);

class TVixVideo : public TVixObject {
public:
    // Drawing waits at most this long for a lost frame while playing live (ms).
    static constexpr uint32_t kLiveWaitMs = 200;
    // Video objects ask ahead as if drawn this often (frames per second).
    static constexpr double kDrawRate = 60;

    TVixVideo(TVixObject* parent, std::u16string identity, bool mainVideo = false);
    ~TVixVideo() override;

    void ReadSettings(TCommonIniSection& section, bool reload) override;
    void SetTime(double t, bool recursive) override;
    bool NeedsRedraw() override;
    void AfterDraw(TDeviceDrawer& drawer) override;
    void PrepareResourcesAt(TDeviceDrawer* drawer, double t) override;
    void ReleaseResources(TDeviceDrawer& drawer) override;

    // The clip time for the current slide time (ms).
    double VideoTime() const;
    // The clip time at slide offset x (ms since the slide's start).
    double VideoTimeAtOffset(double x) const;
    // The clip definition played, or null when the object carries its own file keys.
    const TVideoClip2* Clip() const { return m_clip; }
    TExtractorWrapper* Wrapper() const { return m_wrapper.get(); }
    const TVideoGeometry& Geometry() const { return m_geometry; }
    // The frame index drawn last (-1 none) and whether it was the one asked for.
    int32_t DrawnIndex() const { return m_drawnIndex; }

    bool mainVideo;
    std::u16string clipGuid;
    std::u16string fileName;
    bool loadFromDisk = false;
    bool mute = false;
    double startVixTime = 0;
    double duration = 10000;
    double startVideoTime = 0;
    bool antialiasedBorder = true;
    float cropRect[4] = {0, 0, 100, 100};
    bool borderEnabled = false;
    float borderWidth = 3.4f;
    int32_t borderColour = -1;
    TDeinterlace deinterlace = TDeinterlace::kAuto;

protected:
    void DrawSelf(TDeviceDrawer& drawer) override;

private:
    void Open();
    void DrawBorder(TDeviceDrawer& drawer);

    RefPtr<TExtractorWrapper> m_wrapper;
    OwnPtr<TImage> m_placeholder;
    TVideoGeometry m_geometry;
    double m_showTime = 0;
    double m_clipDuration = 0;    // effective, ms
    double m_clipStart = 0;       // effective StartVideoTime, ms
    double m_startVix = 0;        // effective StartVIXTime, ms
    double m_shift = 0;           // this slide's start minus the clip's first slide's, ms
    TVideoClip2* m_clip = nullptr;  // owned by the wrapper
    int32_t m_drawnIndex = -1;
    bool m_drawnExact = false;
    uint8_t m_drawnField = 0;
    bool m_holding = false;
    BoxDrawParams m_borderBox;
};

// The standard object kinds with "video" and "mainvideo".
const TObjectFactoryChain& VideoObjectFactories();

}  // namespace vix
