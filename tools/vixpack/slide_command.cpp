/*
 * Draws one slide of a show into memory with the software drawer and saves it as an opaque PNG.
 * DrawShowSlide moves the show's project into a fresh source that has its own cloned file
 * accessor. It sizes the output from the show's screen settings and has a slide producer build
 * that slide's container. It then prepares, advances and draws the slide, and copies the frame
 * into a bitmap for the PNG writer.
 */
#include "slide_command.h"

#include <cmath>
#include <ostream>

#include "base/strings.h"
#include "engine/slide_producer.h"
#include "imaging/image_export.h"
#include "package/file_accessor.h"
#include "package/show_locator.h"
#include "project/ini_file.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"

namespace vix {

int DrawShowSlide(TVixShowLocator& show, int slide, double atMs, const std::string& path,
                  std::ostream& out, std::ostream& err) {
    if (!show.Project() || !show.Accessor()) {
        err << "the show has no project\n";
        return 1;
    }
    // The source gets its own copy of the accessor, while ownership of the project moves out of
    // the show into the source.
    OwnPtr<TFileAccessor> accessor = show.Accessor()->Clone();
    TVixSource source(OwnPtr<TIniStorage>(show.TakeProject().release()), {false, 1},
                      OwnPtr<TCommonObject>(accessor.release()));
    // `slide` counts from 1 here; the producer below takes `slide - 1`.
    if (slide < 1 || slide > source.SlideCount()) {
        err << "the show has " << source.SlideCount() << " slides; there is no slide " << slide << "\n";
        return 1;
    }
    // The show's own screen size, as a window of it would show.
    const TShowScreen screen = TShowScreen::Read(*source.MainSection());
    // The size is rounded and held to 1..8192 on each side: a project width of 1023.6 gives 1024,
    // and 0 gives 1.
    const int width = int(std::clamp(std::lround(screen.projectWidth), 1L, 8192L));
    const int height = int(std::clamp(std::lround(screen.projectHeight), 1L, 8192L));

    TSlideProducer producer(source, MakeRef<TTiming>());
    producer.SetOutputGeometry(width, height, TOutputFit::Inside);
    OwnPtr<TSlideContainer> container = producer.ProduceContainer(slide - 1);
    if (!container) {
        err << "slide " << slide << " does not build\n";
        return 1;
    }
    TAffinnDrawer drawer;
    AttachToMemory(drawer, width, height);
    TVixSlide& s = *container->Slide();
    s.PrepareResources(drawer);
    // The time is counted from the slide's start. A negative, infinite or NaN atMs counts as 0, so
    // 250 ms on a slide starting at 4000 advances to 4250.
    s.Advance(container->info.start + (std::isfinite(atMs) ? std::max(atMs, 0.0) : 0.0));
    TRootItem root;
    root.items = {&s, nullptr};
    drawer.DrawItem(root);

    const TFrameBuffer& frame = drawer.Window();
    OwnPtr<TSysBitmap> picture = NewSysBitmap(frame.width, frame.height, FormatA8R8G8B8());
    for (int y = 0; y < frame.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(picture->RowAddress(y));
        // Alpha is forced to 0xFF, so every pixel of the PNG is opaque whatever the drawer left in
        // the top byte.
        for (int x = 0; x < frame.width; ++x) row[x] = frame.Row(y)[x] | 0xFF000000u;
    }
    // Resources are released once the frame is copied and before the PNG is written, so a write
    // failure returns with none of them held.
    s.ReleaseResources(drawer);
    try {
        WritePngRgba(*picture, path);
    } catch (const std::exception& e) {
        err << "cannot write " << path << ": " << e.what() << "\n";
        return 1;
    }
    out << "size: " << frame.width << " x " << frame.height << "\n";
    return 0;
}

}  // namespace vix
