/*
 * Implements the shared pieces behind the drawing contract: the gradient directions and
 * opacity-to-alpha conversions both drawers use, the root item's frame composition, and the
 * drawer's base behaviour. An outermost DrawItem takes the global draw lock and runs BeginFrame,
 * the item's Draw, EndFrame and Present, reporting each stage through onDrawStage, which must be
 * set first. Nested DrawItem calls from an item's Draw report only the item stages. The root
 * item's Draw sends its first two items through DrawTransition when a transition is set and draws
 * the rest in order.
 */
#include "render/draw_interface.h"

#include <cmath>

#include "base/exceptions.h"

namespace vix {

// Kinds 0..3 are the diagonals, x ±1 with y ±slope; 4 and 5 run up and down (y grows downward), 6
// and 7 right and left; kind 8 and above give 0, 0.
void BoxGradientDirection(uint8_t kind, float slope, double& dx, double& dy) {
    double s = slope;
    switch (kind) {
        case 0: dx = 1, dy = s; break;
        case 1: dx = -1, dy = s; break;
        case 2: dx = -1, dy = -s; break;
        case 3: dx = 1, dy = -s; break;
        case 4: dx = 0, dy = -1; break;
        case 5: dx = 0, dy = 1; break;
        case 6: dx = 1, dy = 0; break;
        case 7: dx = -1, dy = 0; break;
        default: dx = 0, dy = 0; break;
    }
}

// NaN opacity (broken show data, 0/0 in a fade) is transparent: clamping would pass NaN on to
// the byte conversion, which is undefined.
uint8_t SoftwareAlpha(float opacity) {
    // For example, 50 % gives trunc(127.5) = 127 here, while AcceleratedAlpha gives 128.
    double a = std::trunc(double(opacity) * 255 / 100);
    if (std::isnan(a)) return 0;
    return uint8_t(std::clamp(a, 0.0, 255.0));
}

uint8_t AcceleratedAlpha(float opacity) {
    // Extended precision keeps 50 % × 2.55 at exactly 127.5, so the tie goes to even (128)
    // and both drawers agree on the usual opacity steps.
    long double a = std::nearbyintl(static_cast<long double>(opacity) * 2.55L);
    if (std::isnan(a)) return 0;
    return uint8_t(std::clamp<long double>(a, 0, 255));
}

// ---- TRootItem -------------------------------------------------------------------------------

bool TRootItem::NeedsRedraw() {
    if (TDrawItem::NeedsRedraw()) return true;
    for (size_t i = 0; i < items.size(); ++i) {
        // While held, the staged incoming slide (item 1) cannot ask for a frame; null entries are
        // skipped.
        if (i == 1 && hold) continue;
        if (items[i] && items[i]->NeedsRedraw()) return true;
    }
    return false;
}

void TRootItem::AfterDraw(TDeviceDrawer& drawer) {
    for (TDrawItem* item : items)
        if (item) item->AfterDraw(drawer);
}

void TRootItem::Draw(TDeviceDrawer& drawer) {
    try {
        // Sharpening wraps every item, so the border filled afterwards is not sharpened.
        if (sharpenAmount > 0) drawer.BeginSharpen();
        size_t first = 0;
        // With a transition and at least two items, items 0 and 1 go through DrawTransition and
        // the loop starts at the overlays; otherwise every item is drawn on its own.
        if (transition && items.size() >= 2) {
            drawer.DrawTransition(items[0], items[1], hold, transition);
            first = 2;
        }
        for (size_t i = first; i < items.size(); ++i)
            if (items[i]) drawer.DrawItem(*items[i]);
        if (sharpenAmount > 0) drawer.EndSharpen(sharpenThreshold, sharpenAmount);
        if (border) drawer.FillBorders(borderColour);
    } catch (const std::exception&) {
        // One failing object does not stop the frame: it is simply incomplete.
    }
}

// ---- TDeviceDrawer ---------------------------------------------------------------------------

TDeviceDrawer::TDeviceDrawer() = default;
TDeviceDrawer::~TDeviceDrawer() = default;

TSafeCriticalSection& TDeviceDrawer::GlobalDrawLock() {
    // A function-local static, built once on first use and shared by every drawer.
    static TSafeCriticalSection lock;
    return lock;
}

void TDeviceDrawer::CallDrawStage(TDrawItem* item, TDrawStage stage) {
    VIX_ASSERT(bool(onDrawStage), "TDeviceDrawer: onDrawStage is not set");
    onDrawStage(*this, item, stage);
}

void TDeviceDrawer::BeginFrame() { CallDrawStage(nullptr, TDrawStage::FrameBegun); }

void TDeviceDrawer::EndFrame(TDrawItem* overlay) { CallDrawStage(nullptr, TDrawStage::FrameEnding); }

bool TDeviceDrawer::AdoptDevice(OwnPtr<TSysDevice> device) {
    if (!device) return false;
    // The wrapper passed in is freed when device goes out of scope here; false tells the caller
    // that the attached device was kept.
    if (m_device && m_device->window == device->window) return false;  // the new wrapper goes
    m_device = std::move(device);
    return true;
}

void TDeviceDrawer::AttachWindow(OwnPtr<TSysDevice> device, const TRect& rect, bool exclusive) {
    AdoptDevice(std::move(device));
    // An empty rect leaves the previous output rectangle in place.
    if (rect.IsEmpty()) {
        ready = false;
        return;
    }
    m_outputRect = rect;
    ready = true;
}

void TDeviceDrawer::SetShift(TVec2 shift) {
    m_shift = shift;
    // Only a non-zero shift sets the flag.
    m_shiftSet = shift.x != 0 || shift.y != 0;
}

void TDeviceDrawer::DrawItem(TDrawItem& item) {
    // The guard lowers the depth on every exit, exceptions included, so the next call after a
    // failed frame is outermost again.
    ++m_depth;
    struct DepthGuard {
        int32_t& d;
        ~DepthGuard() { --d; }
    } guard{m_depth};
    // Only the outermost call owns the frame and the lock; nested calls from an item's Draw only
    // report their stages.
    if (m_depth == 1) {
        std::lock_guard lock(GlobalDrawLock());
        BeginFrame();
        CallDrawStage(&item, TDrawStage::BeforeItem);
        item.Draw(*this);
        CallDrawStage(&item, TDrawStage::AfterItem);
        // AfterDraw runs even when ending or presenting the frame raised.
        try {
            EndFrame(nullptr);
            Present();
        } catch (...) {
            item.AfterDraw(*this);
            throw;
        }
        item.AfterDraw(*this);
    } else {
        CallDrawStage(&item, TDrawStage::BeforeItem);
        item.Draw(*this);
        CallDrawStage(&item, TDrawStage::AfterItem);
    }
}

void TDeviceDrawer::SetPresentArea(const TRect& source, int32_t targetWidth, int32_t targetHeight) {
    m_presentSource = source;
    m_presentTarget = {targetWidth, targetHeight};
}

TPoint TDeviceDrawer::PresentTargetSize() const {
    // If either dimension is not positive, for example (0, 600), the output rectangle's size is
    // used.
    if (m_presentTarget.x > 0 && m_presentTarget.y > 0) return m_presentTarget;
    return {m_outputRect.Width(), m_outputRect.Height()};
}

void TDeviceDrawer::ReleaseDevice() { m_device.reset(); }

void TDeviceDrawer::FillBorders(TColor3 colour) {
    // The output rect is grown by one pixel, so a content rect equal to it still leaves a
    // one-pixel band on each side.
    TRect e{m_outputRect.left - 1, m_outputRect.top - 1, m_outputRect.right + 1,
            m_outputRect.bottom + 1};
    TRect c = ContentRect();
    uint32_t argb = colour.Opaque();
    // The top and bottom bands span the full width, while the left and right bands fill only
    // between content top and bottom, so no corner is filled twice.
    for (TRect band : {TRect{e.left, e.top, e.right, c.top}, TRect{e.left, c.top, c.left, c.bottom},
                       TRect{c.right, c.top, e.right, c.bottom},
                       TRect{e.left, c.bottom, e.right, e.bottom}})
        if (!band.IsEmpty()) FillRect(argb, band);
}

}  // namespace vix
