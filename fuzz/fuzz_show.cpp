// vix-fuzz-libs: vix_show vix_render vix_imaging vix_project vix_base
// Show data from a project text: the show options, every slide's object tree, evaluation at a
// few times, the preparation pass, hit tests, the input mapping and clicks on objects must cope
// with any values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "project/ini_file.h"
#include "render/recording_drawer.h"
#include "show/input_mapping.h"
#include "show/object_kinds.h"
#include "show/vix_source.h"

using namespace vix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    auto* ini = new TIniFile;
    try {
        if (!ini->LoadFromMemory(std::string_view(reinterpret_cast<const char*>(data), size))) {
            delete ini;
            return 0;
        }
    } catch (const std::exception&) {
        delete ini;
        return 0;
    }
    TVixSource source(OwnPtr<TIniStorage>(ini), {false, 1});
    TInputMappingClass input(*source.MainSection());
    for (int32_t key : {int32_t(kVkEscape), int32_t(kVkEnd), int32_t(kVkF1), 300})
        input.FindKey(kModCtrl, key, kKeyDown);
    input.MouseEvent(0, 1, 1, kMouseMove, kButtonNone);
    input.MouseEvent(kModLeftButton, kMouseOutside, kMouseOutside, kMouseUp, kButtonLeft);
    TSimpleSlideHost host(320, 240);
    host.pictures[u"a.jpg"] = [] { return MakeSolidImage(8, 6, 0xFF102030); };
    for (int32_t i = 0; i < std::min(source.SlideCount(), 4); ++i) {
        TIniSection* section = source.SlideSection(i);
        if (!section) continue;
        TVixSlide slide(&host, i);
        TSlideInfo r = source.GetSlideInfo(i);
        slide.Load(*source.MainSection(), *section, r.transitionIn, r.nextTransition, i);
        for (double t : {r.start - 1, r.start, (r.start + r.end) / 2, r.end + 5})
            slide.Advance(t);
        slide.PreparationPass();
        slide.FindAt(160, 120);
        HandleSlideMouse(slide, kModLeftButton, 160, 120, kMouseDown, kButtonLeft);
        HandleSlideMouse(slide, 0, 160, 120, kMouseUp, kButtonLeft);
        HandleSlideMouse(slide, 0, kMouseOutside, kMouseOutside, kMouseMove, kButtonNone);
        TRecordingDrawer drawer;
        drawer.DrawItem(slide);
    }
    source.SlideAtTime(1234.5);
    source.GetEndAction(0);
    return 0;
}
