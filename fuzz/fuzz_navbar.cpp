// vix-fuzz-libs: vix_engine vix_video vix_audio vix_decor vix_text vix_show vix_package vix_tasks vix_project vix_imaging vix_render vix_base
// The overlay layer as a show carries it. Input: the main section's text, a NUL, then the skin
// text. The skin's pictures are solid pictures whose sizes come from their names (a name with
// "missing" in it has none). The layer is built (logo and panel), then mouse events over and
// around the panel, frames of time and draws run on it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/strings.h"
#include "engine/third_slide.h"
#include "imaging/pixel_format.h"
#include "project/ini_file.h"
#include "render/recording_drawer.h"

namespace {
using namespace vix;

OwnPtr<TImage> Picture(const std::u16string& name) {
    if (name.find(u"missing") != std::u16string::npos) return nullptr;
    uint32_t h = 2166136261u;
    for (char16_t c : name) h = (h ^ c) * 16777619u;
    const int w = 1 + int(h % 64), ht = 1 + int((h >> 8) % 48);
    OwnPtr<TSysBitmap> b = NewSysBitmap(w, ht, FormatA8R8G8B8());
    for (int y = 0; y < ht; ++y)
        for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(b->RowAddress(y))[x] = h | 0xFF000000u;
    return ImageFromBitmap(std::move(b), name);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\0');
    const std::string_view mainText = all.substr(0, cut);
    const std::string skinText(cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1));

    TIniFile project("show.vix");
    project.LoadFromMemory("[main]\n" + std::string(mainText));
    TIniSection* main = project.FindSection(u"main");
    if (!main) return 0;
    uint32_t now = 0;
    TOverlaySetup setup;
    setup.slideRect = {0, 0, 320, 200};
    setup.now = [&now] { return now; };
    setup.isPlaying = [&now] { return (now / 300) % 2 == 0; };
    setup.openPicture = Picture;
    setup.totalLength = 65000;
    setup.screenDpi = 120;
    setup.volume = [] { return 80; };
    setup.volumeChanged = [](int32_t) {};
    setup.openText = [&skinText](const std::u16string&) -> std::unique_ptr<TIniStorage> {
        auto f = std::make_unique<TIniFile>("skin.ini");
        f->LoadFromMemory(skinText);
        return f;
    };
    TThirdSlide layer(*main, std::move(setup));
    TRecordingDrawer drawer;
    drawer.onDrawStage = [](TDeviceDrawer&, TDrawItem*, TDrawStage) {};
    const int32_t xs[] = {-5, 0, 40, 160, 250, 319, 2147483647};
    const int32_t ys[] = {-5, 10, 100, 185, 199, 2147483647};
    int32_t type = 0;
    for (int32_t x : xs) {
        for (int32_t y : ys) {
            layer.HitTest(type == 0 ? 0 : 16, x, type, 1, y);
            type = (type + 1) % 4;
            now += 97;
            layer.SetTime(now);
        }
    }
    layer.Draw(drawer);
    layer.SetCapture(true);
    layer.Draw(drawer);
    layer.ReleaseResources(drawer);
    return 0;
}
