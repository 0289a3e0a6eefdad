/*
 * Scales one picture so it covers the frame, with zoom applied, centres it on the frame and draws
 * it through the drawer; a helper attaches a drawer to a memory device after setting its content
 * rectangle.
 */
#include "render/soft/picture_slide.h"

#include <algorithm>

namespace vix {

void TCoverPictureItem::Draw(TDeviceDrawer& drawer) {
    if (!image) return;
    const TImageParams& p = image->Params();
    // At least 1, so a picture with no size cannot divide by zero.
    int pw = std::max(p.width, 1), ph = std::max(p.height, 1);
    // The larger ratio covers the frame and crops the other side: 4000×3000 into 1920×1080 gives
    // max(0.48, 0.36) = 0.48, drawn at 1920×1440.
    double scale = std::max(double(frameWidth) / pw, double(frameHeight) / ph) * zoom;
    ImageDrawParams params;
    params.filterMode = 1;
    int drawnW = std::max(1, int(pw * scale)), drawnH = std::max(1, int(ph * scale));
    params.level = ChooseMipLevel(pw, ph, drawnW, drawnH);
    TVec3 origin{float(frameWidth / 2.0), float(frameHeight / 2.0), 0};
    TVec2 anchor{float(pw / 2.0), float(ph / 2.0)};
    drawer.DrawImage(image, origin, params, {0, float(scale), 0}, {float(scale), 0, 0}, anchor);
}

void AttachToMemory(TDeviceDrawer& drawer, int width, int height, const TRect& content) {
    drawer.onDrawStage = [](TDeviceDrawer&, TDrawItem*, TDrawStage) {};
    // The content rectangle first, without building surfaces for it: attaching builds them once,
    // at their final size.
    drawer.TDeviceDrawer::SetContentRect(content);
    drawer.AttachWindow(MakeOwn<TSysDevice>(nullptr), {0, 0, width, height}, false);
}

}  // namespace vix
