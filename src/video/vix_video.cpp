/*
 * Implements the video slide object and three pure helpers: which field to show, the object's size
 * after cropping and aspect, and the mapping from slide time to clip time. ReadSettings stores the
 * keys and then calls Open. Open looks up a wrapper the host shares under a key built from the
 * clip GUID, or from the slide, disk flag and file name, and computes the effective clip times and
 * geometry. If there is no playable source, it falls back on a placeholder image. While drawing,
 * DrawSelf takes the frame for the current video time and holds it until AfterDraw releases it.
 * NeedsRedraw compares the index, exactness and field last drawn with what the current time needs.
 */
#include "video/vix_video.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/strings.h"
#include "project/ini_items.h"
#include "video/ffmpeg_video_source.h"

namespace vix {

uint8_t FieldToShow(TDeinterlace mode, bool interlaced, bool topFieldFirst, double ms,
                    const TFrameSpan& span) {
    // The drawers count rows from 0: field 1 is the even rows (the top field), 2 the odd ones.
    // The mode names count them from 1, so "BobOdd" leads with the top field; "Auto" leads
    // with the field the clip shows first.
    constexpr uint8_t kTop = 1, kBottom = 2;
    // Early means before the middle of the frame's span. At 25 fps frame 10 spans 380–420 ms, so
    // 390 ms is early and 410 ms is not.
    const bool early = ms < (span.first + span.last) / 2;
    switch (mode) {
        case TDeinterlace::kAuto:
            if (!interlaced) return 0;
            return early == topFieldFirst ? kTop : kBottom;
        case TDeinterlace::kWave: return 0;
        case TDeinterlace::kBobEven: return early ? kBottom : kTop;
        case TDeinterlace::kBobOdd: return early ? kTop : kBottom;
    }
    // Reached only for a value outside the four modes, for example one cast from a stored choice.
    return 0;
}

TVideoGeometry VideoGeometry(int32_t w, int32_t h, int32_t aspectKind, const float crop[4],
                             bool borderEnabled, float borderWidth) {
    TVideoGeometry g;
    // Turns a percentage into whole pixels, rounded; a non-finite result counts as 0 and the
    // result is clamped to 0..size.
    auto px = [](int32_t size, float percent) {
        const double v = std::nearbyint(double(size) * double(percent) / 100.0);
        return int32_t(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, double(size)));
    };
    // The four values are left, top, right and bottom edges. A width of 720 with left 10 and right
    // 90 gives 72 and 648.
    g.crop = {px(w, crop[0]), px(h, crop[1]), px(w, crop[2]), px(h, crop[3])};
    // An empty or inverted crop falls back on the whole picture.
    if (g.crop.right <= g.crop.left || g.crop.bottom <= g.crop.top) g.crop = {0, 0, w, h};
    g.aspect = 1;
    // Kinds 1 and 2 stretch pixels so that the full picture shows at 4:3 or 16:9. For 720 × 576,
    // kind 1 gives about 1.0667 (720 becomes 768 wide) and kind 2 about 1.4222 (1024 wide). Any
    // other kind keeps square pixels.
    if (w > 0 && aspectKind == 1) g.aspect = double(h) * 1.333333 / double(w);
    if (w > 0 && aspectKind == 2) g.aspect = double(h) * 1.777778 / double(w);
    g.width = int32_t(std::nearbyint(double(g.crop.Width()) * g.aspect));
    g.height = g.crop.Height();
    if (borderEnabled && std::isfinite(borderWidth) && borderWidth > 0) {
        // A percentage of the cropped height, capped at 1000. Height 576 at 3.4% gives
        // round(19.584) = 20, so each dimension grows by 40.
        g.border = int32_t(std::nearbyint(double(g.height) * std::min(borderWidth, 1000.0f) / 100.0));
        g.width += 2 * g.border;
        g.height += 2 * g.border;
    }
    return g;
}

double VideoTimeAt(double x, double appear, double start, double vstart, double len, double shift) {
    // With start 2000, video start 500, length 3000 and no shift: x = 1000 gives 500, x = 3500
    // gives 2000 and x = 6000 gives 3500. A NaN x, or an x before `appear`, also gives 500.
    start -= shift;
    if (!(x >= std::max(appear, start))) return vstart;
    if (x <= start + len) return x - start + vstart;
    return len + vstart;
}

TVixVideo::TVixVideo(TVixObject* parent, std::u16string identity, bool main)
    : TVixObject(parent, std::move(identity)), mainVideo(main) {}

TVixVideo::~TVixVideo() = default;

void TVixVideo::ReadSettings(TCommonIniSection& s, bool reload) {
    static constexpr std::u16string_view kDeinterlace[] = {u"Auto", u"Wave", u"BobEven", u"BobOdd"};
    clipGuid = s.ReadString(u"ClipGUID", u"");
    mute = s.ReadBool(u"Mute", false);
    startVixTime = s.ReadFloat(u"StartVIXTime", 0);
    fileName = s.ReadString(u"FileName", u"");
    loadFromDisk = s.ReadBool(u"LoadFromDisk", false);
    duration = s.ReadFloat(u"Duration", 10000);
    startVideoTime = s.ReadFloat(u"StartVideoTime", 0);
    antialiasedBorder = s.ReadBool(u"AntialiasedBorder", true);
    double crop[4] = {0, 0, 100, 100};
    // Anything other than exactly four values restores the full picture.
    if (s.ReadFloats(u"CropRect", crop) != 4) crop[0] = crop[1] = 0, crop[2] = crop[3] = 100;
    for (int i = 0; i < 4; ++i) cropRect[i] = float(std::clamp(crop[i], 0.0, 100.0));
    borderEnabled = s.ReadBool(u"EnableBorder", false);
    borderWidth = float(s.ReadFloat(u"BorderWidth", 3.4));
    borderColour = s.ReadInteger(u"BorderColor", -1);
    deinterlace = TDeinterlace(s.ReadChoiceCI(u"DeinterlaceType", kDeinterlace, 0));
    TVixObject::ReadSettings(s, reload);
    // Opening comes after the base class has read its keys, and reading the settings again opens
    // the file again.
    Open();
    if (mainVideo) {
        if (TVixSlideHost* host = Host()) {
            // Climbs until the parent is the root, so the host learns of the root's direct child
            // that contains this video.
            TVixObject* top = this;
            while (top->Parent() && top->Parent()->Parent()) top = top->Parent();
            host->MainVideoFound(*top);
        }
    }
}

namespace {

// A wrapper over the named file; without a source when it cannot be played (one log line).
RefPtr<TExtractorWrapper> OpenWrapper(TVixSlideHost& host, const std::u16string& name, bool disk) {
    // A wrapper is always returned, so the shared entry exists even when the file fails; only a
    // found and opened stream gets a source.
    auto w = MakeRef<TExtractorWrapper>(name, disk);
    auto source = MakeOwn<TFFmpegVideoSource>();
    OwnPtr<TStream> stream = disk ? host.OpenDiskStream(name) : host.OpenStream(name);
    std::u16string ext;
    if (size_t dot = name.rfind(u'.'); dot != std::u16string::npos) ext = name.substr(dot);
    std::string hint;
    // The demuxer hint is the extension with ASCII capitals lowered and non-ASCII characters as
    // '_': "Clip.MP4" gives ".mp4".
    for (char16_t c : ext) hint += char(c < 0x80 ? (c >= u'A' && c <= u'Z' ? c + 32 : c) : '_');
    if (!stream)
        LogWrite(u"Video: " + name + u": file not found");
    else if (!source->Open(std::move(stream), hint))
        LogWrite(u"Video: " + name + u": " + FromUtf8(source->Failure()));
    else
        w->Open(OwnPtr<TFrameSource>(std::move(source)));
    return w;
}

}  // namespace

void TVixVideo::Open() {
    // Cleared first, so a reopen that finds no file leaves nothing from the previous one.
    m_wrapper = nullptr;
    m_clip = nullptr;
    m_placeholder = nullptr;
    m_shift = 0;
    TVixSlideHost* host = Host();
    if (!host) return;
    // A clip definition brings its own file and time line; a GUID without one falls back on
    // the object's own keys, as the soundtrack does.
    TCommonIniSection* clipKeys = clipGuid.empty() ? nullptr : host->VideoClipKeys(clipGuid);
    std::u16string name = fileName;
    bool disk = loadFromDisk;
    // The clip definition's file and disk flag replace the object's own keys.
    if (clipKeys) {
        name = clipKeys->ReadString(u"FileName", u"");
        disk = clipKeys->ReadBool(u"LoadFromDisk", false);
    }
    // Without a name the object has neither wrapper nor placeholder and draws nothing.
    if (name.empty()) return;
    std::u16string key;
    if (clipKeys) {
        key = u"clip:" + clipGuid;
    } else {
        // One per file of a slide: objects of other slides keep time lines of their own. The
        // rounds of a repeating show share it, so a broken file is tried (and logged) once.
        key = u"slide:" + AsciiToU16(std::to_string(Slide().SlideNumber())) +
              (disk ? u":disk:" : u":entry:") + FoldCase(name);
    }
    const std::u16string guid = clipGuid;
    // The lambda builds the wrapper and, for a clip, a clip record whose duration and start are
    // fitted against the file's length.
    RefPtr<TCommonRefObject> shared = host->SharedObject(key, [&] {
        RefPtr<TExtractorWrapper> w = OpenWrapper(*host, name, disk);
        if (clipKeys) {
            auto clip = MakeOwn<TVideoClip2>();
            clip->guid = guid;
            clip->fileName = name;
            clip->loadFromDisk = disk;
            clip->caption = clipKeys->ReadString(u"ClipCaption", u"");
            clip->mute = clipKeys->ReadBool(u"Mute", false);
            clip->masterId = clipKeys->ReadString(u"MasterID", u"");
            clip->startVixTime = clipKeys->ReadFloat(u"StartVIXTime", 0);
            clip->startSlideIdx = clipKeys->ReadInteger(u"StartSlideIdx", 0);
            // A clip starting on slide index 0 has a start time of 0.
            clip->clipSlideStart =
                clip->startSlideIdx != 0 ? host->SlideStartTime(clip->startSlideIdx) : 0;
            const double fileMs = w->DurationMs();
            clip->SetDuration(clipKeys->ReadFloat(u"Duration", 0), fileMs);
            clip->SetStartVideoTime(clipKeys->ReadFloat(u"StartVideoTime", 0), fileMs);
            w->AddClip(std::move(clip));
        }
        return RefPtr<TCommonRefObject>(w.get());
    });
    // Anything under the key that is not a wrapper becomes null and is handled like a file without
    // a source.
    m_wrapper = RefPtr<TExtractorWrapper>(dynamic_cast<TExtractorWrapper*>(shared.get()));
    if (!m_wrapper || !m_wrapper->HasSource()) {
        // Kept without a source: other slides sharing it do not try the file again.
        m_placeholder = host->PlaceholderImage(name);
        if (m_placeholder) {
            width = m_placeholder->Params().width;
            height = m_placeholder->Params().height;
        }
        changed = changed2 = true;
        return;
    }
    // If the wrapper has no clip with this GUID, m_clip stays null and the object's own time keys
    // are used below.
    if (clipKeys) m_clip = m_wrapper->FindClip(clipGuid);
    if (m_clip) {
        m_clipDuration = m_clip->Duration();
        m_clipStart = m_clip->StartVideoTime();
        m_startVix = m_clip->startVixTime;
        // The clip's time line runs from its first slide on: later slides go on where it was.
        m_shift = host->SlideStartTime(Slide().SlideNumber()) - m_clip->clipSlideStart;
    } else {
        const double fileMs = m_wrapper->DurationMs();
        // The object's duration counts only within (0, file length]. With the default 10000 and an
        // 8000 ms file, 8000 is used.
        m_clipDuration = duration > 0 && duration <= fileMs ? duration : fileMs;
        m_clipStart = startVideoTime > 0 && startVideoTime <= fileMs ? startVideoTime : 0;
        m_startVix = startVixTime;
    }
    const TFrameSourceInfo& info = m_wrapper->Info();
    m_geometry = VideoGeometry(info.width, info.height, info.aspectKind, cropRect, borderEnabled,
                               borderWidth);
    // The object is never smaller than 1 × 1, even for an empty picture.
    width = std::max(1, m_geometry.width);
    height = std::max(1, m_geometry.height);
    changed = changed2 = true;
}

void TVixVideo::SetTime(double t, bool recursive) {
    m_showTime = t;
    TVixObject::SetTime(t, recursive);
}

double TVixVideo::VideoTimeAtOffset(double x) const {
    return VideoTimeAt(x, deltaTime1, m_startVix, m_clipStart, m_clipDuration, m_shift);
}

double TVixVideo::VideoTime() const {
    // Slide() is not const, hence the cast; the slide is only read.
    TVixSlide& slide = const_cast<TVixVideo*>(this)->Slide();
    return VideoTimeAtOffset(m_showTime - slide.Start());
}

bool TVixVideo::NeedsRedraw() {
    if (TVixObject::NeedsRedraw()) return true;
    if (!m_wrapper || !m_wrapper->HasSource() || !ShowsSelf()) return false;
    TVixVideoExtractor* x = m_wrapper->Extractor();
    // A new frame to show, or the last one drawn was a stand-in for it, or the other field of
    // the same frame is due.
    const double t = VideoTime();
    const int32_t n = x->FrameAt(t);
    // m_drawnExact is false after an empty draw too, so redraws keep being asked for until the
    // right frame shows.
    if (n != m_drawnIndex || !m_drawnExact) return true;
    const TFrameSourceInfo& info = m_wrapper->Info();
    return FieldToShow(deinterlace, info.interlaced, info.topFieldFirst, t,
                       FrameSpan(n, info.frameRate)) != m_drawnField;
}

void TVixVideo::PrepareResourcesAt(TDeviceDrawer* drawer, double t) {
    // Lets the wrapper start decoding around the clip time of that slide offset before it is
    // drawn.
    if (m_wrapper && m_wrapper->HasSource()) m_wrapper->Prefetch(VideoTimeAtOffset(t));
    TVixObject::PrepareResourcesAt(drawer, t);
}

void TVixVideo::ReleaseResources(TDeviceDrawer& drawer) {
    if (m_placeholder) drawer.ReleaseImage(m_placeholder.get());
    TVixObject::ReleaseResources(drawer);
}

void TVixVideo::DrawBorder(TDeviceDrawer& drawer) {
    // A negative colour means white. The value is stored low byte first: red is the lowest byte
    // and moves to bits 16–23, so 0x0000FF gives 0xFFFF0000.
    const uint32_t c = borderColour < 0 ? 0xFFFFFFu : uint32_t(borderColour);
    m_borderBox.fillKind = 8;
    m_borderBox.colour1 = m_borderBox.colour2 =
        0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    m_borderBox.width = width;
    m_borderBox.height = height;
    m_borderBox.opacity = Opacity();
    m_borderBox.edgeSmoothing = antialiasedBorder;
    drawer.DrawBox(m_frame.origin, {-m_rectOrigin.x, -m_rectOrigin.y}, m_borderBox, m_frame.y,
                   m_frame.x);
}

void TVixVideo::DrawSelf(TDeviceDrawer& drawer) {
    if (!m_wrapper || !m_wrapper->HasSource()) {
        // Without a source only the placeholder is drawn, at the object's opacity.
        if (!m_placeholder) return;
        ImageDrawParams p;
        p.opacity = Opacity();
        drawer.DrawImage(m_placeholder.get(), m_frame.origin, p, m_frame.y, m_frame.x,
                         {-m_rectOrigin.x, -m_rectOrigin.y});
        return;
    }
    // Frame objects are the drawer's YUV frames when it can create them, otherwise 32-bit
    // pictures.
    m_wrapper->EnsureFrames([&drawer](int32_t w, int32_t h) -> OwnPtr<TVideoFrame> {
        if (OwnPtr<TYUVImage> yuv{drawer.CreateVideoFrame(w, h)})
            return MakeOwn<TYUVVideoFrame>(std::move(yuv));
        return MakeOwn<TPictureVideoFrame>(w, h);
    });
    const double t = VideoTime();
    TVixSlideHost* host = Host();
    TVideoFrame* frame =
        m_wrapper->TakeFrame(kDrawRate, t, kLiveWaitMs, host ? host->ExactFrameWait() : 0);
    // Nothing to draw. Resetting these makes NeedsRedraw return true on the next check.
    if (!frame) {
        m_drawnIndex = -1;
        m_drawnExact = false;
        return;
    }
    // The frame stays out of the pool until AfterDraw releases it.
    m_holding = true;
    m_drawnIndex = m_wrapper->HeldIndex();
    // A broken extractor counts as exact: no better frame will come, so NeedsRedraw stops asking.
    m_drawnExact = m_wrapper->HeldExact() || m_wrapper->Extractor()->Broken();
    if (m_geometry.border > 0) DrawBorder(drawer);
    const TVideoGeometry& g = m_geometry;
    const float aspect = float(g.aspect);
    // Picture pixel u lands on object pixel (u − crop.left) × aspect + border.
    const TVec2 anchor{float(g.crop.left) - (float(g.border) + m_rectOrigin.x) / aspect,
                       float(g.crop.top) - (float(g.border) + m_rectOrigin.y)};
    const TVec3 axisX{m_frame.x.x * aspect, m_frame.x.y * aspect, m_frame.x.z * aspect};
    const TFrameSourceInfo& info = m_wrapper->Info();
    const uint8_t field = FieldToShow(deinterlace, info.interlaced, info.topFieldFirst, t,
                                      FrameSpan(m_drawnIndex, info.frameRate));
    m_drawnField = field;
    if (TYUVImage* yuv = frame->YUV()) {
        VideoDrawParams p;
        p.opacity = Opacity();
        // The drawer deinterlaces YUV frames itself from this mode.
        p.interlaceMode = field;
        p.frameRect = g.crop;
        drawer.DrawVideoFrame(yuv, m_frame.origin, p, m_frame.y, axisX, anchor);
        return;
    }
    // Reconverts the picture only when the field differs from the one it shows.
    frame->ShowField(field);
    if (TImage* picture = frame->Picture()) {
        ImageDrawParams p;
        p.opacity = Opacity();
        // Edge smoothing applies only without a border, since the border box gets its own.
        p.edgeSmoothing = antialiasedBorder && g.border == 0;
        p.filterMode = 1;
        p.sourceRect = g.crop;
        // A new serial after a delivery or field change tells a drawer with cached cells to redraw
        // them.
        p.contentSerial = frame->ContentSerial();
        drawer.DrawImage(picture, m_frame.origin, p, m_frame.y, axisX, anchor);
    }
}

void TVixVideo::AfterDraw(TDeviceDrawer& drawer) {
    // Releases the frame taken in DrawSelf exactly once per draw that held one.
    if (m_holding && m_wrapper) m_wrapper->ReleaseFrame();
    m_holding = false;
    TVixObject::AfterDraw(drawer);
}

const TObjectFactoryChain& VideoObjectFactories() {
    // Built once; classes other than the two video kinds go to the next factory, or yield null
    // when there is none.
    static const TObjectFactoryChain chain = StandardObjectFactories().With(
        [](const std::u16string& cls, TVixObject* parent, const std::u16string& id,
           const TObjectFactory& next) -> TVixObject* {
            if (cls == u"video") return new TVixVideo(parent, id);
            if (cls == u"mainvideo") return new TVixVideo(parent, id, true);
            return next ? next(cls, parent, id) : nullptr;
        });
    return chain;
}

}  // namespace vix
