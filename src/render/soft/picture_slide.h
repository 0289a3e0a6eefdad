// A drawable item that shows one picture covering a frame, optionally zoomed about the frame's
// centre (the pan-and-zoom case). For tools and benchmarks that need a slide without a show.
#pragma once

#include "imaging/image_store.h"
#include "render/draw_interface.h"

namespace vix {

class TCoverPictureItem : public TDrawItem {
public:
    TImage* image = nullptr;  // not owned
    int frameWidth = 0, frameHeight = 0;
    double zoom = 1;  // 1: the picture just covers the frame

    void Cover(TImage* picture, int width, int height) {
        image = picture;
        frameWidth = width;
        frameHeight = height;
    }
    // Draws smoothly from the mip level that suits the drawn size.
    void Draw(TDeviceDrawer& drawer) override;
};

// Attaches a drawer to a window-less memory output of the given size, with no stage callback
// work (tools and benchmarks present into memory).
void AttachToMemory(TDeviceDrawer& drawer, int width, int height, const TRect& content = {});

}  // namespace vix
