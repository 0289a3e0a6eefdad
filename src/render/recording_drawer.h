// A drawer that draws nothing and records every call, for tests of items and of the frame
// composition.
#pragma once

#include <string>
#include <vector>

#include "render/draw_interface.h"

namespace vix {

class TRecordingDrawer : public TDeviceDrawer {
public:
    TRecordingDrawer();

    std::vector<std::string> calls;
    // When set, the named operation raises once (for failure paths).
    std::string failOn;

    void BeginFrame() override;
    void EndFrame(TDrawItem* overlay) override;
    void Present() override;
    void Clear(uint32_t argb) override;
    void FillRect(uint32_t argb, const TRect& rect) override;
    void DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, bool hold,
                        TFilterParams* filter) override;
    void DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params, TVec3 axisY,
                   TVec3 axisX, TVec2 anchor) override;
    void DrawBox(TVec3 origin, TVec2 anchor, BoxDrawParams& params, TVec3 axisY,
                 TVec3 axisX) override;
    void FillRectF(TVec2 topLeft, TVec2 bottomRight, uint32_t argb) override;
    bool DrawMasked(const MaskedDrawParams& params) override;
    void BeginSharpen() override;
    void EndSharpen(uint8_t threshold, float amount) override;

private:
    void Record(std::string call);
};

}  // namespace vix
