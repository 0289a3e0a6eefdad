/*
 * A drawer for tests that draws nothing and appends each call, as text, to calls. Stage callbacks
 * go into the same list, so tests can check the order of calls and stages. Record also raises an
 * EStreamError the first time the call named in failOn is made, to exercise failure paths.
 */
#include "render/recording_drawer.h"

#include <stdexcept>

#include "base/exceptions.h"

namespace vix {

namespace {
std::string RectText(const TRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}
}  // namespace

TRecordingDrawer::TRecordingDrawer() {
    // Stages are recorded by number into the same list as calls, so their order relative to calls
    // can be checked.
    onDrawStage = [this](TDeviceDrawer&, TDrawItem*, TDrawStage stage) {
        Record("stage " + std::to_string(int(stage)));
    };
}

void TRecordingDrawer::Record(std::string call) {
    // The name is the text before the first space, or the whole text when there is none. For
    // example, "FillRect ff000000 0,0,1,1" yields "FillRect".
    std::string name = call.substr(0, call.find(' '));
    // The call is kept before the failure is raised, so the failing call still appears in calls.
    calls.push_back(std::move(call));
    if (!failOn.empty() && name == failOn) {
        // Cleared before raising, so only the first matching call fails.
        failOn.clear();
        throw EStreamError("injected failure in " + name);
    }
}

void TRecordingDrawer::BeginFrame() {
    // Recorded before the base runs, while EndFrame records after it, so the pair brackets
    // anything recorded during the base calls.
    Record("BeginFrame");
    TDeviceDrawer::BeginFrame();
}
void TRecordingDrawer::EndFrame(TDrawItem* overlay) {
    TDeviceDrawer::EndFrame(overlay);
    Record("EndFrame");
}
void TRecordingDrawer::Present() { Record("Present"); }
void TRecordingDrawer::Clear(uint32_t argb) { Record("Clear " + HexText(argb, 8)); }
void TRecordingDrawer::FillRect(uint32_t argb, const TRect& rect) {
    Record("FillRect " + HexText(argb, 8) + " " + RectText(rect));
}
void TRecordingDrawer::DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, bool hold,
                                      TFilterParams* filter) {
    Record(std::string("DrawTransition") + (hold ? " hold" : ""));
}
void TRecordingDrawer::DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params,
                                 TVec3 axisY, TVec3 axisX, TVec2 anchor) {
    Record("DrawImage");
}
void TRecordingDrawer::DrawBox(TVec3 origin, TVec2 anchor, BoxDrawParams& params, TVec3 axisY,
                               TVec3 axisX) {
    Record("DrawBox");
}
void TRecordingDrawer::FillRectF(TVec2 topLeft, TVec2 bottomRight, uint32_t argb) {
    Record("FillRectF");
}
bool TRecordingDrawer::DrawMasked(const MaskedDrawParams& params) {
    Record("DrawMasked " + std::to_string(params.count));
    // Returns false after recording.
    return false;
}
void TRecordingDrawer::BeginSharpen() { Record("BeginSharpen"); }
void TRecordingDrawer::EndSharpen(uint8_t threshold, float amount) { Record("EndSharpen"); }

}  // namespace vix
