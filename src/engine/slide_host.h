// The slide host of produced slides: the camera and the slide's size and placement from the
// producer's output geometry, pictures through the show's file accessor, and the source of the
// generated pictures that slide objects ask for by special names ("Gray: photo.jpg").
//
// Threads: OpenImage and the generated pictures run on whichever thread builds or prepares a
// slide (the loader; the engine for dialogs); the geometry is set while the loader is stopped.
// Ownership: borrows the accessor (may be null), which the show options keep alive longer than every host.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/slide_producer.h"
#include "imaging/decor/mask.h"
#include "imaging/decor/shadow.h"
#include "imaging/decor/button.h"
#include "package/file_accessor.h"
#include "show/slide_host.h"
#include "text/text_picture.h"

namespace vix {

class TAccessorSlideHost : public TVixSlideHost {
public:
    // Generated names nest ("Gray: Mask: x"); deeper chains give no picture.
    static constexpr int kMaxNesting = 8;

    // Registers the generated pictures with the accessor's source (asked before the package).
    // Without an accessor (a project on its own) no picture opens.
    explicit TAccessorSlideHost(TFileAccessor* accessor, int32_t slideCount = 0);
    ~TAccessorSlideHost() override;

    void SetGeometry(const TOutputGeometry& geometry);

    TVec3 CameraPosition() override;
    TPoint SlideSize() override { return {m_geometry.slideWidth, m_geometry.slideHeight}; }
    TVec2 PlacementPoint() override { return {m_geometry.centreX, m_geometry.centreY}; }
    OwnPtr<TImage> OpenImage(const std::u16string& name, float requiredWidth,
                             float requiredHeight) override;
    bool MayContinue() override;
    int32_t SlideCount() override { return m_slideCount; }
    OwnPtr<TStream> OpenStream(const std::u16string& name) override;
    bool MeasureText(const std::u16string& key, TTextMeasure& out) override;
    // The shadow's picture through the accessor; when it has to be made, the request's look is
    // used (a "Shadow: " name asked any other way uses its key's own look).
    OwnPtr<TImage> OpenShadow(const TShadowParams& params, const TShadowLook& look) override;
    bool ButtonTheme(const std::u16string& theme, TButtonTheme& out) override;

    // The show's "PathToButtons": button themes are folders below it. Set before slides are
    // built.
    void SetButtonsFolder(std::u16string folder) { m_buttonsFolder = std::move(folder); }

    // Video: wrappers shared by this host's slides, dropped once no slide holds them.
    RefPtr<TCommonRefObject> SharedObject(
        const std::u16string& key, const std::function<RefPtr<TCommonRefObject>()>& make) override;
    OwnPtr<TStream> OpenDiskStream(const std::u16string& name) override;
    OwnPtr<TImage> PlaceholderImage(const std::u16string& name) override;
    uint32_t ExactFrameWait() override { return m_exactFrameWait.load(); }
    void SetExactFrameWait(uint32_t ms) { m_exactFrameWait.store(ms); }
    // Clip definitions and slide starts come from the show (borrowed; set before slides are
    // built, it outlives the host). Without one there are neither.
    void SetShow(TVixSource* show) { m_show = show; }
    TCommonIniSection* VideoClipKeys(const std::u16string& guid) override;
    double SlideStartTime(int32_t n) override;
    // Drops the shared objects no slide holds; the number still held.
    size_t ReleaseUnusedShared();

    // The generated picture for a name, or null when the name has no prefix of ours or its
    // generator has nothing (the accessor then looks in the package).
    OwnPtr<TImage> DerivedImage(const std::u16string& name);

private:
    // The named source picture's level 0 as a 32-bit copy the generators may change.
    OwnPtr<TSysBitmap> SourceCopy(const std::u16string& name);
    void LogOnce(const std::u16string& what, const std::u16string& name);
    // The decoration slots: the picture for a name with that prefix, or null.
    OwnPtr<TImage> ShadowPicture(const std::u16string& name);
    OwnPtr<TImage> PresetMaskPicture(const std::u16string& name);
    OwnPtr<TImage> BorderPicture(const std::u16string& name);
    OwnPtr<TImage> AspectPicture(const std::u16string& name);
    // The loaded producer of a theme, or null.
    TButtonProducer* ButtonProducer(const std::u16string& theme);
    OwnPtr<TImage> ButtonImage(const std::u16string& name);

    TFileAccessor* m_accessor;
    OwnPtr<TCallbackHandle> m_provider;
    std::optional<TTextPictureMaker> m_text;  // with an accessor
    TShadowGenerator m_shadow;
    TMaskGenerator m_mask;
    int32_t m_slideCount;
    std::u16string m_buttonsFolder;
    TButtonProducerHost m_buttons;
    TOutputGeometry m_geometry;
    std::mutex m_logLock;
    std::set<std::u16string> m_logged;  // under m_logLock
    std::mutex m_sharedLock;
    std::map<std::u16string, RefPtr<TCommonRefObject>> m_shared;  // under m_sharedLock
    std::atomic<uint32_t> m_exactFrameWait{0};
    TVixSource* m_show = nullptr;
};

// The picture name inside a generated name: after the prefix and `fields` colon-ended fields.
// Empty when the name is too short.
std::u16string InnerPictureName(std::u16string_view name, size_t prefixLength, int fields);

}  // namespace vix
